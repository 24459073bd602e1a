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
#include <dirent.h>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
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

// Checks the working file in after its content was replaced, with `user`
// (when given) as the revision's author.
void checkIn(const std::string &file, const History &h, const char *msg, const char *user) {
  if (!h.isNew)
    runTool("rcsmerge", {"-r", "-q", file}, VTspawnStream::inherit(), VTspawnStream::inherit());
  std::vector<std::string> args = {"-r", "-f", "-u", "-q"};
  args.push_back(std::string("-m") + (msg && *msg ? msg : "vantora"));
  if (user && *user) args.push_back(std::string("-w") + user);
  // An existing history takes no description at all: an empty argument
  // would be read as a file name.
  if (h.isNew) args.push_back("-t-initial");
  args.push_back(file);
  runTool("ci", args, VTspawnStream::inherit(), VTspawnStream::inherit());
}

// The head revision's text of the working file `file` (a spawn argument)
// in a new temporary file whose name is returned (empty when it cannot be
// made): as stored, keywords unexpanded, or with `expanded` as co writes a
// working file.
std::string headText(const std::string &file, bool expanded = false) {
  std::string tmp;
  int fd = makeTempFile(VTtempDir(), "vtvcs", &tmp);
  if (fd < 0) return std::string();
  runTool("co", {expanded ? "-kkv" : "-ko", "-p", "-q", file}, VTspawnStream::descriptor(fd),
          VTspawnStream::null());
  close(fd);
  return tmp;
}

// Whether the head revision of `file` holds what `matches` looks for,
// written as stored or as co writes it.
template <typename Matches>
bool headMatches(const std::string &file, Matches matches, bool alsoExpanded) {
  for (bool expanded : {false, true}) {
    if (expanded && !alsoExpanded) break;
    std::string head = headText(file, expanded);
    bool same = !head.empty() && matches(head);
    if (!head.empty()) unlink(head.c_str());
    if (same) return true;
  }
  return false;
}

// True when the files `a` and `b` hold the same bytes.
bool sameBytes(const std::string &a, const std::string &b) {
  int fa = open(a.c_str(), O_RDONLY | O_CLOEXEC);
  int fb = open(b.c_str(), O_RDONLY | O_CLOEXEC);
  bool same = fa >= 0 && fb >= 0;
  char x[65536], y[65536];
  while (same) {
    size_t n = VTreadUpTo(fa, x, sizeof x);
    size_t m = VTreadUpTo(fb, y, sizeof y);
    same = n == m && memcmp(x, y, n) == 0;
    if (n < sizeof x) break;
  }
  if (fa >= 0) close(fa);
  if (fb >= 0) close(fb);
  return same;
}

// True when the file `a` holds exactly the `len` bytes of `data`.
bool holdsBuffer(const std::string &a, const char *data, size_t len) {
  int fd = open(a.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool same = true;
  char x[65536];
  size_t off = 0;
  for (;;) {
    size_t n = VTreadUpTo(fd, x, sizeof x);
    if (off + n > len || memcmp(x, data + off, n) != 0) {
      same = false;
      break;
    }
    off += n;
    if (n < sizeof x) break;
  }
  close(fd);
  return same && off == len;
}

// Whether the device of `fname` is too full for a check-in of `size`
// bytes: the cause to name when a check-in did not take.
bool deviceFull(const char *fname, off_t size) {
  struct statvfs sv;
  if (statvfs(dirName(fname).c_str(), &sv) != 0) return false;
  unsigned long long room = static_cast<unsigned long long>(sv.f_bavail) * sv.f_frsize;
  return room < 2ULL * static_cast<unsigned long long>(size) + 65536 || sv.f_favail == 0;
}

void lockHead(const std::string &file) {
  runTool("rcs", {"-l", "-q", file}, VTspawnStream::inherit(), VTspawnStream::inherit());
}

void unlockHead(const std::string &file) {
  runTool("rcs", {"-u", "-q", file}, VTspawnStream::inherit(), VTspawnStream::inherit());
}

// A check-in in progress leaves this file in the document's folder from
// before it locks the head until the lock is given back: the name of the
// document and whether it was locked before.  Only a check-in holding the
// folder's lock (DirLock) writes it, so one found by a process that holds
// that lock was left by a process that died (kill -9, a crash).
const char kBusyName[] = ".vtvcs-busy";

std::string busyFile(const char *fname) { return dirName(fname) + "/" + kBusyName; }

}  // namespace

void vtvcs::cleanUpDeadCheckIn(const char *fname) {
  DirLock dirLock(fname);
  std::string busy = busyFile(fname);
  int fd = open(busy.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return;
  char *text = readAll(fd);
  close(fd);
  std::string note = text ? text : "";
  free(text);
  size_t nl = note.find('\n');
  std::string base = note.substr(0, nl);
  bool wasLocked = nl != std::string::npos && note.compare(nl + 1, 1, "1") == 0;
  std::string dir = dirName(fname);
  std::string doc = dir + "/" + base;
  if (!base.empty() && base.find('/') == std::string::npos && !wasLocked && exists(doc.c_str())) {
    char *holder = nullptr;
    int rc = VTvcsGetLock(doc.c_str(), &holder, nullptr);
    // Taken by the check-in itself: by the process login, for no site user.
    if (rc == VT_OK && holder && strcmp(holder, processLogin()) == 0)
      runTool("rcs", {"-u", "-q", VTspawnFileArg(doc.c_str())}, VTspawnStream::null(),
              VTspawnStream::null());
    free(holder);
  }
  if (DIR *d = opendir(dir.c_str())) {
    while (struct dirent *e = readdir(d))
      if (strncmp(e->d_name, ".vtvcs", 6) == 0 && strcmp(e->d_name, kBusyName) != 0)
        unlink((dir + "/" + e->d_name).c_str());
    closedir(d);
  }
  unlink(busy.c_str());
}

namespace {

// Writes the busy note of a check-in of `fname`.
void markBusy(const char *fname, bool wasLocked) {
  std::string busy = busyFile(fname);
  int fd = open(busy.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  std::string note = baseName(fname) + "\n" + (wasLocked ? "1" : "0") + "\n";
  (void)VTwriteAll(fd, note.data(), note.size());
  close(fd);
}

// Puts new content into `fname` under version control: compares it with
// the head revision (`matches` tells whether a file holds the new content;
// equal content makes no revision), locks the head of an existing
// history, lets `write` replace the working file, checks the file in for
// `user` (or gives the lock back when `write` returned false), puts the
// attributes `saved` back and verifies that the head revision holds the
// content.  `size` is the content's size, for naming a full device;
// `inPlace`: the content is the working file as it stands.
// Returns VT_OK, VT_EFAILED, VT_ENOSPACE or VT_ECHECKIN (see VTvcsPut).
template <typename Write, typename Matches>
int checkInContent(const char *fname, const SavedAttributes &saved, const char *msg,
                   const char *user, off_t size, bool inPlace, Write write, Matches matches) {
  DirLock dirLock(fname);
  cleanUpDeadCheckIn(fname);
  History h;
  if (!prepareHistory(fname, &h)) return VT_EFAILED;
  std::string file = VTspawnFileArg(fname);
  // Removed on every way out, once the lock is given back.
  struct Busy {
    const char *fname;
    ~Busy() { unlink(busyFile(fname).c_str()); }
  } busy{fname};
  if (!h.isNew) {
    // A working file that co wrote holds the keywords expanded.
    if (headMatches(file, matches, true)) {
      // No empty revision; the lock, whoever holds it, stays as it is.
      errno = 0;
      bool ok = (exists(fname) && matches(std::string(fname))) || write();
      if (ok) saved.restore(fname);
      return ok ? VT_OK : (errno == ENOSPC ? VT_ENOSPACE : VT_EFAILED);
    }
  }
  char *holder = nullptr;
  bool wasLocked = !h.isNew && VTvcsGetLock(fname, &holder, nullptr) != VT_VCS_UNLOCKED;
  free(holder);
  markBusy(fname, wasLocked);
  if (!h.isNew) lockHead(file);
  errno = 0;
  bool written = write();
  int err = errno;
  if (!written) {
    unlockHead(file);
    saved.restore(fname);
    return err == ENOSPC || deviceFull(fname, size) ? VT_ENOSPACE : VT_EFAILED;
  }
  // ci -u writes the working file again, with the keywords expanded: what
  // the check-in must have stored is the text as it stands now.
  std::string written_copy;
  auto stored = [&](const std::string &f) {
    return written_copy.empty() ? matches(f) : sameBytes(f, written_copy);
  };
  if (inPlace) {
    // The content is the working file itself: keep a copy.
    int out = makeTempFile(VTtempDir(), "vtvcs", &written_copy);
    int in = open(fname, O_RDONLY | O_CLOEXEC);
    bool ok = out >= 0 && in >= 0 && VTcopyAll(out, in);
    if (in >= 0) close(in);
    if (out >= 0) close(out);
    if (!ok) {
      if (!written_copy.empty()) unlink(written_copy.c_str());
      written_copy.clear();
    }
  }
  checkIn(file, h, msg, user);
  saved.restore(fname);
  bool took = headMatches(file, stored, false);
  if (!written_copy.empty()) unlink(written_copy.c_str());
  if (took) return VT_OK;
  // The check-in did not take: the lock taken for it goes back, and the
  // caller hears why.
  if (!h.isNew) runTool("rcs", {"-u", "-q", file}, VTspawnStream::null(), VTspawnStream::null());
  return deviceFull(fname, size) ? VT_ENOSPACE : VT_ECHECKIN;
}

}  // namespace

int VTvcsLock(const char *fname, short mode, const char *user) {
  if (!exists(fname) || VTvcsOk() != 0) return VT_VCS_UNUSABLE;
  if (!rcsFileUsable(fname)) return VT_EFAILED;
  DirLock dirLock(fname);
  cleanUpDeadCheckIn(fname);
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
  return VTvcsPutFor(fname, data, len, msg, perm, nullptr);
}

int VTvcsPutFor(const char *fname, char *data, long len, const char *msg, unsigned long perm,
                const char *user) {
  if (VTvcsOk() != 0 || !fname || !rcsFileUsable(fname)) return VT_EFAILED;
  if (len < 0 || (!data && len > 0)) return VT_EFAILED;
  SavedAttributes saved;
  struct stat st;
  bool isNewFile = !exists(fname);
  if (!isNewFile && stat(fname, &st) == 0) saved.record(st);
  if (isNewFile) saved.mode = perm ? static_cast<mode_t>(perm & 07777) : 0644;
  size_t n = static_cast<size_t>(len);
  return checkInContent(
      fname, saved, msg, user, static_cast<off_t>(len), false,
      [&] {
        return replaceContent(fname, saved.mode ? saved.mode : 0644,
                              [&](int fd) { return VTwriteAll(fd, data, n); });
      },
      [&](const std::string &f) { return holdsBuffer(f, data, n); });
}

int VTvcsPutFile(const char *fname, const char *src, const char *msg) {
  return VTvcsPutFileFor(fname, src, msg, nullptr);
}

int VTvcsPutFileFor(const char *fname, const char *src, const char *msg, const char *user) {
  if (VTvcsOk() != 0 || !fname || !rcsFileUsable(fname)) return VT_EFAILED;
  if (!exists(src)) return VT_ENOTFOUND;
  SavedAttributes saved;
  struct stat st;
  bool sameFile = strcmp(src, fname) == 0;
  off_t size = stat(src, &st) == 0 ? st.st_size : 0;
  if (!sameFile && stat(src, &st) == 0) saved.mode = st.st_mode & 07777;
  if (exists(fname) && stat(fname, &st) == 0) saved.record(st);
  std::string source(src);
  return checkInContent(
      fname, saved, msg, user, size, sameFile,
      [&] {
        if (sameFile) return true;
        // The library copies the file itself: every read and write is
        // checked, and the new content never passes through a name another
        // program opens.
        int in = VTopenRegular(src, O_CLOEXEC);
        bool copied = in >= 0 && replaceContent(fname, saved.mode ? saved.mode : 0644,
                                                [&](int fd) { return VTcopyAll(fd, in); });
        if (in >= 0) close(in);
        return copied;
      },
      [&](const std::string &f) { return f == source || sameBytes(f, source); });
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

namespace {

// The text of `tool` run with `args` on standard output; empty when it
// cannot be run.
std::string toolOutput(const char *tool, const std::vector<std::string> &args) {
  int status = -1;
  char *text = nullptr;
  captureTool(tool, args, Captured::output, &status, &text);
  std::string out = text ? text : "";
  free(text);
  return out;
}

}  // namespace

int VTvcsBreakLock(const char *fname, const char *note) {
  if (!exists(fname) || VTvcsOk() != 0 || !note) return VT_EFAILED;
  DirLock dirLock(fname);
  char *holder = nullptr;
  int rc = VTvcsGetLock(fname, &holder, nullptr);
  free(holder);
  if (rc == VT_EFAILED) return VT_EFAILED;
  if (rc != VT_OK) return VT_ENOTFOUND;
  std::string file = VTspawnFileArg(fname);
  // The head revision and its log message, as rlog prints them: the
  // message is the lines after the "date:" line up to the closing rule.
  std::string log = toolOutput("rlog", {"-r", file});
  size_t head = log.find("\nrevision ");
  size_t date = head == std::string::npos ? head : log.find("\ndate: ", head);
  if (date == std::string::npos) return VT_EFAILED;
  std::string rev = log.substr(head + 10, log.find_first_of("\t\n", head + 10) - head - 10);
  size_t from = log.find('\n', date + 1);
  size_t to = log.find("\n=============", from);
  if (from == std::string::npos || to == std::string::npos) return VT_EFAILED;
  std::string message = log.substr(from + 1, to - from - 1);
  if (message == "*** empty log message ***") message.clear();
  if (!message.empty()) message += "\n";
  message += note;
  runTool("rcs", {"-q", "-u", "-c", std::string("-m") + rev + ":" + message, file},
          VTspawnStream::null(), VTspawnStream::null());
  char *after = nullptr;
  rc = VTvcsGetLock(fname, &after, nullptr);
  free(after);
  return rc == VT_VCS_UNLOCKED ? VT_OK : VT_EFAILED;
}
