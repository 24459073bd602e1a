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
#include <cctype>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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

namespace {

bool lowerEquals(const std::string &a, const char *b) {
  if (a.size() != std::strlen(b)) return false;
  for (size_t i = 0; i < a.size(); i++)
    if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
  return true;
}

// The path `s` (beginning with "/") with its current and parent steps
// folded as a browser folds them: "." goes, ".." takes the step before it
// away and stops at the root, empty steps go.  A path whose last step is a
// folder ("/", ".", "..") keeps its trailing "/".
std::string foldSteps(const std::string &s, bool *dynamic) {
  std::vector<std::string> steps;
  bool folder = false;
  *dynamic = false;
  size_t i = 1;
  while (i <= s.size()) {
    size_t j = s.find('/', i);
    if (j == std::string::npos) j = s.size();
    std::string step = s.substr(i, j - i);
    folder = j < s.size() || step.empty() || step == "." || step == "..";
    if (step == "..") {
      if (!steps.empty()) steps.pop_back();
    } else if (!step.empty() && step != ".") {
      steps.push_back(step);
    }
    i = j + 1;
  }
  std::string out;
  for (const std::string &step : steps) {
    out += "/" + step;
    if (lowerEquals(step, "cgi-bin")) *dynamic = true;
  }
  if (!steps.empty() && !folder) {
    const std::string &last = steps.back();
    if (last.size() >= 4 && lowerEquals(last.substr(last.size() - 4), ".cgi")) *dynamic = true;
  }
  if (out.empty() || folder) out += "/";
  return out;
}

}  // namespace

std::string VTresolveLinkPath(const char *link, const char *docUrl, const char *dirUrl,
                              const VTanalysisSettings &conf, const VTknownFn *known,
                              std::string *folder, int *homeIndex, const VTdiskFn *disk) {
  if (folder != nullptr) folder->clear();
  if (homeIndex != nullptr) *homeIndex = -1;
  if (link == nullptr || *link == '\0') return std::string();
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
    // name below the document root.  A tilde written as "%7E" is a
    // character of the name.
    s.erase(tilde, 1);
    if (tilde == 0) s.insert(0, "/");
    size_t slashes = 0;
    for (char c : s)
      if (c == '/') slashes++;
    if (slashes == 1) s.push_back('/');
  }
  // The site path is the file's name: percent-escapes stand for its bytes.
  // A name that a record cannot hold (a list separator, a line break) is
  // no document of the site.
  s = VTpercentDecode(s);
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7f || c == ';') return std::string();
  if (s.empty()) return std::string();
  if (s[0] != '/') s.insert(0, dirUrl);
  if (s.size() > kMax) return std::string();

  // Current and parent steps fold everywhere, at the root too: /./x is /x,
  // and /../x is /x, as a browser reads them.  Dynamic pages (a cgi-bin
  // folder, a name ending in .cgi) are not documents of the site.
  bool dynamic = false;
  s = foldSteps(s, &dynamic);
  if (dynamic) return std::string();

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

  // A planned change answers for the files it will have moved.
  auto isFolder = [&](const std::string &p) {
    if (disk != nullptr && *disk) return (*disk)(p) == VT_DISK_FOLDER;
    struct stat st;
    return stat((root + p).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  };
  auto exists = [&](const std::string &p) {
    if (disk != nullptr && *disk) return (*disk)(p) != VT_DISK_NONE;
    return access((root + p).c_str(), F_OK) == 0;
  };
  if (s.back() != '/') {
    size_t last = s.rfind('/');
    std::string seg = s.substr(last + 1);
    if (seg.find('.') == std::string::npos && canLook && isFolder(s)) s.push_back('/');
  }
  if (s.back() == '/' && !conf.homePages.empty()) {
    s.pop_back();
    if (folder != nullptr) *folder = s + "/";
    std::string chosen;
    for (size_t k = 0; k < conf.homePages.size(); k++) {
      std::string cand = s + conf.homePages[k];
      if (cand.size() > kMax) continue;
      bool onDisk = canLook && root.size() + cand.size() <= kMax && exists(cand);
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
  // A link's place ends at its query or fragment, as link extraction reads
  // it: "gone.html?x=1" names the document gone.html.
  std::string place = link != nullptr ? std::string(link) : std::string();
  place = place.substr(0, place.find_first_of("?#"));
  std::string r = link != nullptr ? VTresolveLinkPath(place.c_str(), docUrl, dirUrl, s, &known,
                                                      nullptr, nullptr)
                                  : std::string();
  parsed = RyStr(r.data(), static_cast<unsigned int>(r.size()));
}
