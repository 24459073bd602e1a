// Reading the link view (see AdmLinkView.h).
#include "AdmLinkView.h"

#include <cstdlib>

#include "AdmRecords.h"

// Splits a node line into its six fields.  The address may hold blanks
// (file names do), so the depth is taken from the front and the last four
// fields from the back.
static bool splitLine(const std::string &line, std::string f[6]) {
  size_t a = line.find(' ');
  if (a == std::string::npos) return false;
  f[0] = line.substr(0, a);
  size_t end = line.size();
  for (int k = 5; k >= 2; k--) {
    size_t b = line.rfind(' ', end - 1);
    if (b == std::string::npos || b <= a) return false;
    f[k] = line.substr(b + 1, end - b - 1);
    end = b;
  }
  f[1] = line.substr(a + 1, end - a - 1);
  return true;
}

bool admParseLinkView(const char *text, AdmLinkView *view) {
  view->nodes.clear();
  view->rawLines = admSplitLines(text);
  if (view->rawLines.empty()) return false;
  std::string f[6];
  if (!splitLine(view->rawLines[0], f) || f[0] != "-1") return false;
  view->site = f[1];
  if (!view->site.empty() && view->site.back() == '/') view->site.pop_back();
  bool orphans = false;
  std::vector<int> lastAtDepth;
  for (size_t i = 1; i < view->rawLines.size(); i++) {
    if (!splitLine(view->rawLines[i], f)) continue;
    AdmLinkNode n;
    n.depth = atoi(f[0].c_str());
    n.address = f[1];
    n.cls = f[3];
    n.kind = f[4];
    n.local = n.kind != "external" && n.address.compare(0, view->site.size(), view->site) == 0 &&
              n.address.size() > view->site.size() && n.address[view->site.size()] == '/';
    n.path = n.local ? n.address.substr(view->site.size()) : n.address;
    if (n.kind == "orphan" && !orphans) {
      orphans = true;
      lastAtDepth.clear();
    }
    n.orphanSection = orphans;
    if (n.depth < 0) n.depth = 0;
    if (n.depth > 0 && static_cast<size_t>(n.depth) <= lastAtDepth.size())
      n.parent = lastAtDepth[n.depth - 1];
    lastAtDepth.resize(n.depth, -1);
    lastAtDepth.push_back(static_cast<int>(view->nodes.size()));
    view->nodes.push_back(n);
  }
  return true;
}
