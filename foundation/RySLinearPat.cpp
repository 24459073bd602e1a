// RySLinearPat.cpp: the plain byte-string pattern.
//
// The skip table is built as for a Horspool search and kept in the object.
// The search itself gives the same answer (the first occurrence, exact
// bytes, NUL bytes included) through the C library's memchr/memmem, which
// run in linear time even for self-overlapping patterns such as "aaa" in a
// long run of a's, where a plain skip-table loop compares the whole pattern
// at every position.
#include "RySLinearPat.h"

#include <stdlib.h>
#include <string.h>

RySLinearPat::RySLinearPat(const char *text, unsigned int len) : pat(nullptr), patLen(0) {
  if (text == nullptr)
    len = 0;
  else if (len == 0)
    len = strlen(text);
  build(text, len);
}

RySLinearPat::RySLinearPat(const RyStr &text) : pat(nullptr), patLen(0) {
  build(text.data, text.length());
}

RySLinearPat::RySLinearPat(const RySLinearPat &other) : RyTextPat(), pat(nullptr), patLen(0) {
  build(other.pat, other.patLen);
}

RySLinearPat &RySLinearPat::operator=(const RySLinearPat &other) {
  if (&other != this) {
    char *old = pat;
    pat = nullptr;
    build(other.pat, other.patLen);
    free(old);
  }
  return *this;
}

RySLinearPat::~RySLinearPat() { free(pat); }

void RySLinearPat::build(const char *text, unsigned int len) {
  patLen = static_cast<int>(len);
  pat = static_cast<char *>(malloc(len != 0 ? len : 1));
  if (len != 0) memcpy(pat, text, len);
  for (int &s : skip) s = patLen;
  for (int i = 0; i < patLen - 1; i++) skip[static_cast<unsigned char>(pat[i])] = patLen - 1 - i;
}

int RySLinearPat::findBuffer(const char *buf, unsigned int len) {
  if (patLen == 0) return 0;
  if (len < static_cast<unsigned int>(patLen)) return -1;
  const void *hit = patLen == 1 ? memchr(buf, pat[0], len) : memmem(buf, len, pat, patLen);
  return hit != nullptr ? static_cast<int>(static_cast<const char *>(hit) - buf) : -1;
}

unsigned int RySLinearPat::findEndBuffer(const char *buf, unsigned int len) {
  int start = findBuffer(buf, len);
  return start < 0 ? 0 : start + patLen;
}

int RySLinearPat::bracketBuffer(const char *buf, unsigned int len, int &start, int &end) {
  start = findBuffer(buf, len);
  end = start >= 0 ? start + patLen : 0;
  return start;
}
