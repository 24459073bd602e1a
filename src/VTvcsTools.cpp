// Shared pieces of the version-control functions (see VTvcsTools.h).
//
// Process-wide state: the login buffer, filled once by fillLogin.
#include "VTvcsTools.h"

#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>
#include <sys/file.h>
#include <cstring>
#include <fcntl.h>
#include <libgen.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "VTbuildConfig.h"
#include "VTfileIO.h"
#include "VTvcs.h"

namespace vtvcs {

namespace {

// The login under which this process takes its RCS locks.
char gLogin[kUserMax];

VTspawnOptions toolOptions(const VTspawnStream &out, const VTspawnStream &err) {
  VTspawnOptions o;
  // The tools never need input.  Left to the caller's stdin (a CGI request
  // body, a terminal), rcs asks there for a message when it breaks a lock.
  o.in = VTspawnStream::null();
  o.out = out;
  o.err = err;
  return o;
}

std::vector<std::string> withProgram(const std::string &path,
                                     const std::vector<std::string> &args) {
  std::vector<std::string> argv;
  argv.reserve(args.size() + 1);
  argv.push_back(path);
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

}  // namespace

std::string toolPath(const char *tool) {
  const char *dir = getenv("VT_RCS_DIR");
  if (!dir || !*dir) dir = VT_RCS_DEFAULT_DIR;
  std::string path(dir);
  if (path.empty() || path.back() != '/') path += '/';
  return path + tool;
}

const char *processLogin() { return gLogin; }

void fillLogin() {
  if (gLogin[0]) return;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
  struct passwd pw;
  struct passwd *found = nullptr;
  int rc;
  while ((rc = getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &found)) == ERANGE &&
         buf.size() < (1u << 20))
    buf.resize(buf.size() * 2);
  if (rc != 0 || !found || !found->pw_name) return;
  size_t len = strlen(found->pw_name);
  // A login that does not fit is left out rather than cut: a cut name would
  // be another login.
  if (len == 0 || len >= kUserMax) return;
  memcpy(gLogin, found->pw_name, len + 1);
}

int runTool(const char *tool, const std::vector<std::string> &args, const VTspawnStream &out,
            const VTspawnStream &err) {
  VTspawnOptions o = toolOptions(out, err);
  // GNU RCS takes the locker's name from LOGNAME before the user database;
  // the lock must always be recorded under the login that reads it back.
  if (gLogin[0]) o.env.push_back(std::string("LOGNAME=") + gLogin);
  return VTspawnRun(withProgram(toolPath(tool), args), o);
}

int runProgram(const std::string &path, const std::vector<std::string> &args,
               const VTspawnStream &out, const VTspawnStream &err) {
  return VTspawnRun(withProgram(path, args), toolOptions(out, err));
}

int makeTempFile(const std::string &dir, const char *prefix, std::string *name) {
  std::string pattern = dir;
  if (pattern.empty() || pattern.back() != '/') pattern += '/';
  pattern += prefix;
  pattern += "XXXXXX";
  int fd = mkostemp(&pattern[0], O_CLOEXEC);
  if (fd < 0) return -1;
  if (fd <= 2) {
    // A standard descriptor was closed in this process; the file must not
    // take its place in a child.
    int high = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    close(fd);
    if (high < 0) {
      unlink(pattern.c_str());
      return -1;
    }
    fd = high;
  }
  *name = pattern;
  return fd;
}

std::string dirName(const std::string &name) {
  std::string copy = name;
  return dirname(&copy[0]);
}

std::string baseName(const std::string &name) {
  std::string copy = name;
  return basename(&copy[0]);
}

bool makeDirectory(const std::string &dir) {
  if (access(dir.c_str(), X_OK) == 0) return true;
  std::string arg = VTspawnFileArg(dir.c_str());
  if (runProgram("/bin/mkdir", {"-p", arg}, VTspawnStream::inherit(), VTspawnStream::null()) < 0)
    return false;
  return access(dir.c_str(), X_OK) == 0;
}

namespace {

// The directories whose lock this process holds, with the depth of nesting.
std::mutex gHeldMutex;
std::map<std::string, int> gHeld;

}  // namespace

DirLock::DirLock(const char *fname) : dir_(dirName(fname ? fname : ".")) {
  {
    std::lock_guard<std::mutex> g(gHeldMutex);
    auto it = gHeld.find(dir_);
    if (it != gHeld.end()) {
      ++it->second;
      nested_ = true;
      return;
    }
  }
  fd_ = open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) return;
  int rc;
  while ((rc = flock(fd_, LOCK_EX)) != 0 && errno == EINTR) {
  }
  if (rc != 0) {
    close(fd_);
    fd_ = -1;
    return;
  }
  std::lock_guard<std::mutex> g(gHeldMutex);
  gHeld[dir_] = 1;
}

DirLock::~DirLock() {
  std::lock_guard<std::mutex> g(gHeldMutex);
  if (nested_) {
    --gHeld[dir_];
    return;
  }
  if (fd_ < 0) return;
  gHeld.erase(dir_);
  close(fd_);  // releases the flock
}

char *readAll(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0 || st.st_size < 0) return nullptr;
  size_t size = static_cast<size_t>(st.st_size);
  char *text = static_cast<char *>(malloc(size + 1));
  if (!text) return nullptr;
  size_t got = 0;
  while (got < size) {
    ssize_t n = pread(fd, text + got, size - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      free(text);
      return nullptr;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  text[got] = '\0';
  return text;
}

bool captureTool(const char *tool, const std::vector<std::string> &args, Captured which,
                 int *status, char **text) {
  *text = nullptr;
  *status = -1;
  std::string tmp;
  int fd = makeTempFile(VTtempDir(), "vtvcs", &tmp);
  if (fd < 0) return false;
  unlink(tmp.c_str());
  VTspawnStream kept = VTspawnStream::descriptor(fd);
  VTspawnStream dropped = VTspawnStream::null();
  *status = which == Captured::output ? runTool(tool, args, kept, dropped)
                                      : runTool(tool, args, dropped, kept);
  *text = readAll(fd);
  close(fd);
  return true;
}

bool rcsFileUsable(const char *fname) {
  char *rcsName = nullptr;
  if (!VTvcsFname(fname, &rcsName)) return true;  // refused later by the name check
  struct stat st;
  bool usable = stat(rcsName, &st) != 0 || S_ISREG(st.st_mode);
  free(rcsName);
  return usable;
}

}  // namespace vtvcs
