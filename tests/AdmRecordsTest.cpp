// The order of paths in vtadmin's listings.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "AdmRecords.h"

namespace {

// The order as it is defined: at the first differing byte, a "/" counts as
// lower than every other byte; otherwise the shorter path comes first.
bool definedLess(const std::string &a, const std::string &b) {
  for (size_t i = 0; i < a.size() && i < b.size(); i++) {
    if (a[i] == b[i]) continue;
    unsigned char x = a[i] == '/' ? 0 : static_cast<unsigned char>(a[i]);
    unsigned char y = b[i] == '/' ? 0 : static_cast<unsigned char>(b[i]);
    return x < y;
  }
  return a.size() < b.size();
}

}  // namespace

TEST(AdmPathOrder, FolderByFolder) {
  struct Case {
    const char *a, *b;
    bool less;
  } cases[] = {
      {"/a/x.html", "/a-b.html", true},  // a folder's contents before later siblings
      {"/a-b.html", "/a/x.html", false},
      {"/a.html", "/a.html", false},
      {"/a", "/a/b", true},
      {"/news/2024/a.html", "/news/2024-b.html", true},  // difference past eight bytes
      {"/news/2024/a.html", "/news/2024/b.html", true},
      {"/\xc3\xa9t\xc3\xa9.html", "/zz.html", false},  // bytes compare unsigned
  };
  for (const Case &c : cases) EXPECT_EQ(admPathLess(c.a, c.b), c.less) << c.a << " < " << c.b;
}

TEST(AdmPathOrder, AgreesWithTheDefinitionOnRandomPaths) {
  std::mt19937 rng(7);
  const char alphabet[] = "ab/-.\xe9";
  std::vector<std::string> paths;
  for (int i = 0; i < 2000; i++) {
    std::string p = "/common/prefix";
    int len = static_cast<int>(rng() % 24);
    for (int k = 0; k < len; k++) p += alphabet[rng() % (sizeof alphabet - 1)];
    paths.push_back(p);
  }
  for (size_t i = 0; i + 1 < paths.size(); i++)
    for (size_t j : {i + 1, (i * 7919) % paths.size()})
      ASSERT_EQ(admPathLess(paths[i], paths[j]), definedLess(paths[i], paths[j]))
          << paths[i] << " | " << paths[j];
  std::vector<std::string> sorted = paths;
  std::sort(sorted.begin(), sorted.end(), admPathLess);
  EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end(), definedLess));
}
