// Tests of the version-control functions (VTvcs.h) against the real RCS
// tools, in a fresh temporary directory per test.
//
// Some tests put logging wrappers in front of the tools (VT_RCS_DIR) to see
// exactly which commands ran with which arguments.  Cases that need an
// unprivileged process run in a forked child that switches to "nobody".
#include "VTvcs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <string>
#include <sys/resource.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "TempDir.h"
#include "VTbuildConfig.h"
#include "VTspawn.h"

namespace {

// The helpers below call the tools by this path whatever VT_RCS_DIR says, so they work while a
// test has replaced the module's tools and add nothing to the tool log.
const std::string kTools = VT_RCS_DEFAULT_DIR;

// Returns "<missing>" for a file that cannot be opened, which keeps it apart from an empty one in
// comparisons.
std::string readFile(const std::string &path) {
  std::string s;
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return "<missing>";
  char buf[65536];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
  close(fd);
  return s;
}

// Void because the ASSERT macros return from it; after a failure here the calling test still goes
// on.
void writeFile(const std::string &path, const std::string &text, mode_t mode = 0644) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
  ASSERT_GE(fd, 0) << path << ": " << strerror(errno);
  ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(fd);
  // The mode given to open is reduced by the umask and ignored for a file that already exists;
  // chmod sets it exactly in both cases.
  chmod(path.c_str(), mode);
}

bool exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

// Includes the set-id and sticky bits. A file that cannot be examined gives 0, which no test
// expects as a mode.
mode_t modeOf(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Sorted, because readdir returns names in no fixed order and the tests compare whole lists. A
// directory that cannot be opened looks like an empty one.
std::vector<std::string> listDir(const std::string &dir) {
  std::vector<std::string> names;
  DIR *d = opendir(dir.c_str());
  if (!d) return names;
  while (struct dirent *e = readdir(d))
    if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) names.push_back(e->d_name);
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

// The exit status is dropped: a tool that fails yields whatever it printed, often nothing, and the
// comparison in the test then fails.
std::string capture(const std::vector<std::string> &argv) {
  std::string out;
  VTspawnCapture(argv, &out);
  return out;
}

std::string rlog(const std::string &file) { return capture({kTools + "/rlog", file}); }

// With -p, co prints the revision instead of writing the working file, so looking at old content
// does not disturb the document under test.
std::string checkedOut(const std::string &file, const std::string &rev) {
  return capture({kTools + "/co", "-q", "-p", "-r" + rev, file});
}

// Uses the effective user, the identity that the lock tests expect the module to record and
// recognise.
std::string myLogin() {
  struct passwd *pw = getpwuid(geteuid());
  return pw ? pw->pw_name : "";
}

// Takes over the malloc'ed text and frees it. A null pointer becomes "<null>", so tests can tell
// "no text" from an empty text.
std::string takeText(char *text) {
  std::string s = text ? text : "<null>";
  free(text);
  return s;
}

// Passes the length separately, so empty content is a valid save. A null message and a perm of 0
// ask the module for its defaults, which the tests below expect to be "vantora" and 0644.
int put(const std::string &file, const std::string &content, const char *msg = nullptr,
        unsigned long perm = 0) {
  return VTvcsPut(file.c_str(), const_cast<char *>(content.data()),
                  static_cast<long>(content.size()), msg, perm);
}

// Collects what the process writes to its standard output descriptor.
class StdoutCapture {
 public:
  StdoutCapture() {
    // Sends out what was buffered earlier, so that it goes to the old output and not into the
    // capture.
    fflush(stdout);
    std::string name;
    fd_ = tempFile("vtvcstestout", &name);
    // The open descriptor keeps the file alive without a name, so nothing remains to delete if a
    // test stops early.
    unlink(name.c_str());
    saved_ = dup(1);
    dup2(fd_, 1);
  }
  // Call this once for each object: nothing else points descriptor 1 back to the real output, and
  // the descriptors are closed here. Make the checks afterwards, or their messages end up in the
  // captured text.
  std::string finish() {
    fflush(stdout);
    dup2(saved_, 1);
    close(saved_);
    std::string s;
    char buf[65536];
    ssize_t n;
    // Reads with pread from 0 because the shared file offset stands at the end of what was
    // written.
    off_t off = 0;
    while ((n = pread(fd_, buf, sizeof buf, off)) > 0) {
      s.append(buf, static_cast<size_t>(n));
      off += n;
    }
    close(fd_);
    return s;
  }

 private:
  int fd_ = -1;
  int saved_ = -1;
};

// Runs `body` in a child process as an unprivileged user (nobody when the
// tests run as root) and returns its result, cut to 8 bits as exit codes are.
int runUnprivileged(const std::function<int()> &body) {
  // The child starts with a copy of the stdio buffers. Emptying them first keeps a flush in the
  // child from printing the same text twice.
  fflush(stdout);
  fflush(stderr);
  pid_t pid = fork();
  if (pid == 0) {
    if (geteuid() == 0) {
      struct passwd *pw = getpwnam("nobody");
      // The order matters: after setuid the process no longer has the privilege to change its
      // groups. If any step fails, the child reports 250, which the tests take as a reason to
      // skip.
      if (!pw || setgroups(0, nullptr) != 0 || setgid(pw->pw_gid) != 0 || setuid(pw->pw_uid) != 0)
        _exit(250);
    }
    // _exit leaves out destructors and exit handlers, so only the parent cleans up the fixture and
    // its directory.
    _exit(body() & 0xff);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  // A child killed by a signal gives -1000, outside the range 0 to 255 of real exit codes.
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1000;
}

// The user that runUnprivileged switches to. Without root it is the caller itself, so the chown
// calls in the tests change nothing and succeed.
uid_t unprivilegedUid() {
  struct passwd *pw = getpwnam("nobody");
  return geteuid() == 0 && pw ? pw->pw_uid : geteuid();
}

// The group that goes with unprivilegedUid, chosen by the same condition so that the pair always
// matches.
gid_t unprivilegedGid() {
  struct passwd *pw = getpwnam("nobody");
  return geteuid() == 0 && pw ? pw->pw_gid : getegid();
}

// One tool run seen by the logging wrappers: the tool's name and arguments.
using ToolRun = std::vector<std::string>;

// Brackets around each argument make empty arguments, blanks and newlines visible in a failure
// message.
std::string show(const std::vector<ToolRun> &runs) {
  std::string s;
  for (const ToolRun &r : runs) {
    for (const std::string &a : r) s += "[" + a + "]";
    s += "\n";
  }
  return s;
}

// Every test works in a new root with docs for documents and tmp as TMPDIR, so that leftover
// temporary files can be found by listing tmp. Tests choose the RCS tools through VT_RCS_DIR: the
// real ones, logging wrappers or none. The current directory is the root, where relative names
// from a command that ran by mistake would appear.
class VcsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Lets a child that has switched to nobody pass through the root to docs and tmp.
    chmod(root.c_str(), 0755);
    docs = root + "/docs";
    tmp = root + "/tmp";
    ASSERT_EQ(mkdir(docs.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(tmp.c_str(), 01777), 0);
    // The umask would have removed write bits from mkdir's mode. The child running as nobody must
    // be able to create files here, as in a normal temporary directory.
    chmod(tmp.c_str(), 01777);
    saveEnv("TMPDIR");
    saveEnv("VT_RCS_DIR");
    saveEnv("LOGNAME");
    saveEnv("VT_TEST_TOOL_LOG");
    setenv("TMPDIR", tmp.c_str(), 1);
    // Starts each test with the built-in tool directory, even if the caller's environment names
    // another.
    unsetenv("VT_RCS_DIR");
    char *cwd = getcwd(nullptr, 0);
    oldCwd = cwd ? cwd : "/";
    free(cwd);
    // An injected command would run here and leave its mark.
    ASSERT_EQ(chdir(root.c_str()), 0);
  }

  void TearDown() override {
    // Leaves the root before the fixture's members are destroyed, so the process does not stay in
    // a directory that is about to go away.
    if (chdir(oldCwd.c_str()) != 0) (void)chdir("/");
    for (auto &e : savedEnv) {
      if (e.second.first)
        setenv(e.first.c_str(), e.second.second.c_str(), 1);
      else
        unsetenv(e.first.c_str());
    }
  }

  // The flag keeps an unset variable apart from one set to an empty string; TearDown needs it to
  // choose between setenv and unsetenv.
  void saveEnv(const char *name) {
    const char *v = getenv(name);
    savedEnv.emplace_back(name, std::make_pair(v != nullptr, v ? std::string(v) : ""));
  }

  std::string doc(const std::string &name) const { return docs + "/" + name; }

  // Puts wrappers in front of the RCS tools that log every run.
  void useLoggingTools() {
    // Each wrapper appends the argument count, the tool's name and the arguments to the log, each
    // ended by a NUL, so "rlog f" is logged as "1", "rlog", "f". It then execs the real tool,
    // which gets the same arguments and whose output and status reach the module unchanged.
    std::string dir = root + "/tools";
    mkdir(dir.c_str(), 0755);
    toolLog = root + "/tools.log";
    for (const char *tool : {"rcs", "co", "ci", "rlog", "rcsdiff", "rcsmerge"}) {
      writeFile(dir + "/" + tool,
                std::string("#!/bin/sh\nprintf '%s\\0' \"$#\" ") + tool +
                    " \"$@\" >> \"$VT_TEST_TOOL_LOG\"\nexec '" + kTools + "/" + tool + "' \"$@\"\n",
                0755);
    }
    setenv("VT_RCS_DIR", dir.c_str(), 1);
    // The wrappers find the log through the environment, so the variable must be set before the
    // module starts a tool.
    setenv("VT_TEST_TOOL_LOG", toolLog.c_str(), 1);
  }

  // The runs logged since the last call that change something: the
  // check-outs that compare a save with the head revision and verify the
  // check-in only read.
  std::vector<ToolRun> changingRuns() {
    // Reads through toolRuns and so empties the log as well: the co runs left out here cannot be
    // asked for afterwards.
    std::vector<ToolRun> runs;
    for (const ToolRun &r : toolRuns())
      if (r.empty() || r[0] != "co") runs.push_back(r);
    return runs;
  }

  // The runs logged since the last call.
  std::vector<ToolRun> toolRuns() {
    // No log file means that no tool ran, since the wrappers create it on first use.
    std::string log = exists(toolLog) ? readFile(toolLog) : "";
    // Removing the log makes the next call report only newer runs; the wrappers' ">>" creates it
    // again.
    unlink(toolLog.c_str());
    std::vector<std::string> tokens;
    size_t start = 0;
    // Splits at NUL bytes, so blanks and newlines inside arguments survive.
    for (size_t i = 0; i < log.size(); ++i) {
      if (log[i] == '\0') {
        tokens.push_back(log.substr(start, i - start));
        start = i + 1;
      }
    }
    std::vector<ToolRun> runs;
    // At i stands the count n, then the name, then n arguments. For "rcs -l -q f", n is 3, the run
    // covers the tokens i+1 to i+4, and the next count is at i+5, which is i + 2 + n.
    for (size_t i = 0; i + 1 < tokens.size();) {
      size_t n = std::stoul(tokens[i]);
      runs.emplace_back(tokens.begin() + static_cast<long>(i) + 1,
                        tokens.begin() + static_cast<long>(i + 2 + n));
      i += 2 + n;
    }
    return runs;
  }

  // Points the module at a directory without the RCS tools.
  void useNoTools() {
    // The directory exists but is empty, so what fails is the search for the tools and not the
    // directory itself.
    std::string dir = root + "/notools";
    mkdir(dir.c_str(), 0755);
    setenv("VT_RCS_DIR", dir.c_str(), 1);
  }

  // Writes the RCS file of docs/`name` (and the working file) by hand.
  void writeRcsFile(const std::string &name, const std::string &content) {
    // Fails harmlessly if the directory is there from an earlier call; the table tests write the
    // same file many times.
    mkdir((docs + "/RCS").c_str(), 0755);
    writeFile(doc(name), "text\n");
    // The previous file has mode 0444, which an unprivileged process cannot open for writing.
    // Removing it lets writeFile create a new one.
    unlink((docs + "/RCS/" + name + ",v").c_str());
    writeFile(docs + "/RCS/" + name + ",v", content, 0444);
  }

  // Must come before root, which is initialised from it. docs and tmp stay empty until SetUp fills
  // them.
  TempDir rootDir{"vtvcstest"};
  std::string root = rootDir.path(), docs, tmp, toolLog, oldCwd;
  std::vector<std::pair<std::string, std::pair<bool, std::string>>> savedEnv;
};

// A header as RCS writes it, with the given locks and comment fields.
std::string rcsHeader(const std::string &locks, const std::string &comment,
                      const std::string &before = "") {
  // A non-empty locks value starts with "\n\t" and holds login:revision pairs; an empty one gives
  // "locks; strict;", an unlocked file. The text in before follows the symbols and so pushes the
  // locks further into the file. Description and revision texts are left out, so this serves the
  // lock reader but not the RCS tools.
  return "head\t1.3;\naccess;\nsymbols;" + before + "\nlocks" + locks + "; strict;\n" + comment +
         "\n\n\n1.3\ndate\t2024.01.01.00.00.00;\tauthor x;\tstate Exp;\nbranches;\nnext\t;\n";
}

// ---------------------------------------------------------------------------
// Names and tool availability

TEST(VcsNames, RcsFileNameIsDirectoryRcsBaseAndComma) {
  // A bare name gets "./" as its directory. For "/b.html" the directory is "/", and "/RCS/" after
  // it gives the double slash.
  struct Case {
    const char *fname;
    const char *rcsName;
  } cases[] = {
      {"/docs/a/b.html", "/docs/a/RCS/b.html,v"},
      {"b.html", "./RCS/b.html,v"},
      {"/b.html", "//RCS/b.html,v"},
      {"a/b c/'d'.html", "a/b c/RCS/'d'.html,v"},
  };
  for (const Case &c : cases) {
    // The value 1 is a marker, not an address: if the function left the parameter alone, the
    // comparison with r would fail.
    char *name = reinterpret_cast<char *>(1);
    char *r = VTvcsFname(c.fname, &name);
    EXPECT_EQ(r, name) << c.fname;
    EXPECT_STREQ(name, c.rcsName) << c.fname;
    free(name);
  }
  char *name = reinterpret_cast<char *>(1);
  // Even for a null name the out-parameter is written, so callers find null there and no old
  // pointer.
  EXPECT_EQ(VTvcsFname(nullptr, &name), nullptr);
  EXPECT_EQ(name, nullptr);
}

TEST(VcsNames, RcsFileNameUpTo1023BytesIsFormedLongerIsRefused) {
  // "/d/" + base + ",v" with "RCS/" inserted: 9 bytes beside the base name.
  for (size_t len = 1010; len <= 1020; ++len) {
    std::string fname = "/d/" + std::string(len, 'x');
    // fname has len + 3 bytes and the RCS name 6 more, for "RCS/" and ",v". A len of 1014 gives
    // 1023, the longest accepted, and 1015 gives 1024, the first refused.
    size_t rcsLen = fname.size() + 6;
    char *name = reinterpret_cast<char *>(1);
    char *r = VTvcsFname(fname.c_str(), &name);
    if (rcsLen <= 1023) {
      ASSERT_NE(r, nullptr) << "length " << rcsLen;
      EXPECT_EQ(strlen(r), rcsLen);
    } else {
      EXPECT_EQ(r, nullptr) << "length " << rcsLen;
      EXPECT_EQ(name, nullptr);
    }
    free(name);
  }
}

TEST_F(VcsTest, EveryFunctionFailsWithoutTheTools) {
  std::string f = doc("a.html");
  writeFile(f, "old\n");
  writeFile(doc("src.html"), "src\n");
  // The files are written first, so each failure below comes from the missing tools and not from a
  // missing document.
  useNoTools();
  EXPECT_EQ(VTvcsOk(), VT_VCS_UNUSABLE);
  char *text = nullptr;
  EXPECT_EQ(VTvcsGet(f.c_str(), "1.1", &text), VT_EFAILED);
  // The lock query answers "unlocked" here and not "failed", so a caller cannot learn from it that
  // the tools are missing; VTvcsOk tells that.
  EXPECT_EQ(VTvcsGetLock(f.c_str(), &text, nullptr), VT_VCS_UNLOCKED);
  EXPECT_EQ(VTvcsGetLog(f.c_str(), &text, nullptr), VT_EFAILED);
  EXPECT_EQ(VTvcsGetDiff(f.c_str(), "1.1", &text, nullptr), VT_EFAILED);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(VTvcsLock(f.c_str(), 1, "alice"), VT_VCS_UNUSABLE);
  EXPECT_EQ(put(f, "new\n"), VT_EFAILED);
  EXPECT_EQ(VTvcsPutFile(f.c_str(), doc("src.html").c_str(), nullptr), VT_EFAILED);
  EXPECT_EQ(VTvcsRemove(f.c_str()), VT_EFAILED);
  EXPECT_EQ(VTvcsMove(f.c_str(), doc("b.html").c_str()), VT_EFAILED);
  // A refused save, removal or move leaves no trace: same content, no RCS directory, no temporary
  // file.
  EXPECT_EQ(readFile(f), "old\n");
  EXPECT_FALSE(exists(docs + "/RCS"));
  EXPECT_TRUE(listDir(tmp).empty());
  unsetenv("VT_RCS_DIR");
  // The answer changes within one process, so the tool directory is looked up again and not
  // remembered from the first call.
  EXPECT_EQ(VTvcsOk(), 0);
}

TEST_F(VcsTest, NamesTooLongForTheBuffersAreRefusedNotCut) {
  // A directory deep enough that the RCS file name passes 1,023 bytes.
  std::string dir = docs;
  // Each level adds 101 bytes, so dir ends between 1000 and 1100. The name adds 41 and the RCS
  // form 6 more, at least 1047 in all: beyond the 1023 allowed, yet short enough for the system to
  // create the file.
  while (dir.size() < 1000) {
    dir += "/" + std::string(100, 'd');
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  }
  std::string f = dir + "/" + std::string(40, 'f');
  writeFile(f, "old\n");
  useLoggingTools();
  char *text = nullptr;
  EXPECT_EQ(put(f, "new\n"), VT_EFAILED);
  EXPECT_EQ(VTvcsPutFile(f.c_str(), f.c_str(), nullptr), VT_EFAILED);
  EXPECT_EQ(VTvcsGet(f.c_str(), "1.1", &text), VT_EFAILED);
  EXPECT_EQ(VTvcsGetLog(f.c_str(), &text, nullptr), VT_EFAILED);
  EXPECT_EQ(VTvcsGetDiff(f.c_str(), "1.1", &text, nullptr), VT_EFAILED);
  // A name too long for the buffers also reads as unlocked, while VTvcsLock refuses it with an
  // error.
  EXPECT_EQ(VTvcsGetLock(f.c_str(), &text, nullptr), VT_VCS_UNLOCKED);
  EXPECT_EQ(VTvcsLock(f.c_str(), 1, nullptr), VT_EFAILED);
  EXPECT_EQ(VTvcsRemove(f.c_str()), VT_EFAILED);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(readFile(f), "old\n");
  EXPECT_FALSE(exists(dir + "/RCS"));
  // The length is checked before any command starts, so no tool sees a shortened name that might
  // belong to another file.
  EXPECT_TRUE(toolRuns().empty());

  // A destination whose RCS directory name would not fit.
  std::string a = doc("a.html");
  ASSERT_EQ(put(a, "a\n"), 0);
  // The directory has 1021 bytes, and "/RCS" makes it 1025, past the limit of 1023.
  std::string longDest = "/" + std::string(1020, 'x') + "/a.html";
  EXPECT_EQ(VTvcsMove(a.c_str(), longDest.c_str()), VT_EFAILED);
  EXPECT_TRUE(exists(docs + "/RCS/a.html,v"));

  // A site user that could not be read back from the lock record.
  EXPECT_EQ(VTvcsLock(a.c_str(), 1, std::string(255, 'u').c_str()), VT_EFAILED);
  // 254 bytes is the longest user name that can be read back, so it is also the longest that may
  // be locked with; 255 is refused above.
  EXPECT_EQ(VTvcsLock(a.c_str(), 1, std::string(254, 'u').c_str()), 0);
  // The comma expression calls VTvcsGetLock first and then passes on the text it has just set. As
  // two separate arguments, the order would not be fixed.
  EXPECT_EQ(takeText((VTvcsGetLock(a.c_str(), &text, nullptr), text)), std::string(254, 'u'));
}

// ---------------------------------------------------------------------------
// Check-in

TEST_F(VcsTest, FirstPutCreatesTheHistoryWithDescriptionInitial) {
  std::string f = doc("sub/a.html");
  ASSERT_EQ(mkdir(doc("sub").c_str(), 0755), 0);
  useLoggingTools();
  ASSERT_EQ(put(f, "<p>one</p>\n"), 0);
  std::vector<ToolRun> runs = changingRuns();
  // No lock and no merge before the first check-in.
  ASSERT_EQ(runs.size(), 1u) << show(runs);
  // -f deposits the revision even if ci sees no difference, -u leaves an unlocked working file,
  // and -t- supplies the description that ci would otherwise ask for. Only a first check-in
  // carries it.
  EXPECT_EQ(runs[0], (ToolRun{"ci", "-r", "-f", "-u", "-q", "-mvantora", "-t-initial", f}));

  EXPECT_TRUE(exists(doc("sub/RCS/a.html,v")));
  std::string log = rlog(f);
  EXPECT_NE(log.find("description:\ninitial\n"), std::string::npos) << log;
  EXPECT_NE(log.find("revision 1.1\n"), std::string::npos) << log;
  EXPECT_NE(log.find("\nvantora\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("locked by"), std::string::npos) << log;
  EXPECT_EQ(checkedOut(f, "1.1"), "<p>one</p>\n");
  EXPECT_EQ(readFile(f), "<p>one</p>\n");
  // ci -u normally leaves the working file read-only, so 0644 shows that the module sets the mode
  // itself afterwards.
  EXPECT_EQ(modeOf(f), 0644u);
}

TEST_F(VcsTest, PutOfAnExistingDocumentAddsARevisionAndKeepsModeAndOwner) {
  std::string f = doc("a.html");
  ASSERT_EQ(put(f, "one\n", "first"), 0);
  // Mode and owner are made different from those of a newly created file, so the checks below
  // notice a save that replaces the document without carrying them over.
  chmod(f.c_str(), 0640);
  ASSERT_EQ(chown(f.c_str(), unprivilegedUid(), unprivilegedGid()), 0);
  useLoggingTools();
  ASSERT_EQ(put(f, "two\n", "second"), 0);
  std::vector<ToolRun> runs = changingRuns();
  // A later save needs the lock before ci accepts a revision, so it runs rcs, rcsmerge and ci in
  // this order. ci -u releases the lock again, which the search for "locked by" confirms.
  EXPECT_EQ(runs, (std::vector<ToolRun>{{"rcs", "-l", "-q", f},
                                        {"rcsmerge", "-r", "-q", f},
                                        {"ci", "-r", "-f", "-u", "-q", "-msecond", f}}))
      << show(runs);
  std::string log = rlog(f);
  EXPECT_NE(log.find("revision 1.2\n"), std::string::npos) << log;
  EXPECT_NE(log.find("\nsecond\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("locked by"), std::string::npos) << log;
  EXPECT_EQ(checkedOut(f, "1.1"), "one\n");
  EXPECT_EQ(checkedOut(f, "1.2"), "two\n");
  EXPECT_EQ(modeOf(f), 0640u);
  struct stat st;
  ASSERT_EQ(stat(f.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, unprivilegedUid());
  EXPECT_EQ(st.st_gid, unprivilegedGid());

  // An empty message is the default message.
  ASSERT_EQ(put(f, "three\n", ""), 0);
  EXPECT_NE(rlog(f).find("revision 1.3\n"), std::string::npos);
  // Index 5 is the message: "ci", "-r", "-f", "-u" and "-q" come before it.
  EXPECT_EQ(changingRuns().back().at(5), "-mvantora");
  // No temporary file is left beside the document.
  EXPECT_EQ(listDir(docs), (std::vector<std::string>{"RCS", "a.html"}));
}

TEST_F(VcsTest, NewFilePermissionsComeFromPermOr0644) {
  struct Case {
    unsigned long perm;
    mode_t expected;
  } cases[] = {{0, 0644}, {0600, 0600}, {0755, 0755}};
  for (const Case &c : cases) {
    // Each case gets a document of its own, because an existing one would keep its mode. The name
    // holds perm in decimal: 0600 gives p384.html.
    std::string f = doc("p" + std::to_string(c.perm) + ".html");
    ASSERT_EQ(put(f, "x\n", nullptr, c.perm), 0);
    EXPECT_EQ(modeOf(f), c.expected) << "perm " << std::oct << c.perm;
  }
}

TEST_F(VcsTest, PutFileCopiesOrChecksInInPlace) {
  std::string f = doc("a.html");
  std::string src = root + "/upload.html";
  writeFile(src, "uploaded\n", 0640);
  useLoggingTools();
  ASSERT_EQ(VTvcsPutFile(f.c_str(), src.c_str(), "up"), 0);
  EXPECT_EQ(readFile(f), "uploaded\n");
  EXPECT_EQ(modeOf(f), 0640u) << "a new document takes the source's permissions";
  EXPECT_EQ(checkedOut(f, "1.1"), "uploaded\n");
  // Empties the log, so that the count of three below covers only the check-in in place.
  toolRuns();

  // Source and document the same: nothing is copied, the file is checked in.
  writeFile(f, "edited in place\n", 0600);
  ASSERT_EQ(VTvcsPutFile(f.c_str(), f.c_str(), nullptr), 0);
  EXPECT_EQ(checkedOut(f, "1.2"), "edited in place\n");
  EXPECT_EQ(modeOf(f), 0600u);
  // The three are rcs, rcsmerge and ci, as for any save of a document that has a history.
  EXPECT_EQ(changingRuns().size(), 3u);

  // A missing source: 101 and no command at all.
  EXPECT_EQ(VTvcsPutFile(f.c_str(), (root + "/none").c_str(), nullptr), VT_ENOTFOUND);
  // A null source counts as one that does not exist.
  EXPECT_EQ(VTvcsPutFile(f.c_str(), nullptr, nullptr), VT_ENOTFOUND);
  EXPECT_TRUE(toolRuns().empty());
  EXPECT_EQ(readFile(f), "edited in place\n");
}

// A short write in VTvcsPut used to count as success: the truncated
// document was checked in and the call returned 0.
TEST_F(VcsTest, ShortWriteIsAFailureAndKeepsTheDocument) {
  std::string f = doc("a.html");
  ASSERT_EQ(put(f, "old content\n"), 0);
  // 1 MB against the limit of 64 KB set in the child: the write begins normally and cannot finish.
  std::string big(1 << 20, 'b');
  // A file-size limit in a child makes the write stop short.
  pid_t pid = fork();
  if (pid == 0) {
    // Set in a child because the limit holds for the rest of a process's life: without privilege
    // the hard limit cannot be raised again, and later tests would run into it.
    struct rlimit rl = {64 * 1024, 64 * 1024};
    // The default action of this signal ends the process. When it is ignored, write returns an
    // error or a short count, which is the case to be tested.
    signal(SIGXFSZ, SIG_IGN);
    if (setrlimit(RLIMIT_FSIZE, &rl) != 0) _exit(251);
    _exit(put(f, big, "too big"));
  }
  int st = 0;
  waitpid(pid, &st, 0);
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), VT_EFAILED);
  EXPECT_EQ(readFile(f), "old content\n");
  std::string log = rlog(f);
  EXPECT_EQ(log.find("revision 1.2"), std::string::npos) << log;
  // The lock is taken before the content is written, so the failure path has to give it back.
  EXPECT_EQ(log.find("locked by"), std::string::npos) << "the lock is released\n" << log;
  // The partly written temporary file must be gone as well.
  EXPECT_EQ(listDir(docs), (std::vector<std::string>{"RCS", "a.html"}));
}

// A failed copy in VTvcsPutFile used to be noticed only when cp could not
// be started: the document was checked in as it happened to be.
TEST_F(VcsTest, FailedCopyIsAFailureAndKeepsTheDocument) {
  std::string f = doc("a.html");
  ASSERT_EQ(put(f, "old content\n"), 0);
  std::string dirAsSource = root + "/adir";
  // A directory exists and so passes the check for a missing source, but it cannot be copied as a
  // file. The failure therefore comes in the middle of the save.
  ASSERT_EQ(mkdir(dirAsSource.c_str(), 0755), 0);
  EXPECT_EQ(VTvcsPutFile(f.c_str(), dirAsSource.c_str(), "bad"), VT_EFAILED);
  EXPECT_EQ(readFile(f), "old content\n");
  std::string log = rlog(f);
  EXPECT_EQ(log.find("revision 1.2"), std::string::npos) << log;
  EXPECT_EQ(log.find("locked by"), std::string::npos) << log;
  EXPECT_EQ(listDir(docs), (std::vector<std::string>{"RCS", "a.html"}));
}

TEST_F(VcsTest, PutOfADocumentTheProcessMayNotWriteFails) {
  std::string f = doc("a.html");
  ASSERT_EQ(put(f, "old content\n"), 0);
  // The directories are the unprivileged user's, the document is not.
  for (const std::string &p : {docs, docs + "/RCS", docs + "/RCS/a.html,v"})
    ASSERT_EQ(chown(p.c_str(), unprivilegedUid(), unprivilegedGid()), 0) << p;
  // Without root the chown calls change nothing and the document belongs to the same user, so its
  // write permission is taken away instead.
  if (geteuid() != 0) chmod(f.c_str(), 0444);
  int rc = runUnprivileged([&] { return put(f, "new content\n"); });
  if (rc == 250) GTEST_SKIP() << "cannot switch to the user nobody";
  EXPECT_EQ(rc, VT_EFAILED);
  EXPECT_EQ(readFile(f), "old content\n");
  // The RCS file is writable for this user's tools, so a lock could have been taken; none may
  // remain.
  EXPECT_EQ(rlog(f).find("locked by"), std::string::npos) << rlog(f);
}

TEST_F(VcsTest, UncreatableRcsDirectoryFailsBeforeTheDocumentIsTouched) {
  std::string f = doc("a.html");
  writeFile(f, "old\n");
  // A regular file in this place makes mkdir fail for root too, which permissions alone would not.
  writeFile(docs + "/RCS", "a file where the directory should be\n");
  EXPECT_EQ(put(f, "new\n"), VT_EFAILED);
  EXPECT_EQ(VTvcsPutFile(f.c_str(), f.c_str(), nullptr), VT_EFAILED);
  EXPECT_EQ(readFile(f), "old\n");
}

// ---------------------------------------------------------------------------
// Revision access

TEST_F(VcsTest, GetChecksARevisionOutIntoATemporaryFile) {
  std::string f = doc("a.html");
  ASSERT_EQ(put(f, "one\n"), 0);
  ASSERT_EQ(put(f, "two\n"), 0);
  ASSERT_EQ(put(f, "x"), 0);  // 1.3: one byte
  ASSERT_EQ(put(f, ""), 0);   // 1.4: empty
  // Makes 1.5 the head, so the request without a revision below returns five bytes and not the
  // empty 1.4.
  ASSERT_EQ(put(f, "five\n"), 0);

  char *name = nullptr;
  ASSERT_EQ(VTvcsGet(f.c_str(), "1.1", &name), 0);
  std::string tmpName = takeText(name);
  // The prefix check proves that the file is made under TMPDIR. Removing it and freeing its name
  // is the caller's task.
  EXPECT_EQ(tmpName.compare(0, tmp.size() + 1, tmp + "/"), 0) << tmpName;
  EXPECT_EQ(readFile(tmpName), "one\n");
  unlink(tmpName.c_str());

  useLoggingTools();
  // 1.3 and 1.4 exist but hold one byte and none, and both are answered like the unknown 9.9:
  // output that short counts as no revision. The last two values stay single arguments, so co sees
  // only odd revision numbers.
  struct Case {
    const char *rev;
    int result;
  } cases[] = {
      {"1.2", 0},
      {"", 0},  // no revision: the head
      {"1.3", VT_ENOREVISION},
      {"1.4", VT_ENOREVISION},
      {"9.9", VT_ENOREVISION},
      {"1.1; touch PWNED", VT_ENOREVISION},
      {"1.1 -p /etc/passwd", VT_ENOREVISION},
  };
  for (const Case &c : cases) {
    name = reinterpret_cast<char *>(1);
    EXPECT_EQ(VTvcsGet(f.c_str(), c.rev, &name), c.result) << "rev '" << c.rev << "'";
    if (c.result == 0) {
      ASSERT_NE(name, nullptr);
      unlink(name);
      free(name);
    } else {
      // On failure the parameter is set to null, so the caller has nothing to free and no file to
      // remove.
      EXPECT_EQ(name, nullptr) << "rev '" << c.rev << "'";
    }
    EXPECT_TRUE(listDir(tmp).empty()) << "rev '" << c.rev << "'";
    std::vector<ToolRun> runs = toolRuns();
    // One co run in each case, failures included. An empty revision leaves a bare "-r", which co
    // takes as the head.
    EXPECT_EQ(runs, (std::vector<ToolRun>{{"co", std::string("-r") + c.rev, "-p", "-q", f}}))
        << show(runs);
  }
  EXPECT_FALSE(exists(root + "/PWNED"));

  // Argument errors come first: no out-parameter is 206 whatever the file.
  EXPECT_EQ(VTvcsGet((root + "/none").c_str(), "1.1", nullptr), VT_EBADARG);
  name = reinterpret_cast<char *>(1);
  EXPECT_EQ(VTvcsGet((root + "/none").c_str(), "1.1", &name), VT_EFAILED);
  EXPECT_EQ(name, nullptr);
  // A document without history.
  writeFile(doc("new.html"), "new\n");
  EXPECT_EQ(VTvcsGet(doc("new.html").c_str(), "1.1", &name), VT_ENOREVISION);
  // One run, for new.html: the two calls with the path "none" return before starting co.
  EXPECT_TRUE(toolRuns().size() == 1u);
}

TEST_F(VcsTest, GetLogReturnsWhatRlogPrints) {
  std::string f = doc("a.html");
  ASSERT_EQ(put(f, "one\n", "first"), 0);
  ASSERT_EQ(put(f, "two\n", "second"), 0);
  // The marker 1 would show up if the call left the parameter unset.
  char *text = reinterpret_cast<char *>(1);
  ASSERT_EQ(VTvcsGetLog(f.c_str(), &text, stderr), 0);
  std::string log = takeText(text);
  // rlog here is the tool's own output, so equality means that nothing was added, cut or
  // converted.
  EXPECT_EQ(log, rlog(f));
  EXPECT_NE(log.find("second"), std::string::npos);
  EXPECT_TRUE(listDir(tmp).empty());

  // Without history rlog fails: success with an empty text.
  writeFile(doc("new.html"), "new\n");
  // This case looks like success with no log; a caller that must tell a damaged history apart uses
  // VTvcsCheckHistory.
  ASSERT_EQ(VTvcsGetLog(doc("new.html").c_str(), &text, nullptr), 0);
  EXPECT_EQ(takeText(text), "");

  // The stream form: rlog itself writes to standard output, after what we
  // had buffered.
  StdoutCapture out;
  // rlog is a separate process writing to descriptor 1. The order in the check holds only if the
  // module flushes this buffered text before starting it.
  printf("before|");
  int rc = VTvcsGetLog(f.c_str(), nullptr, stdout);
  printf("|after");
  EXPECT_EQ(out.finish(), "before|" + log + "|after");
  EXPECT_EQ(rc, 0);

  // Without a text parameter, standard output is the only stream accepted. Earlier, stderr did no
  // harm because a text parameter was given too.
  EXPECT_EQ(VTvcsGetLog(f.c_str(), nullptr, stderr), VT_EBADARG);
  EXPECT_EQ(VTvcsGetLog(f.c_str(), nullptr, nullptr), VT_EBADARG);
  text = reinterpret_cast<char *>(1);
  EXPECT_EQ(VTvcsGetLog((root + "/none").c_str(), &text, nullptr), VT_EFAILED);
  EXPECT_EQ(text, nullptr);
}

TEST_F(VcsTest, CheckHistoryReadsTheWholeRcsFile) {
  // A damaged RCS file was not seen by anything that reads only its head:
  // the history is read through by rlog, and what it says comes back.
  std::string f = doc("a.html");
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(put(f, "text " + std::to_string(i) + "\n", ("revision " + std::to_string(i)).c_str()),
              0);
  std::string rcs = docs + "/RCS/a.html,v";
  const std::string good = readFile(rcs);
  char *why = reinterpret_cast<char *>(1);
  EXPECT_EQ(VTvcsCheckHistory(f.c_str(), &why), VT_OK);
  EXPECT_EQ(why, nullptr);
  // Each content damages the file in another place, and said is only a part of the expected
  // message, so the test does not depend on rlog's full wording.
  struct Case {
    const char *label;
    std::string content;
    const char *said;  // part of the reason given
  } cases[] = {
      {"cut short", good.substr(0, good.size() * 2 / 3), "unexpected end of file"},
      {"cut in the header", good.substr(0, 40), "line "},
      {"empty", "", "unexpected end of file"},
      {"not an RCS file", "<html>just a page</html>\n", "head"},
  };
  for (const Case &c : cases) {
    // RCS leaves its file read-only, and writeFile opens it for writing, which fails without root
    // unless the mode is changed first.
    chmod(rcs.c_str(), 0644);
    writeFile(rcs, c.content);
    EXPECT_EQ(VTvcsCheckHistory(f.c_str(), &why), VT_ENOHISTORY) << c.label;
    std::string text = takeText(why);
    EXPECT_NE(text.find(c.said), std::string::npos) << c.label << ": " << text;
    // The reason is meant to be shown without the server path, so the RCS file's name must not
    // occur in it.
    EXPECT_EQ(text.find(rcs), std::string::npos) << c.label << ": " << text;
  }
  // A folder in place of the file; no RCS file; a document that is gone.
  ASSERT_EQ(unlink(rcs.c_str()), 0);
  // Passing null for the reason is allowed, and a missing RCS file has a code of its own,
  // different from a damaged one.
  EXPECT_EQ(VTvcsCheckHistory(f.c_str(), nullptr), VT_ENOTFOUND);
  ASSERT_EQ(mkdir(rcs.c_str(), 0755), 0);
  EXPECT_EQ(VTvcsCheckHistory(f.c_str(), &why), VT_ENOHISTORY);
  EXPECT_EQ(takeText(why), "not a regular file");
  ASSERT_EQ(rmdir(rcs.c_str()), 0);
  writeFile(rcs, good);
  ASSERT_EQ(unlink(f.c_str()), 0);
  // The check needs only the RCS file: a removed document still has a valid history.
  EXPECT_EQ(VTvcsCheckHistory(f.c_str(), nullptr), VT_OK);
  EXPECT_TRUE(listDir(tmp).empty());
}

TEST_F(VcsTest, GetDiffReturnsOnlyTheDifferences) {
  std::string f = doc("a.html");
  ASSERT_EQ(put(f, "a\nb\n"), 0);
  char *text = nullptr;
  ASSERT_EQ(VTvcsGetDiff(f.c_str(), "1.1", &text, nullptr), 0);
  // No difference is a success with empty text and not a null pointer.
  EXPECT_EQ(takeText(text), "") << "an unchanged file";

  writeFile(f, "a\nc\n");
  ASSERT_EQ(VTvcsGetDiff(f.c_str(), "1.1", &text, nullptr), 0);
  std::string diff = takeText(text);
  // The exact comparison also shows that rcsdiff's banner about files and revisions is not part of
  // the text.
  EXPECT_EQ(diff, "2c2\n< b\n---\n> c\n");
  EXPECT_TRUE(listDir(tmp).empty());

  StdoutCapture out;
  EXPECT_EQ(VTvcsGetDiff(f.c_str(), "1.1", nullptr, stdout), 0);
  EXPECT_EQ(out.finish(), diff);

  useLoggingTools();
  // A revision that rcsdiff cannot use gives success and an empty text here, the same as no
  // difference. VTvcsGetUnifiedDiff reports VT_ENOREVISION instead.
  ASSERT_EQ(VTvcsGetDiff(f.c_str(), "1.1;touch PWNED", &text, nullptr), 0);
  EXPECT_EQ(takeText(text), "");
  EXPECT_EQ(toolRuns(), (std::vector<ToolRun>{{"rcsdiff", "-r1.1;touch PWNED", f}}));
  EXPECT_FALSE(exists(root + "/PWNED"));
  EXPECT_EQ(VTvcsGetDiff(f.c_str(), "1.1", nullptr, stderr), VT_EBADARG);
  EXPECT_EQ(VTvcsGetDiff((root + "/none").c_str(), "1.1", &text, nullptr), VT_EFAILED);
}

TEST_F(VcsTest, UnifiedDiffComparesTheVersionsAsked) {
  std::string f = doc("a.html");
  ASSERT_EQ(put(f, "a\nb\n"), 0);
  ASSERT_EQ(put(f, "a\nc\n"), 0);
  // Now 1.1 has "b", 1.2 has "c" and the working file "d", so the changed line alone tells which
  // two versions were compared.
  writeFile(f, "a\nd\n");
  useLoggingTools();
  // A null from leaves out -r, and rcsdiff then starts from the head. An empty from passes a bare
  // "-r", needed when to is given so that the head still stands on the first side. A null to means
  // the working file.
  struct Case {
    const char *from, *to;
    std::vector<std::string> args;  // rcsdiff's arguments before the file
    const char *removed, *added;    // the changed line of each side
  };
  const Case cases[] = {
      {nullptr, nullptr, {"-u"}, "-c\n", "+d\n"},                // the head and the working file
      {"1.1", nullptr, {"-u", "-r1.1"}, "-b\n", "+d\n"},         // a revision and the working file
      {"1.1", "1.2", {"-u", "-r1.1", "-r1.2"}, "-b\n", "+c\n"},  // two revisions
      {"", "1.1", {"-u", "-r", "-r1.1"}, "-c\n", "+b\n"},        // the head and a revision
  };
  for (const Case &c : cases) {
    const std::string label = std::string(c.from ? c.from : "null") + " " + (c.to ? c.to : "null");
    char *text = nullptr;
    ASSERT_EQ(VTvcsGetUnifiedDiff(f.c_str(), c.from, c.to, &text, nullptr), 0) << label;
    std::string diff = takeText(text);
    // The text has to begin with "--- " and the document's path, so nothing may come before the
    // unified header.
    EXPECT_EQ(diff.compare(0, 4 + f.size(), "--- " + f), 0) << label << diff;
    EXPECT_NE(diff.find("\n" + std::string(c.removed)), std::string::npos) << label << diff;
    EXPECT_NE(diff.find("\n" + std::string(c.added)), std::string::npos) << label << diff;
    ToolRun want = {"rcsdiff"};
    want.insert(want.end(), c.args.begin(), c.args.end());
    want.push_back(f);
    // A single run per call also means that no extra command checks the revision first.
    EXPECT_EQ(toolRuns(), std::vector<ToolRun>{want}) << label;
  }
  // A revision the history lacks, or one that tries to be a command.
  char *text = nullptr;
  EXPECT_EQ(VTvcsGetUnifiedDiff(f.c_str(), "9.9", nullptr, &text, nullptr), VT_ENOREVISION);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(VTvcsGetUnifiedDiff(f.c_str(), "1.1;touch PWNED", nullptr, &text, nullptr),
            VT_ENOREVISION);
  EXPECT_FALSE(exists(root + "/PWNED"));
  EXPECT_TRUE(listDir(tmp).empty());
}

// ---------------------------------------------------------------------------
// Lock holder

TEST_F(VcsTest, GetLockReadsHandWrittenHeaders) {
  const std::string me = myLogin();
  ASSERT_FALSE(me.empty());
  // The padding exceeds 1100 bytes, so the locks after it start beyond the 1,023 bytes that the
  // reader looks at.
  std::string padding = "\n\tpad:1.1";
  while (padding.size() < 1100) padding += " pad:1.1";
  struct Case {
    const char *label;
    std::string header;
    int result;
    std::string holder;
  } cases[] = {
      {"another login", rcsHeader("\n\tjoe:1.3", "comment\t@alice@;"), VT_EFAILED, "joe"},
      {"our login for a site user", rcsHeader("\n\t" + me + ":1.3", "comment\t@alice@;"), 0,
       "alice"},
      {"our login, default leader", rcsHeader("\n\t" + me + ":1.3", "comment\t@# @;"), 0, me},
      {"our login, empty leader", rcsHeader("\n\t" + me + ":1.3", "comment\t@@;"), 0, me},
      {"our login, no comment field", rcsHeader("\n\t" + me + ":1.3", ""), 0, me},
      {"a user name holding '@'", rcsHeader("\n\t" + me + ":1.3", "comment\t@al@@x.org@;"), 0,
       "al@x.org"},
      {"a user name starting with '@'", rcsHeader("\n\t" + me + ":1.3", "comment\t@@@x@;"), 0,
       "@x"},
      {"a user name with a newline", rcsHeader("\n\t" + me + ":1.3", "comment\t@a\nb@;"), 0,
       "a\nb"},
      {"not locked", rcsHeader("", "comment\t@alice@;"), VT_VCS_UNLOCKED, "<null>"},
      {"several locks: the first counts",
       rcsHeader("\n\tjoe:1.3\n\t" + me + ":1.2", "comment\t@a@;"), VT_EFAILED, "joe"},
      {"a login too long to keep", rcsHeader("\n\t" + std::string(255, 'j') + ":1.3", ""),
       VT_EFAILED, ""},
      {"the lock beyond the first 1,023 bytes", rcsHeader("\n\tjoe:1.3", "", padding),
       VT_VCS_UNLOCKED, "<null>"},
      {"empty file", "", VT_VCS_UNLOCKED, "<null>"},
      {"truncated in the lock", "head\t1.1;\naccess;\nsymbols;\nlocks\n\tjo", VT_EFAILED, "jo"},
      {"truncated in the comment", "head 1.1;\nlocks\n\t" + me + ":1.1; strict;\ncomment\t@ali", 0,
       "ali"},
      {"binary", std::string("\0\nlocks\n\tjoe:1.1;\x01\xff", 16), VT_VCS_UNLOCKED, "<null>"},
  };
  for (const Case &c : cases) {
    writeRcsFile("a.html", c.header);
    // Set to the marker in each round, so a holder left over from the case before cannot pass for
    // an answer.
    char *holder = reinterpret_cast<char *>(1);
    EXPECT_EQ(VTvcsGetLock(doc("a.html").c_str(), &holder, nullptr), c.result) << c.label;
    EXPECT_EQ(takeText(holder), c.holder) << c.label;
  }

  // Only the first 1,023 bytes count: the login's last letter at the
  // 1,023rd byte is seen, at the 1,024th it is not.
  for (size_t lastIndex : {1021u, 1022u, 1023u}) {
    std::string header = rcsHeader("\n\tjoe:1.3", "");
    // ":1.3" first occurs right after "joe", so its position less 1 is the index of the "e", here
    // 36. For lastIndex 1021, 985 newlines go in front and move the "e" to index 1021.
    header.insert(0, lastIndex - (header.find(":1.3") - 1), '\n');
    ASSERT_EQ(header[lastIndex], 'e');
    writeRcsFile("a.html", header);
    char *holder = nullptr;
    EXPECT_EQ(VTvcsGetLock(doc("a.html").c_str(), &holder, nullptr), VT_EFAILED) << lastIndex;
    // Index 1022 is the 1,023rd byte, the last one read. At 1023 the "e" is cut off, and "jo" is
    // reported as the holder.
    EXPECT_EQ(takeText(holder), lastIndex < 1023 ? "joe" : "jo") << lastIndex;
  }
}

TEST_F(VcsTest, GetLockOfLargeAndRandomFilesDoesNotCrash) {
  const std::string me = myLogin();
  // More than 1 MB after the header: only the head is read.
  std::string big = rcsHeader("\n\t" + me + ":1.3", "comment\t@alice@;") + "desc\n@" +
                    std::string(2 << 20, 'z') + "@\n";
  writeRcsFile("a.html", big);
  char *holder = nullptr;
  // The result matches that of a short file with this header, so the 2 MB after it have no
  // influence.
  EXPECT_EQ(VTvcsGetLock(doc("a.html").c_str(), &holder, nullptr), 0);
  EXPECT_EQ(takeText(holder), "alice");

  // A fixed seed gives the same bytes in every run, so a failing round can be repeated by its
  // number.
  unsigned seed = 12345;
  for (int round = 0; round < 50; ++round) {
    std::string junk;
    size_t len = (round * 97) % 3000;
    for (size_t i = 0; i < len; ++i) {
      seed = seed * 1103515245u + 12345u;
      // Takes higher bits, because the lowest bits of such a generator repeat after very few
      // steps.
      junk += static_cast<char>(seed >> 16);
    }
    // Sprinkle the markers the reader looks for.
    if (round % 3 == 0) junk.insert(junk.size() / 3, "\nlocks\n\t");
    // Rounds divisible by 6 get both markers, so the lock and the comment are also parsed together
    // with random bytes around them.
    if (round % 2 == 0) junk.insert(junk.size() / 2, "\ncomment\t@");
    writeRcsFile("a.html", junk);
    int rc = VTvcsGetLock(doc("a.html").c_str(), &holder, nullptr);
    // Random input has no predictable answer. The test asks only for one of the three documented
    // results and a holder within its limit.
    EXPECT_TRUE(rc == 0 || rc == VT_EFAILED || rc == VT_VCS_UNLOCKED) << "round " << round;
    if (holder) {
      // 254 bytes is the longest holder, the same bound that VTvcsLock puts on user names.
      EXPECT_LT(strlen(holder), 255u) << "round " << round;
    }
    free(holder);
  }
  // An RCS "file" that is a directory.
  unlink((docs + "/RCS/a.html,v").c_str());
  // A directory can be opened for reading but not read, a different failure from a missing file;
  // both must end as unlocked.
  mkdir((docs + "/RCS/a.html,v").c_str(), 0755);
  EXPECT_EQ(VTvcsGetLock(doc("a.html").c_str(), &holder, nullptr), VT_VCS_UNLOCKED);
  EXPECT_EQ(holder, nullptr);
}

TEST_F(VcsTest, GetLockStreamFormWritesOnlyToStandardOutput) {
  writeRcsFile("a.html", rcsHeader("\n\tjoe:1.3", ""));
  std::string f = doc("a.html");
  StdoutCapture out;
  // The results are kept and checked after finish(), because a failure message printed now would
  // end up in the captured text.
  int toStdout = VTvcsGetLock(f.c_str(), nullptr, stdout);
  int toOther = VTvcsGetLock(f.c_str(), nullptr, stderr);
  int toNone = VTvcsGetLock(f.c_str(), nullptr, nullptr);
  // A single "joe" without a newline: the first call wrote it, and the other two wrote nothing but
  // still returned the lock state.
  EXPECT_EQ(out.finish(), "joe");
  EXPECT_EQ(toStdout, VT_EFAILED);
  EXPECT_EQ(toOther, VT_EFAILED);
  EXPECT_EQ(toNone, VT_EFAILED);
  EXPECT_EQ(VTvcsGetLock((root + "/none").c_str(), nullptr, stdout), VT_VCS_UNLOCKED);
}

// ---------------------------------------------------------------------------
// Locking

TEST_F(VcsTest, LockForSiteUsersOnRealRcsFiles) {
  std::string f = doc("a.html");
  ASSERT_EQ(put(f, "one\n"), 0);
  // Whatever the caller's environment says, locks are taken by the login.
  setenv("LOGNAME", "somebody-else", 1);
  char *holder = nullptr;

  ASSERT_EQ(VTvcsLock(f.c_str(), 1, "alice"), 0);
  EXPECT_EQ(VTvcsGetLock(f.c_str(), &holder, nullptr), 0);
  EXPECT_EQ(takeText(holder), "alice");
  // In the RCS file the lock belongs to the process login; "alice" is kept beside it as the site
  // user. All site users share that login, so only the module tells them apart.
  EXPECT_NE(rlog(f).find("locked by: " + myLogin() + ";"), std::string::npos) << rlog(f);

  struct Case {
    const char *label;
    short mode;
    const char *user;
    int result;
  } refused[] = {
      {"bob locks alice's document", 1, "bob", VT_ELOCKED},
      {"bob unlocks it", 0, "bob", VT_ELOCKED},
      {"no user locks it", 1, nullptr, VT_ELOCKED},
      {"no user unlocks it", 0, nullptr, VT_ELOCKED},
  };
  for (const Case &c : refused) {
    EXPECT_EQ(VTvcsLock(f.c_str(), c.mode, c.user), c.result) << c.label;
    // The refusal must leave the record alone, so alice is still the holder after each attempt.
    EXPECT_EQ(takeText((VTvcsGetLock(f.c_str(), &holder, nullptr), holder)), "alice") << c.label;
  }

  // Locking again by the holder succeeds, so a caller may repeat the request.
  EXPECT_EQ(VTvcsLock(f.c_str(), 1, "alice"), 0) << "alice again";
  ASSERT_EQ(VTvcsLock(f.c_str(), 0, "alice"), 0);
  EXPECT_EQ(VTvcsGetLock(f.c_str(), &holder, nullptr), VT_VCS_UNLOCKED);
  EXPECT_EQ(holder, nullptr);
  EXPECT_EQ(readFile(docs + "/RCS/a.html,v").find("alice"), std::string::npos)
      << "a site user's unlock clears the record";

  // Without a user the process login is recorded.
  ASSERT_EQ(VTvcsLock(f.c_str(), 1, nullptr), 0);
  EXPECT_EQ(VTvcsGetLock(f.c_str(), &holder, nullptr), 0);
  EXPECT_EQ(takeText(holder), myLogin());
  // A lock taken without a user is recorded under the process login, so naming that login as the
  // user releases it.
  ASSERT_EQ(VTvcsLock(f.c_str(), 0, myLogin().c_str()), 0);
  EXPECT_EQ(VTvcsGetLock(f.c_str(), &holder, nullptr), VT_VCS_UNLOCKED);

  // A lock taken by hand under another login.
  VTspawnOptions o;
  // rcs takes the caller's name from LOGNAME, so this lock belongs to joe and not to the login
  // that the module runs under.
  o.env = {"LOGNAME=joe"};
  ASSERT_EQ(VTspawnRun({kTools + "/rcs", "-q", "-l", f}, o), 0);
  EXPECT_EQ(VTvcsGetLock(f.c_str(), &holder, nullptr), VT_EFAILED);
  EXPECT_EQ(takeText(holder), "joe");
  // A lock under a foreign login gives VT_EFAILED, while VT_ELOCKED is for another site user under
  // our own login.
  EXPECT_EQ(VTvcsLock(f.c_str(), 1, "alice"), VT_EFAILED);
  EXPECT_EQ(VTvcsLock(f.c_str(), 0, nullptr), VT_EFAILED);

  EXPECT_EQ(VTvcsLock((root + "/none").c_str(), 1, "alice"), VT_VCS_UNUSABLE);
}

TEST_F(VcsTest, LockOfAnUnwritableDocumentFails) {
  std::string f = doc("a.html");
  ASSERT_EQ(put(f, "one\n"), 0);
  chmod(f.c_str(), 0444);
  useLoggingTools();
  // Root may write whatever the mode says, so only an unprivileged process can meet the refusal.
  int rc = runUnprivileged([&] { return VTvcsLock(f.c_str(), 1, "alice"); });
  if (rc == 250) GTEST_SKIP() << "cannot switch to the user nobody";
  EXPECT_EQ(rc, VT_EFAILED);
  // The permission is checked before any tool runs, so no lock has to be undone.
  EXPECT_TRUE(toolRuns().empty());
}

// ---------------------------------------------------------------------------
// Removal and moves

TEST_F(VcsTest, RemoveKeepsTheHistory) {
  std::string f = doc("a.html");
  ASSERT_EQ(put(f, "one\n"), 0);
  ASSERT_EQ(VTvcsRemove(f.c_str()), 0);
  EXPECT_FALSE(exists(f));
  EXPECT_TRUE(exists(docs + "/RCS/a.html,v"));
  // co needs only the RCS file to print a revision, so the missing document does not matter.
  EXPECT_EQ(checkedOut(f, "1.1"), "one\n");
  EXPECT_EQ(VTvcsRemove(f.c_str()), VT_EFAILED);
  // A removed document comes back with its history.
  ASSERT_EQ(put(f, "two\n"), 0);
  // Numbering goes on at 1.2, which shows that the old history was found and no new one begun.
  EXPECT_EQ(checkedOut(f, "1.2"), "two\n");
}

TEST_F(VcsTest, MoveCarriesTheHistoryToTheNewDirectory) {
  std::string a = doc("a/x.html");
  mkdir(doc("a").c_str(), 0755);
  mkdir(doc("b").c_str(), 0755);
  ASSERT_EQ(put(a, "one\n", "first"), 0);
  ASSERT_EQ(put(a, "two\n", "second"), 0);

  std::string b = doc("b/x.html");
  // b/RCS did not exist before, so the move has to create it.
  ASSERT_EQ(VTvcsMove(a.c_str(), b.c_str()), 0);
  EXPECT_FALSE(exists(doc("a/RCS/x.html,v")));
  ASSERT_TRUE(exists(doc("b/RCS/x.html,v")));
  EXPECT_EQ(checkedOut(b, "1.1"), "one\n");
  EXPECT_NE(rlog(b).find("second"), std::string::npos);

  // A rename keeps the old last component; an existing history is replaced.
  std::string c = doc("c/y.html");
  ASSERT_EQ(VTvcsMove(b.c_str(), c.c_str()), 0);
  // The document is to be called y.html, but the history stays x.html,v: only the directory comes
  // from the destination. The test never made c either, so missing parent directories are created
  // too.
  EXPECT_TRUE(exists(doc("c/RCS/x.html,v")));
  std::string d = doc("d/x.html");
  mkdir(doc("d").c_str(), 0755);
  ASSERT_EQ(put(d, "other\n"), 0);
  ASSERT_EQ(VTvcsMove(doc("c/x.html").c_str(), d.c_str()), 0);
  // d had one revision, "other". Finding 1.2 with "two" proves that the moved history took its
  // place and was not merged with it.
  EXPECT_EQ(checkedOut(d, "1.2"), "two\n");

  // Nothing to move.
  EXPECT_EQ(VTvcsMove(a.c_str(), b.c_str()), VT_EFAILED);
  EXPECT_EQ(VTvcsMove(d.c_str(), nullptr), VT_EFAILED);
  // A destination RCS directory that cannot be made.
  writeFile(doc("e"), "a file\n");
  EXPECT_EQ(VTvcsMove(d.c_str(), doc("e/x.html").c_str()), VT_EFAILED);
  // After a failed move the history has to be in its old place still.
  EXPECT_TRUE(exists(doc("d/RCS/x.html,v")));
}

TEST_F(VcsTest, MoveOfABareNameUsesTheCurrentDirectory) {
  ASSERT_EQ(chdir(docs.c_str()), 0);
  mkdir("sub", 0755);
  ASSERT_EQ(put("sub/x.html", "one\n"), 0);
  // The destination has no directory part, so its RCS directory belongs in the current directory.
  // Taking "x.html" itself as the directory would create x.html/RCS, which the last check
  // excludes.
  ASSERT_EQ(VTvcsMove("sub/x.html", "x.html"), 0);
  EXPECT_TRUE(exists(docs + "/RCS/x.html,v"));
  EXPECT_FALSE(exists(docs + "/x.html/RCS"));
}

// VTvcsMove used to refuse every RCS file that was not writable, and RCS
// keeps its files read-only: only root could move a history.
TEST_F(VcsTest, MoveOfAReadOnlyRcsFileByItsOwner) {
  std::string a = doc("a/x.html");
  mkdir(doc("a").c_str(), 0755);
  ASSERT_EQ(put(a, "one\n"), 0);
  // Confirms the condition under test: RCS has left its file without any write permission.
  EXPECT_EQ(modeOf(doc("a/RCS/x.html,v")) & 0222, 0u);
  // Renaming needs write access to the directories and not to the file. docs is included because
  // the child has to create b in it.
  for (const std::string &p : {docs, doc("a"), doc("a/RCS"), doc("a/RCS/x.html,v"), a})
    ASSERT_EQ(chown(p.c_str(), unprivilegedUid(), unprivilegedGid()), 0) << p;
  int rc = runUnprivileged([&] { return VTvcsMove(a.c_str(), doc("b/x.html").c_str()); });
  if (rc == 250) GTEST_SKIP() << "cannot switch to the user nobody";
  EXPECT_EQ(rc, 0);
  EXPECT_TRUE(exists(doc("b/RCS/x.html,v")));
  EXPECT_FALSE(exists(doc("a/RCS/x.html,v")));
}

// ---------------------------------------------------------------------------
// Hostile names, messages and users

TEST_F(VcsTest, HostileValuesReachTheToolsVerbatim) {
  const char *dirs[] = {"plain", "a b 'c' \"d\"", "$(touch PWNED)", "`touch PWNED`;|&"};
  const char *names[] = {"it's.html",          "a b.html",           "$(touch PWNED).html",
                         "`touch PWNED`.html", "x;touch PWNED.html", "a|touch PWNED&.html",
                         "new\nline.html",     "\"q\" %s%n\\.html",  "*.html"};
  const char *messages[] = {"it's $(touch PWNED) `touch PWNED`; touch PWNED | & \"q\"",
                            "two\nlines ' \" $HOME", "-t-x"};
  const char *users[] = {"o'brien; touch PWNED", "al ice\n$(touch PWNED)", "`id`@example.com", "-l",
                         "\"'\\"};
  useLoggingTools();
  // k runs through 4 times 9, or 36, documents. Messages repeat every 3 and users every 5, so all
  // 15 pairs of message and user occur.
  size_t k = 0;
  for (const char *dir : dirs) {
    std::string d = doc(dir);
    ASSERT_EQ(mkdir(d.c_str(), 0755), 0) << dir;
    for (const char *name : names) {
      std::string f = d + "/" + name;
      const char *msg = messages[k % 3];
      const char *user = users[k % 5];
      ++k;
      std::string label = std::string("dir '") + dir + "' name '" + name + "'";
      ASSERT_EQ(put(f, "one\n", msg), 0) << label;
      ASSERT_EQ(VTvcsLock(f.c_str(), 1, user), 0) << label;
      char *holder = nullptr;
      EXPECT_EQ(VTvcsGetLock(f.c_str(), &holder, nullptr), 0) << label;
      // The user name comes back byte for byte, quotes and newline included, after being stored in
      // the RCS file and read again.
      EXPECT_EQ(takeText(holder), user) << label;
      ASSERT_EQ(VTvcsLock(f.c_str(), 0, user), 0) << label;
      ASSERT_EQ(put(f, "two\n", msg), 0) << label;

      // The runs in order: first check-in, lock, unlock, then the three of the second save. Each
      // value is joined to its option letter, so the user "-l" arrives as "-c-l" and cannot act as
      // an option. The bare -c of the unlock clears the recorded user.
      std::vector<ToolRun> expected = {
          {"ci", "-r", "-f", "-u", "-q", std::string("-m") + msg, "-t-initial", f},
          {"rcs", "-q", "-l", std::string("-c") + user, f},
          {"rcs", "-q", "-u", "-c", f},
          {"rcs", "-l", "-q", f},
          {"rcsmerge", "-r", "-q", f},
          {"ci", "-r", "-f", "-u", "-q", std::string("-m") + msg, f},
      };
      std::vector<ToolRun> runs = changingRuns();
      EXPECT_EQ(runs, expected) << label << "\n" << show(runs);
      std::string log = rlog(f);
      // This also covers the message with a newline, which must stand in the log as two lines.
      EXPECT_NE(log.find(std::string("\n") + msg + "\n"), std::string::npos) << label << log;
      EXPECT_EQ(checkedOut(f, "1.2"), "two\n") << label;
      char *text = nullptr;
      EXPECT_EQ(VTvcsGetLog(f.c_str(), &text, nullptr), 0) << label;
      EXPECT_EQ(takeText(text), log) << label;
      // VTvcsGetLog ran rlog through the wrapper. Without emptying the log, that run would appear
      // among those of the next document.
      toolRuns();
    }
    // The histories move into a hostile destination directory.
    std::string to = doc(std::string("to ") + dir);
    for (const char *name : names) {
      std::string f = d + "/" + name;
      ASSERT_EQ(VTvcsMove(f.c_str(), (to + "/" + name).c_str()), 0) << name;
      EXPECT_TRUE(exists(to + "/RCS/" + name + ",v")) << name;
    }
    // Moving a history is done without any RCS tool, so the log stays empty.
    EXPECT_TRUE(toolRuns().empty());
  }
  EXPECT_FALSE(exists(root + "/PWNED")) << "a value ran as a command";
  EXPECT_FALSE(exists(docs + "/PWNED"));
}

TEST_F(VcsTest, NamesStartingWithADashAreNotOptions) {
  // Working inside docs allows bare names; a full path would never begin with a dash.
  ASSERT_EQ(chdir(docs.c_str()), 0);
  useLoggingTools();
  ASSERT_EQ(put("-x.html", "one\n"), 0);
  // The module puts "./" in front, so ci receives a path. A plain "-x.html" would be read as
  // options.
  EXPECT_EQ(changingRuns(), (std::vector<ToolRun>{{"ci", "-r", "-f", "-u", "-q", "-mvantora",
                                                   "-t-initial", "./-x.html"}}));
  EXPECT_TRUE(exists(docs + "/RCS/-x.html,v"));
  EXPECT_EQ(VTvcsLock("-x.html", 1, "alice"), 0);
  char *holder = nullptr;
  EXPECT_EQ(VTvcsGetLock("-x.html", &holder, nullptr), 0);
  EXPECT_EQ(takeText(holder), "alice");
  mkdir("-d", 0755);
  // Both source and destination begin with a dash here, and the destination's directory does as
  // well.
  EXPECT_EQ(VTvcsMove("-x.html", "-d/-x.html"), 0);
  EXPECT_TRUE(exists(docs + "/-d/RCS/-x.html,v"));
}

// Regression: every save checked in a new revision, also of unchanged
// content ("lines: +0 -0").  Content equal to the head makes none, also
// when the working file holds the keywords co expanded, and a lock stays.
TEST_F(VcsTest, UnchangedContentMakesNoRevision) {
  std::string f = doc("a.html");
  ASSERT_EQ(put(f, "one\n"), 0);
  ASSERT_EQ(put(f, "one\n"), 0);
  ASSERT_EQ(VTvcsPutFile(f.c_str(), f.c_str(), nullptr), 0);
  EXPECT_EQ(rlog(f).find("revision 1.2"), std::string::npos) << rlog(f);

  std::string k = doc("k.html");
  ASSERT_EQ(put(k, "<p>$Id$</p>\n"), 0);
  // ci has expanded the keyword in the working file, while the comparison with the head must not
  // take that for a change. The next two saves offer the expanded form and then the plain one.
  ASSERT_NE(readFile(k).find("$Id: k.html,v 1.1"), std::string::npos) << readFile(k);
  ASSERT_EQ(VTvcsPutFile(k.c_str(), k.c_str(), nullptr), 0);
  ASSERT_EQ(put(k, "<p>$Id$</p>\n"), 0);
  EXPECT_EQ(rlog(k).find("revision 1.2"), std::string::npos) << rlog(k);

  ASSERT_EQ(VTvcsLock(f.c_str(), 1, "kim"), 0);
  useLoggingTools();
  ASSERT_EQ(put(f, "one\n"), 0);
  // Without a new revision there is nothing to lock, merge or check in. Since ci -u would release
  // a lock, leaving it out is also what keeps kim's lock.
  EXPECT_TRUE(changingRuns().empty());
  char *holder = nullptr;
  ASSERT_EQ(VTvcsGetLock(f.c_str(), &holder, nullptr), 0);
  EXPECT_EQ(takeText(holder), "kim") << "the lock is kept";

  // Changed content is checked in, with the site user as its author.
  ASSERT_EQ(VTvcsPutFor(f.c_str(), const_cast<char *>("two\n"), 4, "by kim", 0, "kim"), 0);
  std::string log = rlog(f);
  EXPECT_NE(log.find("revision 1.2"), std::string::npos) << log;
  EXPECT_NE(log.find("author: kim;"), std::string::npos) << log;
}

// Regression: a check-in that did not happen was reported as success.
// Every check-in is verified; one that did not take is 215 and leaves no
// lock behind.
TEST_F(VcsTest, CheckInThatDidNotTakeIsReported) {
  std::string f = doc("a.html");
  ASSERT_EQ(put(f, "one\n"), 0);
  std::string dir = root + "/brokenci";
  mkdir(dir.c_str(), 0755);
  // Everything but ci is the real tool, so locking and merging work as usual and only the check-in
  // goes wrong.
  for (const char *tool : {"rcs", "co", "rlog", "rcsdiff", "rcsmerge"})
    ASSERT_EQ(symlink((kTools + "/" + tool).c_str(), (dir + "/" + tool).c_str()), 0);
  // Exits with 0 and stores nothing, so the exit status cannot reveal the failure; only a look at
  // the history afterwards can.
  writeFile(dir + "/ci", "#!/bin/sh\nexit 0\n", 0755);
  saveEnv("VT_RCS_DIR");
  setenv("VT_RCS_DIR", dir.c_str(), 1);
  EXPECT_EQ(put(f, "two\n"), VT_ECHECKIN);
  std::string g = doc("new.html");
  // The same for a document without a history, where there is no earlier head to compare with.
  EXPECT_EQ(put(g, "new\n"), VT_ECHECKIN);
  setenv("VT_RCS_DIR", kTools.c_str(), 1);
  std::string log = rlog(f);
  EXPECT_EQ(log.find("revision 1.2"), std::string::npos) << log;
  // rcs -l really took the lock before the false ci ran, so the module has to release it on this
  // path.
  EXPECT_EQ(log.find("locked by"), std::string::npos) << "the lock is given back\n" << log;
}

// Regression: on a nearly full disk put reported success although the
// check-in failed.  The cause is named (214), the head revision and the
// working file stay as they were, and no lock is left.  Needs a small
// file system of its own: a tmpfs mounted by the test (as root).
TEST_F(VcsTest, FullDiskIsNamedAndChangesNothing) {
  std::string mnt = root + "/small";
  ASSERT_EQ(mkdir(mnt.c_str(), 0755), 0);
  // Mounting needs privileges that a test run may not have; without them the test is skipped, not
  // failed.
  if (mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=256k,mode=0755") != 0)
    GTEST_SKIP() << "cannot mount a small tmpfs here: " << strerror(errno);
  std::string f = mnt + "/a.html";
  std::string old = "<p>" + std::string(30000, 'o') + "</p>\n";
  // The results are collected first and asserted only after the unmount. An ASSERT in between
  // would return at once and leave the file system mounted inside the temporary directory.
  int rc = put(f, old);
  // Fill the device, leaving less than the next revision needs.
  std::string filler = mnt + "/filler";
  int fd = open(filler.c_str(), O_WRONLY | O_CREAT, 0600);
  std::string block(4096, 'f');
  // The condition does all the work: it writes 4096 bytes at a time until write fails for lack of
  // space.
  while (fd >= 0 && write(fd, block.data(), block.size()) > 0) {
  }
  if (fd >= 0) close(fd);
  // 60008 bytes, twice the size of the first version, so the save cannot fit into what the filler
  // has left.
  std::string bigger = "<p>" + std::string(60000, 'n') + "</p>\n";
  int full = put(f, bigger);
  std::string log = rc == 0 ? rlog(f) : "";
  std::string content = readFile(f);
  // MNT_DETACH takes the mount out of the tree even if something still uses it, so the directory
  // can be removed afterwards.
  umount2(mnt.c_str(), MNT_DETACH);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(full, VT_ENOSPACE);
  EXPECT_EQ(content, old);
  EXPECT_EQ(log.find("revision 1.2"), std::string::npos) << log;
  EXPECT_EQ(log.find("locked by"), std::string::npos) << log;
}

// Regression: a put killed (kill -9) during its check-in left a ".vtvcs*"
// working file and an RCS lock held by nobody, so that the next save was
// refused.  The next operation in the folder cleans up after it.
TEST_F(VcsTest, KilledCheckInIsCleanedUpByTheNext) {
  std::string f = doc("a.html");
  ASSERT_EQ(put(f, "one\n"), 0);
  std::string dir = root + "/slowci";
  mkdir(dir.c_str(), 0755);
  for (const char *tool : {"rcs", "co", "rlog", "rcsdiff", "rcsmerge"})
    ASSERT_EQ(symlink((kTools + "/" + tool).c_str(), (dir + "/" + tool).c_str()), 0);
  std::string pidFile = root + "/ci.pid";
  // exec keeps the process number, so the number written to the file is that of the sleeping
  // process. The sleep holds the save in the middle of its check-in.
  writeFile(dir + "/ci", "#!/bin/sh\necho $$ > '" + pidFile + "'\nexec sleep 30\n", 0755);
  saveEnv("VT_RCS_DIR");
  setenv("VT_RCS_DIR", dir.c_str(), 1);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  // The put runs in a child so that it can be killed without ending the test itself.
  if (pid == 0) _exit(put(f, "two\n"));
  // Waits up to 5 seconds, 500 times 10 ms, for the sign that ci has started; by then the lock has
  // been taken.
  for (int i = 0; i < 500 && !exists(pidFile); ++i) usleep(10000);
  // The shell creates the file before echo fills it, so a short pause lets the number arrive.
  usleep(50000);
  // SIGKILL cannot be caught, so the put has no chance to release its lock or delete its working
  // file.
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  std::string ciPid = readFile(pidFile);
  // The false ci is a process of its own and lives on after the put is killed, so it is ended
  // separately.
  if (!ciPid.empty()) kill(static_cast<pid_t>(std::stol(ciPid)), SIGKILL);
  setenv("VT_RCS_DIR", kTools.c_str(), 1);
  // Without a lock left behind, the checks below would prove nothing.
  ASSERT_NE(rlog(f).find("locked by"), std::string::npos) << "the killed put held the lock";

  char *holder = nullptr;
  // Reading the lock still finds it under our login; it is the save that follows which has to get
  // past it.
  EXPECT_EQ(VTvcsGetLock(f.c_str(), &holder, nullptr), 0);
  free(holder);
  ASSERT_EQ(put(f, "three\n"), 0);
  std::string log = rlog(f);
  EXPECT_EQ(log.find("locked by"), std::string::npos) << log;
  // "two" never reached the history, so "three" becomes 1.2.
  EXPECT_EQ(checkedOut(f, "1.2"), "three\n");
  EXPECT_EQ(listDir(docs), (std::vector<std::string>{"RCS", "a.html"})) << "no stray files";
}

}  // namespace
