// Helpers shared by the site object's operations (see VTsiteOps.h).
#include "VTsiteOps.h"

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "VT.h"
#include "VTconf.h"
#include "VTdb.h"
#include "VTvcs.h"

bool VTsiteUsesVCS(const VT &vt) { return vt.conf && vt.conf->siteUseVCS != 0; }

void VTsetStatusMsg(VT &vt, const char *msg) {
  free(vt.statusMsg);
  vt.statusMsg = msg ? strdup(msg) : nullptr;
}

const char *VTsiteKind(VT &vt, const char *path) {
  vt.nubObj();
  return vt.db->VTgetHyperMime(vt.db->VTgetMime(path));
}

bool VTsiteLockedAgainst(VT &vt, const char *user, std::string *holder) {
  char *name = nullptr;
  int r = VTvcsGetLock(vt.fname, &name, nullptr);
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
