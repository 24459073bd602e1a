// Tests of link markers and their arrays: comparison, search, removal and
// the sort by position.
#include "VTmarker.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<unsigned int> starts(VTmarkerArray &a) {
  std::vector<unsigned int> s;
  for (unsigned int i = 0; i < a.length(); i++) s.push_back(a[i]->start);
  return s;
}

void add(VTmarkerArray &a, const char *text, unsigned int start, unsigned int len = 1) {
  VTmarker *m = new VTmarker(text, start, len);
  a.append(&m);
}

TEST(VTmarkerTest, ConstructionAndComparison) {
  VTmarker empty;
  EXPECT_EQ(empty.RyStr::length(), 0u);
  EXPECT_EQ(empty.start, 0u);
  EXPECT_EQ(empty.length, 0u);
  VTmarker fromNull(nullptr, 3, 4);
  EXPECT_STREQ(fromNull.data, "");
  EXPECT_EQ(fromNull.start, 3u);
  EXPECT_EQ(fromNull.length, 4u);
  EXPECT_STREQ(fromNull.className(), "VTmarker");

  VTmarker a("/a.html", 5, 7), b("/b.html", 1, 7), a2("/a.html", 9, 2);
  EXPECT_EQ(a.compare(&a2), 0);
  EXPECT_EQ(b.compare(&a), 1);  // the other's text sorts before this one's
  EXPECT_EQ(a.compare(&b), -1);
  EXPECT_EQ(b.compareStart(&a), -1);
  EXPECT_EQ(a.compareStart(&b), 1);
  // Equal starts count as greater in both directions.
  VTmarker c("x", 5, 1);
  EXPECT_EQ(a.compareStart(&c), 1);
  EXPECT_EQ(c.compareStart(&a), 1);

  a.init("/c.html", 11, 3);
  EXPECT_STREQ(a.data, "/c.html");
  EXPECT_EQ(a.start, 11u);
  EXPECT_EQ(a.length, 3u);
}

TEST(VTmarkerTest, FindRemoveAndSort) {
  VTmarkerArray a;
  EXPECT_STREQ(a.className(), "ARRAY");
  EXPECT_EQ(a.findMarker(RyStr("x")), -1);  // empty array
  a.removeMarkers();                        // on an empty array: stays empty
  EXPECT_EQ(a.length(), 0u);

  add(a, "/t.html", 40);
  add(a, "/d.html", 7);
  add(a, "/d.html", 7);
  add(a, "/u.html", 12);
  EXPECT_EQ(a.findMarker(RyStr("/d.html")), 1);  // the lower of two equal texts
  EXPECT_EQ(a.findMarker(RyStr("/u.html")), 3);
  EXPECT_EQ(a.findMarker(RyStr("/d.htm")), -1);
  EXPECT_EQ(a.find(&a[3]), 3);  // the element hook compares texts

  a.sortMarkers();
  EXPECT_EQ(starts(a), (std::vector<unsigned int>{7, 7, 12, 40}));
  EXPECT_STREQ(a[3]->data, "/t.html");

  a.removeMarkers();
  EXPECT_EQ(a.length(), 0u);
}

TEST(VTmarkerTest, SortBoundaries) {
  // Sizes around the gap steps, in descending and in scrambled order.
  for (unsigned int n = 0; n <= 70; n++) {
    VTmarkerArray a;
    for (unsigned int i = 0; i < n; i++) add(a, "m", (i * 37u) % 101u + (n - i));
    a.sortMarkers();
    std::vector<unsigned int> s = starts(a);
    for (size_t i = 1; i < s.size(); i++) ASSERT_LE(s[i - 1], s[i]) << "n=" << n;
    ASSERT_EQ(s.size(), n);
    a.removeMarkers();
  }
}

TEST(VTmarkerTest, PiecesCopyPointersNotMarkers) {
  VTmarkerArray a;
  add(a, "a", 1);
  add(a, "b", 2);
  add(a, "c", 3);
  VTMArray *mid = a.extract(1, 2);
  ASSERT_EQ(mid->length(), 2u);
  EXPECT_EQ((*mid)[0], a[1]);
  EXPECT_EQ((*mid)[1], a[2]);
  delete mid;  // the markers stay
  VTMArray *cut = a.cut(0, 1);
  EXPECT_EQ(a.length(), 2u);
  EXPECT_STREQ((*cut)[0]->data, "a");
  delete (*cut)[0];
  delete cut;
  VTMArray copy(a);
  EXPECT_EQ(copy[0], a[0]);
  a.removeMarkers();
}

TEST(VTmarkerDeathTest, IndexIsChecked) {
  VTmarkerArray a;
  add(a, "a", 1);
  EXPECT_DEATH(a[1], "index\\*sizeof\\(VTmarker\\*\\) < num");
  a.removeMarkers();
}

}  // namespace
