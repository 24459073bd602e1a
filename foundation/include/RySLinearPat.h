// RySLinearPat.h: a plain byte string searched for with a skip table.
//
// The search compares bytes exactly (letter case counts) and does not stop
// at NUL bytes: exactly the `len` bytes of a buffer are searched.  No
// process-wide state.
#ifndef RY_S_LINEAR_PAT_H
#define RY_S_LINEAR_PAT_H

#include "RyStr.h"
#include "RyTextPat.h"

class RySLinearPat : public RyTextPat {
 public:
  int skip[256];  // the shift for each byte value (indexed as unsigned char)
  char *pat;      // malloc copy of the pattern bytes (not terminated); owned
  int patLen;     // the number of pattern bytes

  // The `len` bytes of `text`; len 0 means the NUL-terminated length of
  // `text` (a null text gives the empty pattern, which matches at 0).
  RySLinearPat(const char *text, unsigned int len = 0);
  // The characters of `text` (all length() bytes, NULs included).
  explicit RySLinearPat(const RyStr &text);
  RySLinearPat(const RySLinearPat &other);
  RySLinearPat &operator=(const RySLinearPat &other);
  // Releases `pat`.
  ~RySLinearPat() override;

  // The searches of RyTextPat over exactly `len` bytes of `buf`; never -2.
  // The empty pattern matches at 0.
  // Requires: len bytes of buf are readable.
  int findBuffer(const char *buf, unsigned int len) override;
  unsigned int findEndBuffer(const char *buf, unsigned int len) override;
  int bracketBuffer(const char *buf, unsigned int len, int &start, int &end) override;

 private:
  void build(const char *text, unsigned int len);
};

#endif  // RY_S_LINEAR_PAT_H
