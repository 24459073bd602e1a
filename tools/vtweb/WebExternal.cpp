// Cached results of the external link check (see WebExternal.h).
#include "WebExternal.h"

#include <memory>

#include "VT.h"
#include "VTconf.h"
#include "VTdb.h"
#include "WebSite.h"

// Turns the site's cached link check results into data and words for the pages.
// webExternalResults() collects the external links of the documents, then runs the library's check
// with the options built by webExternalOptions(), restricted to the cache. webExternalWords() puts
// one result into a short phrase.
VTexternalOptions webExternalOptions(VT *vt, const WebIgnore &ignore) {
  VTexternalOptions opts;
  opts.cacheFile = VTexternalCacheFile(vt->conf->cfgDir.data);
  if (!ignore.list->empty()) {
    // The callback holds its own shared reference, so the list outlives the WebIgnore passed in.
    std::shared_ptr<VTignoreList> list = ignore.list;
    opts.ignore = [list](const std::string &url) { return list->matches(url); };
  }
  return opts;
}

bool webExternalResults(VT *vt, const std::vector<std::string> &documents, const WebIgnore &ignore,
                        std::vector<VTexternalResult> *results, std::string *why) {
  std::vector<VTexternalLink> links;
  // A failure here leaves its status in the database object, while the check below returns its
  // own.
  if (VTexternalCollect(vt->db, documents, &links) != 0) {
    *why = std::string("the link records cannot be read: ") + VTstatusText(vt->db->status);
    return false;
  }
  VTexternalOptions opts = webExternalOptions(vt, ignore);
  // Must be set before the check runs; it keeps a page view from asking the network.
  opts.cacheOnly = true;
  VTexternalReport report;
  int r = VTexternalCheck(links, opts, &report);
  if (r != VT_OK) {
    *why = std::string("the cached results cannot be read: ") + VTstatusText(r);
    return false;
  }
  *results = std::move(report.results);
  return true;
}

std::string webExternalWords(const VTexternalResult &r) {
  switch (r.outcome) {
    case VT_EXT_OK: return "ok";
    case VT_EXT_MOVED: return "moved to " + r.movedTo;
    case VT_EXT_HTTP: return "HTTP " + std::to_string(r.httpStatus);
    case VT_EXT_UNCHECKED: return "not checked yet";
    // Other outcomes show the library's name, with ": " and the message only when there is one.
    default:
      return std::string(VTexternalOutcomeName(r.outcome)) +
             (r.message.empty() ? std::string() : ": " + r.message);
  }
}
