// Tests of URL resolution: a client's URL to a file and site path, and a
// link in a document to the site path it points to.  One table of accepted
// and one of refused inputs each; every refusal rule has its case.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "TempSite.h"
#include "VT.h"
#include "VTdb.h"

namespace {

std::string str(const RyStr &s) { return std::string(s.data, s.length()); }

class VTanalysisURLSite : public ::testing::Test {
 protected:
  VTanalysisURLSite() : site_(options()) {}
  static TempSite::Options options() {
    TempSite::Options o;
    o.homePgs = "/index.html;/home.html";
    return o;
  }
  void SetUp() override {
    vt_ = site_.open();
    ASSERT_EQ(vt_->initDB(), 0);
  }
  TempSite site_;
  std::unique_ptr<VT> vt_;
};

TEST_F(VTanalysisURLSite, AcceptedURLs) {
  struct Case {
    const char *url;
    const char *path;
  };
  const Case cases[] = {
      {"/a/b.html", "/a/b.html"},
      {"http://www.example.com/a/b.html", "/a/b.html"},
      {"ftp://any.other.host/a/b.html", "/a/b.html"},  // the host is not compared
      {"a/b.html", "/a/b.html"},
      {"/d/", "/d/"},        // a folder names itself
      {"/", "/index.html"},  // no home page known: the first
      {"http://www.example.com/", "/index.html"},
      {"http://www.example.com/d/", "/d/index.html"},
      {"/a b/~c%20d.html", "/a b/~c%20d.html"},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(vt_->fnameFromURL(c.url), 0) << c.url;
    EXPECT_STREQ(vt_->urlPath, c.path) << c.url;
    EXPECT_EQ(std::string(vt_->fname), site_.root() + c.path) << c.url;
  }
  // The first home page that the database knows is taken.
  ASSERT_EQ(vt_->updateDB("/home.html", "x", 1, nullptr), 0);
  ASSERT_EQ(vt_->fnameFromURL("/"), 0);
  EXPECT_STREQ(vt_->urlPath, "/home.html");
}

TEST_F(VTanalysisURLSite, RefusedURLs) {
  struct Case {
    const char *url;
    int status;
  };  // status -1: left as it was
  std::string tooLong = "/" + std::string(VT_PATH_BUFSIZE, 'a');
  const Case cases[] = {
      {"", -1},
      {"/a/../b.html", -1},
      {"..", -1},
      {"/a/.hidden", -1},
      {"/./a.html", -1},
      {".profile", -1},
      {"/a\nf230:kim", -1},  // a line feed would forge a record field
      {"/a\tb.html", -1},
      {tooLong.c_str(), -1},
      {"/.vantora/vt.cfg", VT_EEXCLUDED},
      {"http://h/x/.vantora/vtdb.tr", VT_EEXCLUDED},
  };
  for (const Case &c : cases) {
    vt_->status = 77;
    EXPECT_EQ(vt_->fnameFromURL(c.url), -1) << c.url;
    EXPECT_EQ(vt_->status, c.status == -1 ? 77 : c.status) << c.url;
    EXPECT_STREQ(vt_->fname, "") << c.url;
    EXPECT_STREQ(vt_->urlPath, "") << c.url;
  }
  vt_->status = 77;
  EXPECT_EQ(vt_->fnameFromURL(nullptr), -1);
  EXPECT_EQ(vt_->status, 77);
}

TEST_F(VTanalysisURLSite, NamesAtTheBufferBoundary) {
  // The file name and its NUL fill 1,024 bytes at most.
  size_t room = VT_PATH_BUFSIZE - 1 - site_.root().size();
  for (size_t len = room - 2; len <= room + 2; len++) {
    std::string url = "/" + std::string(len - 1, 'p');
    int r = vt_->fnameFromURL(url.c_str());
    if (len <= room) {
      EXPECT_EQ(r, 0) << len;
      EXPECT_EQ(std::string(vt_->urlPath), url) << len;
    } else {
      EXPECT_EQ(r, -1) << len;
      EXPECT_STREQ(vt_->fname, "") << len;
    }
  }
}

TEST(VTanalysisURLTest, DocumentRootOutsideTheSiteIsRefused) {
  TempSite site;
  // Also a sibling whose name merely begins with the site directory's.
  std::string sibling = site.root() + "2";
  std::filesystem::create_directory(sibling);
  const std::string roots[] = {"/tmp", sibling};
  for (const std::string &root : roots) {
    setenv("VT_DOC_ROOT", root.c_str(), 1);
    VT vt(site.root().c_str());
    unsetenv("VT_DOC_ROOT");
    ASSERT_EQ(vt.initDB(), 0);
    EXPECT_EQ(vt.fnameFromURL("/a.html"), -1) << root;
    EXPECT_EQ(vt.status, VT_EFAILED) << root;
    EXPECT_STREQ(vt.fname, "") << root;
  }
  std::filesystem::remove(sibling);
}

TEST_F(VTanalysisURLSite, Links) {
  site_.write("/d/sub/home.html", "x");
  site_.write("/d/x.html", "x");
  std::filesystem::create_directories(site_.root() + "/joe");
  struct Case {
    const char *link;
    const char *path;
  };
  const Case cases[] = {
      {"y.html", "/d/y.html"},
      {"../z.html", "/z.html"},
      {"./w.html", "/d/w.html"},
      {"a/./b/../c.html", "/d/a/c.html"},
      {"/a/b/../c", "/a/c"},
      // Steps above the root stop there, as in a browser; "." folds at the
      // root too.
      {"/../x.html", "/x.html"},
      {"../../x.html", "/x.html"},
      {"/./x.html", "/x.html"},
      {"./../.././x.html", "/x.html"},
      {"a//b.html", "/d/a/b.html"},
      // The place ends at the query or the fragment.
      {"gone.html?x=1", "/d/gone.html"},
      {"y.html#top", "/d/y.html"},
      {"/a.html?q=a/b#c", "/a.html"},
      {"sub?x", "/d/sub/home.html"},
      {"?x=1", ""},
      {"#top", ""},
      {"my%3Fq.html", "/d/my?q.html"},
      {"~joe", "/joe/index.html"},  // the user's folder, then its home page
      {"/a/~b/c.html", "/a/b/c.html"},
      {"sub", "/d/sub/home.html"},  // a folder: its home page that exists
      {"sub/", "/d/sub/home.html"},
      {"none/", "/d/none/index.html"},  // none exists: the first home page
      {"nodir", "/d/nodir"},
      // Links to the document itself and to a folder holding it are dropped.
      {"/d/x.html", ""},
      {"x.html", ""},
      {"/d/", ""},
      {"./", ""},
      {"/d", ""},
      {"/", ""},
      {"/cgi-bin/q", ""},
      {"search.cgi", ""},
      {"", ""},
      // Other documents whose names begin like this one's are kept.
      {"/d/x.htm", "/d/x.htm"},
      {"/d/x.html.bak", "/d/x.html.bak"},
      {"/d/x", "/d/x"},
  };
  for (const Case &c : cases) {
    vt_->fixURL(c.link, "/d/x.html", "/d/");
    EXPECT_EQ(str(vt_->parsed), c.path) << c.link;
  }
  vt_->fixURL(nullptr, "/d/x.html", "/d/");
  EXPECT_EQ(str(vt_->parsed), "");
}

TEST_F(VTanalysisURLSite, LinksAreOnlyLookedUpBelowTheRoot) {
  // "/../<site dir name>" would name the site directory itself from
  // outside; it stops at the root and names no folder of the site.
  std::string name = std::filesystem::path(site_.root()).filename().string();
  std::string link = "/../" + name;
  vt_->fixURL(link.c_str(), "/d/x.html", "/d/");
  EXPECT_EQ(str(vt_->parsed), "/" + name);
}

TEST_F(VTanalysisURLSite, HomePageKnownToTheDatabase) {
  ASSERT_EQ(vt_->updateDB("/f/home.html", "x", 1, nullptr), 0);
  vt_->fixURL("/f/", "/d/x.html", "/d/");
  EXPECT_EQ(str(vt_->parsed), "/f/home.html");
}

TEST_F(VTanalysisURLSite, LinksThatDoNotFitAreDropped) {
  for (size_t len = VT_PATH_BUFSIZE - 8; len <= VT_PATH_BUFSIZE + 2; len++) {
    std::string link(len - 3, 'q');  // + "/d/" in front
    vt_->fixURL(link.c_str(), "/d/x.html", "/d/");
    std::string got = str(vt_->parsed);
    if (len < VT_PATH_BUFSIZE) {
      EXPECT_EQ(got, "/d/" + link) << len;
    } else {
      EXPECT_EQ(got, "") << len;
    }
  }
  std::string huge(100000, 'h');
  vt_->fixURL(huge.c_str(), "/d/x.html", "/d/");
  EXPECT_EQ(str(vt_->parsed), "");
}

}  // namespace
