// What the pages know about a site (see WebSite.h).
#include "WebSite.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "../AdmRecords.h"
#include "VT.h"
#include "VTconf.h"
#include "VTdocAnalysis.h"
#include "VTdb.h"
#include "VTrecord.h"

// Loads a site's documents and links through the library and derives from them what the pages
// show. webLoadDocs comes first: it sets the VT that webLoadLinks uses and builds the path index
// behind doc and isDoc. webLoadLinks then fills both the graph and the link map by document;
// broken links are read from the map, while orphans, referrers and the link tree come from the
// graph. A pointer from doc goes into docs, so it does not outlast the next load.
const AdmDoc *WebSite::doc(const std::string &path) const {
  auto it = byPath.find(path);
  return it == byPath.end() ? nullptr : &docs[it->second];
}

int webLoadDocs(VT *vt, WebSite *site) {
  site->vt = vt;
  char *text = nullptr;
  // The status is cleared so that a failure here is not reported with an older code. When the
  // library sets none, VT_EFAILED stands in, so a failure does not return 0.
  vt->status = 0;
  if (vt->getTree(&text, nullptr) != 0) {
    free(text);
    return vt->status ? vt->status : VT_EFAILED;
  }
  site->docs = admParseTree(text);
  free(text);
  admSortDocs(&site->docs);
  site->byPath.clear();
  site->byPath.reserve(site->docs.size());
  // The index holds positions in docs, so it is built after the sort; reordering docs later would
  // make it lead to the wrong records.
  for (size_t i = 0; i < site->docs.size(); i++) site->byPath[site->docs[i].path] = i;
  return 0;
}

int webLoadLinks(WebSite *site) {
  VT *vt = site->vt;
  site->links.clear();
  site->graph.keepFragments(site->keepFragments);
  if (site->graph.load(vt) != 0) return vt->status ? vt->status : VT_EDBUNUSABLE;
  const VTlinkGraph &g = site->graph;
  for (VTlinkGraph::Id id = 0; id < g.documentCount(); id++) {
    // Documents without links get no entry in links, so a lookup there must allow for a missing
    // one.
    if (g.linkCount(id) == 0) continue;
    WebLinks &l = site->links[g.path(id)];
    for (const VTlinkGraph::Id *t = g.linksBegin(id); t != g.linksEnd(id); ++t)
      (g.isExternal(*t) ? l.external : l.local).push_back(g.path(*t));
  }
  site->linksLoaded = true;
  return 0;
}

void webReadDone(VT *vt) {
  if (vt && vt->db) vt->db->VTclose(3);
}

std::vector<WebBroken> webBrokenLinks(const WebSite &site, const WebIgnore &ignore) {
  std::map<std::string, std::vector<std::string>> byTarget;
  // Turns the map around, from documents and their targets to targets and their documents. The
  // size test passes over a link to "/", and the ignore list is asked about both the target and
  // the linking document.
  for (const auto &l : site.links)
    for (const std::string &t : l.second.local)
      if (t.size() > 1 && !site.isDoc(t) && !ignore(t) && !ignore(l.first))
        byTarget[t].push_back(l.first);
  std::vector<WebBroken> out;
  for (auto &b : byTarget) {
    std::sort(b.second.begin(), b.second.end());
    // A document that names the target twice was added twice; unique drops only neighbours, hence
    // the sort before it.
    b.second.erase(std::unique(b.second.begin(), b.second.end()), b.second.end());
    out.push_back({b.first, std::move(b.second)});
  }
  return out;
}

std::vector<VTbrokenLink> webBrokenFragments(const WebSite &site, const WebIgnore &ignore) {
  std::vector<VTbrokenLink> out;
  if (site.vt->conf->linkScan != VT_LINKSCAN_MODERN) return out;
  std::vector<VTlinkGraph::Id> docs;
  for (VTlinkGraph::Id id = 0; id < site.graph.documentCount(); id++)
    if (!ignore(site.graph.path(id))) docs.push_back(id);
  std::sort(docs.begin(), docs.end(), [&site](VTlinkGraph::Id a, VTlinkGraph::Id b) {
    return admPathLess(site.graph.path(a), site.graph.path(b));
  });
  // The documents with broken fragments are read again to place them, on
  // a few threads: a request is short, and the server runs others.
  unsigned threads = std::min(4u, std::max(1u, std::thread::hardware_concurrency()));
  // The status is cleared before and after the search, so no code it leaves there reaches the
  // caller.
  site.vt->status = 0;
  VTfindGraphBrokenFragments(site.vt, site.graph, docs, &out, static_cast<int>(threads));
  site.vt->status = 0;
  return out;
}

std::vector<std::string> webLinkedFrom(const WebSite &site, const std::string &path) {
  std::vector<std::string> from;
  VTlinkGraph::Id id = site.graph.find(path);
  if (id == VTlinkGraph::kNone) return from;
  for (VTlinkGraph::Id r : site.graph.referrers(id)) from.push_back(site.graph.path(r));
  admSortPaths(&from);
  return from;
}

std::vector<std::string> webHomePages(const WebSite &site) {
  std::vector<std::string> candidates;
  for (char **h = site.vt->homePgs; h && *h; h++) candidates.push_back(*h);
  // The default names apply only when nothing is configured; configured pages that do not exist
  // give an empty list instead.
  if (candidates.empty()) candidates = {"/index.html", "/home.html", "/welcome.html"};
  std::vector<std::string> out;
  for (const std::string &c : candidates)
    if (site.isDoc(c) && std::find(out.begin(), out.end(), c) == out.end()) out.push_back(c);
  return out;
}

// The graph's ids of the site's home pages.
static std::vector<VTlinkGraph::Id> homeIds(const WebSite &site) {
  std::vector<VTlinkGraph::Id> roots;
  for (const std::string &h : webHomePages(site)) {
    VTlinkGraph::Id id = site.graph.find(h);
    if (id != VTlinkGraph::kNone) roots.push_back(id);
  }
  return roots;
}

std::vector<std::string> webOrphans(const WebSite &site, const WebIgnore &ignore) {
  VTlinkTree tree(site.graph, homeIds(site));
  std::vector<std::string> out;
  for (VTlinkGraph::Id id : tree.orphans())
    if (!ignore(site.graph.path(id))) out.push_back(site.graph.path(id));
  admSortPaths(&out);
  return out;
}

std::vector<WebTreeNode> webLinkTree(const WebSite &site, const std::string &start, int maxDepth,
                                     size_t maxNodes) {
  std::vector<WebTreeNode> out;
  VTlinkGraph::Id root = site.graph.find(start);
  if (root == VTlinkGraph::kNone) return out;
  const VTlinkGraph &g = site.graph;
  VTlinkTree tree(g, {root});
  tree.walk(maxDepth, false, [&](const VTtreeLine &l) {
    // Returning here only drops the line; it does not stop the walk.
    if (out.size() >= maxNodes) return;
    // The initialiser goes by position and must follow the field order of WebTreeNode.
    WebTreeNode n{l.depth,
                  g.path(l.node),
                  l.mark == VTtreeLine::kMissing,
                  l.mark == VTtreeLine::kSeen,
                  std::string(),
                  l.mark == VTtreeLine::kExternal,
                  l.mark == VTtreeLine::kCut};
    if (n.seen) {
      VTlinkGraph::Id p = tree.parent(l.node);
      if (p != VTlinkGraph::kNone) n.placedUnder = g.path(p);
    }
    out.push_back(std::move(n));
  });
  return out;
}

WebIgnore webIgnoreOf(VT *vt) {
  WebIgnore ig;
  ig.list = std::make_shared<VTignoreList>();
  // A list that fails to load is replaced by a new one, so nothing of a half-read file takes
  // effect; the cause stays in error.
  if (!ig.list->load(VTignoreList::siteFile(vt->conf->cfgDir.data), &ig.error))
    ig.list = std::make_shared<VTignoreList>();
  return ig;
}

bool webIsHyper(const std::string &type) {
  // This is a substring test, so "application/xhtml+xml" counts too; case matters.
  return type.find("html") != std::string::npos || type.find("vrml") != std::string::npos;
}

bool webIsEditable(const std::string &type) {
  return webIsHyper(type) || type.compare(0, 5, "text/") == 0;
}
