// Rebuilding the site database (see VTrebuild.h).
#include "VTrebuild.h"

#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <unistd.h>

#include "VT.h"
#include "VTconf.h"
#include "VTdb.h"
#include "VTimpl.h"
#include "VTstatus.h"
#include "VTvcs.h"

namespace {

// Removes the folder `dir` and the plain files in it.
void removeFolder(const std::string &dir) {
  // Only one level is cleared: unlink() does not remove subfolders, and rmdir() then leaves a
  // folder that still holds one.
  if (dir.empty()) return;
  if (DIR *d = opendir(dir.c_str())) {
    while (struct dirent *e = readdir(d)) {
      if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
      unlink((dir + "/" + e->d_name).c_str());
    }
    closedir(d);
  }
  rmdir(dir.c_str());
}

// Points `vt` at the site's own database again.
void reopenSiteDB(VT &vt) {
  delete vt.db;
  vt.db = new VTdb(vt.conf->cfgDir.data, 0, vt.conf->linkPages);
  // A failed reopening shows here and in the database's own status; vt.status is left to the
  // caller.
  VTimpl::of(vt).siteOpen = vt.db->status == VT_OK;
}

}  // namespace

// Points vt.db at new stores in a scratch folder under cfgDir, so that records written from here
// on stay apart from the site's own until VTrebuildFinish() installs them or VTrebuildAbandon()
// drops them.
int VTrebuildBegin(VT &vt) {
  if (vt.conf == nullptr || vt.fname == nullptr || vt.conf->cfgDir.length() == 0) {
    vt.status = VT_ENOSITE;
    return -1;
  }
  VTimpl &impl = VTimpl::of(vt);
  std::string tmpl = std::string(vt.conf->cfgDir.data) + "/rebuild.XXXXXX";
  // mkdtemp() writes the real name over the X's, so tmpl names the folder from here on.
  if (mkdtemp(&tmpl[0]) == nullptr) {
    vt.status = VT_EFAILED;
    return -1;
  }
  delete vt.db;
  vt.db = new VTdb(tmpl.c_str(), 1, vt.conf->linkPages);
  if (vt.db->status != VT_OK) {
    removeFolder(tmpl);
    reopenSiteDB(vt);
    vt.status = VT_EFAILED;
    return -1;
  }
  // A non-empty rebuildDir marks a rebuild under way; finishing and abandoning both test it.
  impl.rebuildDir = tmpl;
  impl.siteOpen = true;
  vt.status = VT_OK;
  return 0;
}

// Returns 1 when a lock was recorded, 0 when there is none to record, -1 on failure.
int VTrebuildLock(VT &vt, const char *path) {
  if (path == nullptr || *path != '/' || vt.conf == nullptr || vt.db == nullptr) {
    vt.status = VT_EBADARG;
    return -1;
  }
  if (vt.conf->siteUseVCS == 0 || VTvcsOk() != 0) return 0;
  std::string file = std::string(vt.conf->docRoot.data) + path;
  char *holder = nullptr;
  int rc = VTvcsGetLock(file.c_str(), &holder, nullptr);
  std::string who = holder != nullptr ? holder : "";
  free(holder);
  // VT_EFAILED: held by another login, whose name is the holder.
  if ((rc != VT_OK && rc != VT_EFAILED) || who.empty()) return 0;
  if (vt.db->VTupdateLock(path, 1, who.c_str()) != 0) {
    vt.status = vt.db->status;
    return -1;
  }
  return 1;
}

int VTrebuildFinish(VT &vt) {
  VTimpl &impl = VTimpl::of(vt);
  if (impl.rebuildDir.empty() || vt.db == nullptr) {
    vt.status = VT_EBADARG;
    return -1;
  }
  vt.db->updateStates = 1;
  int r = vt.db->VTupdateState(nullptr);
  if (r == 0 && vt.db->VTclose(3) != 0) r = -1;
  // Read before the delete below destroys the status; VT_ENOWRITE serves when a step failed but
  // the database still says VT_OK.
  int failure = r == 0 ? VT_OK : (vt.db->status != VT_OK ? vt.db->status : VT_ENOWRITE);
  delete vt.db;  // closes (and seals) the new stores
  vt.db = nullptr;
  // Skipped after any earlier failure, so incomplete stores never replace the site's.
  if (r == 0 && VTdb::VTdbInstall(vt.conf->cfgDir.data, impl.rebuildDir.c_str()) != 0) {
    r = -1;
    failure = VT_EFAILED;
  }
  removeFolder(impl.rebuildDir);
  impl.rebuildDir.clear();
  reopenSiteDB(vt);
  vt.status = failure;
  return r == 0 ? 0 : -1;
}

void VTrebuildAbandon(VT &vt) {
  VTimpl &impl = VTimpl::of(vt);
  // Without a rebuild under way this does nothing, so a second call is harmless.
  if (impl.rebuildDir.empty()) return;
  delete vt.db;
  vt.db = nullptr;
  removeFolder(impl.rebuildDir);
  impl.rebuildDir.clear();
  reopenSiteDB(vt);
}
