// The write side of version control (see VTvcs.h): locking for a site
// user, check-in of new content given as a buffer or a file, removal of a
// working file, and moving a history to another directory.
//
// A check-in is: lock the head (when there is a history), replace the
// working file, rcsmerge, ci -u, then put the working file's permissions and
// owner back, since ci leaves a fresh read-only copy owned by the process.
// The new content goes to a temporary file beside the working file and is
// renamed over it only when complete: a full disk or a failed copy must not
// leave a truncated document, let alone check one in.
#include "VTvcs.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "VTfileIO.h"
#include "VTvcsTools.h"

using namespace vtvcs;

namespace {

bool exists(const char *fname) { return fname && access(fname, F_OK) == 0; }

// The permissions, owner and group of a working file before a check-in;
// 0 means "not recorded".
struct SavedAttributes {
  mode_t mode = 0;
  uid_t uid = 0;
  gid_t gid = 0;

  void record(const struct stat &st) {
    mode = st.st_mode & 07777;
    uid = st.st_uid;
    gid = st.st_gid;
  }
  void restore(const char *fname) const {
    // Failures are ignored: the check-in itself has happened.
    if (mode) (void)chmod(fname, mode);
    if (uid || gid) (void)chown(fname, uid, gid);
  }
};

// What a check-in needs to know about the RCS side of a document.
struct History {
  bool isNew = false;  // no RCS file yet
};

// Looks for the RCS file of `fname` and, when there is none, creates the RCS
// directory.  Returns false when the name does not fit or the directory
// cannot be created.
bool prepareHistory(const char *fname, History *h) {
  char *rcsName = nullptr;
  if (!VTvcsFname(fname, &rcsName)) return false;
  std::string name(rcsName);
  free(rcsName);
  h->isNew = access(name.c_str(), F_OK) != 0;
  if (!h->isNew) return true;
  return makeDirectory(name.substr(0, name.rfind('/')));
}

// Replaces the content of `fname` with what `fill` writes to a descriptor,
// giving the new file the permissions `mode`.  The working file is replaced
// only when `fill` and the close succeeded.
template <typename Fill>
bool replaceContent(const char *fname, mode_t mode, Fill fill) {
  // The rename would replace a file that the process may not write.
  if (access(fname, F_OK) == 0 && access(fname, W_OK) != 0) return false;
  std::string tmp;
  int fd = makeTempFile(dirName(fname), ".vtvcs", &tmp);
  if (fd < 0) return false;
  bool ok = fill(fd) && fchmod(fd, mode) == 0;
  ok = close(fd) == 0 && ok;
  ok = ok && rename(tmp.c_str(), fname) == 0;
  if (!ok) unlink(tmp.c_str());
  return ok;
}

// Checks the working file in after its content was replaced.
void checkIn(const std::string &file, const History &h, const char *msg) {
  if (!h.isNew)
    runTool("rcsmerge", {"-r", "-q", file}, VTspawnStream::inherit(), VTspawnStream::inherit());
  std::vector<std::string> args = {"-r", "-f", "-u", "-q"};
  args.push_back(std::string("-m") + (msg && *msg ? msg : "vantora"));
  // An existing history takes no description at all: an empty argument
  // would be read as a file name.
  if (h.isNew) args.push_back("-t-initial");
  args.push_back(file);
  runTool("ci", args, VTspawnStream::inherit(), VTspawnStream::inherit());
}

void lockHead(const std::string &file) {
  runTool("rcs", {"-l", "-q", file}, VTspawnStream::inherit(), VTspawnStream::inherit());
}

void unlockHead(const std::string &file) {
  runTool("rcs", {"-u", "-q", file}, VTspawnStream::inherit(), VTspawnStream::inherit());
}

// Puts new content into `fname` under version control: locks the head of an
// existing history, lets `write` replace the working file, checks the file
// in (or gives the lock back when `write` returned false) and puts the
// attributes `saved` back.  Returns VT_OK, or VT_EFAILED when the history
// cannot be prepared or the content was not written.
template <typename Write>
int checkInContent(const char *fname, const SavedAttributes &saved, const char *msg, Write write) {
  DirLock dirLock(fname);
  History h;
  if (!prepareHistory(fname, &h)) return VT_EFAILED;
  std::string file = VTspawnFileArg(fname);
  if (!h.isNew) lockHead(file);
  bool written = write();
  if (written)
    checkIn(file, h, msg);
  else
    unlockHead(file);
  saved.restore(fname);
  return written ? VT_OK : VT_EFAILED;
}

}  // namespace

int VTvcsLock(const char *fname, short mode, const char *user) {
  if (!exists(fname) || VTvcsOk() != 0) return VT_VCS_UNUSABLE;
  DirLock dirLock(fname);
  char *rcsName = nullptr;
  if (!VTvcsFname(fname, &rcsName) || access(fname, W_OK) != 0) {
    free(rcsName);
    return VT_EFAILED;
  }
  free(rcsName);
  // A longer name could be written but never read back as the holder.
  if (user && strlen(user) >= kUserMax - 1) return VT_EFAILED;

  char *holder = nullptr;
  int rc = VTvcsGetLock(fname, &holder, nullptr);
  bool otherUser = rc == VT_OK && (!user || !holder || strcmp(user, holder) != 0);
  free(holder);
  if (rc == VT_EFAILED) return VT_EFAILED;
  if (otherUser) return VT_ELOCKED;

  const char *comment = !user ? processLogin() : (mode == 1 ? user : "");
  runTool("rcs",
          {"-q", mode == 1 ? "-l" : "-u", std::string("-c") + comment, VTspawnFileArg(fname)},
          VTspawnStream::inherit(), VTspawnStream::null());
  return VT_OK;
}

int VTvcsPut(const char *fname, char *data, long len, const char *msg, unsigned long perm) {
  if (VTvcsOk() != 0 || !fname) return VT_EFAILED;
  SavedAttributes saved;
  struct stat st;
  bool isNewFile = !exists(fname);
  if (!isNewFile && stat(fname, &st) == 0) saved.record(st);
  if (isNewFile) saved.mode = perm ? static_cast<mode_t>(perm & 07777) : 0644;
  return checkInContent(fname, saved, msg, [&] {
    return len >= 0 && (data || len == 0) &&
           replaceContent(fname, saved.mode ? saved.mode : 0644,
                          [&](int fd) { return VTwriteAll(fd, data, static_cast<size_t>(len)); });
  });
}

int VTvcsPutFile(const char *fname, const char *src, const char *msg) {
  if (VTvcsOk() != 0 || !fname) return VT_EFAILED;
  if (!exists(src)) return VT_ENOTFOUND;
  SavedAttributes saved;
  struct stat st;
  bool sameFile = strcmp(src, fname) == 0;
  if (!sameFile && stat(src, &st) == 0) saved.mode = st.st_mode & 07777;
  if (exists(fname) && stat(fname, &st) == 0) saved.record(st);
  return checkInContent(fname, saved, msg, [&] {
    if (sameFile) return true;
    // The library copies the file itself: every read and write is checked,
    // and the new content never passes through a name another program
    // opens.
    int in = open(src, O_RDONLY | O_CLOEXEC);
    bool copied = in >= 0 && replaceContent(fname, saved.mode ? saved.mode : 0644,
                                            [&](int fd) { return VTcopyAll(fd, in); });
    if (in >= 0) close(in);
    return copied;
  });
}

int VTvcsRemove(const char *fname) {
  if (VTvcsOk() != 0) return VT_EFAILED;
  char *rcsName = nullptr;
  if (!VTvcsFname(fname, &rcsName)) return VT_EFAILED;
  free(rcsName);
  if (unlink(fname) != 0) return VT_EFAILED;
  return VT_OK;
}

int VTvcsMove(const char *fname, const char *dest) {
  if (VTvcsOk() != 0 || !dest) return VT_EFAILED;
  char *rcsName = nullptr;
  if (!VTvcsFname(fname, &rcsName)) return VT_EFAILED;
  std::string from(rcsName);
  free(rcsName);
  // Moving the RCS file needs its directory to be writable; the file itself
  // is read-only, as RCS keeps it.
  if (access(from.c_str(), F_OK) != 0 || access(dirName(from).c_str(), W_OK | X_OK) != 0)
    return VT_EFAILED;

  // The RCS directory beside the new name: everything of `dest` before its
  // last '/', and the current directory for a bare name.
  std::string to(dest);
  size_t slash = to.rfind('/');
  to = slash == std::string::npos ? std::string(".") : to.substr(0, slash);
  to += "/RCS";
  if (to.size() >= kNameMax) return VT_EFAILED;
  if (!makeDirectory(to)) return VT_EFAILED;
  runProgram("/bin/mv", {"-f", VTspawnFileArg(from.c_str()), VTspawnFileArg(to.c_str()) + "/"},
             VTspawnStream::inherit(), VTspawnStream::null());
  return VT_OK;
}

int VTvcsRename(const char *fname, const char *dest, int keepReplaced) {
  if (VTvcsOk() != 0 || !fname || !dest) return VT_EFAILED;
  char *fromName = nullptr;
  char *toName = nullptr;
  if (!VTvcsFname(fname, &fromName) || !VTvcsFname(dest, &toName)) {
    free(fromName);
    return VT_EFAILED;
  }
  std::string from(fromName), to(toName);
  free(fromName);
  free(toName);
  if (access(from.c_str(), F_OK) != 0) return VT_ENOTFOUND;
  if (from == to) return VT_OK;
  if (!makeDirectory(dirName(to))) return VT_EFAILED;
  if (keepReplaced && access(to.c_str(), F_OK) == 0) {
    std::string aside = to.substr(0, to.size() - 2) + ".replaced-" +
                        std::to_string(static_cast<long long>(time(nullptr))) + ",v";
    if (::rename(to.c_str(), aside.c_str()) != 0) return VT_EFAILED;
  }
  if (::rename(from.c_str(), to.c_str()) == 0) return VT_OK;
  if (errno != EXDEV) return VT_EFAILED;
  // Another file system below the document root: mv copies and removes.
  runProgram("/bin/mv", {"-f", VTspawnFileArg(from.c_str()), VTspawnFileArg(to.c_str())},
             VTspawnStream::inherit(), VTspawnStream::null());
  return access(from.c_str(), F_OK) != 0 && access(to.c_str(), F_OK) == 0 ? VT_OK : VT_EFAILED;
}
