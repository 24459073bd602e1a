// Tests of the site object's revision operations: saving from a buffer and
// from a file (with and without check-in), versions, history, differences,
// locks and the state listing, on real sites with the real RCS tools.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <regex>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "TempSite.h"
#include "VT.h"
#include "VTspawn.h"
#include "VTvcs.h"
#include "VTbuildConfig.h"

namespace {

// Takes over a string the library allocated: copies it, then frees it, so the pointer must not be
// used or freed again. Null gives an empty string.
std::string take(char *s) {
  std::string r = s ? s : "";
  free(s);
  return r;
}

// The return code is dropped, so an empty result may mean an empty field or a failed lookup that
// left v null.
std::string meta(VT &vt, const char *url, int field) {
  char *v = nullptr;
  vt.getMeta(url, &v, field);
  return take(v);
}

std::string errMsg(VT &vt) {
  char *m = nullptr;
  vt.VTerrno(&m);
  return take(m);
}

// Permission bits only, without the file type; 0 when the file cannot be examined.
mode_t modeOf(const std::string &f) {
  struct stat st;
  return stat(f.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// VT_RCS_DIR wins when it is set and not empty, otherwise the directory from the build
// configuration is used.
std::string rcsTool(const char *name) {
  const char *dir = getenv("VT_RCS_DIR");
  return std::string(dir && *dir ? dir : VT_RCS_DEFAULT_DIR) + "/" + name;
}

// A site with /index.html, recorded, and open.
struct Site {
  // Members are destroyed in reverse order, so vt goes before the site it works on; keep this
  // order of declaration.
  TempSite site;
  std::unique_ptr<VT> vt;
  // The page has to be written before record() so that it gets its records, and the site is opened
  // last because one without a database counts as not open.
  explicit Site(bool vcs = false, const std::string &exclude = "") : site(opts(vcs, exclude)) {
    site.write("/index.html", "<html><title>Home</title><a href=\"/a.html\">a</a></html>\n");
    site.record();
    vt = site.open();
  }
  static TempSite::Options opts(bool vcs, const std::string &exclude) {
    TempSite::Options o;
    o.vcs = vcs;
    o.excludeDirs = exclude;
    return o;
  }
  int put(const char *url, const std::string &text, const char *msg = nullptr,
          const char *user = nullptr, unsigned long perm = 0) {
    // put() takes a writable buffer, so the text is copied first and its length passed along.
    std::string copy = text;
    return vt->put(url, &copy[0], static_cast<long>(copy.size()), msg, user, perm);
  }
};

TEST(VTrevision, OperationsRefuseOnASiteThatIsNotOpen) {
  TempSite site;  // configured, but no database yet
  std::string missingRoot = site.root() + "/nothing-here";
  // Two ways of not being open: the root does not exist, or it is configured but has no database.
  // Both must give the same status from every operation below.
  for (const std::string &root : {missingRoot, site.root()}) {
    VT vt(root.c_str());
    char buf[] = "x";
    char *text = nullptr;
    int isTemp = 0;
    // An existing file serves as the source, so that putFile cannot be failing for want of one.
    std::string src = site.file("/.vantora/vt.cfg");
    EXPECT_EQ(-1, vt.put("/a.html", buf, 1, nullptr, nullptr, 0)) << root;
    EXPECT_EQ(-1, vt.putFile("/a.html", src.c_str(), nullptr, nullptr)) << root;
    EXPECT_EQ(-1, vt.getVer("/a.html", &text, &isTemp, nullptr, nullptr, 0)) << root;
    EXPECT_EQ(-1, vt.getLog("/a.html", &text, nullptr)) << root;
    EXPECT_EQ(-1, vt.getDiff("/a.html", "1.1", &text, nullptr)) << root;
    EXPECT_EQ(-1, vt.handleLock("/a.html", 1, "kim")) << root;
    EXPECT_EQ(-1, vt.updateState(nullptr)) << root;
    EXPECT_EQ(-1, vt.getState(&text)) << root;
    EXPECT_EQ(-1, vt.getState(stdout)) << root;
    EXPECT_EQ(VT_ENOSITE, vt.VTerrno(nullptr)) << root;
    // Refused calls must not hand out a string, as the caller would have to free it.
    EXPECT_EQ(nullptr, text);
    EXPECT_FALSE(site.exists("/a.html"));
  }
}

TEST(VTrevision, PutWritesTheFileAndItsRecords) {
  Site s;
  ASSERT_EQ(0, s.vt->VTerrno(nullptr));
  ASSERT_EQ(0, s.put("/d/new.html", "<title>New page</title>hello\n"));
  EXPECT_EQ("<title>New page</title>hello\n", s.site.read("/d/new.html"));
  EXPECT_EQ(0644u, modeOf(s.site.file("/d/new.html"))) << "perm 0 gives 0644";
  EXPECT_EQ("New page", meta(*s.vt, "/d/new.html", 120));
  // 7 bytes of opening tag, 8 of title, 8 of closing tag, 5 of text and the newline make 29.
  EXPECT_EQ("29", meta(*s.vt, "/d/new.html", 130));

  ASSERT_EQ(0, s.put("/p.html", "private\n", nullptr, nullptr, 0600));
  EXPECT_EQ(0600u, modeOf(s.site.file("/p.html")));
}

TEST(VTrevision, PutKeepsModeOwnerAndGroupOfAnExistingFile) {
  Site s;
  struct passwd *pw = getpwnam("nobody");
  if (!pw) GTEST_SKIP() << "no user nobody";
  std::string f = s.site.file("/index.html");
  ASSERT_EQ(0, chmod(f.c_str(), 0640));
  // Changing the owner to another user needs root rights. The save below passes perm 0, which
  // gives a new file 0644; an existing one must stay 0640 and keep this owner and group.
  ASSERT_EQ(0, chown(f.c_str(), pw->pw_uid, pw->pw_gid));
  ASSERT_EQ(0, s.put("/index.html", "<title>Again</title>\n"));
  struct stat st;
  ASSERT_EQ(0, stat(f.c_str(), &st));
  EXPECT_EQ(0640u, st.st_mode & 07777);
  EXPECT_EQ(pw->pw_uid, st.st_uid);
  EXPECT_EQ(pw->pw_gid, st.st_gid);
  EXPECT_EQ("<title>Again</title>\n", s.site.read("/index.html"));
}

// Regression: a write that stored one byte less than asked was reported as
// complete, and a failed write left the document truncated.  Now every
// short write is status 112 and the previous content stays in place.
TEST(VTrevision, ShortWriteIsAFailureAndKeepsThePreviousContent) {
  TempSite site;
  site.write("/index.html", "old content\n");
  site.record();
  const std::string text = "0123456789";
  // The text has 10 bytes, so the limits allow one byte less than needed, two less, and none at
  // all.
  for (rlim_t limit : {rlim_t(9), rlim_t(8), rlim_t(0)}) {
    // The limit is set in a child because it would otherwise hold for the rest of the test run: a
    // lowered hard limit cannot be raised again without privilege.
    int r = runInChild([&]() {
      // By default this signal ends the process when a write passes the limit. Ignored, it leaves
      // the write to come back short or with an error, which is what put() has to notice.
      signal(SIGXFSZ, SIG_IGN);
      struct rlimit rl = {limit, limit};
      if (setrlimit(RLIMIT_FSIZE, &rl) != 0) return 99;
      VT vt(site.root().c_str());
      std::string copy = text;
      int res =
          vt.put("/index.html", &copy[0], static_cast<long>(copy.size()), nullptr, nullptr, 0);
      // Statuses are handed back less 100, so 112 arrives as 12 and stays apart from 99, a failed
      // setrlimit. 0 means that put() did not return -1.
      return res == -1 ? vt.VTerrno(nullptr) - 100 : 0;
    });
    EXPECT_EQ(VT_ESHORTWRITE - 100, r) << "file size limit " << limit;
    EXPECT_EQ("old content\n", site.read("/index.html")) << "file size limit " << limit;
  }
  std::vector<std::string> docs = site.documents();
  EXPECT_EQ(std::vector<std::string>{"/index.html"}, docs) << "no temporary file left";
}

TEST(VTrevision, DocumentThatMayNotBeWrittenIsNotReplaced) {
  TempSite site;
  site.write("/d/ro.html", "keep me\n", 0644);
  site.record();
  // The folder allows the rename; only the file itself is closed to nobody.
  ASSERT_EQ(0, chmod(site.file("/d").c_str(), 0777));
  // The change of user is made in a child so that the test process keeps its own rights.
  int r = runInChild([&]() {
    if (!dropToNobody()) return 98;
    // Opened only after the change of user, so that everything the object does runs with the
    // rights of nobody.
    VT vt(site.root().c_str());
    if (vt.VTerrno(nullptr) != 0) return 97;
    char text[] = "replaced\n";
    int res = vt.put("/d/ro.html", text, 9, nullptr, nullptr, 0);
    int resFile = vt.putFile("/d/ro.html", "/etc/hostname", nullptr, nullptr);
    // Both saves have to be refused; the status passed on is that of putFile, the later call.
    return res == -1 && resFile == -1 ? vt.VTerrno(nullptr) - 100 : 0;
  });
  if (r == 98) GTEST_SKIP() << "cannot change to user nobody";
  EXPECT_EQ(VT_EFAILED - 100, r);
  EXPECT_EQ("keep me\n", site.read("/d/ro.html"));
}

TEST(VTrevision, RefusedUrlsWriteNothing) {
  Site s(false, "/private");
  struct Case {
    std::string url;
    // The two calls do not agree on every URL: below /.vantora, put() reports a plain failure and
    // putFile() an excluded path.
    int putStatus, putFileStatus;
  };
  std::vector<Case> cases = {
      {"/a/../b.html", VT_EBADNAME, VT_EBADNAME},
      {"/a/./b.html", VT_EBADNAME, VT_EBADNAME},
      {".hidden.html", VT_EFAILED, VT_EFAILED},
      {"/.vantora/vt.cfg", VT_EFAILED, VT_EEXCLUDED},
      {"/x/.vantora/y.html", VT_EFAILED, VT_EEXCLUDED},
      {"/private/p.html", VT_EEXCLUDED, VT_EEXCLUDED},
      {"/d/RCS/x.html", VT_EEXCLUDED, VT_EEXCLUDED},
      {"", VT_EFAILED, VT_EFAILED},
      {"/line\nfeed.html", VT_EBADNAME, VT_EBADNAME},
      {"/bell\a.html", VT_EBADNAME, VT_EBADNAME},
      {"/" + std::string(5000, 'x') + ".html", VT_EBADNAME, VT_EBADNAME},
      {"/,v.html", VT_EBADNAME, VT_EBADNAME},
      {"/x;touch y.html", VT_EBADNAME, VT_EBADNAME},
  };
  std::string cfg = s.site.read("/.vantora/vt.cfg");
  // The source exists and is readable, so a refusal of putFile comes from the URL.
  std::string src = s.site.file("/index.html");
  for (const Case &c : cases) {
    // One URL is over 5000 characters long; failure messages show its beginning only.
    std::string shown = c.url.substr(0, 40);
    EXPECT_EQ(-1, s.put(c.url.c_str(), "data\n")) << shown;
    // The status is read before the next call sets its own.
    EXPECT_EQ(c.putStatus, s.vt->VTerrno(nullptr)) << shown;
    EXPECT_EQ(-1, s.vt->putFile(c.url.c_str(), src.c_str(), nullptr, nullptr)) << shown;
    EXPECT_EQ(c.putFileStatus, s.vt->VTerrno(nullptr)) << shown;
  }
  EXPECT_EQ(std::vector<std::string>{"/index.html"}, s.site.documents());
  EXPECT_EQ(cfg, s.site.read("/.vantora/vt.cfg"));
}

TEST(VTrevision, PutFileCopiesAndRecords) {
  Site s;
  // The source lies next to the site root and not in it, so it is no document of the site; the
  // process number keeps simultaneous runs apart.
  std::string src = s.site.root() + "/../" + "vtsrc-" + std::to_string(getpid()) + ".html";
  {
    const std::string text = "<title>Copied</title>\n";
    int fd = open(src.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(static_cast<ssize_t>(text.size()), write(fd, text.data(), text.size()));
    close(fd);
  }
  ASSERT_EQ(0, s.vt->putFile("/c/copy.html", src.c_str(), nullptr, nullptr));
  EXPECT_EQ("<title>Copied</title>\n", s.site.read("/c/copy.html"));
  EXPECT_EQ(0600u, modeOf(s.site.file("/c/copy.html"))) << "a new file takes the source's mode";
  EXPECT_EQ("Copied", meta(*s.vt, "/c/copy.html", 120));
  // Besides cleaning up, this makes src the missing source of the next step.
  unlink(src.c_str());

  // Missing source: 101, nothing made.
  EXPECT_EQ(-1, s.vt->putFile("/c/none.html", src.c_str(), nullptr, nullptr));
  EXPECT_EQ(VT_ENOTFOUND, s.vt->VTerrno(nullptr));
  EXPECT_FALSE(s.site.exists("/c/none.html"));

  // The document's own file as the source only records it.
  s.site.write("/c/copy.html", "<title>Edited outside</title>\n");
  std::string self = s.site.file("/c/copy.html");
  // Source and target are one file here, so its content has to survive while the title is read
  // from it again.
  ASSERT_EQ(0, s.vt->putFile("/c/copy.html", self.c_str(), nullptr, nullptr));
  EXPECT_EQ("<title>Edited outside</title>\n", s.site.read("/c/copy.html"));
  EXPECT_EQ("Edited outside", meta(*s.vt, "/c/copy.html", 120));
}

TEST(VTrevision, VersionsWithoutVersionControl) {
  Site s;
  char *name = nullptr;
  // Starts at -1 so that the 0 expected below must have been set by the call.
  int isTemp = -1;
  ASSERT_EQ(0, s.vt->getVer("/index.html", &name, &isTemp, "1.1", nullptr, 0));
  EXPECT_EQ(s.site.file("/index.html"), take(name)) << "a revision is ignored without RCS";
  EXPECT_EQ(0, isTemp);
  EXPECT_EQ(-1, s.vt->getVer("/nothing.html", &name, &isTemp, nullptr, nullptr, 0));
  EXPECT_EQ(VT_ENOTFOUND, s.vt->VTerrno(nullptr));
  char *text = nullptr;
  EXPECT_EQ(-1, s.vt->getLog("/index.html", &text, nullptr));
  EXPECT_EQ(VT_ENOTFOUND, s.vt->VTerrno(nullptr));

  // A lock request without version control records an unlock.
  ASSERT_EQ(0, s.vt->handleLock("/index.html", 1, "kim"));
  // The first digit tells whether the links are good, the second whether the document is locked:
  // 10 means good links and no lock, although a lock was asked for.
  EXPECT_EQ("10", meta(*s.vt, "/index.html", 210));
  EXPECT_EQ("", meta(*s.vt, "/index.html", 230));
}

TEST(VTrevision, StateListing) {
  Site s;
  char *text = nullptr;
  ASSERT_EQ(0, s.vt->getState(&text));
  std::string state = take(text);
  // The links digit is still 1 although /a.html is missing: recording the site did not look the
  // target up. updateState() does, and the digit changes to 0 below.
  EXPECT_NE(std::string::npos, state.find("f110:/index.html\nf210:1")) << state;
  ASSERT_EQ(0, s.vt->updateState(nullptr));
  ASSERT_EQ(0, s.vt->updateState("/index.html"));
  // /index.html links to /a.html, which does not exist: the links digit drops.
  EXPECT_EQ("00", meta(*s.vt, "/index.html", 210));
}

TEST(VTrevision, CheckInKeepsEveryRevision) {
  Site s(true);
  // Each save with a message is checked in, so the two calls make revisions 1.1 and 1.2.
  ASSERT_EQ(0, s.put("/v.html", "<title>One</title>first text\n", "first save"));
  ASSERT_EQ(0, s.put("/v.html", "<title>Two</title>second text\n", "second save"));
  EXPECT_EQ("<title>Two</title>second text\n", s.site.read("/v.html"));

  // rlog itself sees both revisions.
  std::string log;
  ASSERT_EQ(0, VTspawnCapture({rcsTool("rlog"), s.site.file("/v.html")}, &log));
  EXPECT_NE(std::string::npos, log.find("revision 1.1")) << log;
  EXPECT_NE(std::string::npos, log.find("revision 1.2")) << log;
  EXPECT_NE(std::string::npos, log.find("second save")) << log;

  char *text = nullptr;
  ASSERT_EQ(0, s.vt->getLog("/v.html", &text, nullptr));
  EXPECT_NE(std::string::npos, take(text).find("first save"));

  // Revision 1.1 into a temporary file; the working file by name.
  char *name = nullptr;
  int isTemp = 0;
  ASSERT_EQ(0, s.vt->getVer("/v.html", &name, &isTemp, "1.1", nullptr, 0));
  std::string tmp = take(name);
  // 1 means that the file was made for this call and the caller has to remove it, as the unlink
  // below does; with 0 the name is that of the document itself and must not be removed.
  EXPECT_EQ(1, isTemp);
  {
    std::string got;
    FILE *f = fopen(tmp.c_str(), "r");
    ASSERT_NE(nullptr, f);
    char buf[256];
    // One read is enough: revision 1.1 has 29 bytes, and a larger file would show as extra text in
    // the comparison.
    size_t n = fread(buf, 1, sizeof buf, f);
    fclose(f);
    got.assign(buf, n);
    EXPECT_EQ("<title>One</title>first text\n", got);
  }
  unlink(tmp.c_str());
  // An empty revision counts as none, so the working file is named and isTemp goes back to 0.
  ASSERT_EQ(0, s.vt->getVer("/v.html", &name, &isTemp, "", nullptr, 0));
  EXPECT_EQ(s.site.file("/v.html"), take(name));
  EXPECT_EQ(0, isTemp);

  ASSERT_EQ(-1, s.vt->getVer("/v.html", &name, &isTemp, "9.9", nullptr, 0));
  EXPECT_EQ(VT_ENOREVISION, s.vt->VTerrno(nullptr));
  // Here the detail is the file name followed by the revision; the unified difference further down
  // reports the site path alone.
  EXPECT_EQ(s.site.file("/v.html") + " : 9.9", errMsg(*s.vt));

  // Only one revision is given, so 1.1 is compared with the current text, and both versions show
  // up in the result.
  ASSERT_EQ(0, s.vt->getDiff("/v.html", "1.1", &text, nullptr));
  std::string diff = take(text);
  EXPECT_NE(std::string::npos, diff.find("first text")) << diff;
  EXPECT_NE(std::string::npos, diff.find("second text")) << diff;

  // Unified, with the site path in the header lines instead of the file name.
  ASSERT_EQ(0, s.vt->getUnifiedDiff("/v.html", "1.1", "1.2", &text, nullptr));
  diff = take(text);
  // "--- /v.html\t2026-12-25T08:17:02Z\t1.1", the dates as the history gives them.
  const std::regex header(
      "--- /v\\.html\t\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ\t1\\.1\n"
      "\\+\\+\\+ /v\\.html\t\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ\t1\\.2\n"
      "@@[^]*");
  EXPECT_TRUE(std::regex_match(diff, header)) << diff;
  EXPECT_NE(std::string::npos, diff.find("\n-<title>One</title>first text\n")) << diff;
  EXPECT_NE(std::string::npos, diff.find("\n+<title>Two</title>second text\n")) << diff;
  EXPECT_EQ(std::string::npos, diff.find(s.site.file("/v.html"))) << diff;
  ASSERT_EQ(0, s.vt->getUnifiedDiff("/v.html", nullptr, nullptr, &text, nullptr));
  EXPECT_EQ("", take(text)) << "the working file equals the head";
  EXPECT_EQ(-1, s.vt->getUnifiedDiff("/v.html", "9.9", nullptr, &text, nullptr));
  // take() frees a string without clearing the caller's pointer, so after a refusal it is the call
  // that has to set it to null.
  EXPECT_EQ(nullptr, text);
  EXPECT_EQ(VT_ENOREVISION, s.vt->VTerrno(nullptr));
  EXPECT_EQ("/v.html", errMsg(*s.vt));

  // A document that was never checked in has no history: 101, not 111.
  s.site.write("/plain.html", "x\n");
  EXPECT_EQ(-1, s.vt->getLog("/plain.html", &text, nullptr));
  EXPECT_EQ(VT_ENOTFOUND, s.vt->VTerrno(nullptr));
}

TEST(VTrevision, LockForOneUserRefusesAnother) {
  Site s(true);
  ASSERT_EQ(0, s.put("/doc.html", "<title>Doc</title>\n", "created"));
  ASSERT_EQ(0, s.vt->handleLock("/doc.html", 1, "alice"));
  // Good links and locked; the holder's name is kept in field 230.
  EXPECT_EQ("11", meta(*s.vt, "/doc.html", 210));
  EXPECT_EQ("alice", meta(*s.vt, "/doc.html", 230));

  EXPECT_EQ(-1, s.put("/doc.html", "<title>Bob's</title>\n", nullptr, "bob"));
  EXPECT_EQ(VT_ELOCKED, s.vt->VTerrno(nullptr));
  // For a refused lock the detail is the name of the holder, so that a caller can tell the user
  // whom to ask.
  EXPECT_EQ("alice", errMsg(*s.vt));
  EXPECT_EQ("<title>Doc</title>\n", s.site.read("/doc.html"));

  char *name = nullptr;
  int isTemp = 0;
  // The final 1 asks for the lock together with the file, which is why this fetch is refused while
  // a plain one need not be.
  EXPECT_EQ(-1, s.vt->getVer("/doc.html", &name, &isTemp, nullptr, "bob", 1));
  EXPECT_EQ(VT_ELOCKED, s.vt->VTerrno(nullptr));
  EXPECT_EQ("alice", errMsg(*s.vt));
  EXPECT_EQ(-1, s.vt->handleLock("/doc.html", 1, "bob"));
  EXPECT_EQ(VT_ELOCKED, s.vt->VTerrno(nullptr));
  EXPECT_EQ("alice", errMsg(*s.vt));
  EXPECT_EQ(-1, s.put("/doc.html", "anonymous\n"));  // no user at all
  EXPECT_EQ(VT_ELOCKED, s.vt->VTerrno(nullptr));

  // The holder may fetch and save; the check-in gives the lock up.
  ASSERT_EQ(0, s.vt->getVer("/doc.html", &name, &isTemp, nullptr, "alice", 1));
  free(name);
  ASSERT_EQ(0, s.put("/doc.html", "<title>Alice's</title>\n", "edited", "alice"));
  EXPECT_EQ("<title>Alice's</title>\n", s.site.read("/doc.html"));
  // The same save was refused above; it passes now because alice's check-in released the lock.
  ASSERT_EQ(0, s.put("/doc.html", "<title>Bob's</title>\n", nullptr, "bob"));

  // A lock recorded through a full URL belongs to the document's path.
  ASSERT_EQ(0, s.vt->handleLock("http://www.example.com/doc.html", 1, "carol"));
  EXPECT_EQ("carol", meta(*s.vt, "/doc.html", 230));
  EXPECT_EQ(-1, s.vt->getVer("/doc.html", &name, &isTemp, nullptr, "dave", 1));
  EXPECT_EQ("carol", errMsg(*s.vt));
  ASSERT_EQ(0, s.vt->handleLock("/doc.html", 0, "carol"));
  EXPECT_EQ("10", meta(*s.vt, "/doc.html", 210));
}

TEST(VTrevision, LockOfAnotherLoginRefusesEveryone) {
  Site s(true);
  ASSERT_EQ(0, s.put("/doc.html", "<title>Doc</title>\n", "created"));
  // Another account takes the RCS lock behind the library's back.
  VTspawnOptions opts;
  // RCS takes the name of the locker from these variables, so the lock appears to belong to
  // another login.
  opts.env = {"LOGNAME=intruder", "USER=intruder"};
  ASSERT_EQ(0, VTspawnRun({rcsTool("rcs"), "-q", "-l", s.site.file("/doc.html")}, opts));

  // The lock was taken with rcs alone, so the holder has to be learned from the RCS file and not
  // from what the database recorded earlier.
  EXPECT_EQ(-1, s.put("/doc.html", "mine\n", nullptr, "kim"));
  EXPECT_EQ(VT_ELOCKED, s.vt->VTerrno(nullptr));
  EXPECT_EQ("intruder", errMsg(*s.vt));

  // putFile also brings the database into line with the RCS lock.
  std::string src = s.site.file("/index.html");
  EXPECT_EQ(-1, s.vt->putFile("/doc.html", src.c_str(), nullptr, "kim"));
  EXPECT_EQ(VT_ELOCKED, s.vt->VTerrno(nullptr));
  EXPECT_EQ("intruder", errMsg(*s.vt));
  EXPECT_EQ("11", meta(*s.vt, "/doc.html", 210));
  EXPECT_EQ("intruder", meta(*s.vt, "/doc.html", 230));
  EXPECT_EQ("<title>Doc</title>\n", s.site.read("/doc.html"));
}

}  // namespace

namespace {

// Regression: of several processes locking one document for different
// users at the same moment, more than one was told it holds the lock (w3
// "locked" it, then its own put was refused: locked by w5).  Exactly one
// gets it, and the lock recorded is the winner's.
TEST(VTrevision, RacingLocksHaveOneWinner) {
  Site s(true);
  if (s.put("/shared.html", "<title>s</title>\n") != 0) GTEST_SKIP() << "RCS tools not usable";
  // Closed before the forks, so that the children do not inherit an open site object and each
  // opens its own.
  s.vt.reset();
  // A race does not show on every run, so eight processes compete in each of four rounds.
  const int kProcs = 8;
  for (int round = 0; round < 4; ++round) {
    int go[2];
    ASSERT_EQ(0, pipe(go));
    std::vector<pid_t> kids;
    for (int i = 0; i < kProcs; ++i) {
      pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        // Without this the child would hold the writing end itself, and its read could not see end
        // of file if the parent died.
        close(go[1]);
        char c;
        if (read(go[0], &c, 1) != 1) _exit(2);  // all start together
        int rc;
        {
          VT vt(s.site.root().c_str());  // closed (and its records written) before the exit
          std::string user = "w" + std::to_string(i);
          rc = vt.handleLock("/shared.html", 1, user.c_str()) == 0 ? 0 : 1;
        }
        // Leaves without the exit handlers and buffered output copied from the test process, which
        // belong to the parent.
        _exit(rc);
      }
      kids.push_back(pid);
    }
    close(go[0]);
    // One byte for each child, sent in a single write after all of them exist; a child that has
    // read its byte goes on.
    std::string start(kProcs, 'g');
    ASSERT_EQ(kProcs, write(go[1], start.data(), start.size()));
    close(go[1]);
    int winners = 0, winner = -1;
    for (int i = 0; i < kProcs; ++i) {
      int st = 0;
      ASSERT_EQ(kids[i], waitpid(kids[i], &st, 0));
      ASSERT_TRUE(WIFEXITED(st));
      if (WEXITSTATUS(st) == 0) {
        ++winners;
        winner = i;
      }
    }
    ASSERT_EQ(1, winners) << "round " << round;
    // Opened after all children have ended, so it reads what they wrote. The holder is then
    // checked twice, in the RCS file and in the database, and both must name the winner.
    auto vt = s.site.open();
    char *holder = nullptr;
    ASSERT_EQ(0, VTvcsGetLock(s.site.file("/shared.html").c_str(), &holder, nullptr));
    EXPECT_EQ("w" + std::to_string(winner), take(holder)) << "round " << round;
    EXPECT_EQ("w" + std::to_string(winner), meta(*vt, "/shared.html", 230)) << "round " << round;
    // The winner's lock is released so that the next round starts with a free document.
    ASSERT_EQ(0, vt->handleLock("/shared.html", 0, ("w" + std::to_string(winner)).c_str()));
  }
}

}  // namespace
