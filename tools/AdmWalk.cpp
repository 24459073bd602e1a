// The document-tree walk of vtadmin (see AdmWalk.h).
#include "AdmWalk.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// The library's name buffers hold 1,024 bytes with the terminating NUL.
const size_t kMaxName = 1023;

bool hasControl(const std::string &s) {
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

struct Walker {
  std::string root;      // document root as the library has it
  std::string realRoot;  // its resolved form, for symbolic links
  const AdmWalkHooks &hooks;
  std::vector<AdmWalkItem> *out;

  void problem(const std::string &path, const std::string &what) {
    if (hooks.problem) hooks.problem(path, what);
  }
  void skipped(const std::string &path, const std::string &why) {
    if (hooks.skipped) hooks.skipped(path, why);
  }
  bool accept(const std::string &file) { return !hooks.accept || hooks.accept(file); }

  // Whether the resolved target of a symbolic link lies below the root.
  bool insideRoot(const std::string &file) {
    char buf[PATH_MAX];
    if (!realpath(file.c_str(), buf)) return false;
    size_t n = realRoot.size();
    return strncmp(buf, realRoot.c_str(), n) == 0 && (buf[n] == '/' || buf[n] == '\0');
  }

  void file(const std::string &path, const struct stat &lst) {
    std::string name = root + path;
    struct stat st = lst;
    if (S_ISLNK(lst.st_mode)) {
      if (stat(name.c_str(), &st) != 0) {
        skipped(path, "dangling symbolic link");
        return;
      }
      if (S_ISDIR(st.st_mode)) {
        skipped(path, "symbolic link to a directory, not followed");
        return;
      }
      if (!insideRoot(name)) {
        skipped(path, "symbolic link to a file outside the document root");
        return;
      }
    }
    if (!S_ISREG(st.st_mode)) {
      skipped(path, "not a regular file");
      return;
    }
    if (st.st_size == 0) {
      skipped(path, "empty file, not recorded");
      return;
    }
    if (hasControl(path)) {
      // Records and listings are made of lines: a line feed in a name would
      // end the field and start a forged one.
      problem(path, "a name holding a control character cannot be recorded");
      return;
    }
    if (path.find("..") != std::string::npos) {
      problem(path, "a name holding \"..\" cannot be recorded");
      return;
    }
    if (name.size() > kMaxName) {
      problem(path, "the name is too long to be recorded");
      return;
    }
    if (!accept(name)) {
      skipped(path, "excluded by the site's configuration");
      return;
    }
    out->push_back(
        AdmWalkItem{path, static_cast<long long>(st.st_mtime), static_cast<long long>(st.st_size)});
  }

  // `path` ends in "/".
  void dir(const std::string &path) {
    std::string name = root + path;
    if (hasControl(path)) {
      problem(path, "a name holding a control character cannot be recorded");
      return;
    }
    if (name.size() > kMaxName) {
      problem(path, "the name is too long to be recorded");
      return;
    }
    if (path.size() > 1 && !accept(name)) {
      skipped(path, "excluded by the site's configuration");
      return;
    }
    DIR *d = opendir(name.c_str());
    if (!d) {
      problem(path, std::string("cannot read the directory: ") + strerror(errno));
      return;
    }
    std::vector<std::string> names;
    errno = 0;
    while (struct dirent *e = readdir(d)) {
      if (e->d_name[0] == '.') {
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0 &&
            strcmp(e->d_name, ".vantora") != 0)
          skipped(path + e->d_name, "hidden name, not recorded");
        continue;
      }
      names.push_back(e->d_name);
    }
    int readErr = errno;
    int fd = dirfd(d);
    std::sort(names.begin(), names.end());
    for (const std::string &n : names) {
      struct stat lst;
      std::string child = path + n;
      if (fstatat(fd, n.c_str(), &lst, AT_SYMLINK_NOFOLLOW) != 0) {
        problem(child, std::string("cannot examine: ") + strerror(errno));
        continue;
      }
      if (S_ISDIR(lst.st_mode)) {
        if (n == "RCS") continue;  // version-control histories
        dir(child + "/");
      } else {
        file(child, lst);
      }
    }
    closedir(d);
    if (readErr)
      problem(path, std::string("cannot read the whole directory: ") + strerror(readErr));
  }
};

}  // namespace

bool admWalk(const std::string &docRoot, const std::string &start, const AdmWalkHooks &hooks,
             std::vector<AdmWalkItem> *out) {
  Walker w{docRoot, docRoot, hooks, out};
  char buf[PATH_MAX];
  if (realpath(docRoot.c_str(), buf)) w.realRoot = buf;
  std::string path = start.empty() ? "/" : start;
  if (path[0] != '/') path = "/" + path;
  if (path == "/") {
    w.dir("/");
    return true;
  }
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  // The starting point must itself be something the walk would take.
  if (trimmed.find("/.") != std::string::npos) {
    w.problem(path, "a name beginning with \".\" cannot be recorded");
    return false;
  }
  struct stat lst;
  if (lstat((docRoot + trimmed).c_str(), &lst) != 0) {
    w.problem(path, std::string("no such file or directory"));
    return false;
  }
  if (S_ISDIR(lst.st_mode)) {
    w.dir(trimmed + "/");
  } else {
    if (path.back() == '/') {
      w.problem(path, "not a directory");
      return false;
    }
    w.file(trimmed, lst);
  }
  return true;
}
