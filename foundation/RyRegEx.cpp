// RyRegEx.cpp: the regular-expression pattern.  The object keeps the
// expression text and its compiled program (RyRegExProg.h); copies and
// assignments compile afresh from the text.
#include "RyRegEx.h"

#include <stdlib.h>
#include <string.h>

#include "RyRegExProg.h"

namespace {

// Null becomes an empty text. The copy comes from strdup, so release() gives it back with free,
// not delete.
char *copyText(const char *text) { return strdup(text != nullptr ? text : ""); }

}  // namespace

RyRegEx::RyRegEx(const char *text) : pattern(copyText(text)), compiled(nullptr) { compile(); }

RyRegEx::RyRegEx(const RyRegEx &other)
    : RyTextPat(), pattern(copyText(other.pattern)), compiled(nullptr) {
  compile();
}

RyRegEx RyRegEx::operator=(const RyRegEx &other) {
  if (&other != this) *this = other.pattern;
  return *this;
}

RyRegEx RyRegEx::operator=(const char *text) {
  if (text != pattern) {
    char *copy = copyText(text);  // before release: `text` may be another object's
    release();
    pattern = copy;
    compile();
  }
  return *this;
}

RyRegEx::~RyRegEx() { release(); }

// A malformed expression leaves `compiled` null, which the search methods test first. Ownership
// passes from the unique_ptr to the raw member, and release() deletes it.
void RyRegEx::compile() { compiled = RyRegExProg::compile(pattern).release(); }

void RyRegEx::release() {
  free(pattern);
  pattern = nullptr;
  delete compiled;
  compiled = nullptr;
}

// Returns the match's offset, -1 for no match or -2 for an expression that did not compile. The
// length argument is unused, so `buf` must end in a NUL. For b+ in "abbc" this gives 1 and
// findEndBuffer gives 3.
int RyRegEx::findBuffer(const char *buf, unsigned int) {
  if (compiled == nullptr) return -2;
  const char *start, *end;
  if (buf == nullptr || !compiled->search(buf, &start, &end)) return -1;
  return static_cast<int>(start - buf);
}

// A result of 0 can mean failure or an empty match at the start; bracketBuffer tells them apart.
unsigned int RyRegEx::findEndBuffer(const char *buf, unsigned int) {
  if (compiled == nullptr || buf == nullptr) return 0;
  const char *start, *end;
  if (!compiled->search(buf, &start, &end)) return 0;
  return static_cast<unsigned int>(end - buf);
}

int RyRegEx::bracketBuffer(const char *buf, unsigned int, int &start, int &end) {
  end = 0;
  if (compiled == nullptr) return start = -2;
  const char *s, *e;
  if (buf == nullptr || !compiled->search(buf, &s, &e)) return start = -1;
  start = static_cast<int>(s - buf);
  end = static_cast<int>(e - buf);
  return start;
}

int RyIsRegEx(const char *text) {
  if (text == nullptr) return 0;
  // strcspn stops at the first listed character or at the final NUL: "a.c" stops at the dot and
  // gives 1, "abc" stops at the NUL and gives 0.
  return text[strcspn(text, ".+*^$(){}[]")] != 0;
}
