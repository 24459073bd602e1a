// The last results of the check of links to other servers, as the pages
// show them.  Showing them never asks the network: the results come from
// the site's cache file, which vtadmin check --external and a document
// page's own check (WebPagesTools.cpp) fill.
#ifndef VTWEB_WEBEXTERNAL_H
#define VTWEB_WEBEXTERNAL_H

#include <map>
#include <string>
#include <vector>

#include "VTexternal.h"

class VT;
struct WebIgnore;

// The options of a check of the site `vt`: its cache file, and the site's
// ignore list when it has patterns.
VTexternalOptions webExternalOptions(VT *vt, const WebIgnore &ignore);

// The cached result of every external URL of `documents` (all documents
// when empty), without the ignored ones; URLs never checked come back
// unchecked.  Returns false with the cause in `*why` when the link store
// or the cache cannot be read.
bool webExternalResults(VT *vt, const std::vector<std::string> &documents, const WebIgnore &ignore,
                        std::vector<VTexternalResult> *results, std::string *why);

// The words for a result: "ok", "moved to URL", "HTTP 404", "dns: ...".
std::string webExternalWords(const VTexternalResult &r);

#endif
