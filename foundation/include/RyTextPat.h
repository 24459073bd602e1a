// RyTextPat.h: the interface of a text pattern searched for in buffers.
//
// A pattern is built once from a pattern text and then searched for in any
// number of buffers.  RyRegEx (a regular expression) and RySLinearPat (a
// plain text) implement it.  Patterns hold no process-wide state; one
// pattern object must not be searched from two threads at once.
#ifndef RY_TEXT_PAT_H
#define RY_TEXT_PAT_H

class RyTextPat {
 public:
  virtual ~RyTextPat();

  // The offset in `buf` of the first byte of the first match; -1 when there
  // is no match; -2 when the pattern is unusable (a regular expression that
  // did not compile).  `buf` is borrowed for the call only.
  virtual int findBuffer(const char *buf, unsigned int len) = 0;
  // The offset just past the last byte of the first match; 0 when there is
  // no match or the pattern is unusable.
  virtual unsigned int findEndBuffer(const char *buf, unsigned int len) = 0;
  // Sets `start` as findBuffer does and `end` just past the match, or `end`
  // to 0 when there is no match (start -1) or the pattern is unusable
  // (start -2).  Returns `start`.
  virtual int bracketBuffer(const char *buf, unsigned int len, int &start, int &end) = 0;
};

#endif  // RY_TEXT_PAT_H
