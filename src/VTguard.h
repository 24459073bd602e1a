// The guards every change to the site passes before anything is touched:
// the document-name check, the user-name check and the real-path check.
// Each concept is checked here and nowhere else, so that the tool, the web
// front end and the library's own operations refuse the same inputs.
//
// Private to the library.  No process-wide state.
#ifndef VT_GUARD_H
#define VT_GUARD_H

// The longest site path a document may have.  Its RCS file name (the
// folder, "/RCS/", the name and ",v") and its temporary files must still fit
// the 1,024-byte name buffers below a document root of a few hundred bytes.
enum { VT_DOCNAME_MAX = 768, VT_SEGMENT_MAX = 255, VT_USERNAME_MAX = 64 };

// Checks the site path `path` ("/a/b.html") of a document that is about to
// be written, checked in, locked, moved or removed.  Refused (VT_EBADNAME):
// a null or empty path, one not beginning with "/", longer than
// VT_DOCNAME_MAX bytes or with a step longer than VT_SEGMENT_MAX; control
// characters; an empty step ("//"), "." or ".." or a hidden step (leading
// "."); a step "RCS" (the version-control folders) or one holding ",v" (RCS
// files, and names RCS takes for its own); the control folder ".vantora";
// ";" anywhere (it separates the lists of moves and documents); a step
// beginning with "#" (a link to it would be read as a fragment).  Returns
// VT_OK or VT_EBADNAME.
int VTcheckDocName(const char *path);

// Checks the site user name `user` on whose behalf a document is locked or
// saved.  Accepted: 1 to VT_USERNAME_MAX bytes of ASCII letters, digits,
// "-" and "_", beginning with a letter or a digit.  Everything else
// (blanks, quotes, ",", ".", "@", "*", "#", control characters) is refused:
// the name is recorded in the RCS comment field, as the author of RCS
// revisions and in the state record, whose formats cannot hold it.  A null
// user is the caller's business and is accepted.  Returns VT_OK or
// VT_EBADUSER.
int VTcheckUserName(const char *user);

// Checks that writing, checking in, moving or removing the file `fname`
// stays inside the document root `docRoot`, whatever symbolic links lie on
// the way: the real path of the file's nearest existing folder, of its RCS
// folder when there is one, and of the file itself when it exists (a
// symbolic link is resolved; a dangling one is refused) must be the
// document root or lie below it.  Returns VT_OK, or VT_EOUTSIDE (also when
// the document root itself cannot be resolved).
int VTcheckRealPath(const char *docRoot, const char *fname);

// Checks that the URL `url` a client gave for a change names a document of
// this site: a site path ("/...") does; a full URL ("scheme://host/...")
// only when its host (without user, port or a final ".", in any letter
// case) is the host of `serverName` or of `siteServerName`.  Returns VT_OK
// or VT_EFOREIGN.
int VTcheckOwnHost(const char *url, const char *serverName, const char *siteServerName);

#endif
