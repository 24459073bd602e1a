// Document locks as the pages see them, and the record of broken locks.
//
// On a site under version control the RCS lock is the authority: the site
// user it was taken for is its holder (another login holding it counts as
// that login).  Otherwise, and when RCS knows no lock, the state record's
// lock flag and holder are used.
//
// Breaking a lock that someone else holds takes a reason, which is kept
// in ".vantora/lock-breaks": one line per break, "TIME\tPATH\tHOLDER\t
// USER\tREASON" (TIME in seconds since the epoch; tabs and line breaks in
// the fields turned into blanks).  Persistent format: it must not change.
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

struct WebLockBreak {
  long long time = 0;
  std::string holder, user, reason;
};
// Appends a break to the log.  Returns false when it cannot be written.
bool webRecordBreak(VT *vt, const std::string &path, const std::string &holder,
                    const std::string &user, const std::string &reason);
// The last break recorded for `path`; time 0 when there is none.
WebLockBreak webLastBreak(VT *vt, const std::string &path);

#endif
