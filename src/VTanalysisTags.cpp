// Reading HTML as a browser does, for the link scanners: the tags of a
// document with their attributes, never the text of comments, of script and
// style elements, or of attribute values; and the URLs in CSS text.
//
// One forward pass over the text; a construct left open at the end of the
// text (a comment, a quoted value, a tag without ">") ends the scan there,
// as it swallows the rest of the document in a browser.  No state.
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "VTanalysis.h"

namespace {

inline bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
inline bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// The offset of the first case-insensitive occurrence of the lower-case
// `word` in text[from, n), or n.
size_t findNoCase(const char *text, size_t from, size_t n, const char *word) {
  size_t w = std::strlen(word);
  for (size_t i = from; i + w <= n; i++) {
    size_t k = 0;
    while (k < w && lower(text[i + k]) == word[k]) k++;
    if (k == w) return i;
  }
  return n;
}

}  // namespace

void VTforEachTag(const char *text, size_t n, const VTtagFn &onTag) {
  size_t i = 0;
  std::vector<VTtagAttr> attrs;
  while (i < n) {
    const char *lt = static_cast<const char *>(std::memchr(text + i, '<', n - i));
    if (lt == nullptr) return;
    size_t at = static_cast<size_t>(lt - text);
    if (at + 1 >= n) return;
    char c = text[at + 1];
    if (c == '!' && at + 3 < n && text[at + 2] == '-' && text[at + 3] == '-') {
      // A comment; "<!-->" is a complete one, as rmComments() reads it.
      const void *e = memmem(text + at + 2, n - at - 2, "-->", 3);
      if (e == nullptr) return;
      i = static_cast<size_t>(static_cast<const char *>(e) - text) + 3;
      continue;
    }
    if (c == '!' || c == '?' || c == '/') {
      // A declaration, a processing instruction or an end tag.
      const void *e = std::memchr(text + at + 1, '>', n - at - 1);
      if (e == nullptr) return;
      i = static_cast<size_t>(static_cast<const char *>(e) - text) + 1;
      continue;
    }
    if (!isAlpha(c)) {
      i = at + 1;
      continue;
    }
    // A start tag: its name, then attributes up to ">".
    size_t p = at + 1;
    std::string name;
    while (p < n && !isSpace(text[p]) && text[p] != '/' && text[p] != '>') name += lower(text[p++]);
    attrs.clear();
    bool closed = false;
    while (p < n) {
      while (p < n && (isSpace(text[p]) || text[p] == '/')) p++;
      if (p >= n) break;
      if (text[p] == '>') {
        closed = true;
        p++;
        break;
      }
      VTtagAttr a;
      size_t ns = p;
      p++;  // the first character may be "="
      while (p < n && !isSpace(text[p]) && text[p] != '/' && text[p] != '>' && text[p] != '=') p++;
      a.name.assign(text + ns, p - ns);
      for (char &ch : a.name) ch = lower(ch);
      size_t q = p;
      while (q < n && isSpace(text[q])) q++;
      a.valueStart = a.valueEnd = static_cast<unsigned int>(p);
      a.hasValue = false;
      if (q < n && text[q] == '=') {
        q++;
        while (q < n && isSpace(text[q])) q++;
        if (q < n && (text[q] == '"' || text[q] == '\'')) {
          const void *e = std::memchr(text + q + 1, text[q], n - q - 1);
          if (e == nullptr) return;  // an unclosed value runs to the end
          a.valueStart = static_cast<unsigned int>(q + 1);
          a.valueEnd = static_cast<unsigned int>(static_cast<const char *>(e) - text);
          p = a.valueEnd + 1;
        } else {
          size_t e = q;
          while (e < n && !isSpace(text[e]) && text[e] != '>') e++;
          a.valueStart = static_cast<unsigned int>(q);
          a.valueEnd = static_cast<unsigned int>(e);
          p = e;
        }
        a.hasValue = true;
      }
      attrs.push_back(std::move(a));
    }
    if (!closed) return;
    size_t contentEnd = p;
    // The text of script and style elements (and of a textarea) is not
    // markup: it runs to the element's end tag.
    std::string_view tag(name);
    bool raw = tag == "script" || tag == "style" || tag == "textarea";
    if (raw) {
      std::string endTag = "</" + name;
      contentEnd = findNoCase(text, p, n, endTag.c_str());
    }
    onTag(name, attrs, static_cast<unsigned int>(at), static_cast<unsigned int>(p),
          static_cast<unsigned int>(contentEnd));
    if (raw) {
      if (contentEnd >= n) return;
      i = contentEnd;  // the end tag is skipped as one
      continue;
    }
    i = p;
  }
}

void VTforEachCssUrl(const char *text, size_t n, const VTcssUrlFn &onUrl) {
  size_t i = 0;
  while (i < n) {
    char c = text[i];
    if (c == '/' && i + 1 < n && text[i + 1] == '*') {
      const void *e = memmem(text + i + 2, n - i - 2, "*/", 2);
      if (e == nullptr) return;
      i = static_cast<size_t>(static_cast<const char *>(e) - text) + 2;
      continue;
    }
    if (c == '"' || c == '\'') {
      // A string outside url() and @import is no link: skip it.
      size_t e = i + 1;
      while (e < n && text[e] != c && text[e] != '\n') e += text[e] == '\\' ? 2 : 1;
      i = e + 1;
      continue;
    }
    if (c == '@' && i + 7 <= n && findNoCase(text, i + 1, i + 7, "import") == i + 1) {
      size_t p = i + 7;
      while (p < n && isSpace(text[p])) p++;
      if (p < n && (text[p] == '"' || text[p] == '\'')) {
        char quote = text[p];
        size_t e = p + 1;
        while (e < n && text[e] != quote && text[e] != '\n') e++;
        if (e < n && text[e] == quote) onUrl(p + 1, e, "import");
        i = e + 1;
        continue;
      }
      i = p;
      continue;
    }
    if ((c == 'u' || c == 'U') && i + 4 <= n && findNoCase(text, i, i + 4, "url(") == i &&
        (i == 0 || !(isAlpha(text[i - 1]) || text[i - 1] == '-'))) {
      size_t p = i + 4;
      while (p < n && isSpace(text[p])) p++;
      size_t s, e;
      if (p < n && (text[p] == '"' || text[p] == '\'')) {
        char quote = text[p];
        s = p + 1;
        e = s;
        while (e < n && text[e] != quote && text[e] != '\n') e++;
        if (e >= n || text[e] != quote) return;
        i = e + 1;
      } else {
        s = p;
        e = s;
        while (e < n && text[e] != ')' && !isSpace(text[e])) e++;
        i = e;
      }
      if (e > s) onUrl(s, e, "url");
      continue;
    }
    i++;
  }
}
