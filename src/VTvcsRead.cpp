// The read side of version control (see VTvcs.h): whether the RCS tools can
// be run, RCS file names, check-out of a revision, history, differences,
// and the lock holder read from the head of an RCS file.
//
// Process-wide state: the process login (VTvcsTools), filled by VTvcsOk.
#include "VTvcs.h"

#include <cerrno>
#include <cstdlib>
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

// True when the RCS file name of `fname` fits the name buffers; every
// function refuses a longer name instead of cutting it.
bool nameFits(const char *fname) {
  char *rcsName = nullptr;
  VTvcsFname(fname, &rcsName);
  bool fits = rcsName != nullptr;
  free(rcsName);
  return fits;
}

// How much of an RCS file is examined for its lock: the header fields that
// matter come first, and revision texts are never read.
constexpr size_t kHeadBytes = 1024;

// The length of the text at `s` that ends at the first of `stops`, tried in
// turn (each searched from `s` to the end of the text); the whole text when
// none is found.
size_t fieldLength(const char *s, const char *const *stops, size_t nStops) {
  for (size_t i = 0; i < nStops; ++i) {
    const char *end = strpbrk(s, stops[i]);
    if (end) return static_cast<size_t>(end - s);
  }
  return strlen(s);
}

// Reads the site user from an RCS string that starts at `s` (just after its
// opening '@').  RCS writes an '@' inside a string as "@@"; the string ends
// at a single '@'.  When no closing '@' lies within the examined text, the
// name ends at the first ';', then the first newline, then the end.
// Returns the decoded name, or an empty one when it does not fit.
std::string commentName(const char *s) {
  std::string name;
  const char *p = s;
  for (; *p; ++p) {
    if (*p != '@') {
      name += *p;
    } else if (p[1] == '@') {
      name += '@';
      ++p;
    } else {
      break;
    }
  }
  if (!*p) {
    static const char *const stops[] = {";", "\n"};
    name.assign(s, fieldLength(s, stops, 2));
  }
  if (name.size() >= kUserMax - 1) name.clear();
  return name;
}

// Hands `name` to the caller of VTvcsGetLock.
void outputName(const std::string &name, char **holder, FILE *fp) {
  if (holder) {
    *holder = strdup(name.c_str());
  } else if (fp == stdout) {
    fputs(name.c_str(), fp);
  }
}

// The common body of VTvcsGetLog and the two difference functions: runs
// `tool` with `args` (the working file last) and delivers its standard
// output.  `*exitStatus`, when given, receives the tool's exit status (-1:
// it could not be started).
int toolText(const char *fname, const char *tool, std::vector<std::string> args, char **text,
             FILE *fp, int *exitStatus = nullptr) {
  int status = -1;
  if (exitStatus) *exitStatus = -1;
  if (text) *text = nullptr;
  if (!exists(fname) || VTvcsOk() != 0 || !nameFits(fname)) return VT_EFAILED;
  if (!rcsFileUsable(fname)) return VT_ENOTFOUND;
  args.push_back(VTspawnFileArg(fname));
  if (!text) {
    if (fp != stdout) return VT_EBADARG;
    status = runTool(tool, args, VTspawnStream::inherit(), VTspawnStream::null());
    if (exitStatus) *exitStatus = status;
    return VT_OK;
  }
  if (!captureTool(tool, args, Captured::output, &status, text)) return VT_EFAILED;
  if (exitStatus) *exitStatus = status;
  return VT_OK;
}

}  // namespace

int VTvcsOk(void) {
  if (!VTspawnIsExecutable(toolPath("rcs"))) return VT_VCS_UNUSABLE;
  fillLogin();
  return VT_OK;
}

char *VTvcsFname(const char *fname, char **rcsName) {
  *rcsName = nullptr;
  if (!fname) return nullptr;
  std::string name = dirName(fname) + "/RCS/" + baseName(fname) + ",v";
  if (name.size() >= kNameMax) return nullptr;
  *rcsName = strdup(name.c_str());
  return *rcsName;
}

int VTvcsGet(const char *fname, const char *rev, char **tmpName) {
  if (!tmpName) return VT_EBADARG;
  *tmpName = nullptr;
  if (!exists(fname) || VTvcsOk() != 0 || !nameFits(fname)) return VT_EFAILED;
  if (!rcsFileUsable(fname)) return VT_ENOTFOUND;
  std::string tmp;
  int fd = makeTempFile(VTtempDir(), "vtvcs", &tmp);
  if (fd < 0) return VT_EFAILED;
  // The revision is glued to its option, so no revision text can become an
  // option or a file name of its own.
  runTool("co", {std::string("-r") + (rev ? rev : ""), "-p", "-q", VTspawnFileArg(fname)},
          VTspawnStream::descriptor(fd), VTspawnStream::inherit());
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && st.st_size >= 2;
  close(fd);
  if (ok) *tmpName = strdup(tmp.c_str());
  if (!*tmpName) {
    unlink(tmp.c_str());
    return ok ? VT_EFAILED : VT_ENOREVISION;
  }
  return VT_OK;
}

int VTvcsGetLock(const char *fname, char **holder, FILE *fp) {
  int result = VT_VCS_UNLOCKED;
  if (holder) *holder = nullptr;
  if (!exists(fname) || VTvcsOk() != 0) return result;
  char *rcsName = nullptr;
  if (!VTvcsFname(fname, &rcsName)) return result;
  int fd = VTopenRegular(rcsName, O_CLOEXEC);
  free(rcsName);
  if (fd < 0) return result;

  char head[kHeadBytes];
  size_t got = VTreadUpTo(fd, head, sizeof head);
  close(fd);
  if (got == 0) return result;
  // The head is examined as one C string of at most 1,023 bytes: a lock or
  // comment beyond it, or behind a NUL byte, is not seen.
  if (got > sizeof head - 1) got = sizeof head - 1;
  head[got] = '\0';

  static const char kLocks[] = "\nlocks\n\t";
  const char *lock = strstr(head, kLocks);
  if (!lock) return result;
  lock += sizeof kLocks - 1;
  static const char *const loginStops[] = {":", ";", "\n"};
  size_t loginLen = fieldLength(lock, loginStops, 3);
  std::string name;
  if (loginLen >= 1 && loginLen < kUserMax - 1) name.assign(lock, loginLen);

  if (name != processLogin()) {
    outputName(name, holder, fp);
    return VT_EFAILED;
  }

  static const char kComment[] = "\ncomment\t@";
  const char *comment = strstr(head, kComment);
  if (comment) {
    comment += sizeof kComment - 1;
    // A leader beginning with '#' is one of RCS's defaults, not a user.
    if (*comment != '#') {
      std::string user = commentName(comment);
      if (!user.empty()) name = user;
    }
  }
  if (!name.empty()) {
    outputName(name, holder, fp);
    result = VT_OK;
  }
  return result;
}

int VTvcsGetLog(const char *fname, char **text, FILE *fp) {
  return toolText(fname, "rlog", {}, text, fp);
}

int VTvcsGetDiff(const char *fname, const char *rev, char **text, FILE *fp) {
  return toolText(fname, "rcsdiff", {std::string("-r") + (rev ? rev : "")}, text, fp);
}

int VTvcsGetUnifiedDiff(const char *fname, const char *fromRev, const char *toRev, char **text,
                        FILE *fp) {
  // Each revision is glued to its option, as in VTvcsGet.
  std::vector<std::string> args = {"-u"};
  if (fromRev && *fromRev) args.push_back(std::string("-r") + fromRev);
  if (toRev && *toRev) {
    if (args.size() == 1) args.push_back("-r");  // the head, named by an empty revision
    args.push_back(std::string("-r") + toRev);
  }
  int exitStatus = -1;
  int r = toolText(fname, "rcsdiff", args, text, fp, &exitStatus);
  if (r != VT_OK) return r;
  // rcsdiff exits 0 for no differences, 1 for some, 2 for trouble: with the
  // tools usable and the RCS file present, a revision the history lacks.
  // Anything else (not started, killed) is a failure of the tool.
  if (exitStatus != 0 && exitStatus != 1) {
    if (text) {
      free(*text);
      *text = nullptr;
    }
    return exitStatus == 2 ? VT_ENOREVISION : VT_EFAILED;
  }
  return VT_OK;
}

int VTvcsCheckHistory(const char *fname, char **why) {
  if (why) *why = nullptr;
  if (fname == nullptr || VTvcsOk() != 0 || !nameFits(fname)) return VT_EFAILED;
  char *rcsName = nullptr;
  VTvcsFname(fname, &rcsName);
  std::string rcs = rcsName;
  free(rcsName);
  auto damaged = [why](const std::string &what) {
    if (why) *why = strdup(what.c_str());
    return VT_ENOHISTORY;
  };
  struct stat st;
  if (stat(rcs.c_str(), &st) != 0) return errno == ENOENT ? VT_ENOTFOUND : VT_EFAILED;
  // A FIFO or device would keep rlog waiting, or reading for ever.
  if (!S_ISREG(st.st_mode)) return damaged("not a regular file");
  // The RCS file itself is named, so that rlog reads that one file and no
  // working file is looked at.
  int rc = -1;
  char *said = nullptr;
  if (!captureTool("rlog", {VTspawnFileArg(rcs.c_str())}, Captured::errors, &rc, &said))
    return VT_EFAILED;
  std::string complaint = said ? said : "";
  free(said);
  if (rc == 0) return VT_OK;
  // "rlog: NAME:LINE: what" becomes "line LINE: what"; the closing
  // "rlog aborted" says nothing more.
  size_t start = complaint.find_first_not_of('\n');  // rlog may end a line of its own first
  std::string line = start == std::string::npos ? "" : complaint.substr(start);
  line = line.substr(0, line.find('\n'));
  if (line.compare(0, 6, "rlog: ") == 0) line.erase(0, 6);
  if (line.compare(0, rcs.size(), rcs) == 0 && line.size() > rcs.size() &&
      line[rcs.size()] == ':') {
    line.erase(0, rcs.size() + 1);
    size_t digits = line.find_first_not_of("0123456789");
    if (digits != std::string::npos && digits > 0 && line[digits] == ':')
      line = "line " + line.substr(0, digits) + ":" + line.substr(digits + 1);
    else if (!line.empty() && line[0] == ' ')
      line.erase(0, 1);
  }
  if (line.empty() || line == "rlog aborted") line = "rlog cannot read it";
  return damaged(line);
}
