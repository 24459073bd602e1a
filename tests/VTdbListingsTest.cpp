// Tests of the tree and list listings of VTdb, in their text and stream
// forms, with the pauses of stream listings.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "TempDir.h"
#include "VTdb.h"
#include "VTdbPriv.h"
#include "VTstatus.h"

namespace {

// Everything a stream form writes, read back from a temporary file.
class Capture {
 public:
  Capture() : fp_(tmpfile()) {}
  ~Capture() { fclose(fp_); }
  FILE *fp() { return fp_; }
  std::string text() {
    fflush(fp_);
    std::string s;
    rewind(fp_);
    char buf[8192];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, fp_)) > 0) s.append(buf, n);
    return s;
  }

 private:
  FILE *fp_;
};

std::string docRecord(const std::string &key) {
  return "f000:\nf110:" + key + "\nf150:text/html\nf130:10\nf160:kim\n";
}

std::string stateRecord(int t) { return "f210:10\nf220:" + std::to_string(t) + "\nf230:\n"; }

class VTdbListingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = new VTdb(dir_.path().c_str(), 1);
    ASSERT_EQ(VT_OK, db_->status);
  }
  void TearDown() override { delete db_; }

  // Text form of the tree; "(null)" for no text.
  std::string tree(const char *key, int *rc = nullptr) {
    char *t = reinterpret_cast<char *>(1);
    int r = db_->VTgetTree(&t, key);
    if (rc != nullptr) *rc = r;
    std::string s = t != nullptr ? t : "(null)";
    free(t);
    return s;
  }
  std::string list(const char *prefix, int *rc = nullptr) {
    char *t = reinterpret_cast<char *>(1);
    int r = db_->VTgetList(&t, prefix);
    if (rc != nullptr) *rc = r;
    std::string s = t != nullptr ? t : "(null)";
    free(t);
    return s;
  }

  TempDir dir_;
  VTdb *db_ = nullptr;
};

TEST_F(VTdbListingsTest, EmptyDatabase) {
  int rc = -1;
  EXPECT_EQ("(null)", tree(nullptr, &rc));
  EXPECT_EQ(0, rc);
  EXPECT_EQ("(null)", list("", &rc));
  EXPECT_EQ(0, rc);
  Capture out;
  EXPECT_EQ(0, db_->VTgetTree(out.fp(), ""));
  EXPECT_EQ(0, db_->VTgetList(out.fp(), nullptr));
  EXPECT_EQ("", out.text());
}

TEST_F(VTdbListingsTest, NoDestination) {
  for (int which = 0; which < 2; ++which) {
    db_->status = 0;
    int rc = which == 0 ? db_->VTprivGetTree(nullptr, nullptr, nullptr)
                        : db_->VTprivGetList(nullptr, nullptr, nullptr);
    EXPECT_EQ(-1, rc) << which;
    EXPECT_EQ(VT_EBADARG, db_->status) << which;
  }
}

// A stream that refuses every write (a full disk): each stream form fails
// with VT_ENOWRITE instead of reporting a listing it did not deliver, both
// when the refusal comes at a write and when it comes at the final flush.
TEST_F(VTdbListingsTest, RefusedStreamIsAFailure) {
  for (int i = 0; i < 40; ++i) {
    std::string key = "/d" + std::to_string(i) + ".html";
    ASSERT_EQ(0, db_->VTadd(key.c_str(), docRecord(key).c_str(), stateRecord(i).c_str(), nullptr,
                            nullptr));
  }
  for (size_t buffer : {size_t(0), size_t(1) << 20}) {
    FILE *full = fopen("/dev/full", "w");
    if (full == nullptr) GTEST_SKIP() << "no /dev/full";
    if (buffer == 0) setvbuf(full, nullptr, _IONBF, 0);
    struct Case {
      const char *name;
      int (*run)(VTdb *, FILE *);
    };
    const Case cases[] = {
        {"tree", [](VTdb *db, FILE *f) { return db->VTgetTree(f, nullptr); }},
        {"one document", [](VTdb *db, FILE *f) { return db->VTgetTree(f, "/d1.html"); }},
        {"list", [](VTdb *db, FILE *f) { return db->VTgetList(f, nullptr); }},
    };
    for (const Case &c : cases) {
      db_->status = VT_OK;
      EXPECT_EQ(-1, c.run(db_, full)) << c.name << ", buffer " << buffer;
      EXPECT_EQ(VT_ENOWRITE, db_->status) << c.name << ", buffer " << buffer;
      clearerr(full);
    }
    fclose(full);
  }
}

TEST_F(VTdbListingsTest, OneDocument) {
  ASSERT_EQ(0, db_->VTadd("/a.html", docRecord("/a.html").c_str(), stateRecord(5).c_str(), nullptr,
                          nullptr));
  ASSERT_EQ(0, db_->VTadd("/b.html", docRecord("/b.html").c_str(), nullptr, nullptr, nullptr));
  // With a state record: both records and one more newline.
  EXPECT_EQ(docRecord("/a.html") + stateRecord(5) + "\n", tree("/a.html"));
  // Without: the document record as it is.
  EXPECT_EQ(docRecord("/b.html"), tree("/b.html"));
  Capture out;
  EXPECT_EQ(0, db_->VTgetTree(out.fp(), "/a.html"));
  EXPECT_EQ(docRecord("/a.html") + stateRecord(5) + "\n", out.text());
  // No document record: failure without a status.
  int rc = 0;
  db_->status = 42;
  EXPECT_EQ("(null)", tree("/c.html", &rc));
  EXPECT_EQ(-1, rc);
  EXPECT_EQ(VT_OK, db_->status);
}

TEST_F(VTdbListingsTest, WholeTree) {
  std::map<std::string, std::string> expected;  // key -> its part of the listing
  for (int i = 0; i < 300; ++i) {
    std::string key = "/d" + std::to_string(i) + ".html";
    std::string state = i % 3 == 0 ? "" : stateRecord(i);
    ASSERT_EQ(0, db_->VTadd(key.c_str(), docRecord(key).c_str(), state.c_str(), nullptr, nullptr));
    expected[key] = docRecord(key) + state;
  }
  // A state record without a document record is not listed.
  ASSERT_EQ(0, db_->VTadd("/orphan-state.html", stateRecord(1).c_str(), 1));

  std::string text = tree(nullptr);
  Capture out;
  ASSERT_EQ(0, db_->VTgetTree(out.fp(), nullptr));
  EXPECT_EQ(text, out.text());

  // Split at the "f000:" lines that start every document record.
  std::map<std::string, std::string> got;
  size_t pos = 0;
  while (pos < text.size()) {
    ASSERT_EQ(0u, text.compare(pos, 5, "f000:")) << "at " << pos;
    size_t next = text.find("f000:", pos + 5);
    if (next == std::string::npos) next = text.size();
    std::string part = text.substr(pos, next - pos);
    size_t k = part.find("f110:") + 5;
    got[part.substr(k, part.find('\n', k) - k)] = part;
    pos = next;
  }
  EXPECT_EQ(expected, got);
}

// Regression: records that a damaged store gave without their last line
// feed glued the next record to their last line.  Each record of the tree
// ends its last line; sound records come out byte for byte as before.
TEST_F(VTdbListingsTest, ARecordWithoutItsLastLineFeedSwallowsNoRecord) {
  const std::string cutDoc = docRecord("/a.html").substr(0, 14);  // "f000:\nf110:/a.h"
  ASSERT_EQ(0, db_->VTadd("/a.html", cutDoc.c_str(), "f210:10\nf220:1\nf2", nullptr, nullptr));
  ASSERT_EQ(0, db_->VTadd("/b.html", docRecord("/b.html").c_str(), stateRecord(2).c_str(), nullptr,
                          nullptr));
  std::string text = tree(nullptr);
  Capture out;
  ASSERT_EQ(0, db_->VTgetTree(out.fp(), nullptr));
  EXPECT_EQ(text, out.text());
  EXPECT_NE(std::string::npos, text.find(cutDoc + "\nf210:10\nf220:1\nf2\n")) << text;
  EXPECT_NE(std::string::npos, text.find(docRecord("/b.html") + stateRecord(2))) << text;
}

TEST_F(VTdbListingsTest, ListPrefixes) {
  for (const char *key :
       {"/dir/a.html", "/directory.html", "/di", "/other/x.html", "/dir/sub/b.gif"})
    ASSERT_EQ(0, db_->VTadd(key, docRecord(key).c_str(), 0));
  struct Case {
    const char *prefix;
    std::set<std::string> keys;
  } cases[] = {
      {"/dir", {"/dir/a.html", "/directory.html", "/dir/sub/b.gif"}},
      {"/dir/", {"/dir/a.html", "/dir/sub/b.gif"}},
      {"/di", {"/dir/a.html", "/directory.html", "/di", "/dir/sub/b.gif"}},
      {"/dir/a.html-and-more", {}},
      {"", {"/dir/a.html", "/directory.html", "/di", "/other/x.html", "/dir/sub/b.gif"}},
      {nullptr, {"/dir/a.html", "/directory.html", "/di", "/other/x.html", "/dir/sub/b.gif"}},
  };
  for (const Case &c : cases) {
    const char *label = c.prefix ? c.prefix : "(null)";
    int rc = -1;
    std::string text = list(c.prefix, &rc);
    EXPECT_EQ(0, rc) << label;
    std::set<std::string> keys;
    std::vector<std::string> lines;
    if (text != "(null)") {
      ASSERT_EQ('\n', text.back()) << label;
      size_t pos = 0;
      while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        lines.push_back(text.substr(pos, nl - pos));
        pos = nl + 1;
      }
    }
    keys.insert(lines.begin(), lines.end());
    EXPECT_EQ(c.keys.size(), lines.size()) << label;
    EXPECT_EQ(c.keys, keys) << label;
    Capture out;
    ASSERT_EQ(0, db_->VTgetList(out.fp(), c.prefix)) << label;
    EXPECT_EQ(text == "(null)" ? "" : text, out.text()) << label;
  }
}

// Positions of the stream at each pause.
std::vector<long> *gPauses = nullptr;
FILE *gPausedStream = nullptr;
void recordPause() {
  fflush(gPausedStream);
  gPauses->push_back(ftell(gPausedStream));
}

// The stream form of the tree pauses after every stretch of more than 8,192
// bytes, counted in whole documents; the text form and the list never do.
TEST_F(VTdbListingsTest, StreamTreePauses) {
  // Each document's two records come to exactly 1,000 bytes.
  std::string state = stateRecord(1);
  for (int i = 0; i < 20; ++i) {
    char key[32];
    snprintf(key, sizeof key, "/p%02d.html", i);
    std::string doc = "f000:\nf110:" + std::string(key) + "\nf120:";
    doc += std::string(1000 - doc.size() - 1 - state.size(), 'x') + "\n";
    ASSERT_EQ(1000u, doc.size() + state.size());
    ASSERT_EQ(0, db_->VTadd(key, doc.c_str(), state.c_str(), nullptr, nullptr));
  }
  std::vector<long> pauses;
  gPauses = &pauses;
  void (*saved)() = VTdbPauseFn;
  VTdbPauseFn = recordPause;

  Capture out;
  gPausedStream = out.fp();
  ASSERT_EQ(0, db_->VTgetTree(out.fp(), nullptr));
  EXPECT_EQ((std::vector<long>{9000, 18000}), pauses);
  EXPECT_EQ(20000u, out.text().size());

  pauses.clear();
  char *text = nullptr;
  ASSERT_EQ(0, db_->VTgetTree(&text, nullptr));
  free(text);
  Capture listOut;
  gPausedStream = listOut.fp();
  ASSERT_EQ(0, db_->VTgetList(listOut.fp(), nullptr));
  EXPECT_TRUE(pauses.empty());

  VTdbPauseFn = saved;
  gPauses = nullptr;
}

// The tree is readable from a database this process may only read.
TEST_F(VTdbListingsTest, TreeOpensReadOnly) {
  ASSERT_EQ(0, db_->VTadd("/a.html", docRecord("/a.html").c_str(), stateRecord(3).c_str(), nullptr,
                          nullptr));
  delete db_;
  db_ = new VTdb(dir_.path().c_str(), 0);
  EXPECT_EQ(docRecord("/a.html") + stateRecord(3), tree(""));
  EXPECT_EQ(0, db_->dbs[0]->getFlags());
  EXPECT_EQ(0, db_->dbs[1]->getFlags());
  EXPECT_EQ(nullptr, db_->dbs[2]);
}

}  // namespace
