// Tests of the process-spawning module (VTspawn.h): exit statuses,
// arguments passed verbatim, redirections, environment, working directory
// and captured output with its byte limit.
#include "VTspawn.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "TempDir.h"

namespace {

// gtest builds a new fixture object for each test, so files never carry over from one test to the
// next. The environment and descriptor 1 belong to the whole process, though, and a test that
// changes them has to put them back itself.
class SpawnTest : public ::testing::Test {
 protected:
  std::string path(const char *name) const { return dir + "/" + name; }

  static std::string read(const std::string &p) {
    std::string s;
    FILE *f = fopen(p.c_str(), "rb");
    // A file that cannot be opened reads as this marker, so a failed comparison shows the cause
    // and is not mistaken for an empty file.
    if (!f) return "<missing>";
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    fclose(f);
    return s;
  }
  static void write(const std::string &p, const std::string &text) {
    FILE *f = fopen(p.c_str(), "wb");
    // ASSERT_NE returns from this helper alone, which is why the helper is void; the calling test
    // goes on.
    ASSERT_NE(f, nullptr) << p;
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
  }

  // sh -c `script` with `args` as $1...
  static std::vector<std::string> sh(const std::string &script,
                                     const std::vector<std::string> &args = {}) {
    // With -c, the shell takes the word after the script as $0. The extra "sh" fills that place,
    // so args[0] arrives as $1 and "$@" holds exactly args.
    std::vector<std::string> argv = {"/bin/sh", "-c", script, "sh"};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }

  // Must be declared before dir: members are initialised in this order, and dir is read from tmp.
  TempDir tmp{"vtspawntest"};
  std::string dir = tmp.path();
};

TEST_F(SpawnTest, ExitStatusSignalAndFailureToStart) {
  // Three kinds of result share one int: 0 to 255 is the exit status, 128 plus the signal number
  // is a killed child (SIGTERM gives 143), and -1 is a program that never started.
  struct Case {
    const char *label;
    std::vector<std::string> argv;
    int result;
  } cases[] = {
      {"success", sh("exit 0"), 0},
      {"exit status", sh("exit 3"), 3},
      {"exit status 255", sh("exit 255"), 255},
      {"killed by a signal", sh("kill -TERM $$"), 128 + 15},
      {"found in PATH", {"true"}, 0},
      {"no such program", {"/nonexistent/program"}, -1},
      {"not in PATH", {"vtspawn-no-such-program"}, -1},
      {"empty argument vector", {}, -1},
      {"empty program name", {""}, -1},
  };
  for (const Case &c : cases) EXPECT_EQ(VTspawnRun(c.argv), c.result) << c.label;
}

TEST_F(SpawnTest, ArgumentsArriveVerbatim) {
  std::vector<std::string> args = {"",
                                   "a b",
                                   "it's",
                                   "\"q\"",
                                   "$(touch PWNED)",
                                   "`touch PWNED`",
                                   "; touch PWNED",
                                   "|&<>*?",
                                   "new\nline",
                                   "-n",
                                   "\\",
                                   std::string(5000, 'x')};
  std::string out;
  // printf repeats its format for each argument and ends each with a NUL, the one byte no argument
  // can contain. Boundaries therefore stay visible even for the empty argument and the one with a
  // newline.
  ASSERT_EQ(VTspawnCapture(sh("printf '%s\\0' \"$@\"", args), &out), 0);
  std::string expected;
  // Adds the character NUL; the string literal "\0" would add nothing.
  for (const std::string &a : args) expected += a + '\0';
  EXPECT_EQ(out, expected);
  // The touch commands name a relative path, so an expansion by a shell would leave this file in
  // the current directory.
  EXPECT_NE(access("PWNED", F_OK), 0);
}

TEST_F(SpawnTest, RedirectionsOfTheStandardStreams) {
  write(path("in"), "input text\n");
  // These 27 bytes are more than the 11 that cat writes, so without truncation a tail of the old
  // text would remain.
  write(path("out"), "old content that is longer\n");
  write(path("app"), "first\n");

  VTspawnOptions o;
  o.in = VTspawnStream::file(path("in"));
  o.out = VTspawnStream::file(path("out"));
  o.err = VTspawnStream::append(path("app"));
  ASSERT_EQ(VTspawnRun(sh("cat; echo to-err >&2"), o), 0);
  EXPECT_EQ(read(path("out")), "input text\n") << "a file is truncated first";
  EXPECT_EQ(read(path("app")), "first\nto-err\n");

  VTspawnOptions both;
  both.out = VTspawnStream::file(path("both"));
  // The three lines come out whole and in order only if both streams share one file offset; two
  // separate offsets would make them overwrite each other.
  both.errToOut = true;
  ASSERT_EQ(VTspawnRun(sh("echo one; echo two >&2; echo three"), both), 0);
  EXPECT_EQ(read(path("both")), "one\ntwo\nthree\n");

  // Defaults: stdin and the outputs are /dev/null.
  std::string out;
  // cat ends at once because its input is empty; with an inherited terminal it would wait for
  // typing.
  ASSERT_EQ(VTspawnCapture(sh("cat; echo end; echo hidden >&2"), &out), 0);
  EXPECT_EQ(out, "end\n");

  VTspawnOptions missing;
  missing.in = VTspawnStream::file(path("none"));
  // The script itself would exit with 0, so -1 shows that a failed redirection keeps it from
  // running.
  EXPECT_EQ(VTspawnRun(sh("exit 0"), missing), -1) << "missing input file";
  VTspawnOptions noDir;
  noDir.out = VTspawnStream::file(path("none/out"));
  EXPECT_EQ(VTspawnRun(sh("exit 0"), noDir), -1) << "output in a missing directory";
}

TEST_F(SpawnTest, OpenDescriptorsAsStreams) {
  std::string name = path("descXXXXXX");
  // mkostemp replaces the X characters in place, hence the writable pointer. Close-on-exec would
  // shut fd in the child, so output arrives only if the module hands it over under another
  // descriptor or clears the flag.
  int fd = mkostemp(&name[0], O_CLOEXEC);
  // Descriptors 0 to 2 are refused as streams, as the last case of this test shows.
  ASSERT_GT(fd, 2);
  VTspawnOptions o;
  o.out = VTspawnStream::descriptor(fd);
  ASSERT_EQ(VTspawnRun(sh("echo via descriptor"), o), 0);
  // The caller's descriptor stays open and at the end of what was written.
  ASSERT_EQ(::write(fd, "more\n", 5), 5);
  EXPECT_EQ(read(name), "via descriptor\nmore\n");

  // The offset stands after the 20 bytes written so far; without the rewind cat would find the end
  // of the file at once.
  ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);
  VTspawnOptions in;
  in.in = VTspawnStream::descriptor(fd);
  std::string out;
  // The largest size_t serves as "no limit".
  ASSERT_EQ(VTspawnCapture({"cat"}, &out, static_cast<size_t>(-1), in), 0);
  EXPECT_EQ(out, "via descriptor\nmore\n");
  close(fd);

  VTspawnOptions closed;
  // fd still holds the old number on purpose: nothing has been opened since close(), so it names
  // no open file.
  closed.out = VTspawnStream::descriptor(fd);
  EXPECT_EQ(VTspawnRun(sh("exit 0"), closed), -1) << "a closed descriptor";
  VTspawnOptions standard;
  standard.err = VTspawnStream::descriptor(1);
  EXPECT_EQ(VTspawnRun(sh("exit 0"), standard), -1) << "a standard descriptor";
}

TEST_F(SpawnTest, EnvironmentOverridesAndWorkingDirectory) {
  setenv("VTSPAWN_KEPT", "kept", 1);
  setenv("VTSPAWN_X", "old", 1);
  // This name begins with VTSPAWN_X, so an override that compared names without the "=" would
  // replace it too.
  setenv("VTSPAWN_XY", "similar name", 1);
  VTspawnOptions o;
  // The second value contains "=" itself: the name ends at the first one and the value is "a=b".
  o.env = {"VTSPAWN_X=new", "VTSPAWN_ADDED=a=b"};
  o.dir = dir;
  std::string out;
  ASSERT_EQ(VTspawnCapture(sh("printf '%s|%s|%s|%s|%s' \"$VTSPAWN_KEPT\" \"$VTSPAWN_X\" "
                              "\"$VTSPAWN_XY\" \"$VTSPAWN_ADDED\" \"$(pwd -P)\""),
                           &out, static_cast<size_t>(-1), o),
            0);
  // pwd -P prints the path with symbolic links resolved, so the expected path is resolved too.
  // realpath allocates the result, which is freed below.
  char *real = realpath(dir.c_str(), nullptr);
  EXPECT_EQ(out, std::string("kept|new|similar name|a=b|") + real);
  free(real);
  ASSERT_EQ(VTspawnCapture(sh("env | grep -c '^VTSPAWN_X='"), &out, static_cast<size_t>(-1), o), 0);
  EXPECT_EQ(out, "1\n") << "a replaced variable appears once";
  unsetenv("VTSPAWN_KEPT");
  unsetenv("VTSPAWN_X");
  unsetenv("VTSPAWN_XY");
}

TEST_F(SpawnTest, CaptureKeepsAtMostTheLimitAndDrainsTheRest) {
  // 10 and 11 bytes against a limit of 10 are the two sides of the boundary: only the second is
  // truncated. 300000 bytes exceed the usual pipe buffer, so the child can finish only if the
  // parent reads on past the limit.
  struct Case {
    size_t produced;
    size_t limit;
  } cases[] = {{0, 10}, {10, 10}, {11, 10}, {300000, 1000}, {300000, 0}, {300000, size_t(-1)}};
  for (const Case &c : cases) {
    // Old content must be replaced, not appended to; the case of 0 bytes shows it most plainly.
    std::string out = "stale";
    bool truncated = false;
    // The child writes everything and exits normally: the pipe never fills.
    int rc = VTspawnCapture(sh("head -c " + std::to_string(c.produced) + " /dev/zero"), &out,
                            c.limit, VTspawnOptions(), &truncated);
    std::string label = std::to_string(c.produced) + " bytes, limit " + std::to_string(c.limit);
    EXPECT_EQ(rc, 0) << label;
    EXPECT_EQ(out.size(), std::min(c.produced, c.limit)) << label;
    EXPECT_EQ(truncated, c.produced > c.limit) << label;
  }
  std::string out;
  EXPECT_EQ(VTspawnCapture({"/nonexistent/program"}, &out), -1);
}

TEST_F(SpawnTest, InheritedOutputComesAfterWhatWeBuffered) {
  // Text buffered earlier belongs to the real output and has to leave before descriptor 1 is
  // redirected.
  fflush(stdout);
  int saved = dup(1);
  int fd = open(path("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  dup2(fd, 1);
  close(fd);
  // With no newline and no flush, this text is normally still in the stdio buffer when the child
  // starts. Unless it is flushed before the spawn, "child|" lands in the file first.
  printf("ours first|");
  VTspawnOptions o;
  o.out = VTspawnStream::inherit();
  int rc = VTspawnRun(sh("printf 'child|'"), o);
  printf("ours last");
  fflush(stdout);
  dup2(saved, 1);
  close(saved);
  // Checked only after descriptor 1 is restored, so that a failure message reaches the real output
  // and not the file.
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(read(path("stdout")), "ours first|child|ours last");
}

TEST_F(SpawnTest, IsExecutable) {
  write(path("plain"), "x");
  // Mode 0755 sets the execute bits, so a test of permissions alone would take the directory for a
  // program.
  mkdir(path("adir").c_str(), 0755);
  EXPECT_TRUE(VTspawnIsExecutable("/bin/sh"));
  EXPECT_FALSE(VTspawnIsExecutable(path("plain")));
  EXPECT_FALSE(VTspawnIsExecutable(path("adir"))) << "a directory";
  EXPECT_FALSE(VTspawnIsExecutable(path("none")));
  EXPECT_FALSE(VTspawnIsExecutable(""));
}

}  // namespace
