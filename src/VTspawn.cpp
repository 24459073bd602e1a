// Running external programs with an argument vector (see VTspawn.h).
//
// posix_spawn is used rather than fork so that a large client process is not
// copied to start a small tool.  The child's environment is ours with the
// requested variables replaced.
#include "VTspawn.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

// Builds the child's environment: ours, with each "NAME=value" of `extra`
// replacing the variable of that name.
std::vector<std::string> childEnvironment(const std::vector<std::string> &extra) {
  std::vector<std::string> env;
  for (char **e = environ; e && *e; ++e) {
    const char *eq = strchr(*e, '=');
    size_t nameLen = eq ? static_cast<size_t>(eq - *e) : strlen(*e);
    bool replaced = false;
    for (const std::string &x : extra) {
      if (x.size() > nameLen && x[nameLen] == '=' && x.compare(0, nameLen, *e, nameLen) == 0) {
        replaced = true;
        break;
      }
    }
    if (!replaced) env.emplace_back(*e);
  }
  for (const std::string &x : extra) env.push_back(x);
  return env;
}

std::vector<char *> pointers(std::vector<std::string> &v) {
  std::vector<char *> p;
  p.reserve(v.size() + 1);
  for (std::string &s : v) p.push_back(&s[0]);
  p.push_back(nullptr);
  return p;
}

// Makes the caller's descriptor `from` the child's descriptor `to`.
bool addDescriptor(posix_spawn_file_actions_t *fa, int to, int from) {
  if (from <= 2 || fcntl(from, F_GETFD) < 0) {
    errno = EBADF;
    return false;
  }
  return posix_spawn_file_actions_adddup2(fa, from, to) == 0;
}

// Adds the file action for one output stream; returns false on failure.
bool addOutput(posix_spawn_file_actions_t *fa, int fd, const VTspawnStream &s) {
  switch (s.kind) {
    case VTspawnStream::Null:
      return posix_spawn_file_actions_addopen(fa, fd, "/dev/null", O_WRONLY, 0) == 0;
    case VTspawnStream::Inherit: return true;
    case VTspawnStream::File:
      return posix_spawn_file_actions_addopen(fa, fd, s.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                              0666) == 0;
    case VTspawnStream::Append:
      return posix_spawn_file_actions_addopen(fa, fd, s.path.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                              0666) == 0;
    case VTspawnStream::Descriptor: return addDescriptor(fa, fd, s.fd);
  }
  return false;
}

// Starts the child.  When captureFd is >= 0 it becomes the child's stdout.
// Returns the child's pid or -1.
pid_t start(const std::vector<std::string> &argv, const VTspawnOptions &opts, int captureFd,
            int closeFd) {
  if (argv.empty() || argv[0].empty()) {
    errno = EINVAL;
    return -1;
  }
  // Redirection files are checked here so that a missing input file is a
  // failure to start, as a shell would report it.
  if (opts.in.kind == VTspawnStream::File && access(opts.in.path.c_str(), R_OK) != 0) return -1;

  bool inheritsOutput =
      opts.out.kind == VTspawnStream::Inherit || opts.err.kind == VTspawnStream::Inherit;
  if (inheritsOutput) {
    // The child writes to our streams: what we buffered must come first.
    fflush(stdout);
    fflush(stderr);
  }

  posix_spawn_file_actions_t fa;
  if (posix_spawn_file_actions_init(&fa) != 0) return -1;
  bool ok = true;
  if (opts.in.kind == VTspawnStream::File)
    ok = posix_spawn_file_actions_addopen(&fa, 0, opts.in.path.c_str(), O_RDONLY, 0) == 0;
  else if (opts.in.kind == VTspawnStream::Descriptor)
    ok = addDescriptor(&fa, 0, opts.in.fd);
  else if (opts.in.kind != VTspawnStream::Inherit)
    ok = posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0) == 0;
  if (ok && captureFd >= 0)
    ok = posix_spawn_file_actions_adddup2(&fa, captureFd, 1) == 0;
  else if (ok)
    ok = addOutput(&fa, 1, opts.out);
  if (ok) {
    if (opts.errToOut)
      ok = posix_spawn_file_actions_adddup2(&fa, 1, 2) == 0;
    else
      ok = addOutput(&fa, 2, opts.err);
  }
  if (ok && captureFd >= 0) ok = posix_spawn_file_actions_addclose(&fa, captureFd) == 0;
  if (ok && closeFd >= 0) ok = posix_spawn_file_actions_addclose(&fa, closeFd) == 0;
  if (ok && !opts.dir.empty())
    ok = posix_spawn_file_actions_addchdir_np(&fa, opts.dir.c_str()) == 0;
  if (!ok) {
    posix_spawn_file_actions_destroy(&fa);
    return -1;
  }

  std::vector<std::string> args(argv);
  std::vector<char *> argp = pointers(args);
  std::vector<std::string> env = childEnvironment(opts.env);
  std::vector<char *> envp = pointers(env);

  pid_t pid = -1;
  int rc;
  if (argv[0].find('/') == std::string::npos)
    rc = posix_spawnp(&pid, argv[0].c_str(), &fa, nullptr, argp.data(), envp.data());
  else
    rc = posix_spawn(&pid, argv[0].c_str(), &fa, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) {
    errno = rc;
    return -1;
  }
  return pid;
}

int waitFor(pid_t pid) {
  int st = 0;
  while (waitpid(pid, &st, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(st)) {
    // glibc reports a failed exec from the child as exit status 127.
    return WEXITSTATUS(st);
  }
  if (WIFSIGNALED(st)) return 128 + WTERMSIG(st);
  return -1;
}

}  // namespace

int VTspawnRun(const std::vector<std::string> &argv, const VTspawnOptions &opts) {
  pid_t pid = start(argv, opts, -1, -1);
  if (pid < 0) return -1;
  return waitFor(pid);
}

int VTspawnCapture(const std::vector<std::string> &argv, std::string *out, size_t maxBytes,
                   const VTspawnOptions &opts, bool *truncated) {
  if (out) out->clear();
  if (truncated) *truncated = false;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return -1;
  pid_t pid = start(argv, opts, fds[1], fds[0]);
  close(fds[1]);
  if (pid < 0) {
    int saved = errno;
    close(fds[0]);
    errno = saved;
    return -1;
  }
  char buf[65536];
  for (;;) {
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    size_t room = out && out->size() < maxBytes ? maxBytes - out->size() : 0;
    size_t take = static_cast<size_t>(n) < room ? static_cast<size_t>(n) : room;
    if (take) out->append(buf, take);
    if (take < static_cast<size_t>(n) && truncated) *truncated = true;
  }
  close(fds[0]);
  return waitFor(pid);
}

std::string VTspawnFileArg(const char *name) {
  if (name[0] == '-') return std::string("./") + name;
  return name;
}

bool VTspawnIsExecutable(const std::string &path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         access(path.c_str(), X_OK) == 0;
}
