// Tests of the generic array through its plainest typed form, RyIntArray:
// growth steps, editing, searching, sorting, raw pieces and the checks.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <vector>

#include "RyIntArray.h"

namespace {

std::vector<int> values(const RyIntArray &a) {
  std::vector<int> v;
  for (unsigned int i = 0; i < a.length(); i++) v.push_back(a[i]);
  return v;
}

void fill(RyIntArray &a, std::vector<int> v) {
  for (int x : v) a.append(&x);
}

unsigned int capacity(const RyArray &a) { return a.maxi / a.elementsize; }

TEST(RyArray, GrowthSteps) {
  RyIntArray a;
  EXPECT_EQ(nullptr, a.data.addr);
  EXPECT_STREQ("ARRAY", a.className());
  std::vector<unsigned int> caps;
  for (int i = 0; i < 9; i++) {
    a.append(&i);
    caps.push_back(capacity(a));
  }
  EXPECT_EQ((std::vector<unsigned int>{4, 4, 4, 4, 8, 8, 8, 8, 12}), caps);

  RyIntArray b;
  b.setIncrementSize(32);
  b.setIncrementSize(0);  // ignored
  int x = 1;
  b.append(&x);
  EXPECT_EQ(32u, capacity(b));

  // A whole array grows the block to exactly the new size; inserting one
  // element into a full block grows it by one.
  RyIntArray c;
  fill(c, {1, 2, 3, 4});
  RyIntArray d;
  fill(d, {5, 6, 7});
  c.append(d);
  EXPECT_EQ(7u, capacity(c));
  c.insert(&x, 0);
  EXPECT_EQ(8u, capacity(c));
  c.insert(d, 1);
  EXPECT_EQ(11u, capacity(c));
  EXPECT_EQ((std::vector<int>{1, 5, 6, 7, 1, 2, 3, 4, 5, 6, 7}), values(c));
}

TEST(RyArray, AppendingOneAtATimeIsNotQuadratic) {
  // Regression: every expand() reallocated the block to the new capacity,
  // four elements more, so a long run of appends copied the whole array
  // every fourth append.  The capacity still grows in the same steps.
  RyIntArray a;
  const int n = 2000000;
  for (int i = 0; i < n; i++) {
    a.append(i);
    ASSERT_EQ((i / 4 + 1) * 4u, capacity(a)) << i;
  }
  for (int i = 0; i < n; i += 9973) ASSERT_EQ(i, a[i]);
  a.setMaxLength(n);  // shrinking to the length gives back the slack
  EXPECT_EQ(static_cast<unsigned int>(n), capacity(a));
  EXPECT_EQ(n - 1, a[n - 1]);
}

TEST(RyArray, Editing) {
  RyIntArray a;
  fill(a, {0, 1, 2, 3, 4, 5});
  a.remove(1, 2);
  EXPECT_EQ((std::vector<int>{0, 3, 4, 5}), values(a));
  a.remove(2, 0);
  EXPECT_EQ(4u, a.length());
  int nine = 9;
  a.insert(&nine, 4);  // at the end
  a.insert(&nine, 0);
  EXPECT_EQ((std::vector<int>{9, 0, 3, 4, 5, 9}), values(a));
  unsigned int cap = capacity(a);
  a.remove(0, a.length());
  EXPECT_EQ(0u, a.length());
  EXPECT_EQ(cap, capacity(a));

  fill(a, {1, 2});
  a.append(a);  // an array appended to itself
  EXPECT_EQ((std::vector<int>{1, 2, 1, 2}), values(a));
  a.insert(a, 1);
  EXPECT_EQ((std::vector<int>{1, 1, 2, 1, 2, 2, 1, 2}), values(a));
  a.append(&a[0]);  // an element of the array itself, while the block moves
  EXPECT_EQ(1, a[8]);

  a.setMaxLength(2);  // never below the length
  EXPECT_EQ(9u, capacity(a));
  a.setMaxLength(50);
  EXPECT_EQ(50u, capacity(a));
  a.resize(3);
  EXPECT_EQ(3u, capacity(a));
  EXPECT_EQ((std::vector<int>{1, 1, 2}), values(a));
  a.resize(0);
  EXPECT_EQ(nullptr, a.data.addr);
  EXPECT_EQ(0u, a.maxi);
}

TEST(RyArray, FindSortSwap) {
  RyIntArray a;
  fill(a, {5, 3, 8, 3, 1});
  int three = 3, seven = 7;
  EXPECT_EQ(1, a.find(&three, 0));
  EXPECT_EQ(3, a.find(&three, 2));
  EXPECT_EQ(-1, a.find(&three, 4));
  EXPECT_EQ(-1, a.find(&seven, 0));
  EXPECT_EQ(-1, a.find(&three, 5));
  a.append(0);  // typed forms take the value itself
  a.insert(7, 0);
  EXPECT_EQ(0, a.find(7));
  EXPECT_EQ(6, a.find(0));
  a.remove(0, 1);
  a.remove(5, 1);
  a.swap(0, 4);
  EXPECT_EQ((std::vector<int>{1, 3, 8, 3, 5}), values(a));
  a.qsort(1, 3);
  EXPECT_EQ((std::vector<int>{1, 3, 3, 8, 5}), values(a));
  // memcmp order: the byte order of the int, not its value.  Sorting a big
  // range of bytes proves the permutation, whatever the order.
  RyIntArray big;
  std::vector<int> expect;
  for (int i = 0; i < 5000; i++) {
    int v = (i * 7919) % 5000;
    big.append(&v);
    expect.push_back(v);
  }
  big.qsort();
  for (unsigned int i = 1; i < big.length(); i++)
    ASSERT_LE(memcmp(&big[i - 1], &big[i], sizeof(int)), 0) << i;
  std::vector<int> got = values(big);
  std::sort(got.begin(), got.end());
  std::sort(expect.begin(), expect.end());
  EXPECT_EQ(expect, got);
}

TEST(RyArray, RawPiecesAndTypedPieces) {
  RyIntArray a;
  fill(a, {10, 20, 30, 40});
  EXPECT_EQ(nullptr, a.raw_extract(2, 0));
  int *copy = static_cast<int *>(a.raw_copy());
  EXPECT_EQ(40, copy[3]);
  free(copy);
  RyIntArray empty;
  EXPECT_EQ(nullptr, empty.raw_copy());

  RyIntArray *h = a.head(2), *t = a.tail(1), *e = a.extract(1, 2);
  EXPECT_EQ((std::vector<int>{10, 20}), values(*h));
  EXPECT_EQ((std::vector<int>{40}), values(*t));
  EXPECT_EQ((std::vector<int>{20, 30}), values(*e));
  RyIntArray *c = a.cut(1, 2);
  EXPECT_EQ((std::vector<int>{20, 30}), values(*c));
  EXPECT_EQ((std::vector<int>{10, 40}), values(a));
  delete h;
  delete t;
  delete e;
  delete c;

  RyIntArray copied(a);
  EXPECT_EQ(values(a), values(copied));
  EXPECT_EQ(2u, capacity(copied));
  copied[0] = 99;
  EXPECT_EQ(10, a[0]);
}

TEST(RyAddress, ByteArithmetic) {
  char block[16];
  RyAddress p(block);
  EXPECT_EQ(block + 5, static_cast<char *>(static_cast<void *>(p + 5u)));
  p += static_cast<unsigned short>(3);
  p -= 1ul;
  EXPECT_EQ(static_cast<void *>(block + 2), static_cast<void *>(p));
  EXPECT_TRUE(RyAddress(block) < p);
  EXPECT_TRUE(p >= RyAddress(block + 2));
  EXPECT_EQ(nullptr, RyAddress().addr);
}

using RyArrayDeathTest = ::testing::Test;

TEST(RyArrayDeathTest, ChecksReportTheExpressionAndStop) {
  RyIntArray a;
  fill(a, {1, 2, 3});
  int x = 0;
  EXPECT_DEATH(a[3], "Assertion failed: index\\*sizeof\\(int\\) < num, file .*RyIntArray.h");
  EXPECT_DEATH(a.remove(2, 2), "start\\+length <= num");
  EXPECT_DEATH(a.find(&x, 4), "start\\*elementsize <= num");
  EXPECT_DEATH(a.qsort(2, 2), "posn\\+len <= num");
  EXPECT_DEATH(a.raw_extract(3, 1), "start\\+len<=num");
  EXPECT_DEATH(a.raw_head(4), "len <= num");
  struct Wide : RyArray {
    Wide() : RyArray(static_cast<unsigned short>(8), 0u) {}
    const char *className() override { return "ARRAY"; }
  } wide;
  EXPECT_DEATH(a.append(wide), "elementsize == a.elementsize");
}

TEST(RyArrayDeathTest, PositionsAreCheckedInElementsNotBytes) {
  // Regression: element positions were compared with the byte count, so a
  // position past the last element passed its check and the array wrote
  // past its block; sums that wrapped in 32 bits passed too.
  RyIntArray a;
  fill(a, {1, 2, 3});
  int x = 0;
  EXPECT_DEATH(a.insert(&x, 4), "posn <= num, file .*RyArray.cpp");
  EXPECT_DEATH(a.insert(a, 5), "posn <= num");
  EXPECT_DEATH(a.remove(3, 1), "start\\+length <= num");
  EXPECT_DEATH(a.raw_cut(0xFFFFFFFFu, 2), "start\\+len <= num");
  EXPECT_DEATH(a.raw_tail(5), "len <= num");
}

}  // namespace
