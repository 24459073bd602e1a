// Tests of sorting paths eight bytes at a time: the order must be exactly
// the byte order of std::string_view's comparison, whatever the paths
// share at and around the eight-byte steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "VTpathSort.h"

namespace {

// The paths in the order VTsortByPath gives them.
std::vector<std::string> sorted(const std::vector<std::string> &in) {
  std::vector<std::string_view> views(in.begin(), in.end());
  std::vector<uint32_t> order(in.size());
  for (uint32_t i = 0; i < order.size(); i++) order[i] = i;
  VTsortByPath(views, &order);
  std::vector<std::string> out;
  for (uint32_t i : order) out.push_back(in[i]);
  return out;
}

std::vector<std::string> expected(std::vector<std::string> in) {
  std::sort(in.begin(), in.end());
  return in;
}

TEST(VTpathSortTest, ByteOrderAtEveryStepOfEightBytes) {
  const std::string deep(1000, 'x');
  struct Case {
    const char *name;
    std::vector<std::string> paths;
  } cases[] = {
      {"none", {}},
      {"one", {"/a.html"}},
      {"a path and its extension at the step",
       {"/abcdefgh", "/abcdefg", "/abcdefghi", "/abcdefgh/"}},
      {"equal first sixteen bytes", {"/about1/about45/z", "/about1/about45/", "/about1/about45/a"}},
      {"the same path twice", {"/b.html", "/a.html", "/b.html", "/a.html"}},
      {"bytes above 127 after ASCII", {"/\xc3\xa9t\xc3\xa9.html", "/zz.html", "/e.html", "/\x7f"}},
      {"long paths differing only at the end", {deep + "b", deep + "a", deep, deep + "ab"}},
      {"empty path first", {"/x", "", "/"}},
  };
  for (const Case &c : cases) EXPECT_EQ(sorted(c.paths), expected(c.paths)) << c.name;
}

TEST(VTpathSortTest, ASiteOfFoldersAndPagesInRandomOrder) {
  std::mt19937 rng(7);
  std::vector<std::string> paths;
  for (int i = 0; i < 20000; i++) {
    std::string p = "/about" + std::to_string(rng() % 40);
    if (rng() % 2) p += "/blog" + std::to_string(rng() % 12);
    p += rng() % 5 ? "/page" + std::to_string(rng() % 100000) + ".html" : "/images/";
    paths.push_back(p);
  }
  EXPECT_EQ(sorted(paths), expected(paths));
}

}  // namespace
