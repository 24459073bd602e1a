// Tests of ignore lists: which site paths each form of pattern hides, the
// comment and blank lines of the file, and refused lines.
#include <gtest/gtest.h>

#include <fstream>

#include "TempDir.h"
#include "VTignore.h"

namespace {

struct Case {
  const char *pattern;
  const char *path;
  bool hidden;
};

TEST(VTignoreTest, PatternsMatchAsDocumented) {
  const Case cases[] = {
      // A glob beginning with "/" is anchored at the root; "*" crosses "/".
      {"/_sources/*", "/_sources/a.txt", true},
      {"/_sources/*", "/_sources/deep/b.rst.txt", true},
      {"/_sources/*", "/lib/_sources/a.txt", false},
      // Without a leading "/" it matches at any depth.
      {"_sources/*", "/lib/_sources/a.txt", true},
      {"_sources/*", "/_sources/a.txt", true},
      {"*.txt", "/a/b/c.txt", true},
      {"*.txt", "/a/b/c.html", false},
      // A folder pattern stands for everything below it.
      {"/drafts/", "/drafts/old.html", true},
      {"/drafts/", "/drafts.html", false},
      {"/index.html", "/index.html", true},
      {"/index.html", "/news/index.html", false},
      {"/x?.html", "/x1.html", true},
      {"/[ab].html", "/c.html", false},
      // Regular expressions are searched anywhere unless anchored.
      {"re:^/genindex-[A-Z]+\\.html$", "/genindex-A.html", true},
      {"re:^/genindex-[A-Z]+\\.html$", "/x/genindex-A.html", false},
      {"re:_sources", "/lib/_sources/x", true},
      {"re:\\.(png|gif)$", "/img/a.gif", true},
      // A line with the characters of an expression is one without "re:".
      {"^https?://localhost", "https://localhost:8080/x", true},
      {"^https?://localhost", "http://example.com/localhost", false},
      {"\\.pdf$", "/docs/a.pdf", true},
      // Blanks around a pattern are not part of it.
      {"  /a.html  ", "/a.html", true},
      // External addresses are matched as they are written.
      {"http://www.example.org/*", "http://www.example.org/", true},
  };
  for (const Case &c : cases) {
    VTignoreList list;
    std::string error;
    ASSERT_TRUE(list.add(c.pattern, &error)) << c.pattern << ": " << error;
    EXPECT_EQ(list.matches(c.path), c.hidden) << "pattern '" << c.pattern << "', path " << c.path;
  }
}

TEST(VTignoreTest, CommentsAndBlankLinesAddNothing) {
  VTignoreList list;
  for (const char *line : {"", "   ", "# a comment", "   # indented comment", "\r"})
    EXPECT_TRUE(list.add(line, nullptr)) << line;
  EXPECT_TRUE(list.empty());
  EXPECT_FALSE(list.matches("/anything.html"));
}

TEST(VTignoreTest, BadRegularExpressionIsRefusedAndListUnchanged) {
  VTignoreList list;
  std::string error;
  EXPECT_FALSE(list.add("re:([unclosed", &error));
  EXPECT_NE(error.find("([unclosed"), std::string::npos) << error;
  EXPECT_TRUE(list.empty());
}

TEST(VTignoreTest, FileIsReadLineByLineAndAMissingFileIsEmpty) {
  TempDir dir;
  VTignoreList list;
  std::string error;
  EXPECT_TRUE(list.load(dir.file("ignore"), &error)) << error;
  EXPECT_TRUE(list.empty());

  std::ofstream(dir.file("ignore")) << "# Sphinx sources\n/_sources/\n\nre:^/genindex\n";
  ASSERT_TRUE(list.load(dir.file("ignore"), &error)) << error;
  EXPECT_EQ(list.size(), 2u);
  EXPECT_TRUE(list.matches("/_sources/x.txt"));
  EXPECT_TRUE(list.matches("/genindex-B.html"));
  EXPECT_FALSE(list.matches("/index.html"));

  std::ofstream(dir.file("bad")) << "/ok.html\nre:(\n";
  VTignoreList bad;
  EXPECT_FALSE(bad.load(dir.file("bad"), &error));
  EXPECT_NE(error.find(":2:"), std::string::npos) << "the line number is named: " << error;
  EXPECT_TRUE(bad.matches("/ok.html")) << "the lines before the bad one stay";
}

TEST(VTignoreTest, AFolderInPlaceOfTheFileIsRefused) {
  TempDir dir;
  VTignoreList list;
  std::string error;
  EXPECT_FALSE(list.load(dir.path(), &error));
  EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
}

}  // namespace
