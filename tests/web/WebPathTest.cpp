// Site paths the pages take and refuse.
#include <gtest/gtest.h>

#include "WebPath.h"

// Runs webCheckPath over a table of paths, each with a flag saying whether a folder or a document
// is wanted, and checks webFolderOf on two paths. The flag matters: "/news/" passes as a folder
// and fails as a document, and "/news" fails as a folder. Dots are judged by whole segment, so
// "/..a/b.html" passes and "/.." does not.
TEST(WebPath, AcceptedAndRefusedPaths) {
  struct Case {
    const char *path;
    bool folder;
    bool ok;
  } cases[] = {
      {"/index.html", false, true},
      {"/news/2024-autumn.html", false, true},
      {"/\"><img src=x onerror=alert(1)>.html", false, true},
      {"/caf\xc3\xa9.html", false, true},
      {"/", true, true},
      {"/news/", true, true},
      {"/..a/b.html", false, true},
      {"", false, false},
      {"index.html", false, false},
      {"/etc/../passwd", false, false},
      {"/..", false, false},
      {"/a/./b.html", false, false},
      {"/.vantora/vt.cfg", false, false},
      {"/news/RCS/index.html,v", false, false},
      {"//etc/passwd", false, false},
      {"http://www.example.com/index.html", false, false},
      {"/a\nb.html", false, false},
      {"/a\tb.html", false, false},
      {"/a\x7f.html", false, false},
      {"/a\\b.html", false, false},
      {"/a;b.html", false, false},
      {"/news/", false, false},
      {"/news", true, false},
  };
  for (const Case &c : cases) {
    // Fresh for each case, so a reason left by an earlier refusal cannot satisfy the check below.
    std::string why;
    EXPECT_EQ(webCheckPath(c.path, c.folder, &why), c.ok) << "path: " << c.path;
    if (!c.ok) {
      EXPECT_FALSE(why.empty()) << "path: " << c.path;
    }
  }
  std::string why;
  EXPECT_FALSE(webCheckPath("/" + std::string(600, 'a'), false, &why)) << "too long";
}

TEST(WebPath, FolderOf) {
  EXPECT_EQ(webFolderOf("/a/b.html"), "/a/");
  // A document at the top gives the root folder, not an empty string.
  EXPECT_EQ(webFolderOf("/b.html"), "/");
}
