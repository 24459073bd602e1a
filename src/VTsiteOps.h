// Small helpers shared by the site object's revision, saving, file, query
// and rewriting operations (VTrevision.cpp, VTsave.cpp, VTfileOps.cpp,
// VTquery.cpp, VTlinkRewrite.cpp).  Private to the library.  No process-wide state.
#ifndef VT_SITE_OPS_H
#define VT_SITE_OPS_H

#include <string>
#include <vector>

class VT;

// The recorded documents whose paths begin with `dir` (null: all), as
// getList() lists them, one path each, in its order.  Returns false, with
// *paths empty, when the list cannot be had (getList()'s status stays).
bool VTsiteDocList(VT &vt, const char *dir, std::vector<std::string> *paths);

// Nonzero when the site keeps its documents under version control.
bool VTsiteUsesVCS(const VT &vt);

// Replaces vt.statusMsg by a copy of `msg` (null clears it).
void VTsetStatusMsg(VT &vt, const char *msg);

// The document kind of the site path `path` ("html", "image", ...), after
// the media-type service has been started.  A constant text.
const char *VTsiteKind(VT &vt, const char *path);

// The lock check made before a document is fetched for editing or saved on
// a site with version control: the document counts as locked against `user`
// when another login holds its RCS lock, or when the process holds it on
// behalf of someone other than `user` (any holder when `user` is null).
// Returns false when the caller may go on.  Returns true when it is locked:
// *holder then names the holder (may be empty).
// Requires: vt.fname holds the document's file name.
bool VTsiteLockedAgainst(VT &vt, const char *user, std::string *holder);

// Resolves `url` for a change (fnameFromURL).  Returns 0, or -1 with the
// status VT_EFOREIGN for a full URL of another server (VTcheckOwnHost),
// VT_EEXCLUDED for a URL into the control directory, VT_EBADNAME
// for a site path that the document-name check refuses (control
// characters, "..", a name too long), else VT_EFAILED.
int VTsiteResolve(VT &vt, const char *url);

// The guards of a change to the document that the last fnameFromURL()
// resolved (vt.fname, vt.urlPath): its name (VTcheckDocName) and its real
// path (VTcheckRealPath).  Returns 0, or -1 with vt.status VT_EBADNAME or
// VT_EOUTSIDE.
int VTsiteCheckTarget(VT &vt);

// The user-name guard of an operation done on behalf of `user` (null: no
// site user).  Returns 0, or -1 with vt.status VT_EBADUSER.
int VTsiteCheckUser(VT &vt, const char *user);

// The site user who holds the lock of the document that the last
// fnameFromURL() resolved: the lock of its state record, or else the RCS
// lock (another login's lock names that login).  Returns false when the
// document is not locked.
bool VTsiteLockHolder(VT &vt, std::string *holder);

// Refuses a change made on behalf of `user` (null: no site user) to the
// resolved document while another holds its lock: returns -1 with status
// VT_ELOCKED and the holder in statusMsg.  Returns 0 when it is not locked,
// or locked by `user`.
int VTsiteRefuseLocked(VT &vt, const char *user);

// After a document was recorded again (which clears the lock of its state
// record): records the RCS lock that still holds the document `file` (site
// path `key`) in the state record, so that a save that made no new
// revision keeps the lock as it was.
void VTsiteKeepLock(VT &vt, const char *file, const char *key);

// True when the files `a` and `b` both exist and are one file (same device
// and inode), however their names are written.
bool VTsameFile(const char *a, const char *b);

#endif
