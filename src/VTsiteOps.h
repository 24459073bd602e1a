// Small helpers shared by the site object's revision, saving, file, query
// and rewriting operations (VTrevision.cpp, VTsave.cpp, VTfileOps.cpp,
// VTquery.cpp, VTlinkRewrite.cpp).  Private to the library.  No process-wide state.
#ifndef VT_SITE_OPS_H
#define VT_SITE_OPS_H

#include <string>

class VT;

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

// True when the files `a` and `b` both exist and are one file (same device
// and inode), however their names are written.
bool VTsameFile(const char *a, const char *b);

#endif
