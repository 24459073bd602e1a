// Link extraction: every link of an HTML or VRML document, resolved to the
// site path it points to, and the document's link record.
//
// The seven HTML tag rows are scanned together in one pass over the text
// (VTcollectHtmlMarkers) instead of seven parseEtc() searches; the
// markers are the same, in the same order.  VRML documents, rare and with a
// single row, go through parseEtc() itself.
#include <cstdint>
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

VTlinkValues::VTlinkValues(VT &vt, const char *text, size_t n, const char *delims, const char *base)
    : vt_(vt),
      text_(text),
      n_(n),
      base_(base),
      baseLen_(base ? std::strlen(base) : 0),
      unique_(vt.uniqueMarkers > 0),
      delimFrom_(std::string::npos) {
  for (const char *d = delims; *d; d++) isDelim_[static_cast<unsigned char>(*d)] = true;
  if (unique_) {
    for (unsigned int i = 0; i < vt.markers.length(); i++)
      if (vt.markers[i])
        seen_.insert(std::string_view(vt.markers[i]->data, vt.markers[i]->RyStr::length()));
  }
  vt.markers.setIncrementSize(32);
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
  std::string value(text_ + p, d - p);
  if (withBase && base_ != nullptr && value[0] != '/' && value.find(':') == std::string::npos)
    value.insert(0, base_, baseLen_);
  if (unique_ && seen_.find(value) != seen_.end()) return;
  VTmarker *m =
      new VTmarker(value.c_str(), static_cast<unsigned int>(p), static_cast<unsigned int>(d - p));
  vt_.markers.append(&m);
  if (unique_) seen_.insert(std::string_view(m->data, m->RyStr::length()));
}

void VTcollectHtmlMarkers(VT &vt, const char *text, const char *dirUrl) {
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
  VTlinkValues values(vt, text, n, VThtmlLinkRows[0].delims, dirUrl);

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

int VT::parseLinks(VTdb *database, const char *text, const char *docUrl, const char *dirUrl,
                   const char *serverName, const char *, short vrml) {
  int result = 1;
  markers.setIncrementSize(32);
  markers.removeMarkers();
  parsed = "";
  if (text == nullptr) text = "";
  if (docUrl == nullptr) docUrl = "";
  if (dirUrl == nullptr) dirUrl = "/";

  if (vrml == 0) {
    VTcollectHtmlMarkers(*this, text, dirUrl);
  } else {
    const VTlinkRow &row = std::strstr(text, "#VRML V2.0") ? VTvrml2LinkRow : VTvrml1LinkRow;
    parseEtc(text, row.withBase ? dirUrl : nullptr, row.tag, row.attr, row.delims);
  }

  std::string server(serverName ? serverName : "");
  std::string local, external;
  std::unordered_set<std::string> localSeen, externalSeen;
  for (unsigned int i = 0; i < markers.length(); i++) {
    VTmarker *m = markers[i];
    std::string link(m->data, m->RyStr::length());
    if (!link.empty() && link[0] == '#') {
      link.clear();
    } else if (link.find(':') != std::string::npos) {
      if (link.find("http:") == std::string::npos) {
        link.clear();  // mail, news, ftp and the other schemes
      } else if (server.empty() || link.find(server) == std::string::npos) {
        if (externalSeen.insert(link).second) VTrecListAdd(&external, link);
        link.clear();
      } else {
        link.erase(0, link.find(server) + server.size());
        size_t slash = link.find('/');
        if (slash == std::string::npos)
          link.clear();
        else
          link.erase(0, slash);
        if (link.empty()) link = "/";
      }
    }
    if (!link.empty()) {
      fixURL(link.c_str(), docUrl, dirUrl);
      if (parsed.length() > 0) {
        link.assign(parsed.data, parsed.length());
        if (localSeen.insert(link).second) {
          // A target is looked up once: later links to it give the same answer.
          if (database != nullptr && database->updateStates != 0 &&
              database->VTsearchField(link.c_str(), VT_F_DOCPATH) == -1)
            result = 0;
          VTrecListAdd(&local, link);
        }
      }
    }
    m->RyStr::operator=(link.c_str());
    if (link.empty()) m->length = 0;
  }

  std::string record = VTrecLinks(local, external);
  parsed = RyStr(record.data(), static_cast<unsigned int>(record.size()));
  return result;
}
