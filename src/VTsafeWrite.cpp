// Saving a document file through a temporary file and one rename (see
// VTsafeWrite.h).
#include "VTsafeWrite.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "VTfileIO.h"
#include "VTstatus.h"

namespace {

bool searchableDir(const std::string &dir) {
  struct stat st;
  return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && access(dir.c_str(), X_OK) == 0;
}

std::string dirOf(const std::string &path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string baseOf(const std::string &path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// What the save keeps of the file it replaces.
struct Target {
  std::string path;  // the file that the rename replaces (a link's target)
  bool exists = false;
  mode_t mode = 0;  // permission bits to give the new file (0: leave)
  uid_t uid = 0;    // owner and group to give it (both 0: leave)
  gid_t gid = 0;
};

// Settles the file to replace and its attributes; creates its directory.
int prepare(const char *fname, Target *t) {
  if (!fname || !*fname) return VT_EFAILED;
  t->path = fname;
  struct stat lst;
  if (lstat(fname, &lst) == 0 && S_ISLNK(lst.st_mode)) {
    // Replacing the link itself would turn a linked document into a copy;
    // the document is the file the link names.
    char *real = realpath(fname, nullptr);
    if (!real) return VT_EFAILED;
    t->path = real;
    free(real);
  }
  std::string dir = dirOf(t->path);
  if (!searchableDir(dir) && VTsafeMkdirs(dir.c_str()) != 0) return VT_EFAILED;

  struct stat st;
  if (stat(t->path.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return VT_EFAILED;
    // A document the process may not write is not replaced either, although
    // the directory would allow the rename.
    int fd = open(t->path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return VT_EFAILED;
    close(fd);
    t->exists = true;
    t->mode = st.st_mode & 07777;
    t->uid = st.st_uid;
    t->gid = st.st_gid;
  } else if (errno != ENOENT) {
    return VT_EFAILED;
  }
  return VT_OK;
}

// Creates the temporary file beside the target; returns its descriptor.
int makeTemp(const Target &t, std::string *tmpName) {
  std::string base = baseOf(t.path);
  if (base.size() > 100) base.resize(100);  // stay well below NAME_MAX
  *tmpName = dirOf(t.path) + "/." + base + ".vtXXXXXX";
  std::string buf = *tmpName;
  int fd = mkostemp(&buf[0], O_CLOEXEC);
  if (fd >= 0) *tmpName = buf;
  return fd;
}

// Flushes, sets the attributes and renames the temporary file over the
// target.  `status` is the outcome of writing so far.  Closes `fd`.
int finish(int fd, const std::string &tmpName, const Target &t, int status) {
  if (status == VT_OK && fsync(fd) != 0) status = VT_ESHORTWRITE;
  if (status == VT_OK) {
    // Owner first: changing the owner may clear set-id bits that the mode
    // then restores.  Failures (no right to give a file away) are ignored,
    // as for a file written in place.
    if (t.uid != 0 || t.gid != 0) {
      if (fchown(fd, t.uid, t.gid) != 0) { /* keep the process's own */
      }
    }
    if (t.mode != 0) fchmod(fd, t.mode);
  }
  if (close(fd) != 0 && status == VT_OK) status = VT_ESHORTWRITE;
  if (status == VT_OK && ::rename(tmpName.c_str(), t.path.c_str()) != 0) status = VT_EFAILED;
  if (status != VT_OK) unlink(tmpName.c_str());
  return status;
}

}  // namespace

int VTsafeMkdirs(const char *dir) {
  if (!dir || !*dir) return -1;
  std::string path(dir);
  if (searchableDir(path)) return 0;
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i != path.size() && path[i] != '/') continue;
    std::string prefix = path.substr(0, i);
    if (mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) {
      // A parent that exists but may not be listed still lets us go on.
      if (errno != EACCES || !searchableDir(prefix)) break;
    }
  }
  return searchableDir(path) ? 0 : -1;
}

int VTsafeSaveBuffer(const char *fname, const char *data, size_t len, mode_t newMode) {
  Target t;
  int status = prepare(fname, &t);
  if (status != VT_OK) return status;
  if (!t.exists) t.mode = newMode ? (newMode & 07777) : 0644;
  std::string tmpName;
  int fd = makeTemp(t, &tmpName);
  if (fd < 0) return VT_EFAILED;
  status = (len == 0 || (data && VTwriteAll(fd, data, len))) ? VT_OK : VT_ESHORTWRITE;
  return finish(fd, tmpName, t, status);
}

int VTsafeSaveCopy(const char *fname, const char *src) {
  if (!src || !*src) return VT_ENOTFOUND;
  Target t;
  int status = prepare(fname, &t);
  if (status != VT_OK) return status;
  int in = VTopenRegular(src, O_CLOEXEC);
  if (in < 0) return VT_ENOTFOUND;
  if (!t.exists) {
    struct stat st;
    if (fstat(in, &st) == 0) {
      t.mode = st.st_mode & 07777;
      t.uid = st.st_uid;
      t.gid = st.st_gid;
    } else {
      t.mode = 0644;
    }
  }
  std::string tmpName;
  int fd = makeTemp(t, &tmpName);
  if (fd < 0) {
    close(in);
    return VT_EFAILED;
  }
  if (!VTcopyAll(fd, in)) status = VT_ESHORTWRITE;
  close(in);
  return finish(fd, tmpName, t, status);
}
