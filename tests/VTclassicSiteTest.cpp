// The example site recorded through the public interface, as a site without
// the LinkScan setting: every record, listing and link view is compared
// with the texts in tests/data/classic-example-site.txt, so that a change of
// what the library answers for such a site shows up as a difference to
// review.  An intended change regenerates the file: run the test with
// VT_UPDATE_EXPECTED=1 in the environment and review the difference.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "TempSite.h"
#include "VT.h"
#include "VTdb.h"

namespace {

namespace fs = std::filesystem;

std::string take(char *text) {
  std::string s = text != nullptr ? text : "(null)";
  free(text);
  return s;
}

// The owner's name stands in every document record that names no author;
// it depends on who runs the test.
std::string withoutOwner(std::string s) {
  struct passwd *pw = getpwuid(getuid());
  if (pw == nullptr) return s;
  const std::string from = std::string("f160:") + pw->pw_name + "\n";
  for (size_t i; (i = s.find(from)) != std::string::npos;)
    s.replace(i, from.size(), "f160:OWNER\n");
  return s;
}

std::string describe(VT &vt, const std::vector<std::string> &docs) {
  std::ostringstream out;
  for (const std::string &d : docs) {
    out << "== " << d << "\n";
    for (int which = 0; which < 3; which++) {
      char *v = nullptr;
      int rc = vt.db->VTget(d.c_str(), &v, 0, which);
      out << "store " << which << " rc " << rc << ":\n" << take(v);
    }
    char *v = nullptr;
    int rc = vt.getMeta(d.c_str(), &v, 330);
    out << "linked from rc " << rc << ": " << take(v) << "\n";
    v = nullptr;
    rc = vt.validate(d.c_str(), &v, 0);
    char *msg = nullptr;
    vt.VTerrno(&msg);
    out << "validate rc " << rc << " status " << vt.status << ": " << take(msg) << "\n";
    free(v);
    v = nullptr;
    rc = vt.getHyperTree(&v, d.c_str());
    out << "view rc " << rc << ":\n" << take(v);
  }
  char *t = nullptr;
  int rc = vt.getTree(&t, "");
  out << "== tree rc " << rc << ":\n" << take(t);
  t = nullptr;
  rc = vt.getList(&t, "");
  out << "== list rc " << rc << ":\n" << take(t);
  t = nullptr;
  rc = vt.getState(&t);
  out << "== state rc " << rc << ":\n" << take(t);
  t = nullptr;
  rc = vt.getHyperTree(&t, nullptr);
  out << "== view rc " << rc << ":\n" << take(t);
  return withoutOwner(out.str());
}

TEST(VTclassicSite, ExampleSiteAnswersAsRecorded) {
  TempSite::Options opts;
  opts.serverName = "www.example.com";
  TempSite site(opts);
  const fs::path from = fs::path(VT_SOURCE_DIR) / "examples" / "site";
  fs::copy(from, site.root(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  // Fixed times, so that the state records do not depend on the checkout.
  struct utimbuf when = {1000000000, 1000000000};
  const std::vector<std::string> docs = site.documents();
  for (const std::string &d : docs) ASSERT_EQ(utime(site.file(d).c_str(), &when), 0) << d;

  std::string got;
  {
    VT vt(site.root().c_str());
    ASSERT_EQ(vt.VTerrno(nullptr), VT_ENODB);
    ASSERT_EQ(vt.initDB(), 0);
    for (const std::string &d : docs) {
      std::string f = site.file(d);
      struct stat st;
      ASSERT_EQ(stat(f.c_str(), &st), 0);
      ASSERT_EQ(vt.updateDB(f.c_str(), &st), 0) << d;
    }
    ASSERT_EQ(vt.updateState(nullptr), 0);
  }
  {
    // A fresh object, as a later client sees the site.
    VT vt(site.root().c_str());
    ASSERT_EQ(vt.VTerrno(nullptr), VT_OK);
    got = describe(vt, docs);
  }

  const std::string expectedFile =
      std::string(VT_SOURCE_DIR) + "/tests/data/classic-example-site.txt";
  if (getenv("VT_UPDATE_EXPECTED") != nullptr) {
    std::ofstream(expectedFile, std::ios::binary) << got;
    GTEST_SKIP() << "wrote " << expectedFile;
  }
  std::ifstream in(expectedFile, std::ios::binary);
  ASSERT_TRUE(in) << "missing " << expectedFile;
  std::ostringstream want;
  want << in.rdbuf();
  EXPECT_EQ(got, want.str()) << "the example site answers differently; if the change is intended, "
                                "run this test with VT_UPDATE_EXPECTED=1 and review the difference";
}

}  // namespace
