// Tests of saving document files through a temporary file and one rename.
// The save paths of the site object (put, putFile) are tested with whole
// sites in VTrevisionTest; these cover the file cases that sites rarely show.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "TempDir.h"
#include "TestFiles.h"
#include "VTsafeWrite.h"
#include "VTstatus.h"

namespace fs = std::filesystem;

namespace {

class VTsafeWrite : public ::testing::Test {
 protected:
  // Must stay before dir, which is initialised from it.
  TempDir tmp{"vtsafe"};
  std::string dir = tmp.path();
};

TEST_F(VTsafeWrite, NewFileGetsExactlyItsModeInANewFolder) {
  // This mask would turn 0664 into 0600 at creation, so the mode has to be set apart from it. It
  // is put back before the first assertion that can leave the test.
  mode_t old = umask(077);
  std::string f = dir + "/a/b/new.html";
  EXPECT_EQ(VT_OK, VTsafeSaveBuffer(f.c_str(), "abc", 3, 0664));
  umask(old);
  struct stat st;
  ASSERT_EQ(0, stat(f.c_str(), &st));
  EXPECT_EQ(0664u, st.st_mode & 07777);
  EXPECT_EQ("abc", readFile(f));
  EXPECT_EQ(1, std::distance(fs::directory_iterator(dir + "/a/b"), fs::directory_iterator()))
      << "no temporary file left";
}

TEST_F(VTsafeWrite, LinkedDocumentIsReplacedThroughTheLink) {
  writeFile(dir + "/real.html", "old");
  // The link is relative, so it has to be resolved from its own folder. A rename onto the link's
  // name would replace the link and leave real.html old.
  ASSERT_EQ(0, symlink("real.html", (dir + "/link.html").c_str()));
  std::string link = dir + "/link.html";
  EXPECT_EQ(VT_OK, VTsafeSaveBuffer(link.c_str(), "new", 3, 0));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ("new", readFile(dir + "/real.html"));
}

TEST_F(VTsafeWrite, OnlyRegularFilesAreReplaced) {
  std::string fifo = dir + "/fifo.html", sub = dir + "/sub.html";
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0644));
  ASSERT_EQ(0, mkdir(sub.c_str(), 0755));
  // A rename would put a regular file in the place of the FIFO, so the kind of target has to be
  // checked beforehand.
  EXPECT_EQ(VT_EFAILED, VTsafeSaveBuffer(fifo.c_str(), "x", 1, 0));
  EXPECT_EQ(VT_EFAILED, VTsafeSaveBuffer(sub.c_str(), "x", 1, 0));
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_TRUE(fs::is_directory(sub));
}

TEST_F(VTsafeWrite, CopyOntoTheSameFileUnderAnotherNameKeepsTheContent) {
  std::string a = dir + "/a.html", b = dir + "/b.html";
  writeFile(a, "content");
  // Two hard links are one file under different paths, so comparing names would not reveal that
  // source and target are the same.
  ASSERT_EQ(0, link(a.c_str(), b.c_str()));
  EXPECT_EQ(VT_OK, VTsafeSaveCopy(b.c_str(), a.c_str()));
  EXPECT_EQ("content", readFile(b));
  EXPECT_EQ(VT_ENOTFOUND, VTsafeSaveCopy(b.c_str(), (dir + "/none").c_str()));
  EXPECT_EQ("content", readFile(b));
}

}  // namespace
