// A small streaming JSON writer for vtadmin's --json output.
//
// Every listing and report command of vtadmin can print one JSON document
// instead of its text.  The writer prints as it goes (nothing is built in
// memory), indents two blanks per level so that outputs diff line by line,
// and keeps track of the commas itself.  Strings are written as UTF-8; a
// byte that is not part of a valid UTF-8 sequence (file names are bytes,
// not text) is written as the lone surrogate U+DC00 plus the byte
// (\udcXX for the byte XX, 0x80..0xFF), the convention of Python's
// "surrogateescape".  No valid UTF-8 text holds a surrogate, so two
// different names never come out as the same string, and a reader gets the
// bytes back exactly (in Python: s.encode("utf-8", "surrogateescape")).
#ifndef VTADMIN_ADMJSON_H
#define VTADMIN_ADMJSON_H

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

class AdmJson {
 public:
  // Writes to `fp`, which must outlive the writer.
  explicit AdmJson(FILE *fp);
  AdmJson(const AdmJson &) = delete;
  AdmJson &operator=(const AdmJson &) = delete;

  void beginObject();
  void endObject();
  void beginArray();
  void endArray();
  // The name of the next member of the enclosing object.
  // Requires: the innermost open container is an object.
  void key(const char *name);

  void string(const char *text);  // null writes null
  void string(const char *text, size_t len);
  void string(const std::string &text) { string(text.data(), text.size()); }
  void number(long long value);
  void boolean(bool value);
  void null();

  // Convenience: key(name) followed by the value.
  void member(const char *name, const char *text) {
    key(name);
    string(text);
  }
  void member(const char *name, const std::string &text) {
    key(name);
    string(text);
  }
  void member(const char *name, long long value) {
    key(name);
    number(value);
  }
  void member(const char *name, int value) {
    key(name);
    number(value);
  }
  void member(const char *name, bool value) {
    key(name);
    boolean(value);
  }
  // key(name) followed by an array of the strings `items`.
  void member(const char *name, const std::vector<std::string> &items);

  // Ends the document with a newline.  Requires: every container closed.
  void finish();

  // Appends the JSON string literal of `text` (quotes included) to `out`.
  static void quote(const char *text, size_t len, std::string *out);

  // Length of the valid UTF-8 sequence starting at s[i] (i < len), or 0
  // when the bytes there do not form one (overlong forms, surrogates and
  // values past U+10FFFF are not valid).
  static size_t utf8Length(const unsigned char *s, size_t i, size_t len);

 private:
  void beforeValue();
  void newline();
  void open(bool object);
  void close();

  FILE *fp_;
  struct Level {
    bool object;
    bool empty;
  };
  std::vector<Level> stack_;
  bool afterKey_ = false;
};

#endif
