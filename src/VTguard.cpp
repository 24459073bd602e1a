// The document-name, user-name and real-path guards (see VTguard.h).
#include "VTguard.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "VTserverName.h"
#include "VTstatus.h"

namespace {

bool isControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

// A step of a document's path that no document may have.
bool badSegment(const std::string &s) {
  if (s.empty() || s.size() > VT_SEGMENT_MAX) return true;
  if (s[0] == '.' || s[0] == '#') return true;  // ".", "..", hidden names, fragments
  if (s == "RCS" || s.find(",v") != std::string::npos) return true;
  return false;
}

// The real path of `path`, or empty when it cannot be resolved.
std::string realPath(const std::string &path) {
  char buf[PATH_MAX];
  return realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

// True when the real path `p` is `root` or lies below it.
bool within(const std::string &p, const std::string &root) {
  if (p.empty()) return false;
  if (root == "/") return true;
  return p.compare(0, root.size(), root) == 0 && (p.size() == root.size() || p[root.size()] == '/');
}

}  // namespace

int VTcheckDocName(const char *path) {
  if (!path || path[0] != '/' || strlen(path) > VT_DOCNAME_MAX) return VT_EBADNAME;
  for (const char *p = path; *p; p++)
    if (isControl(static_cast<unsigned char>(*p)) || *p == ';') return VT_EBADNAME;
  // Every step after the leading "/"; a path that is only "/" names no
  // document.
  std::string rest(path + 1);
  size_t pos = 0;
  for (;;) {
    size_t slash = rest.find('/', pos);
    std::string seg =
        rest.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
    if (badSegment(seg)) return VT_EBADNAME;
    if (slash == std::string::npos) break;
    pos = slash + 1;
  }
  return VT_OK;
}

int VTcheckUserName(const char *user) {
  if (!user) return VT_OK;
  size_t n = strlen(user);
  if (n == 0 || n > VT_USERNAME_MAX) return VT_EBADUSER;
  for (size_t i = 0; i < n; i++) {
    unsigned char c = static_cast<unsigned char>(user[i]);
    bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (i == 0 && !alnum) return VT_EBADUSER;
    if (!alnum && c != '-' && c != '_') return VT_EBADUSER;
  }
  return VT_OK;
}

int VTcheckRealPath(const char *docRoot, const char *fname) {
  if (!docRoot || !*docRoot || !fname || fname[0] != '/') return VT_EOUTSIDE;
  std::string root = realPath(docRoot);
  if (root.empty()) return VT_EOUTSIDE;

  std::string file(fname);
  std::string dir = file.substr(0, file.rfind('/'));
  if (dir.empty()) dir = "/";
  // The nearest folder that exists: the missing ones will be made below it.
  std::string existing = dir;
  struct stat st;
  while (lstat(existing.c_str(), &st) != 0) {
    if (errno != ENOENT && errno != ENOTDIR) return VT_EOUTSIDE;
    size_t slash = existing.rfind('/');
    if (slash == std::string::npos || existing == "/") return VT_EOUTSIDE;
    existing = slash == 0 ? "/" : existing.substr(0, slash);
  }
  if (!within(realPath(existing), root)) return VT_EOUTSIDE;
  if (existing == dir) {
    std::string rcs = dir + "/RCS";
    if (lstat(rcs.c_str(), &st) == 0 && !within(realPath(rcs), root)) return VT_EOUTSIDE;
  }
  if (lstat(fname, &st) == 0) {
    // A symbolic link is followed by every write; a dangling one leads
    // to nowhere that can be checked.
    if (S_ISLNK(st.st_mode) && !within(realPath(file), root)) return VT_EOUTSIDE;
  }
  return VT_OK;
}

int VTcheckOwnHost(const char *url, const char *serverName, const char *siteServerName) {
  if (!url) return VT_OK;
  const char *sep = strstr(url, "://");
  if (!sep) return VT_OK;
  std::string authority(sep + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  size_t at = authority.rfind('@');
  if (at != std::string::npos) authority.erase(0, at + 1);
  size_t colon = authority.find(':');
  if (colon != std::string::npos) authority.resize(colon);
  for (char &c : authority) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  if (!authority.empty() && authority.back() == '.') authority.pop_back();
  for (const char *name : {serverName, siteServerName}) {
    VTserverParts p;
    if (name && *name && VTsplitServerName(name, &p) && !p.host.empty() && p.host == authority)
      return VT_OK;
  }
  return VT_EFOREIGN;
}
