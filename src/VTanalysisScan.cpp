// The link scanners of HTML and CSS documents: which elements and
// attributes hold URLs, under the classic and the modern scanning, and the
// anchors a document offers.  Tags come from VTforEachTag() and CSS URLs
// from VTforEachCssUrl() (VTanalysisTags.cpp); the values found are
// resolved by VTresolveLinks() (VTanalysisLinks.cpp).
//
// Classic scanning reads the elements of the classic tag rows and keeps
// their order (all A and AREA links first, then FORM, FRAME, IMG, APPLET,
// EMBED): the local list of a link record lists targets in that order, and
// the records of older sites stay as they were.  Modern scanning reads
// every element and attribute that loads or links a URL, in document order.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "VTanalysis.h"

using namespace std::string_view_literals;

namespace {

// Names are string views: a tag is compared with every row, and most
// names differ in length, which a view rejects without reading them.
struct Want {
  std::string_view element;
  std::string_view attr;
  int row;        // classic scanning order
  bool withBase;  // classic: the document's folder goes in front of relative values
  bool modernOnly;
};

const Want kWants[] = {
    {"a", "href", 0, false, false},       {"area", "href", 0, false, false},
    {"form", "action", 2, false, false},  {"frame", "src", 3, false, false},
    {"img", "src", 4, true, false},       {"applet", "code", 5, true, false},
    {"embed", "src", 6, true, false},     {"link", "href", 7, false, true},
    {"script", "src", 7, false, true},    {"iframe", "src", 7, false, true},
    {"source", "src", 7, false, true},    {"video", "src", 7, false, true},
    {"video", "poster", 7, false, true},  {"audio", "src", 7, false, true},
    {"track", "src", 7, false, true},     {"object", "data", 7, false, true},
    {"input", "src", 7, false, true},     {"img", "srcset", 7, false, true},
    {"source", "srcset", 7, false, true},
};

inline bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// The value of attribute `name` among `attrs`, decoded; false when absent.
bool attrValue(const char *text, const std::vector<VTtagAttr> &attrs, std::string_view name,
               std::string *value) {
  for (const VTtagAttr &a : attrs)
    if (a.name == name && a.hasValue) {
      *value =
          VTdecodeEntities(std::string_view(text + a.valueStart, a.valueEnd - a.valueStart), true);
      return true;
    }
  return false;
}

class Scanner {
 public:
  Scanner(const char *text, size_t n, const char *dirUrl, int linkScan, std::vector<VTrawLink> *out,
          VTscanExtras *extras, bool fragmentsOnly)
      : text_(text),
        n_(n),
        dirUrl_(dirUrl),
        modern_(linkScan == VT_LINKSCAN_MODERN),
        fragmentsOnly_(fragmentsOnly && linkScan == VT_LINKSCAN_MODERN),
        out_(out),
        extras_(extras) {}

  void tag(const std::string &name, const std::vector<VTtagAttr> &attrs, unsigned int contentFrom,
           unsigned int contentEnd) {
    for (const Want &w : kWants) {
      if (name != w.element || (w.modernOnly && !modern_)) continue;
      if (name == "input"sv && !isImageInput(attrs)) continue;
      for (const VTtagAttr &a : attrs) {
        if (a.name != w.attr || !a.hasValue) continue;
        if (w.attr == "srcset")
          srcset(a, name);
        else
          value(a.valueStart, a.valueEnd, name, a.name, w.row, !modern_ && w.withBase);
        break;  // the first of an attribute counts, as in a browser
      }
    }
    if (!modern_) return;
    std::string v;
    for (const VTtagAttr &a : attrs) {
      if (!a.hasValue) continue;
      if (a.name == "background"sv) {
        value(a.valueStart, a.valueEnd, name, a.name, 7, false);
      } else if (a.name == "style"sv) {
        css(a.valueStart, a.valueEnd, name, true);
      } else if (a.name == "id"sv || (a.name == "name"sv && name == "a"sv)) {
        if (extras_ == nullptr) continue;
        v = VTdecodeEntities(std::string_view(text_ + a.valueStart, a.valueEnd - a.valueStart),
                             true);
        if (!v.empty()) extras_->anchors.push_back(v);
      }
    }
    if (name == "style"sv) css(contentFrom, contentEnd, name, false);
    if (name == "base"sv && extras_ != nullptr && !extras_->hasBase &&
        attrValue(text_, attrs, "href", &v)) {
      extras_->hasBase = true;
      extras_->baseHref = v;
    }
    if (name == "meta"sv && attrValue(text_, attrs, "http-equiv", &v) && lowerOf(v) == "refresh")
      refresh(attrs);
  }

 private:
  static std::string lowerOf(std::string s) {
    for (char &c : s)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return s;
  }

  bool isImageInput(const std::vector<VTtagAttr> &attrs) const {
    std::string t;
    return attrValue(text_, attrs, "type", &t) && lowerOf(t) == "image";
  }

  // The link of the raw value text_[vs, ve): decoded, with blanks at both
  // ends removed; its span is the raw characters up to a query or fragment.
  void value(size_t vs, size_t ve, const std::string &element, const std::string &attr, int row,
             bool withBase) {
    // Without "#" or "&" (a reference may stand for "#") the decoded value
    // has no "#": it is not even decoded.
    if (fragmentsOnly_ && std::memchr(text_ + vs, '#', ve - vs) == nullptr &&
        std::memchr(text_ + vs, '&', ve - vs) == nullptr)
      return;
    std::string v = VTdecodeEntities(std::string_view(text_ + vs, ve - vs), true);
    size_t a = 0, b = v.size();
    while (a < b && isSpace(v[a])) a++;
    while (b > a && isSpace(v[b - 1])) b--;
    if (a == b) return;  // an empty value names nothing
    v = v.substr(a, b - a);
    while (vs < ve && isSpace(text_[vs])) vs++;
    while (ve > vs && isSpace(text_[ve - 1])) ve--;
    size_t pe = vs;
    while (pe < ve && text_[pe] != '?' && text_[pe] != '#') pe++;
    push(std::move(v), vs, pe - vs, element, attr, row, withBase);
  }

  void push(std::string v, size_t start, size_t length, const std::string &element,
            const std::string &attr, int row, bool withBase) {
    if (fragmentsOnly_ && v.find('#') == std::string::npos) return;
    if (withBase && dirUrl_ != nullptr && v[0] != '/' && v.find(':') == std::string::npos)
      v.insert(0, dirUrl_);
    VTrawLink l;
    l.raw = std::move(v);
    l.start = static_cast<unsigned int>(start);
    l.length = static_cast<unsigned int>(length);
    l.element = element;
    l.attribute = attr;
    l.row = row;
    out_->push_back(std::move(l));
  }

  // A piece of a decoded attribute value at [s, e) as a link; its span in
  // the raw value is known only when the value holds no reference.
  void piece(const std::string &decoded, bool plain, size_t rawFrom, size_t s, size_t e,
             const std::string &element, const std::string &attr) {
    std::string v = decoded.substr(s, e - s);
    if (v.empty()) return;
    size_t pe = 0;
    while (pe < v.size() && v[pe] != '?' && v[pe] != '#') pe++;
    push(v, plain ? rawFrom + s : 0, plain ? pe : 0, element, attr, 7, false);
  }

  // Every candidate of a srcset: a URL, then descriptors up to a comma.
  void srcset(const VTtagAttr &a, const std::string &element) {
    std::string_view raw(text_ + a.valueStart, a.valueEnd - a.valueStart);
    bool plain = raw.find('&') == std::string_view::npos;
    std::string v = VTdecodeEntities(raw, true);
    size_t i = 0;
    while (i < v.size()) {
      while (i < v.size() && (isSpace(v[i]) || v[i] == ',')) i++;
      size_t s = i;
      while (i < v.size() && !isSpace(v[i])) i++;
      size_t e = i;
      while (e > s && v[e - 1] == ',') e--;  // "a.jpg," has no descriptors
      if (e > s) piece(v, plain, a.valueStart, s, e, element, "srcset");
      if (i > e) continue;  // the comma ended the candidate
      while (i < v.size() && v[i] != ',') i++;
    }
  }

  // The URLs of CSS text at [s, e): a style attribute (decoded) or a style
  // element's text.
  void css(size_t s, size_t e, const std::string &element, bool attribute) {
    if (e <= s) return;
    std::string_view raw(text_ + s, e - s);
    if (!attribute) {
      VTforEachCssUrl(raw.data(), raw.size(), [&](size_t us, size_t ue, const char *kind) {
        std::string v(raw.substr(us, ue - us));
        size_t pe = 0;
        while (pe < v.size() && v[pe] != '?' && v[pe] != '#') pe++;
        push(v, s + us, pe, element, kind, 7, false);
      });
      return;
    }
    bool plain = raw.find('&') == std::string_view::npos;
    std::string v = VTdecodeEntities(raw, true);
    VTforEachCssUrl(v.data(), v.size(), [&](size_t us, size_t ue, const char *) {
      piece(v, plain, s, us, ue, element, "style");
    });
  }

  // meta http-equiv=refresh: "5; url=next.html".
  void refresh(const std::vector<VTtagAttr> &attrs) {
    for (const VTtagAttr &a : attrs) {
      if (a.name != "content"sv || !a.hasValue) continue;
      std::string_view raw(text_ + a.valueStart, a.valueEnd - a.valueStart);
      bool plain = raw.find('&') == std::string_view::npos;
      std::string v = VTdecodeEntities(raw, true);
      size_t i = 0;
      while (i < v.size() && (isSpace(v[i]) || (v[i] >= '0' && v[i] <= '9') || v[i] == '.')) i++;
      if (i < v.size() && (v[i] == ';' || v[i] == ',')) i++;
      while (i < v.size() && isSpace(v[i])) i++;
      if (i + 3 <= v.size() && lowerOf(v.substr(i, 3)) == "url") {
        size_t j = i + 3;
        while (j < v.size() && isSpace(v[j])) j++;
        if (j < v.size() && v[j] == '=') {
          i = j + 1;
          while (i < v.size() && isSpace(v[i])) i++;
        }
      }
      size_t e = v.size();
      if (i < v.size() && (v[i] == '\'' || v[i] == '"')) {
        size_t q = v.find(v[i], i + 1);
        e = q == std::string::npos ? v.size() : q;
        i++;
      }
      while (e > i && isSpace(v[e - 1])) e--;
      if (e > i) piece(v, plain, a.valueStart, i, e, "meta", "content");
      return;
    }
  }

  const char *text_;
  size_t n_;
  const char *dirUrl_;
  bool modern_;
  bool fragmentsOnly_;
  std::vector<VTrawLink> *out_;
  VTscanExtras *extras_;
};

}  // namespace

void VTscanHtml(const char *text, size_t n, const char *dirUrl, int linkScan,
                std::vector<VTrawLink> *out, VTscanExtras *extras, bool fragmentsOnly) {
  if (text == nullptr || n == 0) return;
  size_t first = out->size();
  Scanner scan(text, n, dirUrl, linkScan, out, extras, fragmentsOnly);
  VTforEachTag(text, n,
               [&](const std::string &name, const std::vector<VTtagAttr> &attrs, unsigned int,
                   unsigned int tagEnd,
                   unsigned int contentEnd) { scan.tag(name, attrs, tagEnd, contentEnd); });
  if (linkScan != VT_LINKSCAN_MODERN)
    std::stable_sort(out->begin() + static_cast<long>(first), out->end(),
                     [](const VTrawLink &a, const VTrawLink &b) { return a.row < b.row; });
}

void VTscanCss(const char *text, size_t n, std::vector<VTrawLink> *out) {
  if (text == nullptr) return;
  VTforEachCssUrl(text, n, [&](size_t s, size_t e, const char *kind) {
    VTrawLink l;
    l.raw.assign(text + s, e - s);
    size_t pe = s;
    while (pe < e && text[pe] != '?' && text[pe] != '#') pe++;
    l.start = static_cast<unsigned int>(s);
    l.length = static_cast<unsigned int>(pe - s);
    l.element = "css";
    l.attribute = kind;
    out->push_back(std::move(l));
  });
}
