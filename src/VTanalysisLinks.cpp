// Link extraction: every link of an HTML or VRML document, resolved to the
// site path it points to, and the document's link record.
//
// The seven HTML tag rows are scanned together in one pass over the text
// (VTcollectHtmlMarkers) instead of seven parseEtc() searches; the
// markers are the same, in the same order.  VRML documents, rare and with a
// single row, go through parseEtc() itself.
#include <cctype>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "VT.h"
#include "VTdb.h"
#include "VTanalysis.h"
#include "VTrecordFormat.h"
#include "VTserverName.h"

// The tag rows of the scanners.  Their expressions use bracket expressions
// and "*" only; every other character, braces included, stands for itself.
const VTlinkRow VThtmlLinkRows[7] = {
    {"<[ \t\n]*[Aa][ \t\n]*", "[ \t\n]*[Hh][Rr][Ee][Ff][ \t\n]*=[ \t\n\"]*", "# \t\n\">", false},
    {"<[ \t\n]*[Aa][Rr][Ee][Aa][ \t\n]*", "[ \t\n]*[Hh][Rr][Ee][Ff][ \t\n]*=[ \t\n\"]*",
     "# \t\n\">", false},
    {"<[ \t\n]*[Ff][Oo][Rr][Mm][ \t\n]*", "[ \n\t]*[Aa][Cc][Tt][Ii][Oo][Nn][ \t\n]*=[ \t\n\"]*",
     "# \t\n\">", false},
    {"<[ \t\n]*[Ff][Rr][Aa][Mm][Ee][ \t\n]*", "[ \n\t]*[Ss][Rr][Cc][ \t\n]*=[ \t\n\"]*",
     "# \t\n\">", false},
    {"<[ \t\n]*[Ii][Mm][Gg][ \t\n]*", "[ \n\t]*[Ss][Rr][Cc][ \t\n]*=[ \t\n\"]*", "# \t\n\">", true},
    {"<[ \t\n]*[Aa][Pp][Pp][Ll][Ee][Tt][ \t\n]*", "[ \n\t]*[Cc][Oo][Dd][Ee][ \t\n]*=[ \t\n\"]*",
     "# \t\n\">", true},
    {"<[ \t\n]*[Ee][Mm][Bb][Ee][Dd][ \t\n]*", "[ \n\t]*[Ss][Rr][Cc][ \t\n]*=[ \t\n\"]*",
     "# \t\n\">", true},
};
const VTlinkRow VTvrml2LinkRow = {"[Uu][Rr][Ll][\t\n ]*", "\"", "\"# \t\n", false};
const VTlinkRow VTvrml1LinkRow = {"[Ww][Ww][Ww][Aa][Nn][Cc][Hh][Oo][Rr][\t\n ]*{[ \t\n]*",
                                  "[\t\n ]*[Nn][Aa][Mm][Ee][\t\n ]*\"", "\"# \t\n}", false};

namespace {

inline bool isBlank3(char c) { return c == ' ' || c == '\t' || c == '\n'; }
inline char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
inline bool ciPrefix(const char *p, const char *w) {
  for (; *w; p++, w++)
    if (lower(*p) != *w) return false;
  return true;
}

// A match of a tag or attribute expression: where it begins (for an
// attribute, where its name begins: the blanks in front of it may or may not
// belong to a match) and where it ends.
struct Span {
  uint32_t begin;
  uint32_t end;
};

enum { ROW_A, ROW_AREA, ROW_FORM, ROW_FRAME, ROW_IMG, ROW_APPLET, ROW_EMBED };
enum { ATTR_HREF, ATTR_ACTION, ATTR_SRC, ATTR_CODE };
const int kRowAttr[7] = {ATTR_HREF, ATTR_HREF, ATTR_ACTION, ATTR_SRC,
                         ATTR_SRC,  ATTR_CODE, ATTR_SRC};

}  // namespace

VTlinkValues::VTlinkValues(std::vector<VTrawLink> *out, const char *text, size_t n,
                           const char *delims, const char *base)
    : out_(out),
      text_(text),
      n_(n),
      base_(base),
      baseLen_(base ? std::strlen(base) : 0),
      delimFrom_(std::string::npos) {
  for (const char *d = delims; *d; d++) isDelim_[static_cast<unsigned char>(*d)] = true;
}

void VTlinkValues::take(size_t p, bool withBase) {
  size_t d;
  if (delimFrom_ != std::string::npos && p >= delimFrom_ && p <= delimAt_) {
    d = delimAt_;
  } else {
    d = p;
    while (d < n_ && !isDelim_[static_cast<unsigned char>(text_[d])]) d++;
    delimFrom_ = p;
    delimAt_ = d;
  }
  if (d >= n_ || d <= p) return;
  VTrawLink v;
  v.raw.assign(text_ + p, d - p);
  v.start = static_cast<unsigned int>(p);
  v.length = static_cast<unsigned int>(d - p);
  if (withBase && base_ != nullptr && v.raw[0] != '/' && v.raw.find(':') == std::string::npos)
    v.raw.insert(0, base_, baseLen_);
  out_->push_back(std::move(v));
}

void VTappendMarkers(VT &vt, const std::vector<VTrawLink> &found) {
  vt.markers.setIncrementSize(32);
  bool unique = vt.uniqueMarkers > 0;
  std::unordered_set<std::string> seen;
  if (unique)
    for (unsigned int i = 0; i < vt.markers.length(); i++)
      if (vt.markers[i])
        seen.insert(std::string(vt.markers[i]->data, vt.markers[i]->RyStr::length()));
  for (const VTrawLink &v : found) {
    if (unique && !seen.insert(v.raw).second) continue;
    VTmarker *m = new VTmarker(v.raw.c_str(), v.start, v.length);
    vt.markers.append(&m);
  }
}

void VTcollectHtmlMarkers(VT &vt, const char *text, const char *dirUrl) {
  std::vector<VTrawLink> found;
  VTcollectHtmlLinks(text, dirUrl, &found);
  VTappendMarkers(vt, found);
}

void VTcollectHtmlLinks(const char *text, const char *dirUrl, std::vector<VTrawLink> *out) {
  if (text == nullptr || *text == '\0') return;
  size_t n = std::strlen(text);
  if (n > UINT32_MAX - 1) n = UINT32_MAX - 1;

  // Every match of every tag expression: each begins at a "<" followed by
  // blanks and the tag name (any longer name too); it ends after the name
  // and the blanks that follow it.
  std::vector<Span> tags[7];
  static const struct {
    const char *name;
    int row;
  } kNames[] = {{"area", ROW_AREA},   {"applet", ROW_APPLET}, {"form", ROW_FORM},
                {"frame", ROW_FRAME}, {"img", ROW_IMG},       {"embed", ROW_EMBED}};
  for (const char *lt = static_cast<const char *>(std::memchr(text, '<', n)); lt != nullptr;
       lt = static_cast<const char *>(std::memchr(lt + 1, '<', n - (lt + 1 - text)))) {
    const char *p = lt + 1;
    while (isBlank3(*p)) p++;
    char c = lower(*p);
    if (c != 'a' && c != 'f' && c != 'i' && c != 'e') continue;
    uint32_t begin = static_cast<uint32_t>(lt - text);
    auto add = [&](int row, size_t len) {
      const char *e = p + len;
      while (isBlank3(*e)) e++;
      tags[row].push_back({begin, static_cast<uint32_t>(e - text)});
    };
    if (c == 'a') add(ROW_A, 1);
    for (const auto &k : kNames)
      if (k.name[0] == c && ciPrefix(p, k.name)) add(k.row, std::strlen(k.name));
  }

  // Every match of every attribute expression, found from its "=": the
  // blanks before the "=" are skipped back to the attribute's name.
  std::vector<Span> attrs[4];
  static const struct {
    const char *name;
    int attr;
  } kAttrs[] = {
      {"href", ATTR_HREF}, {"action", ATTR_ACTION}, {"src", ATTR_SRC}, {"code", ATTR_CODE}};
  for (const char *eq = static_cast<const char *>(std::memchr(text, '=', n)); eq != nullptr;
       eq = static_cast<const char *>(std::memchr(eq + 1, '=', n - (eq + 1 - text)))) {
    const char *k = eq;
    while (k > text && isBlank3(k[-1])) k--;
    for (const auto &a : kAttrs) {
      size_t len = std::strlen(a.name);
      if (static_cast<size_t>(k - text) >= len && ciPrefix(k - len, a.name)) {
        const char *e = eq + 1;
        while (isBlank3(*e) || *e == '"') e++;
        attrs[a.attr].push_back(
            {static_cast<uint32_t>(k - len - text), static_cast<uint32_t>(e - text)});
        break;
      }
    }
  }

  // Every HTML row has the same delimiters.
  VTlinkValues values(out, text, n, VThtmlLinkRows[0].delims, dirUrl);

  // Each row as parseEtc walks it: after a tag, the next attribute match
  // (anywhere after it); the value up to a delimiter; the next tag from
  // there.  All positions only move forward.
  for (int row = 0; row < 7; row++) {
    const std::vector<Span> &T = tags[row];
    const std::vector<Span> &A = attrs[kRowAttr[row]];
    const bool withBase = VThtmlLinkRows[row].withBase;
    size_t ti = 0, ai = 0;
    if (T.empty()) continue;
    size_t p = T[0].end;
    for (;;) {
      while (ai < A.size() && A[ai].begin < p) ai++;
      if (ai == A.size()) break;  // no attribute after this tag: no more values
      p = A[ai].end;
      values.take(p, withBase);
      while (ti < T.size() && T[ti].begin < p) ti++;
      if (ti == T.size()) break;
      p = T[ti].end;
    }
  }
}

void VTscanClassic(const char *text, int kind, const char *dirUrl, std::vector<VTrawLink> *out) {
  if (text == nullptr) return;
  if (kind == VT_DOC_HTML) {
    VTscanHtml(text, std::strlen(text), dirUrl, VT_LINKSCAN_CLASSIC, out, nullptr);
  } else if (kind == VT_DOC_VRML) {
    const VTlinkRow &row = std::strstr(text, "#VRML V2.0") ? VTvrml2LinkRow : VTvrml1LinkRow;
    size_t first = out->size();
    VTscanEtc(text, row.withBase ? dirUrl : nullptr, row.tag, row.attr, row.delims, out);
    for (size_t k = first; k < out->size(); k++) (*out)[k].element = "url";
  }
}

namespace {

// The line of each offset of a text: the offsets of its line feeds, searched
// by bisection.
class LineIndex {
 public:
  LineIndex(const char *text, size_t n) {
    for (const char *p = text, *end = text + n;
         (p = static_cast<const char *>(std::memchr(p, '\n', static_cast<size_t>(end - p)))) !=
         nullptr;
         p++)
      feeds_.push_back(static_cast<size_t>(p - text));
  }
  unsigned int lineOf(size_t offset) const {
    size_t lo = 0, hi = feeds_.size();
    while (lo < hi) {
      size_t mid = (lo + hi) / 2;
      if (feeds_[mid] < offset)
        lo = mid + 1;
      else
        hi = mid;
    }
    return static_cast<unsigned int>(lo + 1);
  }

 private:
  std::vector<size_t> feeds_;
};

}  // namespace

namespace {

inline bool isAlnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The scheme of `v` in lower case ("http" for "HTTP://h/"), or "" when it
// begins with none: letters, digits, "+", "-" and "." up to a ":" that
// comes first.
std::string schemeOf(const std::string &v) {
  if (v.empty() || !(isAlnum(v[0]) && !(v[0] >= '0' && v[0] <= '9'))) return std::string();
  size_t i = 1;
  while (i < v.size() && (isAlnum(v[i]) || v[i] == '+' || v[i] == '-' || v[i] == '.')) i++;
  if (i >= v.size() || v[i] != ':') return std::string();
  std::string s = v.substr(0, i);
  for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The site's own hosts and the path its pages lie below.
struct SiteHosts {
  std::vector<std::string> hosts;  // lower case, without port
  std::string path;                // the path part of ServerName ("/~joe"), or ""
  std::string scheme;              // the scheme of ServerName, "http" by default
  explicit SiteHosts(const VTanalysisSettings &s) : scheme("http") {
    VTserverParts p;
    if (!s.serverName.empty() && VTsplitServerName(s.serverName, &p)) {
      hosts.push_back(p.host);
      path = p.path;
      while (!path.empty() && path.back() == '/') path.pop_back();
      if (!p.scheme.empty()) scheme = p.scheme;
    }
    if (!s.siteServerName.empty() && VTsplitServerName(s.siteServerName, &p))
      hosts.push_back(p.host);
  }
  bool isSite(std::string authority) const {
    size_t at = authority.rfind('@');
    if (at != std::string::npos) authority.erase(0, at + 1);
    size_t colon = authority.find(':');
    if (colon != std::string::npos) authority.resize(colon);
    for (char &c : authority) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!authority.empty() && authority.back() == '.') authority.pop_back();
    for (const std::string &h : hosts)
      if (h == authority) return true;
    return false;
  }
};

}  // namespace

void VTresolveLinks(const std::vector<VTrawLink> &found, const char *text, size_t n,
                    const char *docUrl, const char *dirUrl, const VTanalysisSettings &s,
                    const VTknownFn *known, VTdocAnalysis *out, const VTdiskFn *disk) {
  const bool modern = s.linkScan == VT_LINKSCAN_MODERN;
  SiteHosts site(s);
  // Line feeds after the last link are never asked about.
  size_t last = 0;
  for (const VTrawLink &v : found) last = std::max<size_t>(last, v.start);
  LineIndex lines(text != nullptr ? text : "", text != nullptr ? std::min(n, last) : 0);
  std::unordered_set<std::string> localSeen(out->locals.begin(), out->locals.end());
  std::unordered_set<std::string> externalSeen(out->externals.begin(), out->externals.end());
  out->links.reserve(out->links.size() + found.size());
  for (const VTrawLink &v : found) {
    VTfoundLink L;
    L.raw = v.raw;
    L.start = v.start;
    L.length = v.length;
    L.line = lines.lineOf(v.start);
    L.element = v.element;
    L.attribute = v.attribute;
    auto drop = [&]() {
      L.kind = VT_LINK_DROPPED;
      L.target.clear();
      L.length = 0;
      out->links.push_back(std::move(L));
    };

    // A link's place ends at its query or fragment: neither is part of the
    // site path.
    std::string link = v.raw;
    size_t hash = link.find('#');
    if (hash != std::string::npos) {
      L.hasFragment = true;
      L.fragment = VTpercentDecode(link.substr(hash + 1));
      link.resize(hash);
    }
    std::string query;
    size_t qm = link.find('?');
    if (qm != std::string::npos) {
      query = link.substr(qm);
      link.resize(qm);
    }
    if (link.empty()) {
      // "#x" (or "?x") alone names the document itself.
      if (modern && L.hasFragment && query.empty()) {
        L.kind = VT_LINK_FRAGMENT;
        L.target = docUrl;
        L.length = 0;
        out->links.push_back(std::move(L));
        continue;
      }
      drop();
      continue;
    }

    // A full URL (or a protocol-relative one, which takes the site's
    // scheme) is the site's own only when its host is the site's.
    std::string scheme = schemeOf(link);
    std::string rest;
    bool full = false;
    if (!scheme.empty()) {
      bool web = scheme == "http" || (modern && scheme == "https");
      if (!web || link.compare(scheme.size() + 1, 2, "//") != 0) {
        drop();  // mail, news, ftp and the other schemes
        continue;
      }
      rest = link.substr(scheme.size() + 3);
      full = true;
    } else if (link.compare(0, 2, "//") == 0) {
      rest = link.substr(2);
      scheme = site.scheme;
      full = true;
    }
    if (full) {
      size_t slash = rest.find('/');
      std::string authority = rest.substr(0, slash);
      std::string path = slash == std::string::npos ? "/" : rest.substr(slash);
      bool below = site.path.empty() || path == site.path ||
                   path.compare(0, site.path.size() + 1, site.path + "/") == 0;
      if (authority.empty()) {
        drop();
        continue;
      }
      if (!site.isSite(authority) || !below) {
        std::string url =
            schemeOf(link).empty() ? scheme + ":" + link + query : v.raw.substr(0, v.raw.find('#'));
        // The external list is ";"-separated, one line.
        std::string safe;
        for (char c : url) {
          if (c == ';')
            safe += "%3B";
          else if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f)
            safe += c;
        }
        if (externalSeen.insert(safe).second) out->externals.push_back(safe);
        L.kind = VT_LINK_EXTERNAL;
        L.target = safe;
        L.length = 0;
        out->links.push_back(std::move(L));
        continue;
      }
      link = path.substr(site.path.size());
      if (link.empty()) link = "/";
    }

    std::string path =
        VTresolveLinkPath(link.c_str(), docUrl, dirUrl, s, known, &L.folder, &L.homeIndex, disk);
    if (!path.empty()) {
      L.kind = VT_LINK_LOCAL;
      L.target = path;
      if (localSeen.insert(path).second) out->locals.push_back(path);
    } else {
      L.folder.clear();
      L.homeIndex = -1;
      L.target = link;  // dropped by URL resolution: the text stays
    }
    out->links.push_back(std::move(L));
  }
}

namespace {

// An entry that a ";"-list can hold on one line.
bool listable(const std::string &e) {
  if (e.empty()) return false;
  for (unsigned char c : e)
    if (c == ';' || c < 0x20 || c == 0x7f) return false;
  return true;
}

// True for the fragments that hold in every HTML document: "" and "top".
bool alwaysHolds(const std::string &f) {
  if (f.empty()) return true;
  if (f.size() != 3) return false;
  std::string l = f;
  for (char &c : l) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return l == "top";
}

}  // namespace

std::string VTlinkRecordOf(const VTdocAnalysis &a, int linkScan) {
  std::string local, external;
  for (const std::string &l : a.locals) VTrecListAdd(&local, l);
  for (const std::string &e : a.externals) VTrecListAdd(&external, e);
  std::string record = VTrecLinks(local, external);
  if (linkScan != VT_LINKSCAN_MODERN) return record;

  std::string anchors, fragments;
  for (const std::string &an : a.anchors)
    if (listable(an)) VTrecListAdd(&anchors, an);
  std::unordered_set<std::string> seen;
  for (const VTfoundLink &L : a.links) {
    if (!L.hasFragment || alwaysHolds(L.fragment)) continue;
    if (L.kind != VT_LINK_LOCAL && L.kind != VT_LINK_FRAGMENT) continue;
    std::string entry = L.target + "#" + L.fragment;
    if (listable(entry) && seen.insert(entry).second) VTrecListAdd(&fragments, entry);
  }
  if (anchors.empty() && fragments.empty()) return record;
  if (record.empty()) VTrecAppend(&record, VT_F_LOCALLINKS, "");
  if (!anchors.empty()) VTrecAppend(&record, VT_F_ANCHORS, ";" + anchors);
  if (!fragments.empty()) VTrecAppend(&record, VT_F_FRAGMENTLINKS, ";" + fragments);
  return record;
}

int VT::parseLinks(VTdb *database, const char *text, const char *docUrl, const char *dirUrl,
                   const char *serverName, const char *, short vrml) {
  int result = 1;
  markers.setIncrementSize(32);
  markers.removeMarkers();
  parsed = "";
  if (text == nullptr) text = "";
  if (docUrl == nullptr) docUrl = "";
  if (dirUrl == nullptr) dirUrl = "/";

  VTanalysisSettings s;
  analysisSettings(&s);
  s.serverName = serverName ? serverName : "";
  std::vector<VTrawLink> found;
  if (vrml)
    VTscanClassic(text, VT_DOC_VRML, dirUrl, &found);
  else
    VTscanHtml(text, std::strlen(text), dirUrl, s.linkScan, &found, nullptr);
  if (uniqueMarkers > 0) {
    // A link text found twice is recorded once.
    std::unordered_set<std::string> seen;
    std::vector<VTrawLink> kept;
    for (VTrawLink &v : found)
      if (seen.insert(v.raw).second) kept.push_back(std::move(v));
    found.swap(kept);
  }
  VTknownFn known = [this](const std::string &p) {
    return db != nullptr && db->VTsearchField(p.c_str(), VT_F_DOCPATH) == 0;
  };
  VTdocAnalysis a;
  VTresolveLinks(found, text, std::strlen(text), docUrl, dirUrl, s, &known, &a);
  for (const VTfoundLink &L : a.links) {
    const char *t = L.kind == VT_LINK_EXTERNAL ? "" : L.target.c_str();
    VTmarker *m = new VTmarker(t, L.start, *t == '\0' ? 0 : L.length);
    markers.append(&m);
  }
  // A target is looked up once: later links to it give the same answer.
  if (database != nullptr && database->updateStates != 0)
    for (const std::string &l : a.locals)
      if (database->VTsearchField(l.c_str(), VT_F_DOCPATH) == -1) result = 0;
  std::string record = VTlinkRecordOf(a, VT_LINKSCAN_CLASSIC);
  parsed = RyStr(record.data(), static_cast<unsigned int>(record.size()));
  return result;
}
