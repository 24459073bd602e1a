// Tests of the rebuild of a site database (VTrebuild.h) and of the store
// files seen from outside (VTdb::VTdbExamine, VTdb::VTdbInstall): a site
// whose state store is lost gets its records, link states and the locks
// RCS holds back, in new files renamed into place.
#include "VTrebuild.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "TempSite.h"
#include "VT.h"
#include "VTconf.h"
#include "VTdb.h"
#include "VTstatus.h"
#include "VTvcs.h"

namespace {

std::string take(char *text) {
  std::string s = text != nullptr ? text : "";
  free(text);
  return s;
}

// `tree` without its f210 lines.
std::string withoutLinksDigits(const std::string &tree) {
  std::string out;
  size_t i = 0;
  while (i < tree.size()) {
    size_t j = tree.find('\n', i);
    if (j == std::string::npos) j = tree.size() - 1;
    if (tree.compare(i, 5, "f210:") != 0) out += tree.substr(i, j + 1 - i);
    i = j + 1;
  }
  return out;
}

// Records every document of the list into a rebuilt database of `vt`.
void rebuild(VT &vt, const TempSite &site, const std::vector<std::string> &paths, int *locks) {
  ASSERT_EQ(0, VTrebuildBegin(vt));
  for (const std::string &p : paths) {
    struct stat st;
    ASSERT_EQ(0, stat(site.file(p).c_str(), &st));
    ASSERT_EQ(0, vt.updateDB(site.file(p).c_str(), &st)) << p;
    *locks += VTrebuildLock(vt, p.c_str()) > 0 ? 1 : 0;
  }
  ASSERT_EQ(0, VTrebuildFinish(vt)) << vt.status;
}

TEST(VTrebuildTest, LostStateStoreComesBackWithItsLocks) {
  if (VTvcsOk() != 0) GTEST_SKIP() << "the RCS tools cannot be run";
  TempSite::Options o;
  o.vcs = true;
  TempSite site(o);
  std::string before;
  {
    VT vt(site.root().c_str());
    ASSERT_EQ(0, vt.initDB());
    char page[] = "<html><title>Home</title><a href=\"/b.html\">b</a> <a href=\"/gone.html\">x</a>";
    char other[] = "<html><title>B</title></html>";
    ASSERT_EQ(0, vt.put("/index.html", page, sizeof page - 1, "first", nullptr, 0));
    ASSERT_EQ(0, vt.put("/b.html", other, sizeof other - 1, "first", nullptr, 0));
    ASSERT_EQ(0, vt.handleLock("/b.html", 1, "kim")) << vt.status;
    char *text = nullptr;
    ASSERT_EQ(0, vt.getTree(&text, nullptr));
    before = take(text);
  }
  // The state store becomes a folder: nothing reads it any more.
  std::string st = site.root() + "/.vantora/vtdb.st";
  ASSERT_EQ(0, unlink(st.c_str()));
  ASSERT_EQ(0, mkdir(st.c_str(), 0755));
  std::string why;
  EXPECT_EQ(VT_EDBDAMAGED, VTdb::VTdbExamine((site.root() + "/.vantora").c_str(), 1, &why));
  EXPECT_EQ("a folder in place of the store file", why);

  VT vt(site.root().c_str());
  char *text = nullptr;
  EXPECT_EQ(-1, vt.getState(&text));
  EXPECT_EQ(VT_EDBDAMAGED, vt.status);
  int locks = 0;
  rebuild(vt, site, {"/b.html", "/index.html"}, &locks);
  EXPECT_EQ(1, locks);
  // Records, link states and the lock, as before the loss (the state
  // times are those of the files, so the listing is the same).
  std::string state;
  ASSERT_EQ(0, vt.getState(&text));
  state = take(text);
  EXPECT_NE(std::string::npos, state.find("f110:/b.html\nf210:11\n")) << state;
  EXPECT_NE(std::string::npos, state.find("f230:kim\n")) << state;
  EXPECT_NE(std::string::npos, state.find("f110:/index.html\nf210:00\n")) << state;
  // The document records come back byte for byte.  (The links digit of
  // /index.html is now right: the first recording into a fresh database
  // did not look its link targets up.)
  ASSERT_EQ(0, vt.getTree(&text, nullptr));
  EXPECT_EQ(withoutLinksDigits(before), withoutLinksDigits(take(text)));
  vt.db->VTclose(3);  // examining takes the stores' locks
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(VT_OK, VTdb::VTdbExamine((site.root() + "/.vantora").c_str(), i, &why)) << i;
    EXPECT_EQ("", why) << i;  // sealed as they were put in place
  }
  // Nothing of the rebuild is left behind (the empty folder went).
  int others = 0;
  for (const char *n : {"rebuild.", "vtdb.st.damaged."}) {
    std::string cmd = "ls " + site.root() + "/.vantora | grep -c '^" + n + "' >/dev/null";
    others += system(cmd.c_str()) == 0 ? 1 : 0;
  }
  EXPECT_EQ(0, others);
}

TEST(VTrebuildTest, AbandonedRebuildLeavesTheOldDatabase) {
  TempSite site;
  VT vt(site.root().c_str());
  ASSERT_EQ(0, vt.initDB());
  ASSERT_EQ(0, vt.updateDB("/a.html", "x", 1, nullptr));
  ASSERT_EQ(0, VTrebuildBegin(vt));
  EXPECT_EQ(-1, vt.db->VTsearchField("/a.html", 110));  // the new one is empty
  VTrebuildAbandon(vt);
  EXPECT_EQ(0, vt.db->VTsearchField("/a.html", 110));
  EXPECT_NE(0, system(("ls -d " + site.root() + "/.vantora/rebuild.* 2>/dev/null").c_str()));
}

}  // namespace
