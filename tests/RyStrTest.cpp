// Tests of RyStr and RyTempStr: construction and the shared empty string,
// editing, searching, tokens, comparison, hashing, concatenation, and the
// checks that stop the program on a bad index.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "RyStr.h"

namespace {

// Copies by length rather than up to a terminator, so a comparison also sees NUL bytes inside the
// text.
std::string bytes(const RyStr &s) { return std::string(s.data, s.length()); }

// slength counts the terminating NUL, so an empty string has slength 1 and length() 0. Checking
// the pointer as well rules out an empty string that still owns a block of its own.
bool isShared(const RyStr &s) { return s.data == &RyStr::emptyString && s.slength == 1; }

TEST(RyStr, EmptyStringsShareTheStaticCharacter) {
  const char *some = "abc";
  RyStr a(0), b(static_cast<const char *>(nullptr)), c("", 0u), d(some, 0u), e(""), f;
  for (const RyStr *s : {&a, &b, &c, &d, &e, &f}) {
    EXPECT_TRUE(isShared(*s));
    EXPECT_EQ(0u, s->length());
  }
  RyStr g("text");
  g = "";
  EXPECT_TRUE(isShared(g));
  g = "x";
  g = static_cast<const char *>(nullptr);
  EXPECT_TRUE(isShared(g));
  RyStr h(some);
  // Taking out all three characters has to bring the string back to the static character, not
  // leave it with an allocated block that holds just a terminator.
  h.remove(0, 3);
  EXPECT_TRUE(isShared(h));
  h.remove(0, 0);  // on the empty string: nothing, and nothing released
  EXPECT_TRUE(isShared(h));
  h.resize(0, 0);
  EXPECT_TRUE(isShared(h));
  RyStr i("abc");
  i.resize(0, 0);
  EXPECT_TRUE(isShared(i));
}

TEST(RyStr, ConstructorsKeepEmbeddedNulBytes) {
  // A lone number is a length: three NUL bytes, not the text "3". The number constructors in the
  // next test take a format as a second argument.
  RyStr n(3);
  EXPECT_EQ(3u, n.length());
  EXPECT_EQ(std::string(3, '\0'), bytes(n));
  // The count is needed here, because without one the text would end at the first NUL and give
  // "a".
  RyStr m("a\0b", 3u);
  EXPECT_EQ(std::string("a\0b", 3), bytes(m));
  RyStr copy(m);
  EXPECT_EQ(std::string("a\0b", 3), bytes(copy));
  RyStr assigned;
  assigned = m;
  EXPECT_EQ(std::string("a\0b", 3), bytes(assigned));
  // copy() returns a separate object that the caller releases with destroy().
  RyStr *p = m.copy();
  EXPECT_EQ(std::string("a\0b", 3), bytes(*p));
  p->destroy();
}

TEST(RyStr, FormattedConstructors) {
  char word[] = "abc";
  EXPECT_EQ("abc", bytes(RyStr(word, static_cast<const char *>(nullptr))));
  EXPECT_EQ("<abc>", bytes(RyStr(word, "<%s>")));
  // Null text gives the shared empty string even when a format is supplied.
  EXPECT_TRUE(isShared(RyStr(static_cast<char *>(nullptr), "%s")));
  // A null format selects the plain form of the value: 42 gives "42", and the float and double
  // cases below give "1.5" and "2.25".
  EXPECT_EQ("42", bytes(RyStr(42, static_cast<const char *>(nullptr))));
  EXPECT_EQ("f110:", bytes(RyStr(110, "f%d:")));
  EXPECT_EQ("7\n", bytes(RyStr(7, "%d\n")));
  EXPECT_EQ("1.5", bytes(RyStr(1.5f, static_cast<const char *>(nullptr))));
  EXPECT_EQ("2.25", bytes(RyStr(2.25, static_cast<const char *>(nullptr))));
  // Output past 79 characters is cut off, never written past the buffer.
  EXPECT_EQ(79u, RyStr(1, "%0100d").length());
  // An integer with an empty format gives the empty string, while a double with an empty format
  // stops the program, as the last check of ChecksReportTheExpressionAndStop shows.
  EXPECT_TRUE(isShared(RyStr(5, "")));
}

TEST(RyStr, FieldWidthWiderThanTextAndFormatDoesNotOverflow) {
  // Regression: the working buffer was sized as the text plus the format,
  // which a field width exceeds.
  char word[] = "abc";
  // The result is 7 spaces and 3 letters, 10 characters, while the text and the format together
  // have 3 + 4 = 7.
  EXPECT_EQ("       abc", bytes(RyStr(word, "%10s")));
  EXPECT_EQ(std::string(200, ' ') + "abc", bytes(RyStr(word, "%203s")));
}

TEST(RyStr, AssignmentFromItsOwnText) {
  RyStr s("hello world");
  // The source points into the block that s is about to replace, so the assignment must copy the
  // text before it releases or overwrites that block.
  s = s.data + 6;
  EXPECT_EQ("world", bytes(s));
  s = s;
  EXPECT_EQ("world", bytes(s));
}

TEST(RyStr, Pieces) {
  RyStr s("abcdef");
  EXPECT_EQ("cd", bytes(s.extract(2, 2)));
  EXPECT_EQ("abcdef", bytes(s.extract(0, 6)));
  // A start equal to the length is allowed when no characters are asked for: 6 + 0 is still below
  // slength, which is 7.
  EXPECT_TRUE(isShared(s.extract(6, 0)));
  EXPECT_EQ("abcdef", bytes(s.head(6)));
  EXPECT_EQ("abcdef", bytes(s.tail(6)));
  EXPECT_EQ("ab", bytes(s.head(2)));
  EXPECT_EQ("ef", bytes(s.tail(2)));
  // Unlike extract(), cut() also removes the piece from s. Three of six characters go, which
  // leaves "aef" and a slength of 3 + 1 = 4.
  EXPECT_EQ("bcd", bytes(s.cut(1, 3)));
  EXPECT_EQ("aef", bytes(s));
  EXPECT_EQ(4u, s.slength);
}

TEST(RyStr, Editing) {
  RyStr s("ace");
  s.insert('b', 1);
  s.insert('_', 0);
  s.insert('!', 4);  // posn == length appends
  EXPECT_EQ("_abc!e", bytes(s));
  // The second argument is the position and the third a count, where 0 means up to the terminator.
  // So "XY" goes in whole at 2, and the next call puts just "12" of "123" at the front.
  s.insert("XY", 2, 0);
  s.insert("123", 0, 2);
  s.insert("", 1, 0);
  EXPECT_EQ("12_aXYbc!e", bytes(s));
  s.remove(2, 3);
  EXPECT_EQ("12Ybc!e", bytes(s));
  s.append('z');
  s.append("", 0);
  s.append("wxyz", 2);
  s.append("END");
  EXPECT_EQ("12Ybc!ezwxEND", bytes(s));
  s.lower();
  EXPECT_EQ("12ybc!ezwxend", bytes(s));
  s.raise();
  EXPECT_EQ("12YBC!EZWXEND", bytes(s));
  s.resize(3, 0);
  EXPECT_EQ("12Y", bytes(s));
  // Growing from 3 to 5 adds two NUL bytes, and they count in the length.
  s.resize(5, 0);
  EXPECT_EQ(std::string("12Y\0\0", 5), bytes(s));
  // Changes neither the text nor its length, even with NUL bytes at the end.
  s.setMaxLength(1000);
  EXPECT_EQ(std::string("12Y\0\0", 5), bytes(s));
  RyStr e;
  e.setMaxLength(10);  // an empty string is left alone
  EXPECT_TRUE(isShared(e));
  // The first character must go into storage of the string's own. Written in place, it would
  // change the static character that empty strings share.
  e.append('q');
  EXPECT_EQ("q", bytes(e));
  RyStr f;
  f.insert('q', 0);
  EXPECT_EQ("q", bytes(f));
}

TEST(RyStr, EditingWithItsOwnText) {
  RyStr s("abc");
  // Growing s may move its text, so the source pointer must not be read after the old block is
  // gone.
  s.append(s.data, 3);
  EXPECT_EQ("abcabc", bytes(s));
  // Three bytes from index 1, "bca", go in at 2. The "b" lies before the gap and stays put, while
  // "ca" is shifted by the insertion, so a plain copy after the shift would read the wrong bytes.
  // The result is "ab" + "bca" + "cabc".
  s.insert(s.data + 1, 2, 3);  // source straddles the insertion point
  EXPECT_EQ("abbcacabc", bytes(s));
  RyStr t("abcdef");
  t.insert(t.data + 1, 3, 4);
  EXPECT_EQ("abcbcdedef", bytes(t));
}

TEST(RyStr, ManyAppendsKeepTheText) {
  RyStr s;
  std::string expect;
  for (int i = 0; i < 20000; i++) {
    char c = static_cast<char>('a' + i % 26);
    s.append(c);
    expect += c;
    // Mixes growth by one with growth by a block. There are 2858 multiples of 7 below 20000, so
    // the text ends at 20000 + 3 * 2858 = 28574 characters.
    if (i % 7 == 0) {
      s.append("xyz");
      expect += "xyz";
    }
  }
  EXPECT_EQ(expect, bytes(s));
  EXPECT_EQ(expect.size() + 1, s.slength);
}

// One row of the search table: op selects the method and overload, posn is where the search
// starts, and expect is the returned position.
struct SearchCase {
  const char *text;
  const char *op;
  unsigned int posn;
  const char *set;  // a single character when op ends in 'c'
  unsigned int expect;
};

TEST(RyStr, Searches) {
  // Forward searches return the index where they stop, or the length if they run out. Backward
  // ones return the index just after the character they stop at, or 0: in "/a/b", nextR from 4
  // meets the slash at index 2 and returns 3. With an empty set, next runs to the end and skip
  // stays where it is.
  const SearchCase cases[] = {
      {"abc", "next", 0, "/", 3},
      {"/a/b", "next", 1, "/", 2},
      {"/a/b", "nextR", 4, "/", 3},
      {"abc", "nextR", 3, "/", 0},
      {"/a/b", "nextR", 0, "/", 0},
      {"/a/b", "nextR", 2, "/", 1},
      {"   ", "skip", 0, " ", 3},
      {"   ", "skipR", 3, " ", 0},
      {"  ab  ", "skip", 0, " ", 2},
      {"  ab  ", "skipR", 6, " ", 4},
      {"a;b,c", "nextSet", 0, ",;", 1},
      {"a;b,c", "nextSet", 2, ",;", 3},
      {"a;b,c", "nextRSet", 5, ",;", 4},
      {"a;b,c", "nextRSet", 3, ",;", 2},
      {";,x", "skipSet", 0, ",;", 2},
      {"x;,", "skipRSet", 3, ",;", 1},
      {"abc", "nextSet", 0, "", 3},
      {"abc", "skipSet", 1, "", 1},
      // Long texts take the table path.
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa;", "nextSet", 0, ",;", 36},
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa;", "skipSet", 0, "a", 36},
      {";aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "nextRSet", 37, ",;", 1},
      {";aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "skipRSet", 37, "a", 1},
  };
  for (const SearchCase &c : cases) {
    RyStr s(c.text);
    std::string op = c.op;
    unsigned int got = 0;
    // A new op needs a line of its own here, since an unmatched name leaves got at 0.
    if (op == "next") got = s.next(c.posn, c.set[0]);
    if (op == "nextR") got = s.nextR(c.posn, c.set[0]);
    if (op == "skip") got = s.skip(c.posn, c.set[0]);
    if (op == "skipR") got = s.skipR(c.posn, c.set[0]);
    if (op == "nextSet") got = s.next(c.posn, c.set, 0);
    if (op == "nextRSet") got = s.nextR(c.posn, c.set, 0);
    if (op == "skipSet") got = s.skip(c.posn, c.set, 0);
    if (op == "skipRSet") got = s.skipR(c.posn, c.set, 0);
    EXPECT_EQ(c.expect, got) << op << "(" << c.posn << ", \"" << c.set << "\") on \"" << c.text
                             << "\"";
  }
  // A set given with its length may hold a NUL byte.
  RyStr z("ab\0c", 4u);
  // With a count of 2 the set is "x" and NUL, found at index 2. With a count of 1 it is just "x",
  // so the search runs to the length, 4.
  EXPECT_EQ(2u, z.next(0, "x\0", 2));
  EXPECT_EQ(4u, z.next(0, "x\0", 1));
  EXPECT_EQ(2u, RyStr("a/b/c").cnt('/'));
}

TEST(RyStr, Tokens) {
  RyStr s("a;b;;c");
  unsigned int posn = 0;
  std::vector<std::pair<std::string, unsigned int>> got;
  while (posn < s.length()) {
    // token() moves posn past the whole run of separators, so "b" leaves it at 5 and no empty
    // token appears between the two semicolons.
    RyStr t = s.token(posn, ';');
    got.push_back({bytes(t), posn});
  }
  std::vector<std::pair<std::string, unsigned int>> want = {{"a", 2}, {"b", 5}, {"c", 6}};
  EXPECT_EQ(want, got);

  posn = 0;
  got.clear();
  while (posn < s.length()) {
    // ptoken() passes one separator at a time and so yields the empty piece. After the last piece
    // it also steps over the terminator, leaving posn at 7, one more than the length.
    RyStr t = s.ptoken(posn, ';');
    got.push_back({bytes(t), posn});
  }
  want = {{"a", 2}, {"b", 4}, {"", 5}, {"c", 7}};
  EXPECT_EQ(want, got);
  EXPECT_EQ(s.slength, posn);

  posn = 0;
  RyStr u("x, y,,z");
  EXPECT_EQ("x", bytes(u.token(posn, ", ", 0)));
  EXPECT_EQ(3u, posn);
  EXPECT_EQ("y", bytes(u.token(posn, ", ", 0)));
  EXPECT_EQ(6u, posn);

  RyStr p("/a/bc");
  posn = p.length();
  // Reading backwards, posn is the end of what remains: after "bc" the slash at index 2 is passed
  // and "/a" is left.
  EXPECT_EQ("bc", bytes(p.tokenR(posn, '/')));
  EXPECT_EQ(2u, posn);
  EXPECT_EQ("a", bytes(p.tokenR(posn, '/')));
  EXPECT_EQ(0u, posn);
  RyStr q("a//b");
  posn = q.length();
  EXPECT_EQ("b", bytes(q.tokenR(posn, "/", 0)));
  EXPECT_EQ(1u, posn);
}

TEST(RyStr, ComparisonCountsEmbeddedNulButCompareDoesNot) {
  // a and b differ just after the NUL: == goes by the full length and sees it, while compare()
  // stops at the NUL and returns 0.
  RyStr a("ab\0x", 4u), b("ab\0y", 4u), c("ab");
  EXPECT_FALSE(a == b);
  EXPECT_TRUE(a != b);
  EXPECT_EQ(0, compare(a, b));
  EXPECT_FALSE(a == "ab");
  EXPECT_FALSE("ab" == a);
  EXPECT_EQ(0, compare(a, "ab"));
  EXPECT_TRUE(c == "ab");
  EXPECT_TRUE("ab" == c);
  EXPECT_TRUE(c == RyStr("ab"));
  EXPECT_TRUE(RyStr() == static_cast<const char *>(nullptr));
  EXPECT_EQ(1, RyStr("a") < RyStr("b"));
  EXPECT_EQ(1, RyStr("a") <= "a");
  EXPECT_EQ(0, "a" > RyStr("b"));
  EXPECT_EQ(1, RyStr("b") >= "a");
  EXPECT_EQ(1, RyStr("abc") > RyStr("ab"));
  EXPECT_LT(compare("a", "b"), 0);
}

TEST(RyStr, Hash) {
  const struct {
    const char *text;
    unsigned int hash;
  } cases[] = {
      {"", 0},
      {"ab", 199440},
      {"abcde", 0x6162606C},
      {"abcdefg", 0x6269707C},
      {"abcdefgh", 0x4A515824},
      {"abcdefghij", 0x4A515824},
  };
  // Short texts pack their bytes high to low and shift left by 3: "ab" is (97 * 256 + 98) * 8 =
  // 199440. The last two rows share a value, so equal hashes do not prove equal texts.
  for (const auto &c : cases) EXPECT_EQ(c.hash, RyStr(c.text).hash()) << c.text;
  EXPECT_EQ(RyStr("\xff\xfe\xfd").hash(), 0xFFFEFDu << 3);  // bytes are unsigned
}

TEST(RyTempStr, ConcatenationMovesToTheHeapPastNinetyNine) {
  RyStr a(std::string(60, 'a').c_str()), b(std::string(30, 'b').c_str()),
      c(std::string(20, 'c').c_str());
  // 60 + 30 characters and the terminator make 91 bytes, which fit the buffer inside the object.
  // data must point at the buffer of t itself, not at that of a temporary.
  RyTempStr t = a | b;
  EXPECT_EQ(t.buffer, t.data);
  EXPECT_EQ(91u, t.slength);
  // The operator appends to its left operand, so t changes although the result is dropped.
  t | c;
  EXPECT_NE(t.buffer, t.data);
  EXPECT_EQ(std::string(60, 'a') + std::string(30, 'b') + std::string(20, 'c'),
            std::string(t.data, t.length()));
  RyStr joined = a | b | c;
  EXPECT_EQ(110u, joined.length());

  RyStr s = "x" | RyStr("y") | "z" | RyStr("w");
  EXPECT_EQ("xyzw", bytes(s));
  // The joined text is built in a temporary before s is assigned, so s can stand on both sides.
  s = s | "!";
  EXPECT_EQ("xyzw!", bytes(s));
  RyStr nul("a\0b", 3u);
  RyStr n2 = nul | nul;  // every byte of an RyStr counts
  EXPECT_EQ(std::string("a\0ba\0b", 6), bytes(n2));
  // 99 characters and the terminator are the most the inner buffer takes; one more character moves
  // the text to the heap.
  RyStr edge(std::string(99, 'e').c_str());
  RyTempStr inl = edge | "";
  EXPECT_EQ(inl.buffer, inl.data);
  RyTempStr heap = edge | "f";
  EXPECT_NE(heap.buffer, heap.data);
  RyTempStr copied(heap);
  EXPECT_EQ(std::string(99, 'e') + "f", std::string(copied.data, copied.length()));
}

using RyStrDeathTest = ::testing::Test;

TEST(RyStrDeathTest, ChecksReportTheExpressionAndStop) {
  RyStr s("abc");
  // EXPECT_DEATH runs its statement in a child process, so s is still "abc" for the checks that
  // follow.
  EXPECT_DEATH(s[3], "Assertion failed: i<slength-1, file .*RyStr.h, line [0-9]+");
  EXPECT_DEATH(s[-1], "i<slength-1");
  EXPECT_DEATH(s.head(4), "chars<slength, file .*RyStr.cpp");
  EXPECT_DEATH(s.tail(4), "chars<slength");
  EXPECT_DEATH(s.extract(2, 2), "start\\+chars<slength");
  // The patterns match the condition as it is spelled in the source, spaces included, so
  // reformatting a check there means changing its pattern here.
  EXPECT_DEATH(s.remove(1, 3), "start\\+chars < slength");  // start + chars == slength
  EXPECT_DEATH(s.cut(3, 1), "start\\+chars < slength");
  EXPECT_DEATH(s.insert('x', 4), "move > 0");
  EXPECT_DEATH(s.insert("x", 4, 0), "posn<slength");
  EXPECT_DEATH(s.next(4, 'x'), "posn<slength");
  EXPECT_DEATH(s.skipR(4, "x", 0), "posn<slength");
  unsigned int posn = 0;
  while (posn < s.length()) s.ptoken(posn, ';');
  // The loop's one call found no separator and left posn at 4, equal to slength, so a further call
  // is out of range.
  EXPECT_DEATH(s.ptoken(posn, ';'), "posn<slength");
  EXPECT_DEATH(RyStr(1.0, ""), "slength>1");
}

TEST(RyStrDeathTest, RangeChecksDoNotWrapAround) {
  // Regression: start + chars was summed in 32 bits, so a huge start wrapped
  // to a small sum and passed its check.
  RyStr s("abc");
  // In 32 bits 0xFFFFFFFF + 2 is 1, which is below the slength of 4.
  EXPECT_DEATH(s.extract(0xFFFFFFFFu, 2), "start\\+chars<slength");
  EXPECT_DEATH(s.remove(0xFFFFFFFFu, 2), "start\\+chars < slength");
  EXPECT_DEATH(s.insert('x', 0xFFFFFFFFu), "move > 0");
}

}  // namespace
