// Saving a document from a buffer (put) or from a file (putFile).
//
// Saving goes either through the version-control layer (check-in) or
// straight to the file through VTsafeWrite, which replaces the document in
// one rename so that a failed save never loses the previous content.  Both
// end in updateDB(), which brings the document's records up to date.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "VT.h"
#include "VTconf.h"
#include "VTdb.h"
#include "VTdocAnalysis.h"
#include "VTfileIO.h"
#include "VTguard.h"
#include "VTsafeWrite.h"
#include "VTsave.h"
#include "VTsiteOps.h"
#include "VTvcs.h"
#include "VTvcsTools.h"

int VT::put(const char *url, char *data, long len, const char *msg, const char *user,
            const unsigned long perm) {
  if (requireOpen() != 0) return -1;
  status = VT_OK;
  if (len < 0 || static_cast<unsigned long>(len) > UINT_MAX || (!data && len > 0)) {
    status = VT_EBADARG;
    return -1;
  }
  if (VTsiteCheckUser(*this, user) != 0) return -1;
  if (VTsiteResolve(*this, url) != 0) {
    if (status != VT_EBADNAME && status != VT_EFOREIGN) status = VT_EFAILED;
    return -1;
  }
  if (!conf->bOkToProcess(fname)) {
    status = VT_EEXCLUDED;
    return -1;
  }
  if (VTsiteCheckTarget(*this) != 0) return -1;
  bool vcs = VTsiteUsesVCS(*this);
  // The kind of the document the URL names (a folder URL names its home
  // page), not of the URL's own text.
  const char *kind = VTsiteKind(*this, urlPath);
  if (vcs) {
    // The lock check and the check-in as one step: a lock taken in
    // between would be released by the check-in.
    vtvcs::DirLock dirLock(fname);
    std::string holder;
    if (VTsiteLockedAgainst(*this, user, &holder)) {
      status = VT_ELOCKED;
      VTsetStatusMsg(*this, holder.c_str());
      return -1;
    }
    if (conf->bOkMimeVCS(kind)) status = VTvcsPutFor(fname, data, len, msg, perm, user);
    if (status != 0) return -1;
  }
  if (!vcs || !conf->bOkMimeVCS(kind)) {
    status =
        VTsafeSaveBuffer(fname, data, static_cast<size_t>(len), static_cast<mode_t>(perm & 07777));
    if (status != 0) return -1;
  }
  struct stat st;
  std::string file(fname), key(urlPath);
  int r = stat(fname, &st) != 0 ? updateDB(urlPath, data, static_cast<unsigned int>(len), nullptr)
                                : updateDB(urlPath, data, static_cast<unsigned int>(len), &st);
  if (r == 0 && vcs) VTsiteKeepLock(*this, file.c_str(), key.c_str());
  return r;
}

int VT::putFile(const char *url, const char *src, const char *msg, const char *user) {
  return putFile(url, src, msg, user, nullptr, nullptr);
}

namespace {

// Whether two stat results describe the same file with the same content as
// far as its attributes tell: the same inode, size and modification time.
bool sameFile(const struct stat &a, const struct stat &b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

}  // namespace

int VT::putFile(const char *url, const char *src, const char *msg, const char *user,
                const VTdocAnalysis *analysed, const struct stat *analysedFrom) {
  if (requireOpen() != 0) return -1;
  status = VT_OK;
  if (!src || !*src) {
    status = VT_EBADARG;
    return -1;
  }
  // Only a regular file is copied: a FIFO or a device (/dev/zero) would
  // block the open or never end the copy.
  struct stat srcSt;
  if (stat(src, &srcSt) == 0 && !S_ISREG(srcSt.st_mode)) {
    status = VT_ENOTFOUND;
    return -1;
  }
  if (VTsiteCheckUser(*this, user) != 0) return -1;
  if (VTsiteResolve(*this, url) != 0) return -1;
  if (!conf->bOkToProcess(fname)) {
    status = VT_EEXCLUDED;
    return -1;
  }
  if (VTsiteCheckTarget(*this) != 0) return -1;
  const char *kind = VTsiteKind(*this, urlPath);
  bool vcs = VTsiteUsesVCS(*this);
  std::unique_ptr<vtvcs::DirLock> dirLock;
  if (vcs) {
    // Held until the check-in is done; released before the database is
    // written (see DirLock).
    dirLock.reset(new vtvcs::DirLock(fname));
    std::string holder;
    if (VTsiteLockedAgainst(*this, user, &holder)) {
      dirLock.reset();
      // Someone else is editing: let the database say so too.
      std::string file(fname), key(urlPath);
      struct stat st;
      if (stat(file.c_str(), &st) == 0) {
        updateDB(file.c_str(), &st);
        db->VTupdateLock(key.c_str(), 1, holder.c_str());
      }
      status = VT_ELOCKED;
      VTsetStatusMsg(*this, holder.c_str());
      return -1;
    }
  }
  bool checkIn = vcs && conf->bOkMimeVCS(kind);
  if (checkIn) {
    status = VTvcsPutFileFor(fname, src, msg, user);
    dirLock.reset();
    if (status != 0) return -1;
  } else {
    dirLock.reset();
    if (access(src, R_OK) != 0) {
      status = VT_ENOTFOUND;
      return -1;
    }
    if (strcmp(fname, src) != 0) {
      status = VTsafeSaveCopy(fname, src);
      if (status != 0) return -1;
    }
  }
  std::string file(fname);
  struct stat st;
  if (stat(file.c_str(), &st) != 0) {
    status = VT_ENOTFOUND;
    return -1;
  }
  // An analysis made beforehand stands for the file only when it was made
  // from this very file as it is now: not after a copy or a check-in
  // (which may rewrite it), and not when the file has changed since.
  std::string key(urlPath);
  int r;
  if (analysed != nullptr && analysedFrom != nullptr && !checkIn && strcmp(fname, src) == 0 &&
      analysed->sitePath == urlPath && sameFile(st, *analysedFrom))
    r = recordAnalysis(*analysed, &st);
  else
    r = updateDB(file.c_str(), &st);
  if (r == 0 && checkIn) VTsiteKeepLock(*this, file.c_str(), key.c_str());
  return r;
}

bool VTcheckOwnFile(const char *docRoot, const char *path, const char *file,
                    const struct stat &st) {
  // The checks of putFile() in its order, as far as they need no site
  // object: a regular file, the document's name and real path, readable.
  return S_ISREG(st.st_mode) && st.st_size > 0 && VTcheckDocName(path) == VT_OK &&
         VTcheckRealPath(docRoot, file) == VT_OK && access(file, R_OK) == 0;
}

int VTputCheckedFile(VT &vt, const char *url, const char *file, const char *msg,
                     const VTdocAnalysis &analysis, const struct stat &st) {
  if (VTsiteUsesVCS(vt)) return vt.putFile(url, file, msg, nullptr, &analysis, &st);
  if (vt.requireOpen() != 0) return -1;
  vt.status = VT_OK;
  if (VTsiteResolve(vt, url) != 0) return -1;
  if (!vt.conf->bOkToProcess(vt.fname)) {
    vt.status = VT_EEXCLUDED;
    return -1;
  }
  // The checks made beforehand were of this very file under this name.
  if (strcmp(vt.fname, file) != 0 || analysis.sitePath != vt.urlPath)
    return vt.putFile(url, file, msg, nullptr, &analysis, &st);
  // Neither copied nor checked in: the file is recorded as it was when it
  // was checked and analysed, moments ago on another thread, without
  // examining it again here.  A change since then is a change after the
  // recording, which the next record --changed sees by its time.
  struct stat attributes = st;
  return vt.recordAnalysis(analysis, &attributes);
}
