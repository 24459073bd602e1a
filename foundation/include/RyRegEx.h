// RyRegEx.h: a regular expression searched for in NUL-terminated texts.
//
// The dialect:
//   c        an ordinary character stands for itself; so does every
//            character not listed here, braces and parentheses included
//   .        any character
//   [...]    a bracket expression: a list of characters and ranges a-z; a
//            leading ^ negates it; a ] right after [ or [^ and a - first or
//            last in the list stand for themselves
//   x*       the preceding character, . or bracket expression, repeated as
//            many times as possible (zero or more)
//   x+       the same, one or more times
//   ^        at the very start: the match must begin at the start of the text
//   $        at the very end: the match must end at the end of the text
//   \c       the character c itself (a backslash at the end is a backslash)
// A * or + with nothing before it stands for itself.
//
// The search gives the leftmost match; among the matches that begin there,
// the one that a left-to-right backtracking matcher with greedy repetition
// finds first.  It runs in time linear in the text searched (times the
// length of the expression), whatever the text; a match never extends past
// the first NUL byte.
//
// An expression that is malformed (an unterminated bracket expression, a
// reversed range) does not compile: isValid() is 0 and every search answers
// "unusable" (-2, end 0).
//
// No process-wide state; one object must not be searched from two threads
// at once.
#ifndef RY_REG_EX_H
#define RY_REG_EX_H

#include "RyTextPat.h"

// The compiled form of an expression (private to the implementation).
struct RyRegExProg;

class RyRegEx : public RyTextPat {
 public:
  char *pattern;          // a malloc copy of the expression text; owned
  RyRegExProg *compiled;  // the compiled expression; null when it did not compile

  // Copies `text` (null counts as the empty expression, which matches at the
  // start of any text) and compiles it.
  explicit RyRegEx(const char *text);
  // A new copy of other's text, compiled afresh.
  RyRegEx(const RyRegEx &other);
  // Replaces the expression with a copy of other's (or of `text`) and
  // compiles it; returns a copy of this object.  Self-assignment leaves the
  // expression as it was.
  RyRegEx operator=(const RyRegEx &other);
  RyRegEx operator=(const char *text);
  // Releases `pattern` and `compiled`.
  ~RyRegEx() override;

  // Non-zero when the expression compiled.
  int isValid() const { return compiled != nullptr; }

  // The searches of RyTextPat.  `buf` is taken as NUL-terminated: `len` is
  // not used, and the whole text up to the first NUL is searched.
  // Requires: buf is non-null and NUL-terminated.
  int findBuffer(const char *buf, unsigned int len) override;
  unsigned int findEndBuffer(const char *buf, unsigned int len) override;
  int bracketBuffer(const char *buf, unsigned int len, int &start, int &end) override;

 private:
  void compile();
  void release();
};

// Non-zero when `text` contains at least one of the characters
// ".+*^$(){}[]", that is, when it would not stand for itself as a regular
// expression.  A null text gives 0.
int RyIsRegEx(const char *text);

#endif  // RY_REG_EX_H
