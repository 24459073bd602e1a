// Tests of the guards every change passes: the document-name check, the
// user-name check and the real-path check, by tables of accepted and
// refused values, and through the site object's operations.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "TempDir.h"
#include "TempSite.h"
#include "VT.h"
#include "VTguard.h"

namespace {

// Makes a table value printable for a failure message. Control bytes are written out as numbers,
// so a name holding a newline or tab cannot break up the test output; DEL and bytes from 0x80 up
// pass through unchanged.
std::string shown(const std::string &s) {
  std::string r;
  // The cut at 60 bytes keeps the names built from VT_SEGMENT_MAX and VT_DOCNAME_MAX from flooding
  // the message; substr takes shorter and empty strings as they are.
  for (char c : s.substr(0, 60)) {
    // Without the cast, a platform with signed char would see bytes from 0x80 up as negative, and
    // so as control bytes.
    if (static_cast<unsigned char>(c) < 0x20)
      r += "\\x" + std::to_string(static_cast<unsigned char>(c));
    else
      r += c;
  }
  return r;
}

// The accepted names are near misses of the refused ones: '#' inside a segment passes but not at
// its start, "RCSx" and "rcs" pass but not "RCS", and a segment of exactly VT_SEGMENT_MAX
// characters passes where one more fails.
TEST(VTguard, DocumentNames) {
  const std::vector<std::string> accepted = {
      "/index.html",  "/a/b/c.html",  "/x y.html",   "/a#b.html",
      "/~joe/p.html", "/RCSx/a.html", "/a/rcs.html", "/" + std::string(VT_SEGMENT_MAX, 'n'),
  };
  for (const std::string &p : accepted) EXPECT_EQ(VT_OK, VTcheckDocName(p.c_str())) << shown(p);

  // The reserved forms count in folders as well as in the last segment: "RCS" is refused at any
  // depth, and a segment ending in ",v" also when it is a folder, as in "/d,v/x.html".
  const std::vector<std::string> refused = {
      "",
      "/",
      "index.html",
      "//a.html",
      "/a//b.html",
      "/a/",
      "/RCS/index.html,v",
      "/RCS/index.html",
      "/sub/RCS/x.html",
      "/,v.html",
      "/a,v",
      "/d,v/x.html",
      "/.vantora/vt.cfg",
      "/x/.vantora/y",
      "/.hidden.html",
      "/a/./b.html",
      "/a/../b.html",
      "/x;touch y.html",
      "/#kim.html",
      "/a/#frag",
      "/line\nfeed.html",
      "/cr\r.html",
      "/tab\t.html",
      "/del\x7f.html",
      "/" + std::string(VT_SEGMENT_MAX + 1, 'n'),
      "/" + std::string(VT_DOCNAME_MAX, 'n'),
  };
  for (const std::string &p : refused)
    EXPECT_EQ(VT_EBADNAME, VTcheckDocName(p.c_str())) << shown(p);
  // A null name is refused, unlike a null user, which VTcheckUserName accepts.
  EXPECT_EQ(VT_EBADNAME, VTcheckDocName(nullptr));
}

TEST(VTguard, UserNames) {
  for (const char *u : {"kim", "lee", "K1m", "kim-lee", "kim_lee", "7", "a"})
    EXPECT_EQ(VT_OK, VTcheckUserName(u)) << u;
  // Null stands for no user given and passes, while the empty string is refused. The operations
  // rely on this: put is called below with a null user and succeeds.
  EXPECT_EQ(VT_OK, VTcheckUserName(nullptr));
  const std::vector<std::string> refused = {
      "",
      "*",
      "..",
      ".kim",
      "kim.",
      "kim.lee",
      "kim@example.com",
      "'kim'",
      "\"kim\"",
      "a,b",
      "kim\n",
      " kim",
      "kim ",
      "#kim",
      "k;m",
      "k:m",
      "-kim",
      "k$m",
      "k/m",
      "k\\m",
      "k m",
      "kim\tx",
      std::string(VT_USERNAME_MAX + 1, 'u'),
  };
  for (const std::string &u : refused)
    EXPECT_EQ(VT_EBADUSER, VTcheckUserName(u.c_str())) << shown(u);
  // The longest permitted name; the refused table holds the one a character longer.
  EXPECT_EQ(VT_OK, VTcheckUserName(std::string(VT_USERNAME_MAX, 'u').c_str()));
}

// Each path here is harmless as text, so the result depends on where the symbolic links on disk
// lead.
TEST(VTguard, RealPaths) {
  TempDir outside;
  TempSite site;
  site.write("/in/a.html", "a\n");
  const std::string root = site.root();
  ASSERT_EQ(0, symlink(outside.path().c_str(), site.file("/outlink").c_str()));
  ASSERT_EQ(0, symlink(site.file("/in").c_str(), site.file("/inlink").c_str()));
  // victim.html is never created, so this link dangles. The check has to judge it by where it
  // points, since a write through it would create the file outside.
  ASSERT_EQ(0, symlink((outside.path() + "/victim.html").c_str(), site.file("/in/v.html").c_str()));
  ASSERT_EQ(0, symlink(site.file("/in/a.html").c_str(), site.file("/in/b.html").c_str()));
  ASSERT_EQ(0, mkdir(site.file("/rcsout").c_str(), 0755));
  // The folder itself is a real one inside the site; just its RCS subfolder leads out. That is
  // enough to refuse a document in it, whose history would be stored there.
  ASSERT_EQ(0, symlink(outside.path().c_str(), site.file("/rcsout/RCS").c_str()));

  struct Case {
    const char *path;
    int want;
  } cases[] = {
      {"/in/a.html", VT_OK},
      {"/new/deeper/x.html", VT_OK},  // missing folders are made inside
      {"/inlink/x.html", VT_OK},      // a link that stays inside
      {"/in/b.html", VT_OK},          // a file link to a document of the site
      {"/outlink/victim.html", VT_EOUTSIDE},
      {"/outlink/new/deeper.html", VT_EOUTSIDE},
      {"/in/v.html", VT_EOUTSIDE},      // a file link that leads out (dangling)
      {"/rcsout/x.html", VT_EOUTSIDE},  // its RCS folder lies outside
  };
  for (const Case &c : cases)
    EXPECT_EQ(c.want, VTcheckRealPath(root.c_str(), (root + c.path).c_str())) << c.path;
  // A root that does not exist contains nothing, so the result is a refusal and not a pass.
  EXPECT_EQ(VT_EOUTSIDE, VTcheckRealPath((root + "/missing").c_str(), (root + "/a").c_str()));
}

// Regression: through a folder of the site that is a symbolic link to a
// directory outside it, put wrote outside/victim.html and created
// outside/RCS/victim.html,v.
TEST(VTguard, NothingIsWrittenThroughALinkOutOfTheSite) {
  // Runs with version control off and on, because with it a put has a second file to write, the
  // one under RCS.
  for (bool vcs : {false, true}) {
    TempDir outside;
    TempSite::Options o;
    o.vcs = vcs;
    TempSite site(o);
    site.write("/index.html", "<title>i</title>\n");
    ASSERT_EQ(0, symlink(outside.path().c_str(), site.file("/outlink").c_str()));
    site.record();
    auto vt = site.open();
    std::string text = "<title>evil</title>\n";
    EXPECT_EQ(-1, vt->put("/outlink/victim.html", &text[0], static_cast<long>(text.size()), nullptr,
                          nullptr, 0));
    EXPECT_EQ(VT_EOUTSIDE, vt->VTerrno(nullptr));
    std::string src = site.file("/index.html");
    EXPECT_EQ(-1, vt->putFile("/outlink/victim.html", src.c_str(), nullptr, nullptr));
    EXPECT_EQ(VT_EOUTSIDE, vt->VTerrno(nullptr));
    // mv takes the destination folder and rename the full new name, so the two reach the outside
    // directory by different arguments.
    EXPECT_EQ(-1, vt->mv("/index.html", "/outlink", 0));
    EXPECT_EQ(VT_EOUTSIDE, vt->VTerrno(nullptr));
    EXPECT_EQ(-1, vt->rename("/index.html", "/outlink/i.html"));
    EXPECT_EQ(VT_EOUTSIDE, vt->VTerrno(nullptr));
    EXPECT_EQ(-1, vt->copyDir("/", "/outlink/", 0));
    EXPECT_EQ(VT_EOUTSIDE, vt->VTerrno(nullptr));
    TempDir probe;  // the outside directory holds nothing
    // rmdir succeeds only on an empty directory, so this one call shows that no file, hidden file
    // or RCS folder was left there by any operation above.
    EXPECT_EQ(0, rmdir(outside.path().c_str())) << "something was written outside, vcs " << vcs;
    // Puts the directory back, so that its path exists again when the TempDir goes out of scope.
    ASSERT_EQ(0, mkdir(outside.path().c_str(), 0700));
    // The refused mv and rename must also leave their source in place.
    EXPECT_TRUE(site.exists("/index.html"));
  }
}

// Regression: RCS files were removable as documents ("rm /RCS/index.html,v"
// exited 0), and hostile names and users reached the operations.
TEST(VTguard, HostileValuesThroughTheOperations) {
  TempSite::Options o;
  // With version control on, the first put creates /RCS/a.html,v, so the remove below is tried on
  // a file that really exists.
  o.vcs = true;
  TempSite site(o);
  site.record();
  auto vt = site.open();
  std::string text = "<title>a</title>\n";
  ASSERT_EQ(0, vt->put("/a.html", &text[0], static_cast<long>(text.size()), nullptr, nullptr, 0));
  ASSERT_TRUE(site.exists("/RCS/a.html,v"));
  const std::vector<std::string> names = {"/RCS/a.html,v", "/RCS/a.html", "/,v.html",
                                          "/x;touch y.html", "/#kim.html"};
  for (const std::string &n : names) {
    EXPECT_EQ(-1, vt->put(n.c_str(), &text[0], static_cast<long>(text.size()), nullptr, nullptr, 0))
        << n;
    // For put and rename any error will do; the exact code is checked for remove alone.
    EXPECT_NE(0, vt->VTerrno(nullptr));
    EXPECT_EQ(-1, vt->remove(n.c_str())) << n;
    EXPECT_EQ(VT_EBADNAME, vt->VTerrno(nullptr)) << n;
    EXPECT_EQ(-1, vt->rename("/a.html", n.c_str())) << n;
    EXPECT_NE(0, vt->VTerrno(nullptr)) << n;
    EXPECT_EQ(-1, vt->handleLock(n.c_str(), 1, "kim")) << n;
  }
  EXPECT_TRUE(site.exists("/RCS/a.html,v"));
  EXPECT_TRUE(site.exists("/a.html"));

  // A refused user changes nothing: the document stays unlocked.
  for (const char *user : {"*", "..", "'kim'", "a,b", "kim\n", " kim", "#kim"}) {
    // The second argument asks for the lock with 1 and releases it with 0.
    EXPECT_EQ(-1, vt->handleLock("/a.html", 1, user)) << shown(user);
    EXPECT_EQ(VT_EBADUSER, vt->VTerrno(nullptr)) << shown(user);
    EXPECT_EQ(-1, vt->put("/a.html", &text[0], static_cast<long>(text.size()), nullptr, user, 0));
    EXPECT_EQ(VT_EBADUSER, vt->VTerrno(nullptr)) << shown(user);
  }
  char *state = nullptr;
  ASSERT_EQ(0, vt->getState(&state));
  std::string st = state ? state : "";
  // The caller owns the buffer from getState and frees it, here after copying it into a string.
  free(state);
  // Both lines are matched as one string, so the second is known to belong to /a.html and not to
  // another document.
  EXPECT_NE(std::string::npos, st.find("f110:/a.html\nf210:10\n")) << st;
  // An accepted user can still take the lock, so none of the refused attempts holds it.
  ASSERT_EQ(0, vt->handleLock("/a.html", 1, "lee"));
  ASSERT_EQ(0, vt->handleLock("/a.html", 0, "lee"));
}

}  // namespace

namespace {

TEST(VTguard, OwnHosts) {
  struct Case {
    const char *url;
    int want;
  } cases[] = {
      {"/index.html", VT_OK},
      {"index.html", VT_OK},
      {"http://www.example.com/a.html", VT_OK},
      {"HTTP://WWW.Example.COM:8080/a.html", VT_OK},
      {"http://user@www.example.com./a.html", VT_OK},
      {"https://mirror.example.net/a.html", VT_OK},  // the SiteServerName
      {"http://www.example.com", VT_OK},
      {"http://evil.example/index.html", VT_EFOREIGN},
      {"http://www.example.com.evil.example/a.html", VT_EFOREIGN},
      {"http://evil.example/www.example.com/a.html", VT_EFOREIGN},
      {"http://www.example.com@evil.example/a.html", VT_EFOREIGN},
      {"ftp:///a.html", VT_EFOREIGN},
  };
  for (const Case &c : cases)
    EXPECT_EQ(c.want, VTcheckOwnHost(c.url, "www.example.com", "mirror.example.net")) << c.url;
}

}  // namespace
