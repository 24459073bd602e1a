// Tests of RySLinearPat: the skip table, first occurrences (also overlapping
// and at the very end), exact bytes with NULs, and the three searches.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "RySLinearPat.h"

namespace {

TEST(RySLinearPat, SkipTable) {
  RySLinearPat p("abca", 0);
  EXPECT_EQ(4, p.patLen);
  EXPECT_EQ(0, memcmp(p.pat, "abca", 4));
  EXPECT_EQ(1, p.skip[static_cast<unsigned char>('c')]);
  EXPECT_EQ(2, p.skip[static_cast<unsigned char>('b')]);
  EXPECT_EQ(3, p.skip[static_cast<unsigned char>('a')]);  // the last byte keeps its earlier entry
  EXPECT_EQ(4, p.skip[static_cast<unsigned char>('z')]);
  RySLinearPat q("xy", 0);
  EXPECT_EQ(2, q.skip[static_cast<unsigned char>('y')]);  // only at the end: full shift
}

TEST(RySLinearPat, Searches) {
  const struct {
    const char *pat;
    const char *text;
    int start;
  } cases[] = {
      {"</", "Title</title>", 5},
      {"ab", "aab", 1},
      {"abc", "ab", -1},
      {"abc", "xxabc", 2},
      {"aaa", "aabaaaa", 3},
      {"x", "abx", 2},
      {"Ab", "ab Ab", 3},
      {"", "abc", 0},
      {"", "", 0},
      {"-->", "<!-->", 2},
      {"http:", "ftp://x http://y", 8},
  };
  for (const auto &c : cases) {
    RySLinearPat p(c.pat, 0);
    unsigned int len = strlen(c.text);
    EXPECT_EQ(c.start, p.findBuffer(c.text, len)) << "\"" << c.pat << "\" in \"" << c.text << "\"";
    unsigned int end = c.start < 0 ? 0 : c.start + strlen(c.pat);
    EXPECT_EQ(end, p.findEndBuffer(c.text, len)) << c.pat << " in " << c.text;
    int s = 9, e = 9;
    EXPECT_EQ(c.start, p.bracketBuffer(c.text, len, s, e));
    EXPECT_EQ(c.start, s);
    EXPECT_EQ(static_cast<int>(end), e);
  }
}

TEST(RySLinearPat, ExactBytesWithinLen) {
  const char text[] = "a\0bc\0xyz";
  RySLinearPat p("\0x", 2);
  EXPECT_EQ(4, p.findBuffer(text, sizeof text - 1));
  RySLinearPat q("xyz", 0);
  EXPECT_EQ(5, q.findBuffer(text, sizeof text - 1));
  EXPECT_EQ(-1, q.findBuffer(text, 7));  // only len bytes are searched
  RyStr s("c\0x", 3u);
  RySLinearPat r(s);
  EXPECT_EQ(3, r.patLen);
  EXPECT_EQ(3, r.findBuffer(text, sizeof text - 1));
  RySLinearPat copy(r);
  EXPECT_EQ(3, copy.findBuffer(text, sizeof text - 1));
  copy = q;
  EXPECT_EQ(5, copy.findBuffer(text, sizeof text - 1));
}

TEST(RySLinearPat, SelfOverlappingPatternOnALongRunIsNotQuadratic) {
  // Regression: the skip-table loop compared the whole pattern at every
  // byte of a run that the pattern's own bytes fill, taking time of the
  // text length times the pattern length.
  std::string run(4 << 20, 'a');
  std::string pat(1000, 'a');
  pat += 'b';
  RySLinearPat p(pat.c_str(), 0);
  EXPECT_EQ(-1, p.findBuffer(run.c_str(), run.size()));
  run += 'b';
  EXPECT_EQ(static_cast<int>(run.size() - pat.size()), p.findBuffer(run.c_str(), run.size()));
}

}  // namespace
