// The site object's revision operations: fetching a version of a document,
// its history and differences, document locks and the state records.
// Saving a document lives in VTsave.cpp.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "VT.h"
#include "VTconf.h"
#include "VTdb.h"
#include "VTguard.h"
#include "VTrecordFormat.h"
#include "VTsafeWrite.h"
#include "VTsiteOps.h"
#include "VTvcs.h"

namespace {

bool rcsFileExists(const char *fname) {
  char *rcs = nullptr;
  if (!VTvcsFname(fname, &rcs)) return false;
  bool ok = access(rcs, F_OK) == 0;
  free(rcs);
  return ok;
}

}  // namespace

int VT::getVer(const char *url, char **fileName, int *isTemp, const char *rev, const char *user,
               int lock) {
  if (requireOpen() != 0) return -1;
  if (!fileName || !isTemp) {
    status = VT_EBADARG;
    return -1;
  }
  *fileName = nullptr;
  *isTemp = 0;
  if (lock == 1 && VTsiteCheckUser(*this, user) != 0) return -1;
  if (fnameFromURL(url) != 0 || access(fname, R_OK) != 0) {
    status = VT_ENOTFOUND;
    return -1;
  }
  if (lock == 1 && VTsiteCheckTarget(*this) != 0) return -1;
  bool vcs = VTsiteUsesVCS(*this);
  if (vcs && lock == 1) {
    // The database lock first: it names the site user even where the RCS
    // lock has already been given up.  Read straight from the database so
    // that a document without a state record leaves the status alone.
    char *flags = nullptr;
    db->VTget(urlPath, &flags, VT_F_STATEFLAGS, 3);
    bool dbLocked = VTrecFlagsLocked(flags);
    free(flags);
    if (dbLocked) {
      char *holder = nullptr;
      db->VTget(urlPath, &holder, VT_F_LOCKUSER, 3);
      const char *h = holder ? holder : "";
      if (!user || strcmp(user, h) != 0) {
        status = VT_ELOCKED;
        VTsetStatusMsg(*this, h);
        free(holder);
        return -1;
      }
      free(holder);
    }
    std::string holder;
    if (VTsiteLockedAgainst(*this, user, &holder)) {
      status = VT_ELOCKED;
      VTsetStatusMsg(*this, holder.c_str());
      return -1;
    }
  }

  int result;
  if (!rev || !*rev || !vcs) {
    *fileName = strdup(fname);
    *isTemp = 0;
    result = 0;
  } else {
    status = VTvcsGet(fname, rev, fileName);
    if (status == 0) {
      *isTemp = 1;
      result = 0;
    } else {
      if (status == VT_ENOREVISION) {
        std::string msg = std::string(fname) + " : " + rev;
        VTsetStatusMsg(*this, msg.c_str());
      }
      result = -1;
    }
  }
  if (result == 0 && lock == 1) {
    result = handleLock(url, 1, user);
    if (result != 0) {
      // The caller does not look at a failed call's file: take it back.
      if (*isTemp) ::unlink(*fileName);
      free(*fileName);
      *fileName = nullptr;
      *isTemp = 0;
    }
  }
  return result;
}

namespace {

// The common part of getLog() and the difference operations: `url` must be
// a readable document with a history on a site under version control (else
// VT_ENOTFOUND); then `produce` reads the history of vt.fname.  A revision
// it cannot find (VT_ENOREVISION) is reported as such, with the site path
// in statusMsg; any other failure is VT_ENOHISTORY.
template <class Produce>
int fromHistory(VT &vt, const char *url, char **text, Produce produce) {
  if (text) *text = nullptr;
  if (vt.requireOpen() != 0) return -1;
  if (!VTsiteUsesVCS(vt) || VTvcsOk() != 0 || vt.fnameFromURL(url) != 0 ||
      access(vt.fname, R_OK) != 0 || !rcsFileExists(vt.fname)) {
    vt.status = VT_ENOTFOUND;
    return -1;
  }
  int r = produce();
  if (r == 0) {
    vt.status = VT_OK;
    return 0;
  }
  vt.status = r == VT_ENOREVISION ? VT_ENOREVISION : VT_ENOHISTORY;
  if (r == VT_ENOREVISION) VTsetStatusMsg(vt, vt.urlPath);
  return -1;
}

// Whether `s` at `pos` holds a date as RCS writes it, "2026/12/25 08:17:02"
// (in UTC, as RCS gives dates by default).
bool rcsDateAt(const std::string &s, size_t pos) {
  static const char kShape[] = "dddd/dd/dd dd:dd:dd";
  if (pos > s.size() || s.size() - pos < sizeof kShape - 1) return false;
  for (size_t i = 0; i < sizeof kShape - 1; i++) {
    char c = s[pos + i];
    if (kShape[i] == 'd' ? !(c >= '0' && c <= '9') : c != kShape[i]) return false;
  }
  return true;
}

// Replaces the working file's name `fname` in the two header lines of a
// unified difference ("--- NAME\tdate\trev", "+++ NAME\tdate") by the
// document's site path `path`: the file name says where this machine keeps
// the site, which the reader does not need.  The dates are written as ISO
// 8601 UTC ("2026-12-25T08:17:02Z"), as the history gives them.
std::string relabel(const std::string &diff, const std::string &fname, const std::string &path) {
  std::string out;
  out.reserve(diff.size());
  size_t pos = 0;
  for (const char *mark : {"--- ", "+++ "}) {
    std::string label = std::string(mark) + fname + "\t";
    if (diff.compare(pos, label.size(), label) != 0) break;
    out += mark;
    out += path;
    out += '\t';
    pos += label.size();
    if (rcsDateAt(diff, pos)) {
      std::string date = diff.substr(pos, 19);
      date[4] = date[7] = '-';
      date[10] = 'T';
      out += date + "Z";
      pos += 19;
    }
    size_t nl = diff.find('\n', pos);
    size_t end = nl == std::string::npos ? diff.size() : nl + 1;
    out.append(diff, pos, end - pos);
    pos = end;
  }
  out.append(diff, pos, std::string::npos);
  return out;
}

}  // namespace

int VT::getLog(const char *url, char **text, FILE *fp) {
  return fromHistory(*this, url, text, [&] { return VTvcsGetLog(fname, text, fp); });
}

int VT::getDiff(const char *url, const char *rev, char **text, FILE *fp) {
  return fromHistory(*this, url, text, [&] { return VTvcsGetDiff(fname, rev, text, fp); });
}

int VT::getUnifiedDiff(const char *url, const char *fromRev, const char *toRev, char **text,
                       FILE *fp) {
  if (!text && fp != stdout) {
    if (requireOpen() != 0) return -1;
    status = VT_ENOHISTORY;
    return -1;
  }
  char *raw = nullptr;
  int r = fromHistory(*this, url, text,
                      [&] { return VTvcsGetUnifiedDiff(fname, fromRev, toRev, &raw, nullptr); });
  std::string diff = raw ? raw : "";
  free(raw);
  if (r != 0) return r;
  diff = relabel(diff, fname, urlPath);
  if (text) {
    *text = strdup(diff.c_str());
    if (!*text) {
      status = VT_ENOHISTORY;
      return -1;
    }
    return 0;
  }
  fflush(fp);
  if (fwrite(diff.data(), 1, diff.size(), fp) != diff.size() || fflush(fp) != 0) {
    status = VT_ENOHISTORY;
    return -1;
  }
  return 0;
}

int VT::handleLock(const char *url, int lock, const char *user) {
  if (requireOpen() != 0) return -1;
  if (!url || !*url) {
    status = VT_EBADARG;
    return -1;
  }
  if (VTsiteCheckUser(*this, user) != 0) return -1;
  if (VTcheckOwnHost(url, conf->serverName.data, conf->siteServerName.data) != VT_OK) {
    status = VT_EFOREIGN;
    return -1;
  }
  bool vcs = VTsiteUsesVCS(*this);
  int flag = vcs && lock != 0 ? 1 : 0;  // without version control: unlock only
  bool resolved = fnameFromURL(url) == 0;
  if (resolved && VTsiteCheckTarget(*this) != 0) return -1;
  if (!resolved && VTcheckDocName(url) != VT_OK) {
    status = VT_EBADNAME;
    return -1;
  }
  if (resolved && vcs) {
    int r = VTvcsLock(fname, static_cast<short>(flag), user);
    if (r == VT_ELOCKED) {
      char *holder = nullptr;
      VTvcsGetLock(fname, &holder, nullptr);
      status = VT_ELOCKED;
      if (holder && *holder) VTsetStatusMsg(*this, holder);
      free(holder);
      return -1;
    }
    if (r == VT_EFAILED) {
      status = VT_EFAILED;
      return -1;
    }
  }
  // The lock belongs to the document's record, whose key is the resolved
  // site path; a URL that does not resolve is recorded as given.
  const char *key = resolved ? urlPath : url;
  if (db->VTupdateLock(key, static_cast<short>(flag), flag ? user : "") != 0) {
    status = db->status;
    return -1;
  }
  return 0;
}

int VT::updateState(const char *url) {
  if (requireOpen() != 0) return -1;
  if (db->VTupdateState(url) != 0) {
    status = db->status;
    return -1;
  }
  return 0;
}

int VT::getState(char **text) {
  if (text) *text = nullptr;
  if (requireOpen() != 0) return -1;
  if (!text) {
    status = VT_EBADARG;
    return -1;
  }
  if (db->VTgetState(text) != 0) {
    status = db->status;
    return -1;
  }
  return 0;
}

int VT::getState(FILE *fp) {
  if (requireOpen() != 0) return -1;
  if (db->VTgetState(fp) != 0) {
    status = db->status;
    return -1;
  }
  return 0;
}

int VT::breakLock(const char *url, const char *user, const char *reason) {
  if (requireOpen() != 0) return -1;
  if (!user || VTsiteCheckUser(*this, user) != 0) {
    status = VT_EBADUSER;
    return -1;
  }
  // One line without control characters, the rule of a setting's value.
  if (!reason || !*reason || !VTconf::bOkSetting(reason)) {
    status = VT_EBADARG;
    return -1;
  }
  if (VTsiteResolve(*this, url) != 0 || VTsiteCheckTarget(*this) != 0) return -1;
  std::string holder;
  if (!VTsiteLockHolder(*this, &holder)) {
    status = VT_ENOTFOUND;
    return -1;
  }
  char when[32];
  time_t now = time(nullptr);
  struct tm tmv;
  strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", gmtime_r(&now, &tmv));
  std::string note = "lock of " + (holder.empty() ? std::string("nobody") : holder) +
                     " broken by " + user + " at " + when + ": " + reason;
  if (VTsiteUsesVCS(*this)) {
    int rc = VTvcsBreakLock(fname, note.c_str());
    // A lock only the database recorded is broken there alone.
    if (rc == VT_EFAILED) {
      status = VT_EFAILED;
      return -1;
    }
  }
  std::string key(urlPath);
  if (db->VTupdateLock(key.c_str(), 0, "") != 0) {
    status = db->status;
    return -1;
  }
  char *record = nullptr;
  db->VTget(key.c_str(), &record, VT_F_STATERECORD, 0);
  std::string text = record ? record : "";
  free(record);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  text += "\nf" + std::to_string(VT_F_LOCKBROKEN) + ":" + note + "\n";
  if (db->VTadd(key.c_str(), text.c_str(), 1) != 0) {
    status = db->status;
    return -1;
  }
  return 0;
}
