// Tests of RyRegEx and RyIsRegEx: the dialect, leftmost and greedy matches
// checked against a small backtracking matcher over random expressions, the
// expressions the document scanners use, malformed expressions, the NUL
// limit, and hostile texts (long runs, many near-matches) that must not
// take quadratic time.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <random>
#include <string>

#include "RyRegEx.h"

namespace {

// ---- A reference matcher: plain recursive backtracking over the dialect,
// slow but obviously right for short texts. ----

// Parses one atom at `re` into `in`; returns its length in the expression.
size_t refAtom(const char *re, bool in[256]) {
  // Starts from an empty set, because refHere hands in an uninitialised array.
  memset(in, 0, 256);
  if (re[0] == '.') {
    memset(in, 1, 256);
    // NUL stays out of every set, so neither a dot nor a star over it can run beyond the
    // terminator of the text.
    in[0] = false;
    return 1;
  }
  // A backslash that ends the expression has nothing to escape; it fails this test and stands for
  // itself below.
  if (re[0] == '\\' && re[1] != 0) {
    in[static_cast<unsigned char>(re[1])] = true;
    return 2;
  }
  if (re[0] != '[') {
    in[static_cast<unsigned char>(re[0])] = true;
    return 1;
  }
  size_t j = 1;
  bool neg = re[j] == '^';
  if (neg) j++;
  bool firstItem = true;
  // A "]" in first place is a member and not the end, so "[]x]" holds "]" and "x". The loop stops
  // only at a later "]", so the caller must pass a closed bracket.
  while (re[j] != ']' || firstItem) {
    firstItem = false;
    // A dash makes a range only between two members. In "[a-]" the dash is followed by "]", so "a"
    // and then "-" are taken singly.
    if (re[j + 1] == '-' && re[j + 2] != ']' && re[j + 2] != 0) {
      // The counter is an int so that a range ending at byte 255 can finish; an unsigned char
      // would wrap to 0 and loop on.
      for (int c = static_cast<unsigned char>(re[j]); c <= static_cast<unsigned char>(re[j + 2]);
           c++)
        in[c] = true;
      j += 3;
    } else {
      in[static_cast<unsigned char>(re[j])] = true;
      j++;
    }
  }
  if (neg)
    for (int c = 0; c < 256; c++) in[c] = !in[c];
  // Must follow the negation, which would otherwise have put NUL into the set.
  in[0] = false;
  // j stands on the closing "]", so the length is one more: for "[b-c]" j is 4 and the result 5.
  return j + 1;
}

// Matches the expression at exactly this position and returns the end of the match, or null. Each
// call consumes one atom with its quantifier and recurses for the rest.
const char *refHere(const char *re, const char *text) {
  if (*re == 0) return text;
  // Only a "$" that ends the expression is an anchor; elsewhere it goes to refAtom as an ordinary
  // character.
  if (re[0] == '$' && re[1] == 0) return *text == 0 ? text : nullptr;
  bool in[256];
  size_t len = refAtom(re, in);
  if (re[len] == '*' || re[len] == '+') {
    size_t k = 0;
    while (in[static_cast<unsigned char>(text[k])]) k++;
    size_t least = re[len] == '+' ? 1 : 0;
    // Tries the longest run first and gives back one character at a time. For "a*ab" on "aaab" k
    // is 3; the rest "ab" fails after three and fits after two, so the match ends at 4. With "+"
    // and k of 0 the body never runs.
    for (size_t j = k + 1; j-- > least;)
      if (const char *r = refHere(re + len + 1, text + j)) return r;
    return nullptr;
  }
  if (in[static_cast<unsigned char>(text[0])]) return refHere(re + len, text + 1);
  return nullptr;
}

// Leaves start and end untouched when nothing matches, so the caller must set them for that case.
bool refSearch(const char *re, const char *text, int *start, int *end) {
  if (re[0] == '^') {
    const char *r = refHere(re + 1, text);
    if (r == nullptr) return false;
    *start = 0;
    *end = static_cast<int>(r - text);
    return true;
  }
  size_t n = strlen(text);
  // The position n is tried too, since an empty match may stand at the very end: "a*$" in "xaab"
  // gives 4 and 4.
  for (size_t s = 0; s <= n; s++)
    if (const char *r = refHere(re, text + s)) {
      *start = static_cast<int>(s);
      *end = static_cast<int>(r - text);
      return true;
    }
  return false;
}

// Offsets count from the start of the text and end is one past the last matched byte: "abc" in
// "xxabcabc" is 2 and 5.
struct Case {
  const char *re;
  const char *text;
  int start;  // -1: no match
  int end;
};

// Runs the three searches on one object, so they have to agree with each other as well as with the
// case.
void expectCase(const Case &c) {
  RyRegEx re(c.re);
  ASSERT_TRUE(re.isValid()) << c.re;
  unsigned int len = strlen(c.text);
  EXPECT_EQ(c.start, re.findBuffer(c.text, len)) << "\"" << c.re << "\" in \"" << c.text << "\"";
  // No match gives an end of 0, the same as an empty match at the start; only the start tells them
  // apart.
  EXPECT_EQ(static_cast<unsigned int>(c.start < 0 ? 0 : c.end), re.findEndBuffer(c.text, len))
      << "\"" << c.re << "\" in \"" << c.text << "\"";
  // Values no case expects, to prove that both outputs are written even when nothing matches.
  int s = 99, e = 99;
  EXPECT_EQ(c.start, re.bracketBuffer(c.text, len, s, e));
  EXPECT_EQ(c.start, s);
  EXPECT_EQ(c.start < 0 ? 0 : c.end, e) << "\"" << c.re << "\" in \"" << c.text << "\"";
}

TEST(RyRegEx, Dialect) {
  const Case cases[] = {
      {"[Tt][Ii][Tt][Ll][Ee]", "x<TITLE", 2, 7},
      {"abc", "xxabcabc", 2, 5},
      {"a.c", "abxc azc", 5, 8},
      {"[a-c]+", "xxbcaz", 2, 5},
      {"[^a-c ]", "abc d", 4, 5},
      {"x*", "xxxy", 0, 3},
      {"x*", "yxx", 0, 0},  // the leftmost match is the empty one
      {"x+", "yxx", 1, 3},
      {"ab*c", "ac abbbc", 0, 2},
      {"a*ab", "aaab", 0, 4},  // * gives back what the rest needs
      {"^ab", "abab", 0, 2},
      {"^ab", "xab", -1, 0},
      {"ab$", "abab", 2, 4},
      {"ab$", "abx", -1, 0},
      {"^$", "", 0, 0},
      {"^a*$", "aaa", 0, 3},
      {"a*$", "xaab", 4, 4},
      {"", "abc", 0, 0},
      {"{x}", "a{x}", 1, 4},  // braces stand for themselves
      {"(a)", "(a)", 0, 3},
      {"*a", "b*a", 1, 3},   // a leading * stands for itself
      {"a$b", "a$b", 0, 3},  // $ inside stands for itself
      {"a^", "ba^", 1, 3},
      {"\\.html", "indexhtml index.html", 15, 20},
      {"[]x]*", "]x]a", 0, 3},
      {"[a-]", "b-", 1, 2},
      {"[\xe9]", "caf\xe9", 3, 4},  // bytes above 127
      {"<[ \t\n]*[Aa][ \t\n]*", "x < \n a  href", 2, 9},
      {"[ \t\n]*[Hh][Rr][Ee][Ff][ \t\n]*=[ \t\n\"]*", "<a  x=1   HREF = \"/a\">", 7, 18},
      {"[Ww][Ww][Ww][Aa][Nn][Cc][Hh][Oo][Rr][\t\n ]*{[ \t\n]*", "WWWAnchor {\n url", 0, 13},
      {"[\t\n ]*[Nn][Aa][Mm][Ee][\t\n ]*\"", " x  name \"b", 2, 10},
      {"[ \t\n\"]*-->", "cmd\" -->", 3, 8},
  };
  for (const Case &c : cases) expectCase(c);
}

TEST(RyRegEx, AgreesWithBacktrackingOnRandomExpressions) {
  // The fixed seed yields the same expressions on each run, so a failure can be repeated.
  std::mt19937 rng(12345);
  const char *atoms[] = {"a", "b", "c", ".", "[ab]", "[^a]", "[b-c]"};
  // The empty text appears twice so that about half of the atoms carry no quantifier.
  const char *quant[] = {"", "", "*", "+"};
  for (int round = 0; round < 4000; round++) {
    std::string re;
    if (rng() % 6 == 0) re += '^';
    int natoms = 1 + rng() % 5;
    for (int i = 0; i < natoms; i++) {
      re += atoms[rng() % 7];
      re += quant[rng() % 4];
    }
    if (rng() % 6 == 0) re += '$';
    std::string text;
    int len = rng() % 12;
    // A text over the letters of the atoms keeps matches and near-matches frequent.
    for (int i = 0; i < len; i++) text += "abcab"[rng() % 5];
    int s = -1, e = 0;
    if (!refSearch(re.c_str(), text.c_str(), &s, &e)) s = -1, e = 0;
    RyRegEx r(re.c_str());
    int gs, ge;
    r.bracketBuffer(text.c_str(), text.size(), gs, ge);
    ASSERT_EQ(s, gs) << "\"" << re << "\" in \"" << text << "\"";
    ASSERT_EQ(e, ge) << "\"" << re << "\" in \"" << text << "\"";
    // A second search of the same object reuses its cached automaton.
    ASSERT_EQ(s, r.findBuffer(text.c_str(), text.size())) << re;
  }
}

TEST(RyRegEx, MalformedExpressionsDoNotCompile) {
  // In "[]" the bracket counts as a member, so the set is never closed; "[z-a]" is closed but its
  // range runs backwards.
  for (const char *bad : {"[abc", "a[", "[^", "[]", "[z-a]", "x[ \t\n"}) {
    RyRegEx re(bad);
    EXPECT_FALSE(re.isValid()) << bad;
    // The code -2 marks an expression that did not compile, apart from -1 for no match.
    EXPECT_EQ(-2, re.findBuffer("abc", 3)) << bad;
    EXPECT_EQ(0u, re.findEndBuffer("abc", 3)) << bad;
    int s = 0, e = 7;
    EXPECT_EQ(-2, re.bracketBuffer("abc", 3, s, e));
    EXPECT_EQ(-2, s);
    EXPECT_EQ(0, e);
    EXPECT_STREQ(bad, re.pattern);
  }
}

TEST(RyRegEx, CopiesAndAssignment) {
  RyRegEx a("b+");
  RyRegEx b(a);
  // Each object needs its own copy of the text, or a change to one would reach the other.
  EXPECT_NE(a.pattern, b.pattern);
  EXPECT_EQ(1, b.findBuffer("abbc", 4));
  RyRegEx c("[");
  // Assignment has to replace the compiled state with the text: c goes from invalid to valid here,
  // and back again below.
  c = a;
  EXPECT_TRUE(c.isValid());
  EXPECT_EQ(3u, c.findEndBuffer("abbc", 4));
  c = "[";
  EXPECT_FALSE(c.isValid());
  c = "c";
  EXPECT_EQ(3, c.findBuffer("abbc", 4));
  c = c;
  EXPECT_STREQ("c", c.pattern);
  // The source is the object's own text, so it must not be released before it has been copied.
  c = c.pattern;
  EXPECT_STREQ("c", c.pattern);
  // A null expression acts like the empty one, which matches at 0.
  RyRegEx n(nullptr);
  EXPECT_EQ(0, n.findBuffer("x", 1));
}

TEST(RyRegEx, NeverMatchesPastTheFirstNul) {
  const char text[] = "ab\0<a href";
  RyRegEx tag("<[Aa]");
  // The length covers the bytes after the NUL, yet the "<a" at offset 3 must not be found.
  EXPECT_EQ(-1, tag.findBuffer(text, sizeof text - 1));
  RyRegEx any("b.*");
  EXPECT_EQ(2u, any.findEndBuffer(text, sizeof text - 1));
  RyRegEx notA("[^a]");
  EXPECT_EQ(1, notA.findBuffer(text, sizeof text - 1));
  RyRegEx end("b$");
  // The first NUL counts as the end of the text, so "$" holds right after the "b" at offset 1.
  EXPECT_EQ(1, end.findBuffer(text, sizeof text - 1));
}

// Collects every match the way the document scanners do: each search
// starts just after the previous match.
unsigned int countMatches(RyRegEx &re, const std::string &text) {
  unsigned int n = 0;
  size_t at = 0;
  while (at < text.size()) {
    int s, e;
    if (re.bracketBuffer(text.c_str() + at, text.size() - at, s, e) < 0) break;
    n++;
    // Offsets are relative to at. An empty match at the start has an end of 0, and stepping one
    // byte past it keeps the loop from standing still.
    at += e > 0 ? e : s + 1;
  }
  return n;
}

TEST(RyRegEx, HostileTextsStayLinear) {
  // Each of these would take minutes with a quadratic scan.
  RyRegEx tag("<[ \t\n]*[Aa][ \t\n]*");
  RyRegEx attr("[ \t\n]*[Hh][Rr][Ee][Ff][ \t\n]*=[ \t\n\"]*");
  std::string noTag(10 << 20, 'x');
  EXPECT_EQ(-1, tag.findBuffer(noTag.c_str(), noTag.size()));
  std::string blanks(4 << 20, ' ');
  // The leading star can begin at every blank and swallow all the later ones, so a fresh scan from
  // each start would be quadratic.
  EXPECT_EQ(-1, attr.findBuffer(blanks.c_str(), blanks.size()));
  blanks += "href=";
  EXPECT_EQ(0, attr.findBuffer(blanks.c_str(), blanks.size()));
  EXPECT_EQ(blanks.size(), attr.findEndBuffer(blanks.c_str(), blanks.size()));
  std::string lts(1000000, '<');
  EXPECT_EQ(0u, countMatches(tag, lts));
  std::string near;
  // Neither expression ever completes: "hre" lacks its "f", and after "<" and blanks comes "h" and
  // not "a".
  for (int i = 0; i < 200000; i++) near += " hre <  \n";  // near-matches everywhere
  EXPECT_EQ(-1, attr.findBuffer(near.c_str(), near.size()));
  EXPECT_EQ(-1, tag.findBuffer(near.c_str(), near.size()));
  std::string many;
  for (int i = 0; i < 200000; i++) many += "<a ";
  // Each search gets the whole remaining text, so it must stop soon after its match; reading on to
  // the end 200000 times would be quadratic.
  EXPECT_EQ(200000u, countMatches(tag, many));
  // A star over everything, then a byte that never comes.
  RyRegEx dotStar("a.*z");
  std::string as(1 << 20, 'a');
  EXPECT_EQ(-1, dotStar.findBuffer(as.c_str(), as.size()));
  // Four stars over the same letters can split one run in a great many ways, which plain
  // backtracking would try one after another.
  RyRegEx stars("[ab]*[ab]*[ab]*[ab]*c");
  std::string abs(1 << 20, 'a');
  EXPECT_EQ(-1, stars.findBuffer(abs.c_str(), abs.size()));
  abs += 'c';
  EXPECT_EQ(0, stars.findBuffer(abs.c_str(), abs.size()));
}

TEST(RyIsRegEx, SpecialCharacters) {
  // The dot alone makes "index.html" special, while a dash or a backslash does not count.
  const struct {
    const char *text;
    int special;
  } cases[] = {{"index.html", 1}, {"/dir/page", 0}, {"", 0},  {"a+b", 1},
               {"a{1}", 1},       {"x$", 1},        {"(", 1}, {"a-b\\c", 0}};
  for (const auto &c : cases) EXPECT_EQ(c.special, RyIsRegEx(c.text) != 0) << c.text;
  EXPECT_EQ(0, RyIsRegEx(nullptr));
}

}  // namespace
