// Tests of the record format module: the records it builds are byte for
// byte those that the stores of a recorded site hold, and its lookups read
// them back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "TempSite.h"
#include "VT.h"
#include "VTdb.h"
#include "VTrecordFormat.h"

namespace {

// A fixed site recorded through the library: a page with a title, an
// author, local links (one to a missing page) and external links; a page
// without title or links; an image.
class VTrecordFormatSite : public ::testing::Test {
 protected:
  void SetUp() override {
    {
      std::unique_ptr<VT> fresh = site_.open();
      ASSERT_EQ(fresh->initDB(), 0);
    }
    vt_ = site_.open();  // not the creator: link targets are looked up
    ASSERT_EQ(vt_->status, 0);
    ASSERT_EQ(record("/a.html", kA), 0);
    ASSERT_EQ(record("/pic.gif", "GIF89a"), 0);
    ASSERT_EQ(record("/index.html", kIndex), 0);
  }
  int record(const char *path, const std::string &text) {
    site_.write(path, text);
    struct stat st;
    if (stat(site_.file(path).c_str(), &st) != 0) return -2;
    times_[path] = st.st_mtime;
    return vt_->updateDB(path, text.c_str(), static_cast<unsigned>(text.size()), &st);
  }
  // The bytes stored under `key` in store `which`; "(none)" when absent.
  std::string stored(const char *key, int which) {
    char *v = nullptr;
    if (vt_->db->VTget(key, &v, 0, which) != 0 || v == nullptr) return "(none)";
    std::string s(v);
    free(v);
    s.pop_back();  // the newline VTget adds
    return s;
  }
  std::string owner() {
    struct passwd *pw = getpwuid(getuid());
    return pw != nullptr ? pw->pw_name : std::to_string(getuid());
  }
  static constexpr const char *kA = "<html><body>plain</body></html>\n";
  static constexpr const char *kIndex =
      "<html><head><title>Home\npage</title>"
      "<meta name=\"author\" content=\"Kim\"></head><body>"
      "<a href=\"a.html\">a</a> <a href=\"gone.html\">g</a> <a href=\"/a.html\">again</a>"
      "<a href=\"http://other.example.org/x\">x</a></body></html>\n";
  TempSite site_;
  std::unique_ptr<VT> vt_;
  std::map<std::string, time_t> times_;
};

TEST_F(VTrecordFormatSite, BuiltRecordsAreTheStoredBytes) {
  const std::string index = kIndex;
  VTrecDoc doc;
  doc.path = "/index.html";
  doc.mimeType = "text/html";
  doc.size = static_cast<long>(index.size());
  doc.title = "Home page";
  doc.author = "Kim";
  EXPECT_EQ(stored("/index.html", 0), VTrecDocument(doc));
  EXPECT_EQ(stored("/index.html", 1), VTrecState(0, 0, std::to_string(times_["/index.html"]), ""));
  std::string local, external;
  VTrecListAdd(&local, "/a.html");
  VTrecListAdd(&local, "/gone.html");
  VTrecListAdd(&external, "http://other.example.org/x");
  EXPECT_EQ(stored("/index.html", 2), VTrecLinks(local, external));

  const std::string who = owner();  // the views below point into it
  VTrecDoc a;
  a.path = "/a.html";
  a.mimeType = "text/html";
  a.size = static_cast<long>(std::string(kA).size());
  a.author = who;
  EXPECT_EQ(stored("/a.html", 0), VTrecDocument(a));
  EXPECT_EQ(stored("/a.html", 1), VTrecState(1, 0, std::to_string(times_["/a.html"]), ""));
  EXPECT_EQ(stored("/a.html", 2), "(none)");
  EXPECT_EQ(VTrecLinks("", ""), "");

  VTrecDoc pic;
  pic.path = "/pic.gif";
  pic.mimeType = "image/gif";
  pic.size = 6;
  pic.author = who;
  EXPECT_EQ(stored("/pic.gif", 0), VTrecDocument(pic));

  // The same bytes written out, so that the format itself is pinned.
  EXPECT_EQ(stored("/index.html", 0),
            "f000:\nf110:/index.html\nf150:text/html\nf130:" + std::to_string(index.size()) +
                "\nf120:Home page\nf160:Kim\n");
  EXPECT_EQ(stored("/index.html", 2),
            "f310:;/a.html;/gone.html;\nf320:;http://other.example.org/x;\n");
}

TEST_F(VTrecordFormatSite, StateRecordsOfLocksAndLinkChecks) {
  ASSERT_EQ(vt_->db->VTupdateLock("/a.html", 1, "kim\nf230:eve"), 0);
  EXPECT_EQ(stored("/a.html", 1),
            VTrecState(1, 1, std::to_string(times_["/a.html"]), "kim f230:eve"));
  EXPECT_EQ(stored("/a.html", 1),
            "f210:11\nf220:" + std::to_string(times_["/a.html"]) + "\nf230:kim f230:eve\n");

  // A document without a state record gets one without field 230.
  ASSERT_EQ(vt_->db->VTremove("/pic.gif", 1), 0);
  time_t before = time(nullptr);
  ASSERT_EQ(vt_->db->VTprivUpdateState("/pic.gif", ";/nowhere.html;"), 0);
  std::string s = stored("/pic.gif", 1);
  std::string when;
  ASSERT_TRUE(VTrecField(s.c_str(), VT_F_STATETIME, &when));
  EXPECT_GE(atol(when.c_str()), before);
  EXPECT_EQ(s, VTrecStateNoHolder(0, 0, when));
  EXPECT_EQ(s, "f210:00\nf220:" + when + "\n");
}

TEST(VTrecordFormat, FieldsAreFoundAtLineStartsOnly) {
  const char *rec = "f000:\nf110:/x.html\nf120:has f160:forged\nf160:\n";
  struct Case {
    int field;
    bool found;
    const char *value;
  };
  const Case cases[] = {
      {VT_F_DOCPATH, true, "/x.html"},
      {VT_F_TITLE, true, "has f160:forged"},
      {VT_F_AUTHOR, true, ""},
      {VT_F_SIZE, false, "untouched"},
  };
  for (const Case &c : cases) {
    std::string v = "untouched";
    EXPECT_EQ(VTrecField(rec, c.field, &v), c.found) << c.field;
    EXPECT_EQ(v, c.value) << c.field;
  }
  std::string v;
  EXPECT_FALSE(VTrecField(nullptr, VT_F_DOCPATH, &v));
  EXPECT_EQ(VTrecStoreOf(130), 0);
  EXPECT_EQ(VTrecStoreOf(230), 1);
  EXPECT_EQ(VTrecStoreOf(330), 2);
  EXPECT_EQ(VTrecStoreOf(50), -1);
  EXPECT_EQ(VTrecStoreOf(450), -1);
}

TEST(VTrecordFormat, StateDigitsAndLinkLists) {
  std::string rec = VTrecState(1, 1, "7", "kim");
  ASSERT_TRUE(VTrecHasDigits(rec));
  EXPECT_TRUE(VTrecLinksOk(rec));
  VTrecSetLinksDigit(&rec, 0);
  EXPECT_EQ(rec, "f210:01\nf220:7\nf230:kim\n");
  EXPECT_FALSE(VTrecHasDigits("f210:"));
  EXPECT_TRUE(VTrecFlagsLocked("01"));
  EXPECT_FALSE(VTrecFlagsLocked("10"));
  EXPECT_FALSE(VTrecFlagsLocked("1"));
  EXPECT_FALSE(VTrecFlagsLocked(nullptr));
  EXPECT_EQ(VTrecOneLine("a\nb\rc"), "a b c");
  EXPECT_EQ(VTrecListNeedle("/a.html"), ";/a.html;");

  // The links check stops at the end of field 310 and passes over pieces
  // too short to name a document.
  std::string seen;
  VTrecForEachTarget(";/;/a;/b;\nf320:;http://x/;", [&](const std::string &t) {
    seen += t + "|";
    return true;
  });
  EXPECT_EQ(seen, "/a|/b|");

  seen.clear();
  VTrecForEachLink("f310:;/a;/b;\nf320:;http://x/;\n", [&](const char *p, size_t n, bool local) {
    seen += std::string(p, n) + (local ? "L|" : "E|");
  });
  EXPECT_EQ(seen, "/aL|/bL|http://x/E|");
}

}  // namespace
