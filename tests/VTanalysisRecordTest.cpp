// Tests of the database update: the records written for documents of each
// kind, from files and from saved texts, the limits of the record buffer,
// hostile documents, and the fresh database of initDB.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "TempDir.h"
#include "TempSite.h"
#include "VT.h"
#include "VTconf.h"
#include "VTdb.h"

namespace {

class VTanalysisRecordSite : public ::testing::Test {
 protected:
  void SetUp() override {
    vt_ = site_.open();
    ASSERT_EQ(vt_->initDB(), 0);
  }
  // The record of `key` in store `which`, without the newline VTget adds;
  // "(none)" when there is none.
  std::string record(const char *key, int which) {
    char *v = nullptr;
    if (vt_->db->VTget(key, &v, 0, which) != 0 || v == nullptr) return "(none)";
    std::string s(v);
    free(v);
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  }
  // Writes a document and records it from its file.
  int recordFile(const std::string &path, const std::string &content) {
    site_.write(path, content);
    struct stat st;
    std::string f = site_.file(path);
    if (stat(f.c_str(), &st) != 0) return -2;
    return vt_->updateDB(f.c_str(), &st);
  }
  static std::string nameOf(uid_t uid) {
    struct passwd *pw = getpwuid(uid);
    return pw ? pw->pw_name : std::to_string(uid);
  }
  TempSite site_;
  std::unique_ptr<VT> vt_;
};

TEST_F(VTanalysisRecordSite, ImageFile) {
  site_.write("/pics/a.gif", std::string("GIF89a\0\0", 8));
  std::string f = site_.file("/pics/a.gif");
  struct passwd *nobody = getpwnam("nobody");
  if (nobody != nullptr && geteuid() == 0) {
    ASSERT_EQ(chown(f.c_str(), nobody->pw_uid, -1), 0);
  }
  struct stat st;
  ASSERT_EQ(stat(f.c_str(), &st), 0);
  ASSERT_EQ(vt_->updateDB(f.c_str(), &st), 0);
  EXPECT_EQ(record("/pics/a.gif", 0),
            "f000:\nf110:/pics/a.gif\nf150:image/gif\nf130:8\nf160:" + nameOf(st.st_uid) + "\n");
  EXPECT_EQ(record("/pics/a.gif", 1), "f210:10\nf220:" + std::to_string(st.st_mtime) + "\nf230:\n");
  EXPECT_EQ(record("/pics/a.gif", 2), "(none)");
}

TEST_F(VTanalysisRecordSite, MediaTypes) {
  struct Case {
    const char *path;
    const char *type;
  };
  const Case cases[] = {
      {"/docs/README", "text/plain"},  // no extension: the whole path is asked
      {"/a.HTML", "text/html"},        // the extension is lower-cased
      {"/w.wrl", "model/vrml"},       {"/x.unknown", "text/plain"}, {"/d.ir/file", "text/plain"},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(vt_->updateDB(c.path, "xx", 2, nullptr), 0) << c.path;
    std::string doc = record(c.path, 0);
    EXPECT_NE(doc.find(std::string("\nf150:") + c.type + "\n"), std::string::npos)
        << c.path << ": " << doc;
    // Without attributes: the length as the size, no author.
    EXPECT_NE(doc.find("\nf130:2\n"), std::string::npos) << doc;
    EXPECT_EQ(doc.find("f160:"), std::string::npos) << doc;
  }
}

TEST_F(VTanalysisRecordSite, HtmlDocument) {
  ASSERT_EQ(vt_->updateDB("/known.html", "x", 1, nullptr), 0);
  const std::string page =
      "<html><head><title>Me &amp; You</title>\n"
      "<meta name=\"Author\" content=\"Kim Lee\"></head>\n"
      "<!-- <a href=\"commented.html\"> -->\n"
      "<body><a href=\"../known.html\">k</a> <a href=\"missing.html\">m</a>\n"
      "<a href=\"http://other.org/\">o</a></body></html>\n";
  ASSERT_EQ(recordFile("/d/p.html", page), 0);
  struct stat st;
  ASSERT_EQ(stat(site_.file("/d/p.html").c_str(), &st), 0);
  EXPECT_EQ(record("/d/p.html", 0),
            "f000:\nf110:/d/p.html\nf150:text/html\nf130:" + std::to_string(page.size()) +
                "\nf120:Me & You\nf160:Kim Lee\n");
  // Recording after initDB: missing targets do not count.
  EXPECT_EQ(record("/d/p.html", 1), "f210:10\nf220:" + std::to_string(st.st_mtime) + "\nf230:\n");
  EXPECT_EQ(record("/d/p.html", 2),
            "f310:;/known.html;/d/missing.html;\nf320:;http://other.org/;\n");
  // Working storage is left empty.
  EXPECT_EQ(vt_->docText.length(), 0u);
  EXPECT_EQ(vt_->parsed.length(), 0u);
  EXPECT_EQ(vt_->markers.length(), 0u);

  // With state updates on, the missing target clears the links digit.
  vt_->db->updateStates = 1;
  ASSERT_EQ(recordFile("/d/p.html", page), 0);
  EXPECT_EQ(record("/d/p.html", 1).substr(0, 8), "f210:00\n");
  // The owner is the author when the document names none.
  ASSERT_EQ(recordFile("/d/q.html", "<title>Q</title>"), 0);
  EXPECT_NE(record("/d/q.html", 0).find("\nf160:" + nameOf(st.st_uid) + "\n"), std::string::npos);
}

TEST_F(VTanalysisRecordSite, SavedTextIsReadOnlyUpToItsLength) {
  // A caller's buffer need not end with a NUL: nothing after `len` counts.
  std::string buffer = "<title>T</title><a href=a.html>";
  std::string more = buffer + "<a href=b.html>";
  ASSERT_EQ(vt_->updateDB("/s.html", more.data(), buffer.size(), nullptr), 0);
  EXPECT_EQ(record("/s.html", 2), "f310:;/a.html;\n");
}

TEST_F(VTanalysisRecordSite, EmptyAndUnreadableFilesAreNotRecorded) {
  EXPECT_EQ(recordFile("/empty.html", ""), -1);
  EXPECT_EQ(record("/empty.html", 0), "(none)");
  struct stat zero = {};
  EXPECT_EQ(vt_->updateDB("/z.html", "<title>x</title>", 16, &zero), -1);
  EXPECT_EQ(record("/z.html", 0), "(none)");
  // An HTML "file" that cannot be read.
  std::filesystem::create_directories(site_.file("/dir.html"));
  struct stat st;
  ASSERT_EQ(stat(site_.file("/dir.html").c_str(), &st), 0);
  st.st_size = 10;
  EXPECT_EQ(vt_->updateDB(site_.file("/dir.html").c_str(), &st), -1);
  // A file outside the document root has no site path.
  EXPECT_EQ(vt_->updateDB("/etc/passwd", &st), -1);
  EXPECT_EQ(vt_->updateDB(site_.root().c_str(), &st), -1);
}

TEST_F(VTanalysisRecordSite, RecordThatWouldNotFitIsRefused) {
  // The document record apart from its title holds 1,023 bytes: the fixed
  // part is 33 bytes plus the path, the type (9) and the size (1).
  const size_t fixed = std::strlen("f000:\nf110:\nf150:\nf130:\n") + std::strlen("text/html") + 1;
  for (size_t len = VT_PATH_BUFSIZE - fixed - 2; len <= VT_PATH_BUFSIZE - fixed + 1; len++) {
    std::string url = "/" + std::string(len - 6, 'u') + ".html";
    int r = vt_->updateDB(url.c_str(), "<p>", 3, nullptr);
    if (len + fixed < VT_PATH_BUFSIZE) {
      EXPECT_EQ(r, 0) << len;
      EXPECT_EQ(record(url.c_str(), 0).size(), len + fixed) << len;
    } else {
      EXPECT_EQ(r, -1) << len;
      EXPECT_EQ(vt_->status, VT_EBADARG) << len;
      EXPECT_EQ(record(url.c_str(), 0), "(none)") << len;
    }
  }
  std::string author = "<meta name=author content=\"" + std::string(2000, 'k') + "\">";
  EXPECT_EQ(vt_->updateDB("/long.html", author.c_str(), author.size(), nullptr), -1);
  EXPECT_EQ(record("/long.html", 0), "(none)");
  // A long title is kept whole.
  std::string title = "<title>" + std::string(5000, 't') + "</title>";
  ASSERT_EQ(vt_->updateDB("/title.html", title.c_str(), title.size(), nullptr), 0);
  EXPECT_NE(record("/title.html", 0).find(std::string(5000, 't')), std::string::npos);
}

TEST_F(VTanalysisRecordSite, AuthorWithLineFeedCannotForgeAField) {
  // A line feed in the META content ended the author field early and made
  // the rest of the content a field line of its own ("f120:" a title).
  const char *page = "<meta name=author content=\"Kim\nf120:Forged\">";
  ASSERT_EQ(vt_->updateDB("/f.html", page, std::strlen(page), nullptr), 0);
  std::string doc = record("/f.html", 0);
  EXPECT_EQ(doc.find("\nf120:"), std::string::npos) << doc;  // no title line
  EXPECT_NE(doc.find("\nf160:Kim f120:Forged\n"), std::string::npos) << doc;
}

TEST_F(VTanalysisRecordSite, HostileDocumentsAreRecorded) {
  std::string binary;
  for (int i = 0; i < 70000; i++) binary.push_back(static_cast<char>((i * 131) % 256));
  static const char kNul[] = "<title>a</title><a href=x.html>\0<a href=y.html>";
  std::string manyLinks;
  for (int i = 0; i < 100000; i++) manyLinks += "<a href=p" + std::to_string(i) + ".html>";
  std::string big(50u << 20, 'x');
  for (size_t i = 0; i < big.size(); i += 4096) big.replace(i, 18, "<a href=big.html> ");
  const std::pair<const char *, std::string> docs[] = {
      {"/bin.html", binary},
      {"/nul.html", std::string(kNul, sizeof kNul - 1)},
      {"/open.html", "<title>t<!-- never closed <a href=\"q.html"},
      {"/tags.html", std::string(200000, '<')},
      {"/value.html",
       "<a href=\"" + std::string(100000, 'v') + "\"><img src=" + std::string(100000, 'i') + ">"},
      {"/links.html", manyLinks},
      {"/big.html", big},
      {"/w.wrl", "#VRML V2.0 utf8\n" + std::string(100000, '"') + " url url url"},
  };
  for (const auto &d : docs) {
    ASSERT_EQ(recordFile(d.first, d.second), 0) << d.first;
    EXPECT_NE(record(d.first, 0), "(none)") << d.first;
  }
  EXPECT_EQ(record("/nul.html", 2), "f310:;/x.html;\n");  // nothing after the NUL
  std::string links = record("/links.html", 2);
  EXPECT_EQ(std::count(links.begin(), links.end(), ';'), 100001);
}

TEST(VTanalysisRecordTest, InitDBWithSettings) {
  TempSite site;
  // RCS tools that cannot be run: the request for version control is dropped.
  TempDir noRcs("vtnorcs");
  setenv("VT_RCS_DIR", noRcs.path().c_str(), 1);
  {
    VT vt(site.root().c_str());
    ASSERT_EQ(vt.status, VT_ENODB);
    char server[] = "www.example.org", siteServer[] = "admin.example.org", logDir[] = "/var/log/vt",
         excl[] = "/tmp*", homes[] = "/index.html;/home.html";
    ASSERT_EQ(vt.initDB(server, siteServer, 1, logDir, excl, homes), 0);
    EXPECT_EQ(vt.status, VT_OK);
    EXPECT_EQ(vt.requireOpen(), 0);
    EXPECT_EQ(vt.conf->siteUseVCS, 0);
    EXPECT_STREQ(vt.homePgs[1], "/home.html");
  }
  unsetenv("VT_RCS_DIR");
  std::ifstream in(site.file("/.vantora/vt.cfg"));
  std::string cfg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(cfg.find("\nServerName www.example.org\n"), std::string::npos) << cfg;
  EXPECT_NE(cfg.find("\nSiteUseVCS 0\n"), std::string::npos) << cfg;
  EXPECT_NE(cfg.find("\nHomePgs /index.html;/home.html;\n"), std::string::npos) << cfg;
  VT again(site.root().c_str());
  EXPECT_EQ(again.status, VT_OK);
}

TEST(VTanalysisRecordTest, InitDBReplacesTheDatabase) {
  TempSite site;
  {
    VT vt(site.root().c_str());
    ASSERT_EQ(vt.initDB(), 0);
    ASSERT_EQ(vt.updateDB("/a.html", "x", 1, nullptr), 0);
    ASSERT_EQ(vt.initDB(), 0);  // a fresh, empty database
    EXPECT_EQ(vt.db->VTsearchField("/a.html", 110), -1);
    EXPECT_EQ(vt.db->updateStates, 0);
  }
  // Settings that cannot be saved (a file in place of the control
  // directory): 102, and the object is left as it was.
  std::filesystem::remove_all(site.root() + "/.vantora");
  { std::ofstream(site.root() + "/.vantora") << "x"; }
  VT vt(site.root().c_str());
  char s[] = "h", e[] = "", l[] = "";
  EXPECT_EQ(vt.initDB(s, s, 0, l, e, e), -1);
  EXPECT_EQ(vt.status, VT_EFAILED);
}

}  // namespace
