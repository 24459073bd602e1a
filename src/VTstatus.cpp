// The one table of texts that go with the status codes.
#include "VTstatus.h"

// Maps a status code to a fixed English phrase through one switch. The result points to a string
// literal, so it stays valid for the whole run and must be neither freed nor written to.
const char *VTstatusText(int code) {
  switch (code) {
    case VT_OK: return "success";
    case VT_ENOSITE: return "the site cannot be opened";
    // The version-control readers also return this when the RCS file's name exists but is not a
    // regular file.
    case VT_ENOTFOUND: return "not found or not readable";
    case VT_EFAILED: return "the operation failed";
    // VTvcsGet returns this when the checked-out text is under 2 bytes, so a 1-byte revision
    // counts as failed.
    case VT_ENOREVISION: return "the revision could not be checked out";
    case VT_EBROKENLINKS: return "broken links";
    case VT_ENOHISTORY: return "the history or difference could not be produced";
    case VT_ESHORTWRITE: return "the document was written incompletely";
    case VT_ELOCKED: return "locked by another user";
    case VT_ENODB: return "the site database does not exist yet";
    case VT_EINITIALISING: return "the site is being initialised";
    case VT_EEXCLUDED: return "excluded from processing";
    case VT_EDBMISSING: return "the database files are missing";
    case VT_EDBUNUSABLE: return "the database is unusable";
    case VT_ESHORTREAD: return "a temporary file was read short";
    case VT_ENOWRITE: return "a record or temporary file cannot be written";
    case VT_EBADARG: return "a required argument is missing or invalid";
    case VT_ENOFIELD: return "the field is not in the record";
    case VT_EDBDAMAGED: return "the site database is damaged";
    case VT_EDBREPAIR: return "the site database was left half changed and needs repair";
    case VT_EBADNAME: return "the document name is not allowed";
    case VT_EBADUSER: return "the user name is not allowed";
    case VT_EOUTSIDE: return "the file lies outside the document root";
    case VT_EEXISTS: return "the destination exists";
    case VT_ENOSPACE: return "no space left on the device";
    case VT_ECHECKIN: return "the check-in did not take";
    case VT_ELINKED: return "other documents link to it";
    case VT_EFOREIGN: return "the URL names a document of another server";
  }
  // Reached by any value without a case above, so the result is never null; a code added without
  // its own case ends up here silently.
  return "unknown status";
}
