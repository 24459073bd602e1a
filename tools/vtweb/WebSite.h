// What the pages know about a site, read through the library for one
// request: the document records, the link records, and what follows from
// them (broken links grouped by target, orphans, who links where, the
// readable link tree).
//
// The records come from the library's listings and its link graph
// (VTlinkGraph.h); the pages sort what they show.  A store keeps the mode of
// its first opening, so a request that reads and then changes the site
// calls webReadDone() in between.
#ifndef VTWEB_WEBSITE_H
#define VTWEB_WEBSITE_H

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "../AdmRecords.h"
#include "VTfindings.h"
#include "VTignore.h"
#include "VTlinkGraph.h"

class VT;

struct WebLinks {
  std::vector<std::string> local;     // site paths, in record order
  std::vector<std::string> external;  // addresses of other servers
};

struct WebSite {
  VT *vt = nullptr;
  std::vector<AdmDoc> docs;                        // sorted by path
  std::unordered_map<std::string, size_t> byPath;  // index into docs
  // The site's links (VTlinkGraph.h), and the same links by document:
  // local targets as site paths, external ones as the sites they lead to
  // ("http://host/").
  VTlinkGraph graph;
  std::unordered_map<std::string, WebLinks> links;
  bool linksLoaded = false;
  // Set before the links are loaded: the graph keeps the anchors and
  // fragment links too, for webBrokenFragments().
  bool keepFragments = false;

  // The record of `path`, or null.
  const AdmDoc *doc(const std::string &path) const;
  bool isDoc(const std::string &path) const { return byPath.count(path) > 0; }
};

// Reads every document's records into `site`.  Returns the library status
// on failure (0 on success).
int webLoadDocs(VT *vt, WebSite *site);
// Loads the link graph of the site into `site`.  Returns 0 or a status.
int webLoadLinks(WebSite *site);
// Closes the stores opened for reading, so that a change can open them for
// writing.
void webReadDone(VT *vt);

// The site's ignore list, ".vantora/ignore" (VTignore.h).
struct WebIgnore {
  std::shared_ptr<VTignoreList> list;  // never null
  std::string error;                   // why the list cannot be used, or ""
  bool operator()(const std::string &path) const { return list->matches(path); }
};
WebIgnore webIgnoreOf(VT *vt);

// A missing link target and the documents that name it.
struct WebBroken {
  std::string target;
  std::vector<std::string> docs;
};
// Every broken local link of the site, grouped by target and sorted by
// target; documents sorted by path.  Targets matched by the ignore list
// are left out.  Requires: docs and links loaded.
std::vector<WebBroken> webBrokenLinks(const WebSite &site, const WebIgnore &ignore);
// Every link of the site to an anchor that its target document lacks
// (VTfindBrokenFragments; none on a site that scans links the classic
// way), each located in its document, documents in path order.  Documents
// matched by the ignore list are left out.  Requires: links loaded, with
// keepFragments set.
std::vector<VTbrokenLink> webBrokenFragments(const WebSite &site, const WebIgnore &ignore);
// The documents that link to `path` (from the link records), sorted.
std::vector<std::string> webLinkedFrom(const WebSite &site, const std::string &path);

// The site's home pages that exist, in the configured order; the first
// is where the link view starts.
std::vector<std::string> webHomePages(const WebSite &site);
// The documents no link from a home page reaches (home pages excepted),
// sorted, without those matched by the ignore list.  Requires: links loaded.
std::vector<std::string> webOrphans(const WebSite &site, const WebIgnore &ignore);

// One line of the readable link tree (VTlinkTree): a page placed once,
// under the page that first links to it (breadth first).
struct WebTreeNode {
  int depth;
  std::string path;
  bool missing;             // a broken link target
  bool seen;                // placed elsewhere in the tree: shown, not expanded again
  std::string placedUnder;  // for a seen page: the page it is placed under
  bool external;            // a site of another server
  bool cut;                 // has links below the depth limit
};
// The link tree from `start` down to `maxDepth` levels, at most `maxNodes`
// lines.  Requires: links loaded.
std::vector<WebTreeNode> webLinkTree(const WebSite &site, const std::string &start, int maxDepth,
                                     size_t maxNodes);

// Whether a media type is analysed for links (HTML or VRML).
bool webIsHyper(const std::string &type);
// Whether a document's text may be edited in the page.
bool webIsEditable(const std::string &type);

#endif
