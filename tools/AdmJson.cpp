// The JSON writer of vtadmin (see AdmJson.h).
#include "AdmJson.h"

#include <cstring>

// Writes JSON straight to the stream, remembering only a stack of open containers and a flag for a
// pending key. Each value first passes through beforeValue, which takes the comma and line break
// from the top of the stack, or writes nothing right after a key. Begin and end calls must
// therefore pair up, and a key must be followed by exactly one value.
AdmJson::AdmJson(FILE *fp) : fp_(fp) {}

void AdmJson::newline() {
  fputc('\n', fp_);
  for (size_t i = 0; i < stack_.size(); i++) fputs("  ", fp_);
}

// Writes the separator a value needs: nothing after a key, otherwise a comma
// between elements and the line break and indentation of the element.
void AdmJson::beforeValue() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (stack_.empty()) return;
  if (!stack_.back().empty) fputc(',', fp_);
  stack_.back().empty = false;
  newline();
}

void AdmJson::open(bool object) {
  // The separator belongs to the enclosing container, so it is written before the new level is
  // pushed.
  beforeValue();
  fputc(object ? '{' : '[', fp_);
  stack_.push_back({object, true});
}

// Closes the innermost container; an empty one stays on its line ("{}").
void AdmJson::close() {
  // Needs an open container. The level is popped before the line break, so the bracket lines up
  // with the line that opened it.
  Level level = stack_.back();
  stack_.pop_back();
  if (!level.empty) newline();
  fputc(level.object ? '}' : ']', fp_);
}

void AdmJson::beginObject() { open(true); }
void AdmJson::endObject() { close(); }
void AdmJson::beginArray() { open(false); }
void AdmJson::endArray() { close(); }

void AdmJson::member(const char *name, const std::vector<std::string> &items) {
  key(name);
  beginArray();
  for (const std::string &s : items) string(s);
  endArray();
}

void AdmJson::key(const char *name) {
  beforeValue();
  std::string q;
  quote(name, strlen(name), &q);
  fwrite(q.data(), 1, q.size(), fp_);
  fputs(": ", fp_);
  // Keeps the value on the key's line: the next beforeValue clears this and writes nothing.
  afterKey_ = true;
}

void AdmJson::string(const char *text) {
  if (!text) {
    null();
    return;
  }
  string(text, strlen(text));
}

void AdmJson::string(const char *text, size_t len) {
  beforeValue();
  std::string q;
  quote(text, len, &q);
  fwrite(q.data(), 1, q.size(), fp_);
}

void AdmJson::number(long long value) {
  beforeValue();
  fprintf(fp_, "%lld", value);
}

void AdmJson::boolean(bool value) {
  beforeValue();
  fputs(value ? "true" : "false", fp_);
}

void AdmJson::null() {
  beforeValue();
  fputs("null", fp_);
}

void AdmJson::finish() { fputc('\n', fp_); }

size_t AdmJson::utf8Length(const unsigned char *s, size_t i, size_t len) {
  unsigned char c = s[i];
  size_t n;
  unsigned min;
  unsigned cp;
  if (c < 0x80) return 1;
  if ((c & 0xe0) == 0xc0) {
    n = 2;
    cp = c & 0x1f;
    min = 0x80;
  } else if ((c & 0xf0) == 0xe0) {
    n = 3;
    cp = c & 0x0f;
    min = 0x800;
  } else if ((c & 0xf8) == 0xf0) {
    n = 4;
    cp = c & 0x07;
    min = 0x10000;
  } else
    return 0;
  // A sequence cut off by the end of the text is rejected before its further bytes are read.
  if (i + n > len) return 0;
  for (size_t k = 1; k < n; k++) {
    if ((s[i + k] & 0xc0) != 0x80) return 0;
    cp = (cp << 6) | (s[i + k] & 0x3f);
  }
  // The minimum catches overlong forms: C0 80 decodes to 0, below 0x80. E2 82 AC decodes to
  // 0x20AC, above 0x800, and returns 3.
  if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return 0;
  return n;
}

void AdmJson::quote(const char *text, size_t len, std::string *out) {
  const unsigned char *s = reinterpret_cast<const unsigned char *>(text);
  char esc[8];
  out->push_back('"');
  for (size_t i = 0; i < len;) {
    unsigned char c = s[i];
    switch (c) {
      case '"':
        out->append("\\\"");
        i++;
        continue;
      case '\\':
        out->append("\\\\");
        i++;
        continue;
      case '\n':
        out->append("\\n");
        i++;
        continue;
      case '\t':
        out->append("\\t");
        i++;
        continue;
      case '\r':
        out->append("\\r");
        i++;
        continue;
      default: break;
    }
    if (c < 0x20 || c == 0x7f) {
      snprintf(esc, sizeof esc, "\\u%04x", c);
      out->append(esc);
      i++;
      continue;
    }
    size_t n = utf8Length(s, i, len);
    if (n == 0) {
      // Not UTF-8: the byte as a lone low surrogate, which no UTF-8 text
      // can hold (see AdmJson.h).
      snprintf(esc, sizeof esc, "\\udc%02x", c);
      out->append(esc);
      i++;
      continue;
    }
    out->append(text + i, n);
    i += n;
  }
  out->push_back('"');
}
