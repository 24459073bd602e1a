// The revision commands of vtadmin: lock, unlock, checkout, log, diff, put.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "AdmCommand.h"
#include "AdmJson.h"
#include "AdmLog.h"
#include "AdmReport.h"
#include "AdmSite.h"
#include "VT.h"
#include "VTconf.h"

// Refuses a lock on a site without version control, where the library
// records only unlocking.  Returns ADM_EXIT_OK when `lock` is false or the
// site has version control, else the exit status after the message.
static int lockNeedsVcs(const AdmContext &ctx, VT *vt, const std::string &url, bool lock) {
  if (!lock || vt->conf->siteUseVCS) return ADM_EXIT_OK;
  admError("%s: documents can be locked only on a site with version control (%s has none)",
           url.c_str(), ctx.siteArg.c_str());
  return ADM_EXIT_USAGE;
}

static int lockCommand(AdmContext &ctx, int lock) {
  const char *user = ctx.opt("user");
  if (!user || !*user) return admUsage(ctx, "--user USER is required");
  int rc = admOpenSite(ctx);
  if (rc) return rc;
  VT *vt = ctx.vt.get();
  const std::string &url = ctx.operands()[0];
  if ((rc = lockNeedsVcs(ctx, vt, url, lock != 0))) return rc;
  admResetStatus(vt);
  if (vt->handleLock(url.c_str(), lock, user) != 0)
    return admLibraryError(vt, url, lock ? "cannot be locked" : "cannot be unlocked");
  if (ctx.verbose) printf("%s %s for %s\n", lock ? "locked" : "unlocked", url.c_str(), user);
  return ADM_EXIT_OK;
}

int admCmdLock(AdmContext &ctx) { return lockCommand(ctx, 1); }

int admCmdUnlock(AdmContext &ctx) {
  if (!ctx.flag("force")) {
    if (ctx.flag("reason")) return admUsage(ctx, "--reason goes with --force");
    return lockCommand(ctx, 0);
  }
  // Breaking another user's lock: who, when and why are recorded.
  const char *user = ctx.opt("user");
  const char *reason = ctx.opt("reason");
  if (!user || !*user)
    return admUsage(ctx, "--force needs --user USER, the one who breaks the lock");
  if (!reason || !*reason) return admUsage(ctx, "--force needs --reason TEXT");
  int rc = admOpenSite(ctx);
  if (rc) return rc;
  VT *vt = ctx.vt.get();
  const std::string &url = ctx.operands()[0];
  admResetStatus(vt);
  if (vt->breakLock(url.c_str(), user, reason) != 0) {
    if (vt->status == VT_ENOTFOUND) {
      admError("%s: not locked: there is no lock to break%s", url.c_str(),
               admCode(VT_ENOTFOUND).c_str());
      return ADM_EXIT_USAGE;
    }
    return admLibraryError(vt, url, "the lock cannot be broken");
  }
  if (!ctx.quiet) printf("broke the lock on %s\n", url.c_str());
  return ADM_EXIT_OK;
}

int admCmdLocks(AdmContext &ctx) {
  int rc = admOpenSite(ctx);
  if (rc) return rc;
  std::vector<AdmDoc> docs;
  if ((rc = admFetchState(ctx, &docs))) return rc;
  // By holder, then by path.
  std::map<std::string, std::vector<std::string>> byHolder;
  for (const AdmDoc &d : docs)
    if (d.locked) byHolder[d.lockUser].push_back(d.path);
  if (ctx.json) {
    AdmJson j(stdout);
    j.beginObject();
    j.key("locks");
    j.beginArray();
    for (const auto &h : byHolder) {
      j.beginObject();
      j.member("holder", h.first);
      j.member("documents", h.second);
      j.endObject();
    }
    j.endArray();
    j.endObject();
    j.finish();
    return ADM_EXIT_OK;
  }
  for (const auto &h : byHolder)
    for (const std::string &p : h.second)
      printf("%-12s %s\n", h.first.empty() ? "-" : h.first.c_str(), p.c_str());
  return ADM_EXIT_OK;
}

// Copies the file `from` to the open descriptor `to`.  Returns 0 or errno.
static int copyFile(const char *from, int to) {
  int in = open(from, O_RDONLY);
  if (in < 0) return errno;
  char buf[65536];
  int err = 0;
  for (;;) {
    ssize_t n = read(in, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    if (n == 0) break;
    for (ssize_t off = 0; off < n;) {
      ssize_t w = write(to, buf + off, n - off);
      if (w < 0) {
        if (errno == EINTR) continue;
        err = errno;
        break;
      }
      off += w;
    }
    if (err) break;
  }
  close(in);
  return err;
}

// Whether `rev` is a full revision number ("1.2", "1.2.1.3"): fields of
// digits, an even number of them.
static bool isRevisionNumber(const std::string &rev) {
  size_t fields = 1;
  bool digit = false;
  for (char c : rev) {
    if (c == '.') {
      if (!digit) return false;
      fields++;
      digit = false;
    } else if (c >= '0' && c <= '9') {
      digit = true;
    } else {
      return false;
    }
  }
  return digit && fields % 2 == 0;
}

// The first of `revs` that is a full revision number missing from
// `history`, or null.  RCS itself takes the nearest revision below a
// missing number (1.2 for 1.3), which would show another version than the
// one asked for.  Symbolic names and branches are left to RCS.
static const std::string *absentRevision(const std::vector<std::string> &revs,
                                         const std::vector<AdmRevision> &history) {
  for (const std::string &r : revs) {
    if (!isRevisionNumber(r)) continue;
    bool found = false;
    for (const AdmRevision &h : history) found = found || h.revision == r;
    if (!found) return &r;
  }
  return nullptr;
}

// Reads the revisions of `url`, newest first, into `*revisions`, and its
// rlog text into `*raw` and head revision into `*head` when they are given.
// Returns false, with the library's status, when there is no history.
static bool fetchHistory(VT *vt, const std::string &url, std::vector<AdmRevision> *revisions,
                         std::string *raw = nullptr, std::string *head = nullptr) {
  char *text = nullptr;
  admResetStatus(vt);
  if (vt->getLog(url.c_str(), &text, nullptr) != 0) {
    free(text);
    return false;
  }
  std::string s = admTake(text);
  std::string h = admParseLog(s, revisions);
  if (raw) *raw = std::move(s);
  if (head) *head = h;
  return true;
}

// Reports the revision `rev` that the history of `url` lacks.  Returns the
// exit status.
static int noSuchRevision(const std::string &url, const std::string &rev) {
  admError("%s: revision %s is not in its history%s", url.c_str(), rev.c_str(),
           admCode(VT_ENOREVISION).c_str());
  return ADM_EXIT_USAGE;
}

int admCmdCheckout(AdmContext &ctx) {
  bool lock = ctx.flag("lock");
  const char *user = ctx.opt("user");
  if (lock && (!user || !*user)) return admUsage(ctx, "--lock needs --user USER");
  int rc = admOpenSite(ctx);
  if (rc) return rc;
  VT *vt = ctx.vt.get();
  const std::string &url = ctx.operands()[0];
  if ((rc = lockNeedsVcs(ctx, vt, url, lock))) return rc;
  const char *rev = ctx.opt("revision");
  // A revision number the history lacks is refused before RCS takes
  // another one for it.  Without a history the library says why below.
  std::vector<AdmRevision> history;
  if (rev && *rev && vt->conf->siteUseVCS && fetchHistory(vt, url, &history)) {
    const std::vector<std::string> asked = {rev};
    if (const std::string *absent = absentRevision(asked, history))
      return noSuchRevision(url, *absent);
  }
  char *fileName = nullptr;
  int isTemp = 0;
  admResetStatus(vt);
  int r;
  {
    AdmQuietStderr quiet;
    r = vt->getVer(url.c_str(), &fileName, &isTemp, rev, user, lock ? 1 : 0);
  }
  if (r != 0) {
    free(fileName);
    return admLibraryError(vt, url, "cannot be checked out");
  }
  std::string name = admTake(fileName);
  const char *out = ctx.opt("output");
  int err = 0;
  if (out && strcmp(out, "-") != 0) {
    int fd = open(out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
      err = errno;
    } else {
      err = copyFile(name.c_str(), fd);
      if (close(fd) != 0 && !err) err = errno;
    }
    if (err) admError("%s: cannot write: %s", out, strerror(err));
  } else {
    fflush(stdout);
    err = copyFile(name.c_str(), STDOUT_FILENO);
    if (err) admError("%s: cannot copy to the output: %s", url.c_str(), strerror(err));
  }
  if (isTemp) unlink(name.c_str());
  return err ? ADM_EXIT_FAILURE : ADM_EXIT_OK;
}

// Reports a failure to read the history or the differences of `url`.
// Returns the exit status.
static int historyError(VT *vt, const std::string &url) {
  if (vt->status == VT_ENOTFOUND) {
    admError("%s: no revision history: not found, or not under version control%s", url.c_str(),
             admCode(VT_ENOTFOUND).c_str());
    return ADM_EXIT_USAGE;
  }
  return admLibraryError(vt, url);
}

// Reads the history of `url`: its rlog text into `*raw`, its revisions,
// newest first, into `*revisions` and its head revision into `*head`.
// Returns 0 or the exit status after the message.
static int readHistory(VT *vt, const std::string &url, std::string *raw,
                       std::vector<AdmRevision> *revisions, std::string *head) {
  return fetchHistory(vt, url, revisions, raw, head) ? ADM_EXIT_OK : historyError(vt, url);
}

int admCmdLog(AdmContext &ctx) {
  int rc = admOpenSite(ctx);
  if (rc) return rc;
  VT *vt = ctx.vt.get();
  const std::string &url = ctx.operands()[0];
  std::string s, head;
  std::vector<AdmRevision> revisions;
  if ((rc = readHistory(vt, url, &s, &revisions, &head))) return rc;
  if (ctx.json) {
    AdmJson j(stdout);
    j.beginObject();
    j.member("url", url);
    j.member("head", head);
    j.key("revisions");
    j.beginArray();
    for (const AdmRevision &x : revisions) {
      j.beginObject();
      j.member("revision", x.revision);
      j.member("date", x.date);
      j.member("user", x.user);
      j.member("message", x.message);
      j.endObject();
    }
    j.endArray();
    j.endObject();
    j.finish();
  } else if (ctx.flag("raw")) {
    fwrite(s.data(), 1, s.size(), stdout);
  } else {
    // One record a revision, newest first: number, date, user, then the
    // message indented below.
    for (const AdmRevision &x : revisions) {
      printf("%s  %s  %s\n", x.revision.c_str(), x.date.c_str(), x.user.c_str());
      std::string m = x.message;
      size_t at = 0;
      while (at <= m.size()) {
        size_t eol = m.find('\n', at);
        if (eol == std::string::npos) eol = m.size();
        printf("    %s\n", m.substr(at, eol - at).c_str());
        at = eol + 1;
      }
    }
  }
  return ADM_EXIT_OK;
}

int admCmdDiff(AdmContext &ctx) {
  // No -r: the head against the working file; -r A: A against the working
  // file; -r A -r B: A against B.
  std::vector<std::string> revs;
  auto given = ctx.args.values.find("revision");
  if (given != ctx.args.values.end()) revs = given->second;
  if (revs.size() > 2) return admUsage(ctx, "diff compares two versions: give -r at most twice");
  for (const std::string &r : revs)
    if (r.empty()) return admUsage(ctx, "-r needs a revision, such as 1.2");
  int rc = admOpenSite(ctx);
  if (rc) return rc;
  VT *vt = ctx.vt.get();
  const std::string &url = ctx.operands()[0];
  std::string raw, head;
  std::vector<AdmRevision> revisions;
  if ((rc = readHistory(vt, url, &raw, &revisions, &head))) return rc;
  if (const std::string *absent = absentRevision(revs, revisions))
    return noSuchRevision(url, *absent);
  if (revs.empty()) {
    if (head.empty()) {
      admError("%s: the history names no head revision", url.c_str());
      return ADM_EXIT_FAILURE;
    }
    revs.push_back(head);
  }
  const std::string &from = revs[0];
  const char *to = revs.size() > 1 ? revs[1].c_str() : nullptr;
  char *text = nullptr;
  admResetStatus(vt);
  if (vt->getUnifiedDiff(url.c_str(), from.c_str(), to, &text, nullptr) != 0) {
    free(text);
    if (vt->status == VT_ENOREVISION) {
      std::string which =
          to ? "revision " + from + " or " + to + " is" : "revision " + from + " is";
      admError("%s: %s not in its history%s", url.c_str(), which.c_str(),
               admCode(VT_ENOREVISION).c_str());
      return ADM_EXIT_USAGE;
    }
    return historyError(vt, url);
  }
  std::string s = admTake(text);
  if (ctx.json) {
    AdmJson j(stdout);
    j.beginObject();
    j.member("url", url);
    j.member("revision", from);
    j.key("toRevision");
    j.string(to);  // null: the working file
    j.member("diff", s);
    j.endObject();
    j.finish();
  } else {
    fwrite(s.data(), 1, s.size(), stdout);
  }
  return ADM_EXIT_OK;
}

int admCmdPut(AdmContext &ctx) {
  const std::string &url = ctx.operands()[0];
  const std::string &file = ctx.operands()[1];
  const char *msg = ctx.opt("message");
  const char *user = ctx.opt("user");
  int rc = admOpenSite(ctx);
  if (rc) return rc;
  VT *vt = ctx.vt.get();
  admResetStatus(vt);
  if (file == "-") {
    std::vector<char> data;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, stdin)) > 0) data.insert(data.end(), buf, buf + n);
    if (ferror(stdin)) {
      admError("cannot read the standard input: %s", strerror(errno));
      return ADM_EXIT_FAILURE;
    }
    if (data.empty()) {
      admError("%s: the standard input is empty: empty documents are not saved", url.c_str());
      return ADM_EXIT_USAGE;
    }
    data.push_back('\0');
    if (vt->put(url.c_str(), data.data(), static_cast<long>(data.size() - 1), msg, user, 0) != 0)
      return admLibraryError(vt, url, "cannot be saved");
  } else {
    if (access(file.c_str(), R_OK) != 0) {
      admError("%s: cannot read: %s", file.c_str(), strerror(errno));
      return ADM_EXIT_USAGE;
    }
    char buf[PATH_MAX];
    std::string src = realpath(file.c_str(), buf) ? std::string(buf) : file;
    if (vt->putFile(url.c_str(), src.c_str(), msg, user) != 0)
      return admLibraryError(vt, url, "cannot be saved");
  }
  if (ctx.verbose) printf("saved %s\n", vt->urlPath);
  return ADM_EXIT_OK;
}
