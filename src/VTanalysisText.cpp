// Text of documents as a browser reads it: character references (named and
// numeric) in titles and attribute values, and percent-escapes in URLs.
// No state; the entity table is constant.
#include <cstring>
#include <string>
#include <string_view>

#include "VTanalysis.h"

namespace {

struct Entity {
  const char *name;
  const char *text;
};

const Entity kEntities[] = {
#include "VTentities.inc"
};
const size_t kEntityCount = sizeof kEntities / sizeof kEntities[0];

// The entity named exactly `name`, or null.
const Entity *findEntity(const std::string &name) {
  size_t lo = 0, hi = kEntityCount;
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    int c = std::strcmp(kEntities[mid].name, name.c_str());
    if (c == 0) return &kEntities[mid];
    if (c < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  return nullptr;
}

inline bool isAlnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

void appendUtf8(std::string *out, unsigned long cp) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xc0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3f)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xe0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3f)));
  } else {
    out->push_back(static_cast<char>(0xf0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3f)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3f)));
  }
}

// What a browser makes of a numeric reference: the characters 0x80-0x9f
// are read as windows-1252, and code points that are no characters become
// the replacement character.
unsigned long numericChar(unsigned long cp) {
  static const unsigned short k1252[32] = {
      0x20ac, 0x81,   0x201a, 0x0192, 0x201e, 0x2026, 0x2020, 0x2021, 0x02c6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x8d,   0x017d, 0x8f,   0x90,   0x2018, 0x2019, 0x201c, 0x201d, 0x2022,
      0x2013, 0x2014, 0x02dc, 0x2122, 0x0161, 0x203a, 0x0153, 0x9d,   0x017e, 0x0178};
  if (cp >= 0x80 && cp <= 0x9f) return k1252[cp - 0x80];
  if (cp == 0 || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return 0xfffd;
  return cp;
}

inline int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string VTdecodeEntities(std::string_view s, bool inAttribute) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0, n = s.size();
  while (i < n) {
    char c = s[i];
    if (c != '&' || i + 1 >= n) {
      out.push_back(c);
      i++;
      continue;
    }
    if (s[i + 1] == '#') {
      size_t j = i + 2;
      bool hex = j < n && (s[j] == 'x' || s[j] == 'X');
      if (hex) j++;
      size_t digitsFrom = j;
      unsigned long cp = 0;
      while (j < n && (hex ? hexValue(s[j]) >= 0 : (s[j] >= '0' && s[j] <= '9'))) {
        if (cp <= 0x10ffff) cp = cp * (hex ? 16 : 10) + static_cast<unsigned long>(hexValue(s[j]));
        j++;
      }
      if (j == digitsFrom) {  // "&#" without digits stays as it is
        out.push_back(c);
        i++;
        continue;
      }
      if (j < n && s[j] == ';') j++;
      appendUtf8(&out, numericChar(cp));
      i = j;
      continue;
    }
    // A named reference: the longest name of the table that the text
    // begins with, with its ";" where the name needs one.
    size_t j = i + 1;
    while (j < n && j - i <= 32 && isAlnum(s[j])) j++;
    std::string name(s.substr(i + 1, j - i - 1));
    const Entity *e = nullptr;
    size_t used = 0;
    if (!name.empty() && j < n && s[j] == ';' && (e = findEntity(name + ";")) != nullptr)
      used = name.size() + 1;
    for (size_t k = name.size(); e == nullptr && k >= 2; k--) {
      if ((e = findEntity(name.substr(0, k))) != nullptr) {
        // In an attribute, "&copy=" or "&copyx" is left as written.
        size_t after = i + 1 + k;
        if (inAttribute && after < n && (isAlnum(s[after]) || s[after] == '=')) e = nullptr;
        used = k;
      }
    }
    if (e == nullptr) {
      out.push_back(c);
      i++;
      continue;
    }
    out += e->text;
    i += 1 + used;
  }
  return out;
}

std::string VTpercentDecode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); i++) {
    int h, l;
    if (s[i] == '%' && i + 2 < s.size() && (h = hexValue(s[i + 1])) >= 0 &&
        (l = hexValue(s[i + 2])) >= 0) {
      out.push_back(static_cast<char>(h * 16 + l));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

std::string VTpercentEncodePath(std::string_view s) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    // What a URL path cannot hold as it is, and what URL resolution would
    // read otherwise: "%" itself, the query and fragment marks, the tilde
    // (a user's folder), quotes and angle brackets of the markup around it.
    bool keep = c > 0x20 && c < 0x7f && std::strchr("%?#~\"'<>\\^`{|}", c) == nullptr;
    if (keep) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}
