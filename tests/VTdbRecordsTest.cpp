// Tests of the document records of VTdb: writing and deleting the records
// of a document, reading fields and whole records, the computed list of
// linking documents, and searching.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "TempDir.h"
#include "VTdb.h"
#include "VTstatus.h"

namespace {

const char kDocA[] = "f000:\nf110:/a.html\nf150:text/html\nf130:1234\nf120:The Title\nf160:kim\n";
const char kStateA[] = "f210:10\nf220:946684800\nf230:\n";
const char kLinksA[] = "f310:;/b.html;/dir/c.html;\nf320:;http://e.org/;\n";
const char kDocB[] = "f000:\nf110:/b.html\nf150:text/html\nf130:10\nf160:lee\n";
const char kLinksB[] = "f310:;/a.html;\n";
const char kDocC[] = "f000:\nf110:/dir/c.html\nf150:image/gif\nf130:99\nf160:title-less\n";

// A fresh database holding /a.html (three records), /b.html (document and
// link record) and /dir/c.html (document record).
class VTdbRecordsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = new VTdb(dir_.path().c_str(), 1);
    ASSERT_EQ(VT_OK, db_->status);
    ASSERT_EQ(0, db_->VTadd("/a.html", kDocA, kStateA, kLinksA, nullptr));
    ASSERT_EQ(0, db_->VTadd("/b.html", kDocB, nullptr, kLinksB, nullptr));
    ASSERT_EQ(0, db_->VTadd("/dir/c.html", kDocC, "", "", nullptr));
  }
  void TearDown() override { delete db_; }

  // VTget as a string; "(null)" for a null value.
  std::string get(const char *key, int field, int which, int *rc = nullptr) {
    char *v = reinterpret_cast<char *>(1);
    int r = db_->VTget(key, &v, field, which);
    if (rc != nullptr) *rc = r;
    std::string s = v != nullptr ? v : "(null)";
    free(v);
    return s;
  }

  TempDir dir_;
  VTdb *db_ = nullptr;
};

TEST_F(VTdbRecordsTest, Fields) {
  struct Case {
    const char *key;
    int field;
    int which;
    int rc;
    int status;
    const char *value;
  } cases[] = {
      // The fourth argument only counts for field 0.
      {"/a.html", 110, 3, 0, VT_OK, "/a.html"},
      {"/a.html", 110, 0, 0, VT_OK, "/a.html"},
      {"/a.html", 130, 2, 0, VT_OK, "1234"},
      {"/a.html", 120, 3, 0, VT_OK, "The Title"},
      {"/a.html", 210, 3, 0, VT_OK, "10"},
      {"/a.html", 220, 3, 0, VT_OK, "946684800"},
      // An empty value is found but gives no text.
      {"/a.html", 230, 3, 0, VT_OK, "(null)"},
      {"/a.html", 310, 3, 0, VT_OK, ";/b.html;/dir/c.html;"},
      {"/a.html", 320, 3, 0, VT_OK, ";http://e.org/;"},
      {"/b.html", 120, 3, -1, VT_ENOFIELD, "(null)"},
      {"/b.html", 210, 3, -1, VT_ENOFIELD, "(null)"},
      {"/nobody.html", 120, 3, -1, VT_ENOFIELD, "(null)"},
      // Whole records of a document that has none.
      {"/nobody.html", 0, 3, 0, VT_OK, "(null)"},
      {"/nobody.html", 201, 3, 0, VT_OK, "(null)"},
      {"/nobody.html", 301, 3, 0, VT_OK, "(null)"},
      // Field numbers that name no store.
      {"/a.html", 50, 3, -1, VT_EBADARG, "(null)"},
      {"/a.html", 450, 3, -1, VT_EBADARG, "(null)"},
      {"/a.html", -110, 3, -1, VT_EBADARG, "(null)"},
      {"", 110, 3, -1, VT_EBADARG, "(null)"},
      {nullptr, 0, 3, -1, VT_EBADARG, "(null)"},
  };
  for (const Case &c : cases) {
    int rc = 99;
    std::string v = get(c.key, c.field, c.which, &rc);
    std::string label = std::string(c.key ? c.key : "(null)") + " field " + std::to_string(c.field);
    EXPECT_EQ(c.rc, rc) << label;
    EXPECT_EQ(c.status, db_->status) << label;
    EXPECT_EQ(c.value, v) << label;
  }
}

TEST_F(VTdbRecordsTest, WholeRecords) {
  EXPECT_EQ(std::string(kDocA) + "\n", get("/a.html", 0, 0));
  EXPECT_EQ(std::string(kLinksA) + "\n", get("/a.html", 0, 2));
  EXPECT_EQ(std::string(kStateA) + "\n", get("/a.html", 201, 9));
  EXPECT_EQ(std::string(kLinksA) + "\n", get("/a.html", 301, 9));
  // All stores in order, each record followed by a newline, missing ones
  // skipped.
  EXPECT_EQ(std::string(kDocA) + "\n" + kStateA + "\n" + kLinksA + "\n", get("/a.html", 0, 3));
  EXPECT_EQ(std::string(kDocB) + "\n" + kLinksB + "\n", get("/b.html", 0, -1));
  EXPECT_EQ(std::string(kDocC) + "\n", get("/dir/c.html", 0, 3));
}

TEST_F(VTdbRecordsTest, LinkedFrom) {
  // Linking documents in key order of the link store.
  EXPECT_EQ("f330:/a.html;", get("/b.html", 330, 3));
  EXPECT_EQ("f330:/b.html;", get("/a.html", 330, 0));
  EXPECT_EQ("f330:/a.html;", get("/dir/c.html", 330, 3));
  ASSERT_EQ(0, db_->VTadd("/0.html", "f310:;/dir/c.html;/b.html;\n", 2));
  EXPECT_EQ("f330:/0.html;/a.html;", get("/dir/c.html", 330, 3));
  // Nobody links here: the tag alone.
  EXPECT_EQ("f330:", get("/0.html", 330, 3));
  // A path only matches whole: /dir/c is not /dir/c.html.
  EXPECT_EQ("f330:", get("/dir/c", 330, 3));
}

TEST_F(VTdbRecordsTest, PrivGetField) {
  char *v = reinterpret_cast<char *>(1);
  EXPECT_EQ(0, db_->VTprivGetField(kStateA, &v, 230));
  EXPECT_EQ(nullptr, v);
  EXPECT_EQ(-1, db_->VTprivGetField(kStateA, &v, 240));
  EXPECT_EQ(VT_ENOFIELD, db_->status);
  EXPECT_EQ(nullptr, v);
  // The first occurrence counts; the value runs to the end of the text when
  // there is no newline.
  ASSERT_EQ(0, db_->VTprivGetField("f120:one\nf120:two", &v, 120));
  EXPECT_STREQ("one", v);
  free(v);
  ASSERT_EQ(0, db_->VTprivGetField("f000:\nf160:last", &v, 160));
  EXPECT_STREQ("last", v);
  free(v);
}

TEST_F(VTdbRecordsTest, ATagInsideAValueIsNotAField) {
  // A document titled "x f160:mallory" read back with author "mallory":
  // the tag was found inside the title's value.
  char *v = nullptr;
  const char *rec = "f000:\nf110:/a.html\nf120:x f160:mallory\nf160:kim\n";
  ASSERT_EQ(0, db_->VTprivGetField(rec, &v, 160));
  EXPECT_STREQ("kim", v);
  free(v);
  v = nullptr;
  EXPECT_EQ(-1, db_->VTprivGetField("f110:/f130:9.html\n", &v, 130));
  EXPECT_EQ(nullptr, v);
}

TEST_F(VTdbRecordsTest, Search) {
  // Existence is exact.
  EXPECT_EQ(0, db_->VTsearchField("/a.html", 110));
  EXPECT_EQ(VT_OK, db_->status);
  EXPECT_EQ(-1, db_->VTsearchField("/A.html", 110));
  EXPECT_EQ(VT_ENOTFOUND, db_->status);
  EXPECT_EQ(-1, db_->VTsearchField("/a", 110));

  // Counting ignores letter case and looks at the whole record: "title" is
  // /a.html's title and /dir/c.html's author.
  struct Case {
    const char *text;
    int field;
    int count;
  } cases[] = {
      {"TITLE", 120, 2},   {"title", 0, 2},      {"text/html", 150, 2},
      {"KIM", 160, 1},     {"f000:", 130, 3},    {"nowhere", 120, 0},
      {"f210:10", 210, 1}, {"/A.HTML;", 310, 1}, {"http://E.ORG", 320, 1},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(c.count, db_->VTsearchField(c.text, c.field)) << c.text << " field " << c.field;
    EXPECT_EQ(VT_OK, db_->status) << c.text;
  }
  for (int field : {50, 450, -5}) {
    EXPECT_EQ(-1, db_->VTsearchField("x", field)) << field;
    EXPECT_EQ(VT_EBADARG, db_->status) << field;
  }
  EXPECT_EQ(-1, db_->VTsearchField("", 120));
  EXPECT_EQ(VT_EBADARG, db_->status);
  EXPECT_EQ(-1, db_->VTsearchField(nullptr, 110));
}

TEST_F(VTdbRecordsTest, AddAndRemove) {
  // Null and empty texts delete the document's record in that store; the
  // others are replaced.
  const char *doc2 = "f000:\nf110:/a.html\nf150:text/plain\nf130:1\n";
  const char *state2 = "f210:11\nf220:5\nf230:kim\n";
  ASSERT_EQ(0, db_->VTadd("/a.html", doc2, state2, nullptr, nullptr));
  EXPECT_EQ(std::string(doc2) + "\n" + state2 + "\n", get("/a.html", 0, 3));
  ASSERT_EQ(0, db_->VTadd("/a.html", doc2, "", "", nullptr));
  EXPECT_EQ(std::string(doc2) + "\n", get("/a.html", 0, 3));

  // Argument errors.
  EXPECT_EQ(-1, db_->VTadd(nullptr, "x", 0));
  EXPECT_EQ(VT_EBADARG, db_->status);
  EXPECT_EQ(-1, db_->VTadd("/k", "x", 3));
  EXPECT_EQ(VT_EBADARG, db_->status);
  EXPECT_EQ(-1, db_->VTadd("/k", "x", -1));
  EXPECT_EQ(-1, db_->VTadd("", "d", "s", "l", nullptr));
  EXPECT_EQ(VT_EBADARG, db_->status);
  EXPECT_EQ(-1, db_->VTremove("", 5));
  EXPECT_EQ(VT_EBADARG, db_->status);

  // Removing from one store, then from all; missing records are fine.
  EXPECT_EQ(0, db_->VTremove("/b.html", 2));
  EXPECT_EQ(std::string(kDocB) + "\n", get("/b.html", 0, 3));
  EXPECT_EQ(0, db_->VTremove("/b.html", 5));
  EXPECT_EQ("(null)", get("/b.html", 0, 3));
  EXPECT_EQ(0, db_->VTremove("/never.html", 5));
  EXPECT_EQ(VT_OK, db_->status);
}

// Records of every size come back as they were written, across the growth
// steps of the result buffers.
TEST_F(VTdbRecordsTest, RoundTripAcrossBufferSizes) {
  for (size_t len : {1u, 1017u, 1018u, 1019u, 1023u, 1024u, 1025u, 2047u, 2048u, 4000u, 70000u}) {
    std::string title(len, 't');
    std::string doc = "f000:\nf110:/r.html\nf120:" + title + "\nf160:x\n";
    std::string links = "f310:;" + std::string(len, 'l') + ";\n";
    ASSERT_EQ(0, db_->VTadd("/r.html", doc.c_str(), nullptr, links.c_str(), nullptr)) << len;
    EXPECT_EQ(title, get("/r.html", 120, 0)) << len;
    EXPECT_EQ("x", get("/r.html", 160, 0)) << len;
    EXPECT_EQ(doc + "\n" + links + "\n", get("/r.html", 0, 3)) << len;
  }
}

TEST(VTdbRecordsNoDatabase, OperationsReportMissingStores) {
  TempDir dir;
  VTdb db(dir.path().c_str(), 0);
  ASSERT_EQ(VT_EDBMISSING, db.status);
  char *v = nullptr;
  EXPECT_EQ(-1, db.VTget("/a.html", &v, 110, 0));
  EXPECT_EQ(VT_EDBMISSING, db.status);
  EXPECT_EQ(nullptr, v);
  EXPECT_EQ(-1, db.VTadd("/a.html", "x", 0));
  EXPECT_EQ(VT_EDBMISSING, db.status);
  EXPECT_EQ(-1, db.VTsearchField("/a.html", 110));
  EXPECT_EQ(VT_EDBMISSING, db.status);
  EXPECT_EQ(-1, db.VTremove("/a.html", 9));
  EXPECT_EQ(VT_EDBMISSING, db.status);
}

}  // namespace
