// Tests of the state records: locks recorded and released, the links digit
// recomputed for one document and for all, and the state listing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "TempDir.h"
#include "VTdb.h"
#include "VTstatus.h"

namespace {

std::string docRecord(const std::string &path) { return "f000:\nf110:" + path + "\nf130:1\n"; }

// A database that this object did not create (so updateStates is 1).
class VTdbStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    { VTdb fresh(dir_.path().c_str(), 1); }
    db_ = new VTdb(dir_.path().c_str(), 0);
    ASSERT_EQ(VT_OK, db_->status);
    ASSERT_EQ(1, db_->updateStates);
  }
  void TearDown() override { delete db_; }

  std::string state(const char *key) {
    const char *r = nullptr;
    if (db_->VTdbOpen(1, O_RDWR) == 0) r = db_->dbs[1]->get(key, 0, 0);
    return r != nullptr ? r : "(none)";
  }
  void put(const char *key, const std::string &rec, int which) {
    ASSERT_EQ(0, db_->VTadd(key, rec.c_str(), which));
  }
  // "f220:<now>" within a few seconds of the test.
  static bool isNow(const std::string &t) {
    long v = std::atol(t.c_str());
    long now = static_cast<long>(std::time(nullptr));
    return v > now - 10 && v <= now + 1;
  }
  std::string field(const std::string &rec, const char *tag) {
    size_t at = rec.find(tag);
    if (at == std::string::npos) return "(absent)";
    at += std::string(tag).size();
    return rec.substr(at, rec.find('\n', at) - at);
  }

  TempDir dir_;
  VTdb *db_ = nullptr;
};

// ---- Locks ----

TEST_F(VTdbStateTest, LockKeepsLinksDigitAndTime) {
  struct Case {
    const char *label;
    const char *before;  // null: no state record
    short flag;
    const char *user;
    const char *want;  // null: digits and holder checked, time is now
  } cases[] = {
      {"lock", "f210:10\nf220:946684800\nf230:\n", 1, "kim", "f210:11\nf220:946684800\nf230:kim\n"},
      {"unlock, null user", "f210:11\nf220:946684800\nf230:kim\n", 0, nullptr,
       "f210:10\nf220:946684800\nf230:\n"},
      {"links digit 0 is kept", "f210:00\nf220:5\nf230:\n", 1, "lee",
       "f210:01\nf220:5\nf230:lee\n"},
      {"record without holder", "f210:00\nf220:77\n", 1, "x", "f210:01\nf220:77\nf230:x\n"},
      {"line break in the holder", "f210:10\nf220:9\nf230:\n", 1, "a\nf210:00",
       "f210:11\nf220:9\nf230:a f210:00\n"},
  };
  for (const Case &c : cases) {
    put("/a.html", c.before, 1);
    ASSERT_EQ(0, db_->VTupdateLock("/a.html", c.flag, c.user)) << c.label;
    EXPECT_EQ(c.want, state("/a.html")) << c.label;
    EXPECT_EQ(VT_OK, db_->status) << c.label;
  }
}

TEST_F(VTdbStateTest, LockReplacesMissingOrOverlongTime) {
  struct Case {
    const char *label;
    std::string before;  // empty: no state record
    const char *digits;
  } cases[] = {
      {"no record", "", "11"},
      {"record shorter than six characters", "f210:", "11"},
      {"no field 220", "f210:00\nf230:\n", "01"},
      {"empty time", "f210:10\nf220:\nf230:\n", "11"},
      {"time of 64 characters", "f210:10\nf220:" + std::string(64, '7') + "\nf230:\n", "11"},
  };
  for (const Case &c : cases) {
    db_->VTremove("/t.html", 1);
    if (!c.before.empty()) put("/t.html", c.before, 1);
    ASSERT_EQ(0, db_->VTupdateLock("/t.html", 1, "kim")) << c.label;
    std::string rec = state("/t.html");
    EXPECT_EQ(c.digits, field(rec, "f210:")) << c.label << ": " << rec;
    EXPECT_TRUE(isNow(field(rec, "f220:"))) << c.label << ": " << rec;
    EXPECT_EQ("kim", field(rec, "f230:")) << c.label;
  }
  // A time of 63 characters is kept.
  std::string t63(63, '7');
  put("/t.html", "f210:10\nf220:" + t63 + "\nf230:\n", 1);
  ASSERT_EQ(0, db_->VTupdateLock("/t.html", 1, "kim"));
  EXPECT_EQ(t63, field(state("/t.html"), "f220:"));
}

TEST_F(VTdbStateTest, MissingKeyIsRefused) {
  for (const char *key : {static_cast<const char *>(nullptr), ""}) {
    EXPECT_EQ(-1, db_->VTupdateLock(key, 1, "kim"));
    EXPECT_EQ(VT_EBADARG, db_->status);
    EXPECT_EQ(-1, db_->VTprivUpdateState(key, ";/a.html;"));
    EXPECT_EQ(VT_EBADARG, db_->status);
  }
  EXPECT_EQ(-1, db_->VTprivGetState(nullptr, nullptr));
  EXPECT_EQ(VT_EBADARG, db_->status);
}

// ---- The links digit ----

TEST_F(VTdbStateTest, LinksDigitFollowsTheLinks) {
  put("/x.html", docRecord("/x.html"), 0);
  put("/a.html", "f210:11\nf220:42\nf230:kim\n", 1);
  struct Case {
    const char *label;
    const char *links;
    const char *want;
  } cases[] = {
      {"a missing target", ";/missing.html;", "f210:01\nf220:42\nf230:kim\n"},
      {"again: unchanged", ";/missing.html;", "f210:01\nf220:42\nf230:kim\n"},
      {"all targets known", ";/x.html;", "f210:11\nf220:42\nf230:kim\n"},
      {"short pieces are not looked up", ";/;x;;/x.html;", "f210:11\nf220:42\nf230:kim\n"},
      {"the scan stops at a line break", ";/x.html;\nf320:;/missing.html;\n",
       "f210:11\nf220:42\nf230:kim\n"},
      {"known, then missing", ";/x.html;/gone.html;/x.html;", "f210:01\nf220:42\nf230:kim\n"},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(0, db_->VTprivUpdateState("/a.html", c.links)) << c.label;
    EXPECT_EQ(c.want, state("/a.html")) << c.label;
  }
}

TEST_F(VTdbStateTest, LinksCheckCreatesMissingRecord) {
  ASSERT_EQ(0, db_->VTprivUpdateState("/new.html", ";/missing.html;"));
  std::string rec = state("/new.html");
  EXPECT_EQ(0u, rec.find("f210:00\nf220:")) << rec;
  EXPECT_TRUE(isNow(field(rec, "f220:"))) << rec;
  EXPECT_EQ("(absent)", field(rec, "f230:"));
}

TEST_F(VTdbStateTest, LinksReadFromTheLinkRecordOfPagesOnly) {
  // An HTML page's own field 310 is read; a GIF's link record is not.
  put("/p.html", "f310:;/missing.html;\n", 2);
  put("/p.html", "f210:10\nf220:1\nf230:\n", 1);
  put("/i.gif", "f310:;/missing.html;\n", 2);
  put("/i.gif", "f210:00\nf220:1\nf230:\n", 1);
  ASSERT_EQ(0, db_->VTupdateState("/p.html"));
  EXPECT_EQ("f210:00\nf220:1\nf230:\n", state("/p.html"));
  ASSERT_EQ(0, db_->VTupdateState("/i.gif"));
  EXPECT_EQ("f210:10\nf220:1\nf230:\n", state("/i.gif"));
  // A page without a link record: nothing to check, all found.
  put("/q.html", "f210:01\nf220:1\nf230:\n", 1);
  ASSERT_EQ(0, db_->VTupdateState("/q.html"));
  EXPECT_EQ("f210:11\nf220:1\nf230:\n", state("/q.html"));
  EXPECT_EQ(VT_OK, db_->status);
}

TEST_F(VTdbStateTest, UpdateAllDocuments) {
  put("/ok.html", docRecord("/ok.html"), 0);
  put("/ok.html", "f310:;/ok.html;\n", 2);
  put("/ok.html", "f210:00\nf220:1\nf230:\n", 1);
  put("/bad.html", "f310:;/ok.html;/gone.html;\nf320:;http://e.org/;\n", 2);
  put("/bad.html", "f210:11\nf220:2\nf230:kim\n", 1);
  // Only external links: field 310 empty, left alone.
  put("/ext.html", "f310:\nf320:;http://e.org/;\n", 2);
  put("/ext.html", "f210:00\nf220:3\nf230:\n", 1);
  // Broken links after field 310 do not count.
  put("/tail.html", "f310:;/ok.html;\nf320:;/gone.html;\n", 2);
  put("/tail.html", "f210:00\nf220:4\nf230:\n", 1);
  // A link record without a state record gets one.
  put("/nostate.html", "f310:;/gone.html;\n", 2);
  ASSERT_EQ(0, db_->VTupdateState(nullptr));
  EXPECT_EQ("f210:10\nf220:1\nf230:\n", state("/ok.html"));
  EXPECT_EQ("f210:01\nf220:2\nf230:kim\n", state("/bad.html"));
  EXPECT_EQ("f210:00\nf220:3\nf230:\n", state("/ext.html"));
  EXPECT_EQ("f210:10\nf220:4\nf230:\n", state("/tail.html"));
  EXPECT_EQ(0u, state("/nostate.html").find("f210:00\nf220:"));
}

TEST_F(VTdbStateTest, NoUpdatesOnACreatedDatabase) {
  delete db_;
  db_ = new VTdb(dir_.path().c_str(), 1);
  ASSERT_EQ(0, db_->updateStates);
  put("/bad.html", "f310:;/gone.html;\n", 2);
  put("/bad.html", "f210:11\nf220:2\nf230:\n", 1);
  EXPECT_EQ(0, db_->VTupdateState(nullptr));
  EXPECT_EQ(0, db_->VTupdateState("/bad.html"));
  EXPECT_EQ("f210:11\nf220:2\nf230:\n", state("/bad.html"));
}

// ---- The listing ----

TEST_F(VTdbStateTest, StateListing) {
  char *text = reinterpret_cast<char *>(1);
  ASSERT_EQ(0, db_->VTgetState(&text));
  EXPECT_EQ(nullptr, text);

  put("/a.html", "f210:10\nf220:1\nf230:\n", 1);
  put("/b.html", "f210:01\nf220:2\nf230:kim\n", 1);
  // A block of 1,024 characters or more goes out without its record.
  const std::string longKey = "/" + std::string(1000, 'k');
  put(longKey.c_str(), "f210:10\nf220:3\nf230:" + std::string(30, 'u') + "\n", 1);
  ASSERT_EQ(0, db_->VTgetState(&text));
  ASSERT_NE(nullptr, text);
  std::string listing = text;
  free(text);
  EXPECT_NE(std::string::npos, listing.find("f110:/a.html\nf210:10\nf220:1\nf230:\n"));
  EXPECT_NE(std::string::npos, listing.find("f110:/b.html\nf210:01\nf220:2\nf230:kim\n"));
  EXPECT_NE(std::string::npos, listing.find("f110:" + longKey + "\n"));
  EXPECT_EQ(std::string::npos, listing.find(std::string(30, 'u')));
  // Two blocks of four lines and the one line of the long key.
  EXPECT_EQ(9, std::count(listing.begin(), listing.end(), '\n'));

  char *buf = nullptr;
  size_t size = 0;
  FILE *f = open_memstream(&buf, &size);
  ASSERT_EQ(0, db_->VTgetState(f));
  fclose(f);
  EXPECT_EQ(listing, std::string(buf, size));
  free(buf);
}

// Regression: a damaged store gave a record that lost its last line feed,
// and the next document's path was glued to its last line: clients that
// read the listing line by line lost that document.  Every block starts on
// a line of its own; sound records come out byte for byte as before.
TEST_F(VTdbStateTest, ARecordWithoutItsLastLineFeedSwallowsNoDocument) {
  put("/a.html", "f210:10\nf220:1\nf2", 1);  // cut short by the damage
  put("/b.html", "f210:01\nf220:2\nf230:kim\n", 1);
  char *text = nullptr;
  ASSERT_EQ(0, db_->VTgetState(&text));
  std::string listing = text;
  free(text);
  EXPECT_NE(std::string::npos, listing.find("f110:/a.html\nf210:10\nf220:1\nf2\n")) << listing;
  EXPECT_NE(std::string::npos, listing.find("f110:/b.html\nf210:01\nf220:2\nf230:kim\n"))
      << listing;
  EXPECT_EQ(8, std::count(listing.begin(), listing.end(), '\n')) << listing;
}

// A stream that refuses the listing (a full disk) is a failure, not a
// listing delivered.
TEST_F(VTdbStateTest, StateListingToARefusingStream) {
  put("/a.html", "f210:10\nf220:1\nf230:\n", 1);
  FILE *full = fopen("/dev/full", "w");
  if (full == nullptr) GTEST_SKIP() << "no /dev/full";
  EXPECT_EQ(-1, db_->VTgetState(full));
  EXPECT_EQ(VT_ENOWRITE, db_->status);
  fclose(full);
}

}  // namespace
