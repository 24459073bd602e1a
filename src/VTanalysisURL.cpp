// URL resolution: a client's URL to the document's file name and site path
// (fnameFromURL), and a link found in a document to the site path it points
// to (fixURL).
//
// Both only ever produce file names below the site directory: a URL with
// "..", "/." or a leading ".", or one into the control directory, is
// refused before anything is formed, the file name must lie below the site
// directory (at a "/" boundary), and fixURL consults the file system only
// for paths that cannot climb out of the document root.  Names that would
// not fit the 1,024-byte buffers are refused, never cut.
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "VT.h"
#include "VTconf.h"
#include "VTanalysis.h"
#include "VTdb.h"

namespace {

// True when `file` lies in `dir` or below it: it begins with `dir` and the
// next character is a "/" (or `dir` itself ends with one).  A bare prefix
// is not enough: /www/site2/a is not below /www/site.
bool isBelow(const std::string &file, const char *dir) {
  size_t n = std::strlen(dir);
  if (n == 0 || file.compare(0, n, dir) != 0) return false;
  return dir[n - 1] == '/' || file.size() == n || file[n] == '/';
}

bool hasControl(const char *s) {
  for (; *s; s++)
    if (static_cast<unsigned char>(*s) < 0x20 || *s == 0x7f) return true;
  return false;
}

// True when no "/"-separated segment of `path` is "..": the file of such a
// path lies below the document root.
bool staysBelowRoot(const std::string &path) {
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    if (j - i == 2 && path[i] == '.' && path[i + 1] == '.') return false;
    i = j + 1;
  }
  return true;
}

}  // namespace

int VT::fnameFromURL(const char *url) {
  if (fname == nullptr || urlPath == nullptr || conf == nullptr) {
    status = VT_ENOSITE;
    return -1;
  }
  fname[0] = '\0';
  urlPath[0] = '\0';
  if (url == nullptr || *url == '\0') return -1;
  if (std::strstr(url, ".vantora/") != nullptr) {
    status = VT_EEXCLUDED;
    return -1;
  }
  if (std::strstr(url, "..") != nullptr || std::strstr(url, "/.") != nullptr || url[0] == '.')
    return -1;
  // A control character (a line feed above all) would break the record
  // format, whose key and fields are lines of text.
  if (hasControl(url)) return -1;
  if (std::strlen(url) >= VT_PATH_BUFSIZE) return -1;

  std::string s(url);
  if (!(s[0] == '/' && s.size() > 1)) {
    size_t scheme = s.find("://");
    if (scheme != std::string::npos && scheme + 3 < s.size()) {
      s.erase(0, scheme + 3);
      size_t slash = s.find('/');
      if (slash != std::string::npos) s.erase(0, slash);
    }
    if ((s.empty() || s.back() == '/') && homePgs != nullptr && homePgs[0] != nullptr) {
      if (!s.empty()) s.pop_back();
      std::string chosen;
      for (char **hp = homePgs; *hp != nullptr; hp++) {
        std::string cand = s + *hp;
        if (db != nullptr && db->VTsearchField(cand.c_str(), VT_F_DOCPATH) == 0) {
          chosen = cand;
          break;
        }
      }
      s = chosen.empty() ? s + homePgs[0] : chosen;
    }
    if (s.empty() || s[0] != '/') s.insert(0, "/");
  }

  std::string file = std::string(conf->docRoot.data) + s;
  if (file.size() >= VT_PATH_BUFSIZE || s.size() >= VT_PATH_BUFSIZE) return -1;
  if (!isBelow(file, conf->siteDir.data)) {
    status = VT_EFAILED;
    return -1;
  }
  std::memcpy(fname, file.c_str(), file.size() + 1);
  std::memcpy(urlPath, s.c_str(), s.size() + 1);
  return 0;
}

std::string VTresolveLinkPath(const char *link, const char *docUrl, const char *dirUrl,
                              const VTanalysisSettings &conf, const VTknownFn *known,
                              std::string *folder, int *homeIndex) {
  if (folder != nullptr) folder->clear();
  if (homeIndex != nullptr) *homeIndex = -1;
  if (link == nullptr || *link == '\0') return std::string();
  if (std::strstr(link, "cgi") != nullptr) return std::string();
  // The name is formed in a buffer of VT_PATH_BUFSIZE bytes: a link that
  // would not fit is dropped.
  const size_t kMax = VT_PATH_BUFSIZE - 1;
  if (std::strlen(link) > kMax) return std::string();
  if (docUrl == nullptr) docUrl = "";
  if (dirUrl == nullptr) dirUrl = "/";

  std::string s(link);
  size_t tilde = s.find('~');
  if (tilde != std::string::npos) {
    // A user's folder written as a tilde and a name is the folder of that
    // name below the document root.
    s.erase(tilde, 1);
    if (tilde == 0) s.insert(0, "/");
    size_t slashes = 0;
    for (char c : s)
      if (c == '/') slashes++;
    if (slashes == 1) s.push_back('/');
  }
  if (s.empty()) return std::string();
  if (s[0] != '/') s.insert(0, dirUrl);
  if (s.size() > kMax) return std::string();

  // Parent steps: /a/b/../c becomes /a/c.  A "/../" at the very start stays
  // (and ends the collapsing), so a link that climbs above the root keeps it.
  for (;;) {
    size_t i = s.find("/../");
    if (i == std::string::npos || i == 0) break;
    size_t seg = s.rfind('/', i - 1);
    size_t from = seg == std::string::npos ? 0 : seg + 1;
    s.erase(from, i + 4 - from);
  }
  if (s.empty()) return std::string();
  for (;;) {
    size_t i = s.find("/./");
    if (i == std::string::npos || i == 0) break;
    s.erase(i, 2);
  }
  if (s.empty()) return std::string();

  // A link to the document itself, or to a folder that contains it
  // (written with or without its trailing "/"), is dropped.
  std::string doc(docUrl);
  if (s == doc) return std::string();
  if (s.back() == '/'
          ? doc.compare(0, s.size(), s) == 0
          : doc.size() > s.size() && doc.compare(0, s.size(), s) == 0 && doc[s.size()] == '/')
    return std::string();

  // The file system is asked only about paths that stay below the document
  // root and whose file name fits.
  const std::string &root = conf.docRoot;
  bool canLook = !conf.siteDir.empty() && staysBelowRoot(s) && root.size() + s.size() <= kMax &&
                 isBelow(root + s, conf.siteDir.c_str());

  if (s.back() != '/') {
    size_t last = s.rfind('/');
    std::string seg = s.substr(last + 1);
    struct stat st;
    if (seg.find('.') == std::string::npos && canLook && stat((root + s).c_str(), &st) == 0 &&
        S_ISDIR(st.st_mode))
      s.push_back('/');
  }
  if (s.back() == '/' && !conf.homePages.empty()) {
    s.pop_back();
    if (folder != nullptr) *folder = s + "/";
    std::string chosen;
    for (size_t k = 0; k < conf.homePages.size(); k++) {
      std::string cand = s + conf.homePages[k];
      if (cand.size() > kMax) continue;
      bool onDisk =
          canLook && root.size() + cand.size() <= kMax && access((root + cand).c_str(), F_OK) == 0;
      if ((known != nullptr && *known && (*known)(cand)) || onDisk) {
        chosen = cand;
        if (homeIndex != nullptr) *homeIndex = onDisk ? static_cast<int>(k) : -1;
        // Without a database the first candidate on disk is the choice; the
        // database step looks at the earlier candidates again.
        break;
      }
    }
    s = chosen.empty() ? s + conf.homePages[0] : chosen;
    if (s.size() > kMax) return std::string();
  }
  return s;
}

void VT::fixURL(const char *link, const char *docUrl, const char *dirUrl) {
  VTanalysisSettings s;
  analysisSettings(&s);
  VTknownFn known = [this](const std::string &p) {
    return db != nullptr && db->VTsearchField(p.c_str(), VT_F_DOCPATH) == 0;
  };
  std::string r = VTresolveLinkPath(link, docUrl, dirUrl, s, &known, nullptr, nullptr);
  parsed = RyStr(r.data(), static_cast<unsigned int>(r.size()));
}
