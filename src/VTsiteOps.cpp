// Helpers shared by the site object's operations (see VTsiteOps.h).
#include "VTsiteOps.h"

#include <cstdlib>
#include <string>
#include <cstring>
#include <sys/stat.h>

#include "VT.h"
#include "VTconf.h"
#include "VTdb.h"
#include "VTguard.h"
#include "VTvcs.h"
#include "VTvcsTools.h"

bool VTsiteDocList(VT &vt, const char *dir, std::vector<std::string> *paths) {
  paths->clear();
  char *text = nullptr;
  if (vt.getList(&text, dir) != 0) {
    free(text);
    return false;
  }
  // The last path needs no newline after it: then n runs to the terminating null and p stops
  // there. Blank lines add nothing.
  for (const char *p = text; p && *p;) {
    const char *nl = strchr(p, '\n');
    size_t n = nl ? static_cast<size_t>(nl - p) : strlen(p);
    if (n) paths->emplace_back(p, n);
    p += n + (nl ? 1 : 0);
  }
  free(text);
  return true;
}

bool VTsiteUsesVCS(const VT &vt) { return vt.conf && vt.conf->siteUseVCS != 0; }

void VTsetStatusMsg(VT &vt, const char *msg) {
  // The old text is freed before the new one is copied, so `msg` must not point into vt.statusMsg.
  free(vt.statusMsg);
  vt.statusMsg = msg ? strdup(msg) : nullptr;
}

const char *VTsiteKind(VT &vt, const char *path) {
  vt.nubObj();
  return vt.db->VTgetHyperMime(vt.db->VTgetMime(path));
}

bool VTsiteLockedAgainst(VT &vt, const char *user, std::string *holder) {
  vtvcs::cleanUpDeadCheckIn(vt.fname);
  char *name = nullptr;
  int r = VTvcsGetLock(vt.fname, &name, nullptr);
  // VT_EFAILED counts as locked whatever the user. With result 0, a missing user or holder name
  // also counts as locked, and otherwise the two names must match. Other results let the caller go
  // on.
  bool locked = r == VT_EFAILED || (r == 0 && (!user || !name || strcmp(user, name) != 0));
  if (holder) *holder = name ? name : "";
  free(name);
  return locked;
}

bool VTsameFile(const char *a, const char *b) {
  struct stat sa, sb;
  return a && b && stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

int VTsiteCheckTarget(VT &vt) {
  int rc = VTcheckDocName(vt.urlPath);
  // The path is checked only after the name has passed, so a bad name decides the status when both
  // would fail.
  if (rc == VT_OK) rc = VTcheckRealPath(vt.conf->docRoot.data, vt.fname);
  if (rc == VT_OK) return 0;
  vt.status = rc;
  return -1;
}

int VTsiteCheckUser(VT &vt, const char *user) {
  if (VTcheckUserName(user) == VT_OK) return 0;
  vt.status = VT_EBADUSER;
  return -1;
}

// Asks the state record first and turns to the RCS lock only when that record shows none, so a
// holder in the record wins.
bool VTsiteLockHolder(VT &vt, std::string *holder) {
  holder->clear();
  char *flags = nullptr;
  vt.db->VTget(vt.urlPath, &flags, VT_F_STATEFLAGS, 3);
  // The second state flag is the lock; a null or shorter flag text reads as not locked.
  bool dbLocked = flags && strlen(flags) >= 2 && flags[1] == '1';
  free(flags);
  if (dbLocked) {
    char *name = nullptr;
    vt.db->VTget(vt.urlPath, &name, VT_F_LOCKUSER, 3);
    *holder = name ? name : "";
    free(name);
    return true;
  }
  if (!VTsiteUsesVCS(vt)) return false;
  vtvcs::cleanUpDeadCheckIn(vt.fname);
  char *name = nullptr;
  int r = VTvcsGetLock(vt.fname, &name, nullptr);
  if (name) *holder = name;
  free(name);
  // VT_EFAILED is reported as locked too, possibly with an empty holder.
  return r == VT_OK || r == VT_EFAILED;
}

int VTsiteRefuseLocked(VT &vt, const char *user) {
  std::string holder;
  if (!VTsiteLockHolder(vt, &holder)) return 0;
  // A null user is refused whoever holds the lock.
  if (user && holder == user) return 0;
  vt.status = VT_ELOCKED;
  VTsetStatusMsg(vt, holder.c_str());
  return -1;
}

int VTsiteResolve(VT &vt, const char *url) {
  vt.status = VT_OK;
  if (VTcheckOwnHost(url, vt.conf->serverName.data, vt.conf->siteServerName.data) != VT_OK) {
    vt.status = VT_EFOREIGN;
    return -1;
  }
  if (vt.fnameFromURL(url) == 0) return 0;
  if (vt.status == VT_EEXCLUDED) return -1;
  // Only a site path, one starting with "/", can be called a bad name: "/a/../b" gives
  // VT_EBADNAME. A null URL, a full URL or a path containing ".vantora" gives VT_EFAILED.
  vt.status = url && url[0] == '/' && !strstr(url, ".vantora") && VTcheckDocName(url) != VT_OK
                  ? VT_EBADNAME
                  : VT_EFAILED;
  return -1;
}

void VTsiteKeepLock(VT &vt, const char *file, const char *key) {
  char *name = nullptr;
  // Only a lock read with VT_OK and a nonempty name is written back; otherwise the record stays as
  // it is.
  if (VTvcsGetLock(file, &name, nullptr) == VT_OK && name && *name)
    vt.db->VTupdateLock(key, 1, name);
  free(name);
}
