// Tests of RyStrArray: strings made, copied and destroyed in their slots
// (the sanitizer build catches a leak or double release), strcmp order for
// find and qsort, pieces, and the index check.
#include <gtest/gtest.h>

#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

#include "RyStrArray.h"

namespace {

std::vector<std::string> texts(const RyStrArray &a) {
  std::vector<std::string> v;
  for (unsigned int i = 0; i < a.length(); i++) v.push_back(a[i].data);
  return v;
}

void fill(RyStrArray &a, std::vector<const char *> v) {
  for (const char *s : v) {
    RyStr x(s);
    a.append(&x);
  }
}

TEST(RyStrArray, SlotsHoldTheirOwnStrings) {
  RyStrArray a(3);
  EXPECT_EQ(3u, a.length());
  EXPECT_STREQ("ARRAY", a.className());
  for (unsigned int i = 0; i < 3; i++) EXPECT_EQ(&RyStr::emptyString, a[i].data);
  a[1] = "middle";
  a.resize(5);
  EXPECT_EQ((std::vector<std::string>{"", "middle", "", "", ""}), texts(a));
  a.resize(2);
  EXPECT_EQ((std::vector<std::string>{"", "middle"}), texts(a));

  RyStrArray copy(a);
  copy[1].append("!");
  EXPECT_EQ("middle", std::string(a[1].data));
  EXPECT_EQ("middle!", std::string(copy[1].data));
  EXPECT_EQ(2u, copy.maxi / copy.elementsize);

  RyStr first("first");
  a.insert(&first, 0);
  a.append(&a[0]);  // a string of the array itself, while the block moves
  a.insert(copy, 1);
  a.append(a);
  EXPECT_EQ((std::vector<std::string>{"first", "", "middle!", "", "middle", "first", "first", "",
                                      "middle!", "", "middle", "first"}),
            texts(a));
  a.remove(1, 4);
  EXPECT_EQ(
      (std::vector<std::string>{"first", "first", "first", "", "middle!", "", "middle", "first"}),
      texts(a));
}

TEST(RyStrArray, DestroyThenDestructionReleasesEachStringOnce) {
  // Regression: destroy() left the length in place, so the destructor
  // destroyed the same strings again (a double release).
  RyStrArray *a = new RyStrArray;
  fill(*a, {"one", "two"});
  a->destroy();
  EXPECT_EQ(0u, a->length());
  fill(*a, {"three"});
  EXPECT_EQ((std::vector<std::string>{"three"}), texts(*a));
  delete a;
}

TEST(RyStrArray, SortOfOrderedInputIsNotQuadratic) {
  // Regression: a first-element pivot made ordered input take quadratic
  // time, and reversed input recursed once per element.
  for (bool reversed : {false, true}) {
    RyStrArray a;
    std::vector<std::string> expect;
    for (int i = 0; i < 100000; i++) {
      char name[16];
      snprintf(name, sizeof name, "n%06d", reversed ? 100000 - i : i);
      a.append(name);
      expect.push_back(name);
    }
    a.qsort();
    std::sort(expect.begin(), expect.end());
    EXPECT_EQ(expect, texts(a)) << (reversed ? "reversed" : "ordered");
  }
}

TEST(RyStrArray, FindAndSortInStrcmpOrder) {
  RyStrArray a;
  fill(a, {"c", "a", "b"});
  a.qsort();
  EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), texts(a));
  RyStrArray many;
  std::vector<std::string> expect;
  for (int i = 0; i < 3000; i++) {
    std::string s = "n" + std::to_string((i * 7919) % 3000);
    RyStr x(s.c_str());
    many.append(&x);
    expect.push_back(s);
  }
  many.qsort();
  std::sort(expect.begin(), expect.end());
  EXPECT_EQ(expect, texts(many));

  RyStr b("b"), z("z");
  fill(a, {"b"});
  EXPECT_EQ(1, a.find(&b, 0));
  EXPECT_EQ(3, a.find(&b, 2));
  EXPECT_EQ(-1, a.find(&z, 0));
  // Typed forms take the string itself.
  a.append(RyStr("q"));
  a.append("r");
  a.insert("p", 0);
  a.insert(RyStr("o"), 0);
  EXPECT_EQ(0, a.find("o"));
  EXPECT_EQ(1, a.find(RyStr("p")));
  EXPECT_EQ(static_cast<int>(a.length()) - 1, a.find("r"));
  EXPECT_EQ(-1, a.find("none"));
}

TEST(RyStrArray, Pieces) {
  RyStrArray a;
  fill(a, {"one", "two", "three", "four"});
  RyStrArray *c = a.cut(1, 2);
  EXPECT_EQ((std::vector<std::string>{"two", "three"}), texts(*c));
  EXPECT_EQ((std::vector<std::string>{"one", "four"}), texts(a));
  RyStrArray *h = a.head(1), *t = a.tail(2), *e = a.extract(1, 1);
  EXPECT_EQ((std::vector<std::string>{"one"}), texts(*h));
  EXPECT_EQ((std::vector<std::string>{"one", "four"}), texts(*t));
  EXPECT_EQ((std::vector<std::string>{"four"}), texts(*e));
  (*h)[0] = "changed";
  EXPECT_EQ("one", std::string(a[0].data));
  delete c;
  delete h;
  delete t;
  delete e;
}

using RyStrArrayDeathTest = ::testing::Test;

TEST(RyStrArrayDeathTest, IndexIsChecked) {
  RyStrArray a(2);
  EXPECT_DEATH(a[2], "Assertion failed: index\\*sizeof\\(RyStr\\) < num, file .*RyStrArray.h");
}

}  // namespace
