// Tests of the whole-site passes of VTdb (VTdbPasses.cpp) against the
// record-by-record answers they replace, on a generated site with broken
// links, a page that lost its document record, one without a state record
// and one with a damaged links digit: the links digits of every state
// record and the document records with their state records.  Also the path table.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "TempDir.h"
#include "VT.h"
#include "VTdb.h"
#include "VTpathTable.h"
#include "VTrecordFormat.h"
#include "VTspawn.h"

namespace {

std::string take(char *text) {
  std::string s = text != nullptr ? text : "";
  free(text);
  return s;
}

// Every record of store `which`, in store order.
std::vector<std::pair<std::string, std::string>> dump(VTdb &db, int which) {
  std::vector<std::pair<std::string, std::string>> out;
  EXPECT_EQ(db.VTdbOpen(which, O_RDWR), 0);
  DBapi *store = db.dbs[which];
  short r = store->seqReset(0);
  while (store->seqKey() && *store->seqKey()) {
    out.emplace_back(store->seqKey(), store->seqData());
    if (r != 0 || (r = store->seqNext(0)) != 0) break;
  }
  return out;
}

class VTdbPassesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("VT_DOC_ROOT");
    root_ = dir_.file("site");
    std::string gen = std::string(VT_SOURCE_DIR) + "/bench/gensite.py";
    ASSERT_EQ(VTspawnRun({"python3", gen, "--pages", "300", "--seed", "5", "--broken", "0.05",
                          "--orphans", "0.05", "--config", root_}),
              0);
    vt_.reset(new VT(root_.c_str()));
    ASSERT_EQ(vt_->initDB(), 0);
    vt_->db->updateStates = 0;
    for (auto &e : std::filesystem::recursive_directory_iterator(root_)) {
      std::string p = e.path().string().substr(root_.size());
      if (e.is_regular_file() && p.rfind("/.vantora/", 0) != 0) paths_.push_back(p);
    }
    std::sort(paths_.begin(), paths_.end());
    for (const std::string &p : paths_)
      ASSERT_EQ(vt_->putFile(p.c_str(), (root_ + p).c_str(), nullptr, nullptr), 0) << p;
    VTdb &db = *vt_->db;
    db.updateStates = 1;
    // Damage: a linked page loses its document record, a page its state
    // record, another gets a links digit that is neither 0 nor 1.
    auto links = dump(db, 2);
    ASSERT_GT(links.size(), 10u);
    ASSERT_EQ(db.dbs[0]->del(paths_[3].c_str(), 0), 0);
    ASSERT_EQ(db.dbs[1]->del(links[1].first.c_str(), 0), 0);
    ASSERT_EQ(db.VTadd(links[2].first.c_str(), "f210:20\nf220:5\nf230:\n", 1), 0);
  }

  TempDir dir_;
  std::string root_;
  std::unique_ptr<VT> vt_;
  std::vector<std::string> paths_;
};

TEST_F(VTdbPassesTest, AllStatesMatchTheCheckOfOnePageAtATime) {
  VTdb &db = *vt_->db;
  // Page by page, on a copy of the state store kept in memory.
  auto before = dump(db, 1);
  const std::string tag = VTrecTag(VT_F_LOCALLINKS);
  for (auto &[key, value] : dump(db, 2)) {
    const char *at = VTrecFindTag(value.c_str(), tag);
    if (at == nullptr || at[tag.size()] == '\0' || at[tag.size()] == '\n') continue;
    ASSERT_EQ(db.VTprivUpdateState(key.c_str(), at + tag.size()), 0);
  }
  auto oneByOne = dump(db, 1);
  // Back to the damaged states, then all pages at once.
  for (auto &[key, value] : oneByOne) db.dbs[1]->del(key.c_str(), 0);
  for (auto &[key, value] : before) ASSERT_EQ(db.VTadd(key.c_str(), value.c_str(), 1), 0);
  ASSERT_EQ(db.VTupdateAllStates(), 0);
  auto allAtOnce = dump(db, 1);
  ASSERT_EQ(allAtOnce.size(), oneByOne.size());
  std::map<std::string, std::string> a(allAtOnce.begin(), allAtOnce.end()),
      b(oneByOne.begin(), oneByOne.end());
  size_t broken = 0;
  for (auto &[key, value] : b) {
    // A record made afresh carries the time it was made.
    EXPECT_EQ(a[key].substr(0, 9), value.substr(0, 9)) << key;
    if (value.compare(0, 6, "f210:0") == 0) broken++;
  }
  EXPECT_GT(broken, 3u);
  EXPECT_EQ(db.VTupdateState(nullptr), 0);
  EXPECT_EQ(dump(db, 1), allAtOnce);
}

TEST_F(VTdbPassesTest, EachDocumentGivesWhatTheTreeListingHolds) {
  std::string joined;
  ASSERT_EQ(vt_->db->VTeachDocument([&](const char *, const char *doc, const char *state) {
    joined.append(doc).append(state);
  }),
            0);
  char *tree = nullptr;
  ASSERT_EQ(vt_->getTree(&tree, nullptr), 0);
  EXPECT_EQ(joined, take(tree));
}

TEST(VTpathTable, NumbersPathsInTheOrderTheyCome) {
  VTpathTable t;
  EXPECT_EQ(t.find("/a"), VTpathTable::kNone);
  std::vector<std::string> paths;
  for (int i = 0; i < 5000; ++i)
    paths.push_back("/dir" + std::to_string(i % 70) + "/p" + std::to_string(i) + ".html");
  for (size_t i = 0; i < paths.size(); ++i) ASSERT_EQ(t.intern(paths[i]), i);
  for (size_t i = 0; i < paths.size(); ++i) {
    ASSERT_EQ(t.intern(paths[i]), i);
    ASSERT_EQ(t.find(paths[i]), i);
    ASSERT_EQ(t.path(static_cast<uint32_t>(i)), paths[i]);
  }
  EXPECT_EQ(t.size(), paths.size());
  EXPECT_EQ(t.find("/dir1/p1.htm"), VTpathTable::kNone);
  EXPECT_EQ(t.intern(""), paths.size());  // the empty path is a path too
  EXPECT_EQ(t.find(""), paths.size());
}

}  // namespace
