// Tests of recording with worker threads (VTrecordFiles) and of putFile()
// with an analysis made beforehand: a generated site recorded on one
// thread and on several gives the same stores, record for record and in
// the same store order, the same listings and the same link view; an
// analysis of a file that has changed since is not recorded.  Run under
// ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "DBapiMarks.h"
#include "TempDir.h"
#include "TestFiles.h"
#include "VT.h"
#include "VTconf.h"
#include "VTdb.h"
#include "VTdocAnalysis.h"
#include "VTrecordFiles.h"
#include "VTspawn.h"
#include "VTstatus.h"

namespace {

// The documents below `root` as sorted site paths, without the control
// directory.
std::vector<std::string> documentsOf(const std::string &root) {
  std::vector<std::string> docs;
  for (auto it = std::filesystem::recursive_directory_iterator(root);
       it != std::filesystem::recursive_directory_iterator(); ++it) {
    std::string name = it->path().filename().string();
    if (it->is_directory() && name == ".vantora") {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file()) docs.push_back(it->path().string().substr(root.size()));
  }
  std::sort(docs.begin(), docs.end());
  return docs;
}

std::string take(char *text) {
  std::string s = text != nullptr ? text : "";
  free(text);
  return s;
}

// Everything a recording leaves: each store's records in store order, the
// listings and the link view.
struct Snapshot {
  std::string stores[3];
  std::string tree, list, state, view;
  std::string stateBeforePass;  // the state listing before the link-state pass
};

// Records the site in `root` afresh, as vtadmin record does: link tests off
// while recording, one pass over the link states at the end.  `threads` < 0
// records with putFile() document by document.
Snapshot recordSite(const std::string &root, int threads) {
  Snapshot s;
  VT vt(root.c_str());
  EXPECT_EQ(vt.initDB(), 0);
  std::vector<std::string> docs = documentsOf(root);
  std::vector<const char *> paths;
  for (const std::string &d : docs) paths.push_back(d.c_str());
  vt.db->updateStates = 0;
  size_t failures = 0;
  if (threads < 0) {
    for (const std::string &d : docs)
      if (vt.putFile(d.c_str(), (root + d).c_str(), nullptr, nullptr) != 0) failures++;
  } else {
    size_t before = 0, after = 0;
    EXPECT_EQ(VTrecordFiles(
                  vt, paths, nullptr, threads,
                  [&](size_t i) {
                    EXPECT_EQ(i, before++);
                    return true;
                  },
                  [&](size_t i, int r) {
                    EXPECT_EQ(i, after++);
                    if (r != 0) failures++;
                  }),
              0);
    EXPECT_EQ(after, docs.size());
  }
  EXPECT_EQ(failures, 0u);
  char *text = nullptr;
  vt.getState(&text);
  s.stateBeforePass = take(text);
  vt.db->updateStates = 1;
  EXPECT_EQ(vt.updateState(nullptr), 0);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(vt.db->VTdbOpen(i, O_RDWR), 0);
    DBapi *store = vt.db->dbs[i];
    short r = store->seqReset(0);
    while (store->seqKey() && *store->seqKey()) {
      s.stores[i].append(store->seqKey()).append("\t").append(store->seqData()).append("\n");
      if (r != 0 || (r = store->seqNext(0)) != 0) break;
    }
  }
  vt.getTree(&text, nullptr);
  s.tree = take(text);
  vt.getList(&text, nullptr);
  s.list = take(text);
  vt.getState(&text);
  s.state = take(text);
  vt.getHyperTree(&text, nullptr);
  s.view = take(text);
  return s;
}

class VTrecordFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("VT_DOC_ROOT");
    root_ = dir_.file("site");
    std::string gen = std::string(VT_SOURCE_DIR) + "/bench/gensite.py";
    ASSERT_EQ(VTspawnRun({"python3", gen, "--pages", "400", "--seed", "7", "--config", root_}), 0);
  }
  TempDir dir_;
  std::string root_;
};

TEST_F(VTrecordFilesTest, ThreadsGiveTheSameStoresListingsAndLinkView) {
  Snapshot classic = recordSite(root_, -1);
  ASSERT_GT(classic.stores[0].size(), 10000u);
  ASSERT_NE(classic.view.find("orphan"), std::string::npos);
  for (int threads : {1, 6, 0}) {
    Snapshot s = recordSite(root_, threads);
    for (int i = 0; i < 3; ++i)
      EXPECT_TRUE(s.stores[i] == classic.stores[i]) << "store " << i << ", threads " << threads;
    EXPECT_TRUE(s.tree == classic.tree) << threads;
    EXPECT_TRUE(s.list == classic.list) << threads;
    EXPECT_TRUE(s.state == classic.state) << threads;
    EXPECT_TRUE(s.view == classic.view) << threads;
    // A new database recorded in bulk has its link states settled by the
    // recording itself, broken links included.
    EXPECT_TRUE(s.stateBeforePass == classic.state) << threads;
  }
  EXPECT_NE(classic.state.find("f210:00"), std::string::npos);
}

TEST_F(VTrecordFilesTest, AChangeAfterSettledLinkStatesIsSeenByThePass) {
  VT vt(root_.c_str());
  ASSERT_EQ(vt.initDB(), 0);
  std::vector<std::string> docs = documentsOf(root_);
  std::vector<const char *> paths;
  for (const std::string &d : docs) paths.push_back(d.c_str());
  vt.db->updateStates = 0;
  ASSERT_EQ(VTrecordFiles(
                vt, paths, nullptr, 4, [](size_t) { return true; }, nullptr),
            0);
  vt.db->updateStates = 1;
  // A page whose links all lead somewhere loses one of its targets.
  std::string page, target;
  for (const std::string &d : docs) {
    char *flags = nullptr, *links = nullptr;
    vt.getMeta(d.c_str(), &flags, VT_F_STATEFLAGS);
    vt.getMeta(d.c_str(), &links, VT_F_LOCALLINKS);
    std::string f = take(flags), list = take(links);
    size_t at = list.find(";/");
    if (f != "10" || at == std::string::npos) continue;
    target = list.substr(at + 1, list.find(';', at + 1) - at - 1);
    if (target == d) continue;
    page = d;
    break;
  }
  ASSERT_FALSE(page.empty());
  ASSERT_EQ(vt.db->VTremove(target.c_str(), 3), 0);
  ASSERT_EQ(vt.updateState(nullptr), 0);
  char *flags = nullptr;
  ASSERT_EQ(vt.getMeta(page.c_str(), &flags, VT_F_STATEFLAGS), 0);
  EXPECT_EQ(take(flags), "00") << page << " lost " << target;
}

TEST_F(VTrecordFilesTest, AnAnalysisOfAFileChangedSinceIsNotRecorded) {
  const std::string page = "/changing.html";
  const std::string file = root_ + page;
  writeFile(file, "<title>Old</title><a href=\"/old.html\">x</a>");
  VT vt(root_.c_str());
  ASSERT_EQ(vt.initDB(), 0);
  VTanalysisSettings settings;
  vt.analysisSettings(&settings);
  struct stat before;
  ASSERT_EQ(stat(file.c_str(), &before), 0);
  VTdocAnalysis stale;
  ASSERT_EQ(VTanalyseFile(file.c_str(), before.st_size, settings, &stale), 0);
  ASSERT_EQ(stale.title, "Old");

  // Unchanged: the analysis is what gets recorded.
  ASSERT_EQ(vt.putFile(page.c_str(), file.c_str(), nullptr, nullptr, &stale, &before), 0);
  char *title = nullptr;
  ASSERT_EQ(vt.getMeta(page.c_str(), &title, VT_F_TITLE), 0);
  EXPECT_NE(take(title).find("Old"), std::string::npos);

  // Changed (another size): the file is read again.
  writeFile(file, "<title>New and longer</title><a href=\"/new.html\">x</a>");
  ASSERT_EQ(vt.putFile(page.c_str(), file.c_str(), nullptr, nullptr, &stale, &before), 0);
  title = nullptr;
  ASSERT_EQ(vt.getMeta(page.c_str(), &title, VT_F_TITLE), 0);
  EXPECT_NE(take(title).find("New and longer"), std::string::npos);
  char *links = nullptr;
  ASSERT_EQ(vt.getMeta(page.c_str(), &links, VT_F_LOCALLINKS), 0);
  EXPECT_NE(take(links).find("/new.html"), std::string::npos);
}

TEST_F(VTrecordFilesTest, ADocumentRefusedBeforehandIsLeftAlone) {
  VT vt(root_.c_str());
  ASSERT_EQ(vt.initDB(), 0);
  std::vector<const char *> paths = {"/index.html", "/no-such-page.html"};
  std::vector<int> results;
  ASSERT_EQ(VTrecordFiles(
                vt, paths, nullptr, 3, [](size_t i) { return i == 0; },
                [&](size_t, int r) { results.push_back(r); }),
            0);
  EXPECT_EQ(results, std::vector<int>{0});
  char *list = nullptr;
  ASSERT_EQ(vt.getList(&list, nullptr), 0);
  EXPECT_EQ(take(list), "/index.html\n");
}

TEST_F(VTrecordFilesTest, BothStoresAreWalkedWholeOnOneThreadOrTwo) {
  Snapshot recorded = recordSite(root_, 4);
  VT vt(root_.c_str());
  for (int threads : {1, 2}) {
    std::string docs, states;
    ASSERT_EQ(VTwalkDocumentsAndStates(
                  vt, threads,
                  [&](const char *path, const char *doc) {
                    docs.append(path).append("\t").append(doc).append("\n");
                  },
                  [&](const char *path, const char *state) {
                    states.append(path).append("\t").append(state).append("\n");
                  }),
              0);
    // Each in its store's order, every record once.
    EXPECT_TRUE(docs == recorded.stores[0]) << threads;
    EXPECT_TRUE(states == recorded.stores[1]) << threads;
  }
}

// What after() was told of each document, as "index result status".
struct Outcome {
  std::vector<std::string> reports;
  std::string list;
};

// Records `paths` of the site in `root` afresh on `threads` threads;
// `spoil` (may be null) runs once, on the first document, after the
// recording has begun.
Outcome recordPaths(const std::string &root, const std::vector<const char *> &paths, int threads,
                    const std::function<void(VT &)> &spoil) {
  Outcome o;
  VT vt(root.c_str());
  EXPECT_EQ(vt.initDB(), 0);
  vt.db->updateStates = 0;
  EXPECT_EQ(VTrecordFiles(
                vt, paths, nullptr, threads,
                [&](size_t i) {
                  if (i == 0 && spoil) spoil(vt);
                  return true;
                },
                [&](size_t i, int r) {
                  char *msg = nullptr;
                  int status = vt.VTerrno(&msg);
                  free(msg);
                  o.reports.push_back(std::to_string(i) + " " + std::to_string(r) + " " +
                                      std::to_string(r == 0 ? 0 : status));
                }),
            0);
  std::string marker = DBapiMarkerName(std::string(vt.db->dir) + "/vtdb.tr");
  rmdir(marker.c_str());
  char *list = nullptr;
  vt.getList(&list, nullptr);
  o.list = take(list);
  return o;
}

TEST_F(VTrecordFilesTest, WhatBefallsTheStoresMidwayIsReportedAsOnOneThread) {
  std::vector<std::string> docs = documentsOf(root_);
  docs.resize(120);
  docs.insert(docs.begin() + 50, "/no-such-page.html");
  std::vector<const char *> paths;
  for (const std::string &d : docs) paths.push_back(d.c_str());
  struct Case {
    const char *what;
    std::function<void(VT &)> spoil;
    int failures;  // documents reported failed
  } cases[] = {
      {"a missing file among others", nullptr, 1},
      // The document store's first write needs its repair marker, which a
      // folder in its place keeps from being made: every write of the
      // document records fails, on whichever thread it is made.
      {"a store that cannot be written",
       [](VT &vt) {
         std::string marker = DBapiMarkerName(std::string(vt.db->dir) + "/vtdb.tr");
         ASSERT_EQ(mkdir(marker.c_str(), 0755), 0);
       },
       static_cast<int>(paths.size())},
      // The stores being written are replaced by new ones: the rest is
      // recorded in those.
      {"a database made afresh meanwhile", [](VT &vt) { ASSERT_EQ(vt.initDB(), 0); }, 1},
      {"a store closed meanwhile", [](VT &vt) { ASSERT_EQ(vt.db->VTclose(2), 0); }, 1},
  };
  for (const Case &c : cases) {
    Outcome one = recordPaths(root_, paths, 1, c.spoil);
    int failed = 0;
    for (const std::string &r : one.reports) failed += r.find(" -1 ") != std::string::npos;
    EXPECT_EQ(failed, c.failures) << c.what;
    EXPECT_EQ(one.reports.size(), paths.size()) << c.what;
    for (int threads : {2, 6}) {
      Outcome many = recordPaths(root_, paths, threads, c.spoil);
      for (size_t k = 0; k < one.reports.size() && k < many.reports.size(); ++k)
        EXPECT_EQ(many.reports[k], one.reports[k]) << c.what << ", threads " << threads;
      EXPECT_EQ(many.reports.size(), one.reports.size()) << c.what << ", threads " << threads;
      EXPECT_TRUE(many.list == one.list) << c.what << ", threads " << threads;
    }
  }
}

}  // namespace
