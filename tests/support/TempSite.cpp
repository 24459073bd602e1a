// Temporary sites for tests (see TempSite.h).
#include "TempSite.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <pwd.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "VT.h"

namespace fs = std::filesystem;

namespace {

// Creates missing parent directories and replaces old content. The stream is tested only after
// close, so a failed open, write or final flush all end in the same throw.
void writeFile(const std::string &path, const std::string &content, mode_t mode) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path);
  // Set explicitly because the umask would otherwise limit the mode of a new file, and an existing
  // file would keep its old one.
  chmod(path.c_str(), mode);
}

}  // namespace

TempSite::TempSite() : TempSite(Options()) {}

TempSite::TempSite(const Options &opts) : dir_("vtsite"), root_(dir_.path()) {
  unsetenv("VT_DOC_ROOT");
  // mkdtemp leaves the directory at 0700; other users, such as a child after dropToNobody, must be
  // able to enter it.
  chmod(root_.c_str(), 0755);
  std::ostringstream cfg;
  cfg << "#\n# Vantora Configuration File\n#\n"
      << "Version 1.1\n"
      << "ServerName " << opts.serverName << "\n"
      << "LogDir \n"
      << "HomePgs " << opts.homePgs << "\n"
      << "ExcludeDirs " << opts.excludeDirs << "\n"
      << "SiteServerName " << opts.serverName << "\n"
      << "SiteUseVCS " << (opts.vcs ? 1 : 0) << "\n";
  if (opts.modernLinks) cfg << "LinkScan modern\n";
  writeFile(root_ + "/.vantora/vt.cfg", cfg.str(), 0644);
}

void TempSite::write(const std::string &sitePath, const std::string &content, mode_t mode) const {
  writeFile(file(sitePath), content, mode);
}

// A file that cannot be opened reads as an empty string, so use exists to tell it from an empty
// one.
std::string TempSite::read(const std::string &sitePath) const {
  std::ifstream in(file(sitePath), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool TempSite::exists(const std::string &sitePath) const {
  struct stat st;
  return stat(file(sitePath).c_str(), &st) == 0;
}

std::vector<std::string> TempSite::documents() const {
  std::vector<std::string> out;
  for (auto it = fs::recursive_directory_iterator(root_); it != fs::recursive_directory_iterator();
       ++it) {
    std::string name = it->path().filename().string();
    if (it->is_directory() && (name == "RCS" || name == ".vantora")) {
      // Without this, continue would skip only the directory entry and the walk would still go
      // down into it.
      it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file() || name.empty() || name[0] == '.') continue;
    // Keeps the leading slash: with root /tmp/x, /tmp/x/a/b.html becomes /a/b.html.
    out.push_back(it->path().string().substr(root_.size()));
  }
  // Directory iteration has no fixed order; sorting makes results comparable and lets record store
  // documents in a repeatable order.
  std::sort(out.begin(), out.end());
  return out;
}

void TempSite::record() const {
  VT vt(root_.c_str());
  if (vt.initDB() != 0) throw std::runtime_error("initDB failed in " + root_);
  for (const std::string &doc : documents()) {
    std::string f = file(doc);
    vt.putFile(doc.c_str(), f.c_str(), nullptr, nullptr);
  }
}

std::unique_ptr<VT> TempSite::open() const { return std::make_unique<VT>(root_.c_str()); }

int runInChild(const std::function<int()> &body) {
  // Flushed before fork, or the child would inherit pending output and could print it twice.
  fflush(stdout);
  fflush(stderr);
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    // Stays 255 if body throws; the exception must not unwind into the caller's frames inside the
    // child.
    int r = 255;
    try {
      r = body();
    } catch (...) {
    }
    // Skips exit handlers and stdio flushing, so body must flush its own output. Only the low 8
    // bits reach the parent: 256 arrives as 0.
    _exit(r);
  }
  int st = 0;
  while (waitpid(pid, &st, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  // A child killed by a signal gives -1, like a failed fork.
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

bool dropToNobody() {
  struct passwd *pw = getpwnam("nobody");
  if (!pw) return false;
  gid_t gid = pw->pw_gid;
  // Groups go first, since after setuid the process no longer has the privilege to change them.
  if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(pw->pw_uid) != 0) return false;
  return geteuid() != 0;
}

void writeScript(const std::string &path, const std::string &script) {
  writeFile(path, script, 0755);
}
