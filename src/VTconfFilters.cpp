// VTconf: the processing filters.  bOkToProcess decides whether a file may
// be saved into the site and recorded; bOkMimeVCS whether a kind of document
// goes under version control.  Both read the configuration and change
// nothing.  All comparisons are byte for byte and case-sensitive.
#include "VTconf.h"

#include <cstring>
#include <string>

int VTconf::bOkToProcess(const char *path) const {
  if (path == nullptr) return 0;
  if (strstr(path, "/RCS/") != nullptr) return 0;
  if (strstr(path, ".vantora/") != nullptr) return 0;
  // The relative path is cut by length alone: whether `path` really begins
  // with the document root is the caller's business (URL resolution).
  size_t rootLen = docRoot.length();
  size_t pathLen = strlen(path);
  if (pathLen <= rootLen) return 1;
  const char *rel = path + rootLen;
  size_t relLen = pathLen - rootLen;
  if (excludeDirList.length() == 0) return 1;

  for (unsigned int i = 0; i < excludeDirList.length(); ++i) {
    std::string pat(excludeDirList[i].data);
    if (pat.size() < 2) continue;
    if (pat[0] == '*') {
      // "*text" and "*text*": text anywhere in the relative path.
      pat.erase(0, 1);
      if (!pat.empty() && pat.back() == '*') pat.pop_back();
      if (pat.empty()) continue;
      if (strstr(rel, pat.c_str()) != nullptr) return 0;
    } else {
      // "text" and "text*": the relative path begins with text (no path
      // boundary: /cgi-bin also refuses /cgi-bin2/).
      if (pat.back() == '*') pat.pop_back();
      if (relLen < pat.size()) continue;
      if (memcmp(rel, pat.data(), pat.size()) == 0) return 0;
    }
  }
  return 1;
}

int VTconf::bOkMimeVCS(const char *type) const {
  if (type == nullptr || *type == '\0') return 0;
  return (strstr(type, "html") != nullptr || strstr(type, "vrml") != nullptr ||
          strstr(type, "text/") != nullptr || strstr(type, "imagemap") != nullptr)
             ? 1
             : 0;
}
