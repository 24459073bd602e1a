// Document locks as the pages see them, and the record of broken locks.
//
// On a site under version control the RCS lock is the authority: the site
// user it was taken for is its holder (another login holding it counts as
// that login).  Otherwise, and when RCS knows no lock, the state record's
// lock flag and holder are used.
//
// Breaking a lock is the library's (VT::breakLock), which keeps the note
// "lock of HOLDER broken by USER at TIME: REASON" with the document's
// state.  Earlier versions of these pages kept their own log of breaks in
// ".vantora/lock-breaks", one line per break, "TIME\tPATH\tHOLDER\tUSER\t
// REASON" (TIME in seconds since the epoch); it is still read, never
// written.
#ifndef VTWEB_WEBLOCK_H
#define VTWEB_WEBLOCK_H

#include <string>

#include "../AdmRecords.h"

class VT;

struct WebLockInfo {
  std::string holder;  // empty when not locked
};

// The lock of the recorded document `doc` at `path`.
WebLockInfo webLockOf(VT *vt, const std::string &path, const AdmDoc &doc);

// The lock of `path` read from the library alone (state record and RCS),
// for a request that has not loaded the records.
WebLockInfo webLockOfPath(VT *vt, const std::string &path);

// The note of the last lock break of `path` ("lock of kim broken by lee
// at ...: reason"): the library's, else the last line of the old log for
// it; "" when there is none.
std::string webLastBreak(VT *vt, const std::string &path);

#endif
