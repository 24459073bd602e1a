// Document analysis as a value (VTdocAnalysis.h): exec directives, comment
// removal, title, author and links of one document, from its text, its site
// path and the site's settings, with no site object in between.  The site
// object's settings are gathered by VT::analysisSettings(); the records are
// written by VT::recordAnalysis() (VTanalysisRecord.cpp).
//
// Nothing here keeps state between calls, and the media-type table it
// consults is constant, so analyses may run on several threads at once.
#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>
#include <vector>

#include "Nub.h"
#include "VT.h"
#include "VTanalysis.h"
#include "VTconf.h"
#include "VTfileIO.h"
#include "VTrecordFormat.h"

namespace {

// The part after the last "." (all of `s` when it has none), lower-cased.
std::string extensionOf(const char *s) {
  const char *dot = std::strrchr(s, '.');
  std::string r(dot ? dot + 1 : s);
  for (char &c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return r;
}

// The media type of a site path and the kind of analysis it gets.
void typeOf(const char *sitePath, int linkScan, std::string *mime, int *kind) {
  *mime = "text/plain";
  std::string ext = extensionOf(sitePath);
  if (!ext.empty()) {
    const char *t = NubGetMimeType(ext.c_str(), NubMimeTypeField);
    if (t != nullptr) *mime = t;
  }
  if (mime->find("html") != std::string::npos)
    *kind = VT_DOC_HTML;
  else if (mime->find("vrml") != std::string::npos)
    *kind = VT_DOC_VRML;
  else if (linkScan == VT_LINKSCAN_MODERN && *mime == "text/css")
    *kind = VT_DOC_CSS;
  else
    *kind = VT_DOC_OTHER;
}

// The document's <base href> (modern scanning): relative links resolve
// against it.  A base of this site moves the folder they start from; a base
// on another server makes them links to that server.
void applyBase(const std::string &href, const char *sitePath, const VTanalysisSettings &s,
               std::string *linkDir, std::vector<VTrawLink> *found) {
  std::string dir(sitePath);
  dir = dir.substr(0, dir.rfind('/') + 1);
  VTrawLink b;
  b.raw = href;
  VTdocAnalysis probe;
  VTanalysisSettings noHomes = s;
  noHomes.homePages.clear();  // the base is a folder, not its home page
  VTresolveLinks({b}, "", 0, "", dir.c_str(), noHomes, nullptr, &probe);
  if (probe.links.empty()) return;
  const VTfoundLink &L = probe.links[0];
  if (L.kind == VT_LINK_LOCAL) {
    *linkDir = L.target.substr(0, L.target.rfind('/') + 1);
  } else if (L.kind == VT_LINK_EXTERNAL) {
    std::string url = L.target.substr(0, L.target.find('?'));
    size_t hostEnd = url.find('/', url.find("//") + 2);
    std::string origin = hostEnd == std::string::npos ? url : url.substr(0, hostEnd);
    std::string base = hostEnd == std::string::npos ? url + "/" : url.substr(0, url.rfind('/') + 1);
    for (VTrawLink &l : *found) {
      const std::string &r = l.raw;
      if (r.empty() || r[0] == '#' || r.compare(0, 2, "//") == 0) continue;
      size_t colon = r.find(':');
      size_t stop = r.find_first_of("/?#");
      if (colon != std::string::npos && (stop == std::string::npos || colon < stop)) continue;
      l.raw = (r[0] == '/' ? origin : base) + r;
    }
  }
}

}  // namespace

void VT::analysisSettings(VTanalysisSettings *s) const {
  *s = VTanalysisSettings();
  if (conf != nullptr) {
    s->serverName = conf->serverName.data;
    s->siteServerName = conf->siteServerName.data;
    s->docRoot = conf->docRoot.data;
    s->siteDir = conf->siteDir.data;
    s->linkScan = conf->linkScan;
  }
  for (char **hp = homePgs; hp != nullptr && *hp != nullptr; hp++) s->homePages.push_back(*hp);
}

int VTanalyseDocument(const char *text, size_t len, const char *sitePath,
                      const VTanalysisSettings &settings, VTdocAnalysis *out) {
  if (out == nullptr) return -1;
  *out = VTdocAnalysis();
  if (sitePath == nullptr || *sitePath == '\0') return -1;
  out->sitePath = sitePath;
  out->length = static_cast<unsigned int>(len);
  typeOf(sitePath, settings.linkScan, &out->mimeType, &out->docKind);
  if (out->docKind == VT_DOC_OTHER || text == nullptr || len < 2 || *text == '\0') return 0;

  std::string dir(sitePath);
  size_t slash = dir.rfind('/');
  dir = slash == std::string::npos ? "/" : dir.substr(0, slash + 1);

  // The text is analysed as a NUL-terminated copy of exactly `len` bytes: a
  // caller's buffer need not be terminated.  The title and the author are
  // read without the comments; HTML links are read from the text with its
  // comments (the scanner skips them), so that their places and lines are
  // those of the document.
  std::string t(text, len);
  size_t textLen = std::strlen(t.c_str());
  std::string stripped;
  const char *p = t.c_str();
  const char *open = static_cast<const char *>(memmem(t.c_str(), textLen, "<!--", 4));
  if (open != nullptr) {
    size_t rest = textLen - static_cast<size_t>(open - t.c_str());
    if (memmem(open, rest, "<!--#exec ", 10) != nullptr) VTexecDirectives(&t);
    stripped = t;
    stripped.resize(VTremoveComments(&stripped[0], stripped.size()));
    p = stripped.c_str();
  }

  std::string title = VTfindTitle(p);
  if (!title.empty()) title.pop_back();  // its line feed
  out->title = title;
  std::string author = VTfindMeta(p, "author");
  if (!author.empty()) {
    author.pop_back();  // its line feed
    author = VTrecOneLine(author);
  }
  out->author = author;

  std::vector<VTrawLink> found;
  std::string linkDir = dir;
  if (out->docKind == VT_DOC_HTML) {
    VTscanExtras extras;
    VTscanHtml(t.c_str(), std::strlen(t.c_str()), dir.c_str(), settings.linkScan, &found, &extras);
    if (settings.linkScan == VT_LINKSCAN_MODERN) {
      std::unordered_set<std::string> seen;
      for (std::string &an : extras.anchors)
        if (seen.insert(an).second) out->anchors.push_back(std::move(an));
      if (extras.hasBase) applyBase(extras.baseHref, sitePath, settings, &linkDir, &found);
    }
  } else if (out->docKind == VT_DOC_CSS) {
    VTscanCss(t.c_str(), std::strlen(t.c_str()), &found);
  } else {
    VTscanClassic(p, out->docKind, dir.c_str(), &found);
  }
  const char *scanned = out->docKind == VT_DOC_VRML ? p : t.c_str();
  VTresolveLinks(found, scanned, std::strlen(scanned), sitePath, linkDir.c_str(), settings, nullptr,
                 out);
  out->linkRecord = VTlinkRecordOf(*out, settings.linkScan);
  return 0;
}

namespace {

// The body of VTscanDocumentLinks and VTscanFragmentLinks: with
// `fragmentsOnly`, only the values that hold a "#" are resolved (a value
// without one has no fragment), which is most of the cost of a scan.
int scanLinks(const char *text, size_t len, const char *sitePath,
              const VTanalysisSettings &settings, const VTknownFn *known, bool fragmentsOnly,
              const VTrawFilterFn *keep, VTdocAnalysis *out, const VTdiskFn *disk) {
  if (out == nullptr) return -1;
  *out = VTdocAnalysis();
  if (sitePath == nullptr || *sitePath == '\0') return -1;
  out->sitePath = sitePath;
  out->length = static_cast<unsigned int>(len);
  typeOf(sitePath, settings.linkScan, &out->mimeType, &out->docKind);
  if (out->docKind == VT_DOC_OTHER || text == nullptr || len == 0) return 0;
  std::string t(text, len);
  const char *p = t.c_str();
  size_t n = std::strlen(p);
  std::string dir(sitePath);
  dir = dir.substr(0, dir.rfind('/') + 1);
  if (dir.empty()) dir = "/";
  std::string linkDir = dir;
  std::vector<VTrawLink> found;
  if (out->docKind == VT_DOC_HTML) {
    VTscanExtras extras;
    VTscanHtml(p, n, dir.c_str(), settings.linkScan, &found, &extras, fragmentsOnly);
    if (fragmentsOnly && extras.hasBase) {
      // An external base goes in front of the links, and its own "#" may
      // give one to a link that had none: every value is needed.
      found.clear();
      extras = VTscanExtras();
      VTscanHtml(p, n, dir.c_str(), settings.linkScan, &found, &extras);
    }
    if (settings.linkScan == VT_LINKSCAN_MODERN) {
      out->anchors = extras.anchors;
      if (extras.hasBase) applyBase(extras.baseHref, sitePath, settings, &linkDir, &found);
    }
  } else if (out->docKind == VT_DOC_CSS) {
    VTscanCss(p, n, &found);
  } else {
    VTscanClassic(p, out->docKind, dir.c_str(), &found);
  }
  if (fragmentsOnly)
    found.erase(
        std::remove_if(found.begin(), found.end(),
                       [](const VTrawLink &v) { return v.raw.find('#') == std::string::npos; }),
        found.end());
  if (keep != nullptr)
    found.erase(std::remove_if(found.begin(), found.end(),
                               [keep](const VTrawLink &v) { return !(*keep)(v.raw); }),
                found.end());
  if ((fragmentsOnly || keep != nullptr) && found.empty()) return 0;
  VTresolveLinks(found, p, n, sitePath, linkDir.c_str(), settings, known, out, disk);
  return 0;
}

}  // namespace

int VTscanDocumentLinks(const char *text, size_t len, const char *sitePath,
                        const VTanalysisSettings &settings, const VTknownFn *known,
                        VTdocAnalysis *out, const VTdiskFn *disk) {
  return scanLinks(text, len, sitePath, settings, known, false, nullptr, out, disk);
}

int VTscanDocumentLinksIf(const char *text, size_t len, const char *sitePath,
                          const VTanalysisSettings &settings, const VTknownFn *known,
                          const VTrawFilterFn &keep, VTdocAnalysis *out) {
  return scanLinks(text, len, sitePath, settings, known, false, &keep, out, nullptr);
}

int VTscanFragmentLinks(const char *text, size_t len, const char *sitePath,
                        const VTanalysisSettings &settings, const VTknownFn *known,
                        VTdocAnalysis *out) {
  return scanLinks(text, len, sitePath, settings, known, true, nullptr, out, nullptr);
}

int VTanalyseFile(const char *file, long long size, const VTanalysisSettings &settings,
                  VTdocAnalysis *out) {
  if (out == nullptr) return -1;
  *out = VTdocAnalysis();
  if (file == nullptr) return -1;
  const std::string &root = settings.docRoot;
  if (root.empty() || std::strncmp(file, root.c_str(), root.size()) != 0 ||
      file[root.size()] != '/')
    return -1;
  const char *sitePath = file + root.size();
  std::string mime;
  int kind;
  typeOf(sitePath, settings.linkScan, &mime, &kind);
  if (kind == VT_DOC_OTHER) {
    VTanalyseDocument(nullptr, 0, sitePath, settings, out);
    out->length = size > 0 ? static_cast<unsigned int>(size) : 0;
    return 0;
  }
  if (size < 1 || static_cast<unsigned long long>(size) >= 0xffffffffULL) return -1;
  int fd = VTopenRegular(file, O_CLOEXEC);  // a FIFO would never end
  if (fd < 0) return -1;
  std::string text(static_cast<size_t>(size), '\0');
  // Read what the attributes announce; a file that shrank meanwhile gives
  // only what it still holds.
  size_t got = VTreadUpTo(fd, &text[0], text.size());
  close(fd);
  if (got < 1) return -1;
  text.resize(got);
  return VTanalyseDocument(text.data(), text.size(), sitePath, settings, out);
}
