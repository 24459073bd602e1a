// Tests of the site object's life: the states construction ends in, the
// status accessor, the site description, the home-page list and the
// media-type service object.
#include "VT.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Nub.h"
#include "TempSite.h"
#include "VTconf.h"
#include "VTdb.h"
#include "VTvcs.h"

namespace {

// homePgs may be null, and otherwise ends with a null pointer. The strings are copied, so the
// result outlives initHomePgs() and freeHomePgs().
std::vector<std::string> homePages(const VT &vt) {
  std::vector<std::string> out;
  for (char **p = vt.homePgs; p && *p; p++) out.push_back(*p);
  return out;
}

// Keeps empty lines but adds none after a final newline: "a\n\nb\n" gives "a", "" and "b". The
// site description has an empty third line, so its line numbers depend on this.
std::vector<std::string> lines(const std::string &text) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < text.size()) {
    size_t j = text.find('\n', i);
    // A last line without a newline runs to the end of the text.
    if (j == std::string::npos) j = text.size();
    out.push_back(text.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

TEST(VTTest, MissingRootIsUnusable) {
  const char *roots[] = {nullptr, "", "/nonexistent/vt/site/dir"};
  for (const char *root : roots) {
    VT vt(root);
    EXPECT_EQ(vt.VTerrno(nullptr), VT_ENOSITE) << (root ? root : "(null)");
    EXPECT_EQ(vt.conf, nullptr);
    EXPECT_EQ(vt.db, nullptr);
    EXPECT_EQ(vt.fname, nullptr);
    char *info = nullptr;
    // A failed init() leaves the caller's pointer as it was, so there is nothing to free.
    EXPECT_EQ(vt.init(&info), -1);
    EXPECT_EQ(info, nullptr);
    EXPECT_EQ(vt.VTerrno(nullptr), VT_ENOSITE);
    // Operations refuse on an object that is not open; nothing crashes.
    EXPECT_EQ(vt.fnameFromURL("/a.html"), -1);
    EXPECT_EQ(vt.initDB(), -1);
    EXPECT_EQ(vt.updateDB("/a.html", "x", 1, nullptr), -1);
    EXPECT_EQ(vt.VTerrno(nullptr), VT_ENOSITE);
  }
}

TEST(VTTest, SiteBeingInitialisedGives119AndTheMarkersFirstLine) {
  TempSite site;
  site.write("/.vantora/vt.init", "Setting up the site, come back later\nsecond line\n");
  VT vt(site.root().c_str());
  char *msg = nullptr;
  EXPECT_EQ(vt.VTerrno(&msg), VT_EINITIALISING);
  ASSERT_NE(msg, nullptr);
  EXPECT_STREQ(msg, "Setting up the site, come back later\n");
  // The message now belongs to the caller, who releases it with free().
  free(msg);
  // The message is handed over once; the status stays.
  msg = nullptr;
  EXPECT_EQ(vt.VTerrno(&msg), VT_EINITIALISING);
  EXPECT_EQ(msg, nullptr);
  EXPECT_EQ(vt.conf, nullptr);
  EXPECT_EQ(vt.requireOpen(), -1);
}

TEST(VTTest, MarkerLineIsCutAt254Characters) {
  struct Case {
    std::string content;
    std::string expect;
  };
  // The lengths lie around the limit, so the rows show that the newline counts as one of the 254
  // characters.
  std::string l253(253, 'a'), l254(254, 'b'), l300(300, 'c');
  const Case cases[] = {
      {"", ""},
      {l253 + "\n", l253 + "\n"},  // 254 with the newline: it fits
      {l254 + "\n", l254},         // the newline does not fit
      {l300 + "\n", std::string(254, 'c')},
  };
  for (const Case &c : cases) {
    TempSite site;
    site.write("/.vantora/vt.init", c.content);
    VT vt(site.root().c_str());
    // Reads the members directly, because VTerrno() would hand the message over and take it from
    // the object.
    ASSERT_EQ(vt.status, VT_EINITIALISING);
    ASSERT_NE(vt.statusMsg, nullptr);
    EXPECT_EQ(std::string(vt.statusMsg), c.expect) << "content length " << c.content.size();
  }
}

TEST(VTTest, NoDatabaseYetGives117UntilInitDB) {
  TempSite site;
  VT vt(site.root().c_str());
  EXPECT_EQ(vt.VTerrno(nullptr), VT_ENODB);
  char *info = nullptr;
  // init() fails but keeps the more exact status, while requireOpen() below replaces it with
  // VT_ENOSITE.
  EXPECT_EQ(vt.init(&info), -1);
  EXPECT_EQ(vt.status, VT_ENODB);
  EXPECT_EQ(vt.requireOpen(), -1);
  EXPECT_EQ(vt.status, VT_ENOSITE);

  // Works on the same object even after the failed calls and leaves it open, so no second VT is
  // needed.
  EXPECT_EQ(vt.initDB(), 0);
  EXPECT_EQ(vt.requireOpen(), 0);
  EXPECT_EQ(vt.init(&info), 0);
  ASSERT_NE(info, nullptr);
  free(info);

  // A plain directory without any control directory: no database either.
  std::string bare = site.root() + "/plain";
  std::filesystem::create_directory(bare);
  VT plain(bare.c_str());
  EXPECT_EQ(plain.VTerrno(nullptr), VT_ENODB);
}

TEST(VTTest, OpenSiteDescription) {
  TempSite::Options o;
  o.vcs = true;
  o.serverName = "www.example.com/~joe";
  o.homePgs = "/a.html;/b.html";
  o.excludeDirs = "/tmp*;*old*";
  TempSite site(o);
  setenv("VT_DOC_ROOT", site.root().c_str(), 1);  // a ServerName with a path needs it
  {
    // This object creates the database and is destroyed at the closing brace, so vt below opens a
    // site that already has one.
    VT init(site.root().c_str());
    ASSERT_EQ(init.initDB(), 0);
  }
  VT vt(site.root().c_str());
  // The constructor has finished with the variable. Removing it keeps the setting from reaching
  // other tests in the same process.
  unsetenv("VT_DOC_ROOT");
  ASSERT_EQ(vt.VTerrno(nullptr), VT_OK);
  EXPECT_STREQ(vt.className(), "VT");
  char *info = nullptr;
  ASSERT_EQ(vt.init(&info), 0);
  std::vector<std::string> l = lines(info);
  free(info);
  ASSERT_EQ(l.size(), 8u);
  // The first line is the site's URL with the path of the server name, the last the same URL
  // without it.
  EXPECT_EQ(l[0], "http://www.example.com/~joe");
  EXPECT_EQ(l[1], "1");
  EXPECT_EQ(l[2], "");
  // Each entry of a list ends with a semicolon, the last one too, although the option was given
  // without it.
  EXPECT_EQ(l[3], "/tmp*;*old*;");
  EXPECT_EQ(l[4], "/a.html;/b.html;");
  // Depends on the machine the test runs on, so the expected value is asked for instead of fixed.
  EXPECT_EQ(l[5], VTvcsOk() == 0 ? "1" : "0");
  EXPECT_EQ(l[6], "1.1");
  EXPECT_EQ(l[7], "http://www.example.com");
  // A null pointer is refused even on an open site, and the status changes from VT_OK to
  // VT_EBADARG.
  EXPECT_EQ(vt.init(nullptr), -1);
  EXPECT_EQ(vt.status, VT_EBADARG);
}

TEST(VTTest, HomePageList) {
  struct Case {
    const char *serverName;
    const char *homePgs;
    std::vector<std::string> expect;
  };
  // The path of the server name goes in front of a page that lacks it: "/a.html" becomes
  // "/~joe/a.html", while "/~joe/b.html" stays as it is. An empty list gives index.html.
  const Case cases[] = {
      {"www.example.com/~joe", "", {"/~joe/index.html"}},
      {"www.example.com/~joe", "/a.html;/~joe/b.html", {"/~joe/a.html", "/~joe/b.html"}},
      {"www.example.com", "", {"/index.html"}},
      {"www.example.com", "/index.html;/home.html", {"/index.html", "/home.html"}},
  };
  for (const Case &c : cases) {
    TempSite::Options o;
    o.serverName = c.serverName;
    o.homePgs = c.homePgs;
    TempSite site(o);
    VT vt(site.root().c_str());
    EXPECT_EQ(homePages(vt), c.expect) << c.serverName << " " << c.homePgs;
    // A second call has to replace the list; adding to it would show each page twice.
    vt.initHomePgs();  // rebuilding gives the same list
    EXPECT_EQ(homePages(vt), c.expect) << c.serverName << " " << c.homePgs;
    vt.freeHomePgs();
    // The pointer must be null after the release, so that the destructor or a later rebuild does
    // not free the same list again.
    EXPECT_EQ(vt.homePgs, nullptr);
  }
}

TEST(VTTest, MediaTypeServiceStartsOnce) {
  TempSite site;
  VT vt(site.root().c_str());
  // Cleared first, so the value checked at the end can come just from nubObj(), which creates the
  // service on its first call.
  unsetenv("WDEFAULTS");
  EXPECT_EQ(vt.nub, nullptr);
  Nub *n = vt.nubObj();
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(vt.nubObj(), n);
  ASSERT_NE(getenv("WDEFAULTS"), nullptr);
  EXPECT_STREQ(getenv("WDEFAULTS"), "/tmp/__vtsite");
}

TEST(VTTest, StatusIsKeptUntilChanged) {
  TempSite site;
  VT vt(site.root().c_str());
  ASSERT_EQ(vt.initDB(), 0);
  vt.status = VT_ELOCKED;
  // Allocated with strdup() because the object owns its message and may pass it to a caller who
  // calls free().
  vt.statusMsg = strdup("");
  char *msg = nullptr;
  // An empty message is not handed over; reading does not reset.
  EXPECT_EQ(vt.VTerrno(&msg), VT_ELOCKED);
  EXPECT_EQ(msg, nullptr);
  EXPECT_EQ(vt.VTerrno(nullptr), VT_ELOCKED);
}

TEST(VTTest, ControlFilesThatAreNoRegularFiles) {
  // A FIFO as vt.cfg or vt.init kept the constructor waiting for ever.
  alarm(30);
  {
    TempSite site;
    std::string cfg = site.root() + "/.vantora/vt.cfg";
    // mkfifo() fails if the path exists, so the configuration file that TempSite wrote must go
    // first.
    std::filesystem::remove(cfg);
    ASSERT_EQ(0, mkfifo(cfg.c_str(), 0644));
    VT vt(site.root().c_str());
    char *msg = nullptr;
    EXPECT_EQ(VT_ENOSITE, vt.VTerrno(&msg));
    ASSERT_NE(nullptr, msg);
    EXPECT_NE(nullptr, strstr(msg, "vt.cfg is not a regular file")) << msg;
    free(msg);
  }
  {
    TempSite site;
    std::string marker = site.root() + "/.vantora/vt.init";
    ASSERT_EQ(0, mkfifo(marker.c_str(), 0644));
    VT vt(site.root().c_str());
    // The marker's presence is enough for this status, even when no line can be read from it.
    EXPECT_EQ(VT_EINITIALISING, vt.VTerrno(nullptr));
  }
  // Cancels the timer, which would otherwise kill the process during a later test.
  alarm(0);
}

}  // namespace
