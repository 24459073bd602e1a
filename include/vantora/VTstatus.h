// Status codes of the site library.
//
// The site object (VT), the site database (VTdb) and the version-control
// functions (VTvcs*) all report these numbers; a code means the same thing
// wherever it appears.  Every status number in the library is named here and
// nowhere else.  The numbers are part of the client interface: they must not
// change.
#ifndef VANTORA_VTSTATUS_H
#define VANTORA_VTSTATUS_H

enum VTstatusCode {
  VT_OK = 0,               // success
  VT_ENOSITE = 100,        // the site cannot be opened or the object is not open
  VT_ENOTFOUND = 101,      // a document, source file, record or checker cannot be found or read
  VT_EFAILED = 102,        // an operation failed (write, mkdir, open, version-control command)
  VT_ENOREVISION = 103,    // a revision could not be checked out
  VT_EBROKENLINKS = 105,   // validation found links to documents the database does not know
  VT_ENOHISTORY = 111,     // the revision history or the difference could not be produced
  VT_ESHORTWRITE = 112,    // a document was written incompletely
  VT_ELOCKED = 115,        // the document is locked on behalf of another user
  VT_ENODB = 117,          // the site database does not exist yet
  VT_EINITIALISING = 119,  // the site is being initialised by another program
  VT_EEXCLUDED = 120,      // the document is excluded from processing, or lies in ".vantora/"
  VT_EDBMISSING = 200,     // database files missing and not to be created
  VT_EDBUNUSABLE = 202,    // database directory or file unusable, store not openable
  VT_ESHORTREAD = 204,     // a temporary file was read short
  VT_ENOWRITE = 205,       // a record or temporary file cannot be written
  VT_EBADARG = 206,        // a required argument is missing or invalid
  VT_ENOFIELD = 207,       // the requested field is not in the record
  VT_EDBDAMAGED = 208,  // a database file is damaged: it fails verification or is no regular file
  VT_EDBREPAIR = 209,   // a process stopped while changing the database: it needs repair
  VT_EBADNAME = 210,  // a document name is refused (control characters, RCS or control folder, ...)
  VT_EBADUSER = 211,  // a user name is refused
  VT_EOUTSIDE = 212,  // the file lies outside the document root (a symbolic link leads out)
  VT_EEXISTS = 213,   // the destination exists and is replaced only when forced
  VT_ENOSPACE = 214,  // no space left on the device
  VT_ECHECKIN = 215,  // the check-in did not take: the head revision is not the text written
  VT_ELINKED = 216,   // other documents link to it: removed only when forced
  VT_EFOREIGN = 217   // a full URL names a document of another server
};

// Returns a constant English text describing `code` ("success" for 0,
// "unknown status" for a number that is not a status code).  The text is
// static: the caller does not release it.
const char *VTstatusText(int code);

#endif
