// VTdb: the store files seen from outside a session, for repair: examining
// a store as it lies on the disk (doctor), and putting the files of a
// database rebuilt elsewhere in place of the old ones.
//
// Locking: both take the lock of each old store (in store order) before
// they look at or replace it, as an open would, so a process that is
// changing a store is never examined or replaced half way.  A process that
// waits for the lock of a replaced store gets the new file's lock instead
// (DBapi::open checks that the file it locked is still the one named).
#include "VTdb.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "DBapiMarks.h"
#include "DBapiVerify.h"
#include "VTdbPriv.h"
#include "VTfileIO.h"
#include "VTlinkView.h"
#include "VTstatus.h"

namespace {

// What kind of thing lies at `name`, in words, when it is no regular file.
const char *kindOf(const struct stat &st) {
  if (S_ISDIR(st.st_mode)) return "a folder";
  if (S_ISFIFO(st.st_mode)) return "a FIFO";
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "a device";
  if (S_ISSOCK(st.st_mode)) return "a socket";
  return "not a regular file";
}

}  // namespace

int VTdb::VTdbExamine(const char *dir, int which, std::string *why) {
  why->clear();
  if (dir == nullptr || which < 0 || which > 2) {
    *why = "no such store";
    return VT_EBADARG;
  }
  std::string name = VTdbFileName(dir, which);
  struct stat st;
  if (stat(name.c_str(), &st) != 0) {
    if (lstat(name.c_str(), &st) == 0) {
      *why = "a symbolic link to nothing";
      return VT_EDBDAMAGED;
    }
    *why = "missing";
    return VT_EDBMISSING;
  }
  if (!S_ISREG(st.st_mode)) {
    *why = std::string(kindOf(st)) + " in place of the store file";
    return VT_EDBDAMAGED;
  }
  int fd = VTopenRegular(name.c_str(), O_CLOEXEC);
  if (fd < 0) {
    *why = std::string("cannot be read: ") + strerror(errno);
    return VT_EDBUNUSABLE;
  }
  flock(fd, LOCK_EX);
  int result = VT_OK;
  if (DBapiMarkerExists(name)) {
    *why = "a process stopped while it was changing this store (its repair marker " +
           DBapiMarkerName(name) + " is there)";
    result = VT_EDBREPAIR;
  } else if (DBapiVerify(name.c_str()) != 0) {
    *why = "Berkeley DB's verifier finds it damaged";
    result = VT_EDBDAMAGED;
  } else if (!DBapiSealMatches(name, fd)) {
    *why = "sound, but changed by another program since the library last wrote it";
    DBapiWriteSeal(name, fd);
  }
  close(fd);
  return result;
}

int VTdb::VTdbInstall(const char *dir, const char *fromDir) {
  if (dir == nullptr || fromDir == nullptr) return -1;
  std::string olds[3], news[3];
  int locks[3] = {-1, -1, -1};
  for (int i = 0; i < 3; ++i) {
    olds[i] = VTdbFileName(dir, i);
    news[i] = VTdbFileName(fromDir, i);
    if (!VTisRegularFile(news[i].c_str())) return -1;
  }
  // The old stores' locks, in store order; what is no regular file in their
  // place is put aside (a folder keeps what it holds) or removed.
  for (int i = 0; i < 3; ++i) {
    struct stat st;
    if (lstat(olds[i].c_str(), &st) != 0) continue;
    if (S_ISREG(st.st_mode)) {
      locks[i] = VTopenRegular(olds[i].c_str(), O_CLOEXEC);
      if (locks[i] >= 0) flock(locks[i], LOCK_EX);
    } else if (S_ISDIR(st.st_mode)) {
      if (rmdir(olds[i].c_str()) != 0) VTdbSetAside(olds[i]);
    } else {
      unlink(olds[i].c_str());
    }
  }
  // While the three files are replaced one by one the database is a mix of
  // old and new: the markers say so to anyone who finds it that way.
  bool ok = true;
  for (int i = 0; i < 3; ++i) ok = DBapiWriteMarker(olds[i]) && ok;
  for (int i = 0; ok && i < 3; ++i) {
    ok = rename(news[i].c_str(), olds[i].c_str()) == 0;
    // The rename changed the file's change time: a fresh seal.
    int fd = ok ? VTopenRegular(olds[i].c_str(), O_CLOEXEC) : -1;
    if (fd >= 0) {
      DBapiWriteSeal(olds[i], fd);
      close(fd);
    }
    DBapiRemoveSeal(news[i]);
  }
  if (ok) {
    for (int i = 0; i < 3; ++i) DBapiRemoveMarker(olds[i]);
    // The link-view cache described the old database.
    VTlvRemoveCache(dir);
  }
  for (int i = 0; i < 3; ++i)
    if (locks[i] >= 0) close(locks[i]);  // releases the lock of the old file
  return ok ? 0 : -1;
}
