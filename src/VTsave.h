// Saving a document from its own file when the checks and the analysis
// were made beforehand on another thread (bulk recording, VTrecordFiles).
//
// putFile() checks the file system (a regular, readable file; the
// document's name; its real path inside the document root), reads the file
// and analyses it, and only then touches the site object and the database.
// The part that needs neither is VTcheckOwnFile(), which a worker thread may
// run; VTputCheckedFile() is the rest, on the thread that owns the site
// object.  Together they record what putFile() records, with the same
// results and status codes.
//
// Private to the library.
#ifndef VT_SAVE_H
#define VT_SAVE_H

#include <sys/stat.h>

class VT;
struct VTdocAnalysis;

// Whether the document at site path `path`, whose own file `file` (the
// document root `docRoot` followed by `path`) has attributes `st`, passes
// the checks that putFile() makes of the file system before it records the
// file: a regular, non-empty, readable file whose name is a document name
// and whose real path lies inside the document root.  False when any fails
// (putFile() then tells which).  Thread-safe: touches no site object.
bool VTcheckOwnFile(const char *docRoot, const char *path, const char *file, const struct stat &st);

// Records the document at site path `url` from its own file `file`, as
// vt.putFile(url, file, msg, nullptr) would, given that VTcheckOwnFile()
// passed for the file with attributes `st` and that `analysis` was made
// from the file then.  On a site under version control, or when the URL
// does not resolve to `file` itself, it is putFile() with the analysis
// (which checks and reads again where it must).  Returns putFile()'s result;
// vt's status says why on failure.
int VTputCheckedFile(VT &vt, const char *url, const char *file, const char *msg,
                     const VTdocAnalysis &analysis, const struct stat &st);

#endif
