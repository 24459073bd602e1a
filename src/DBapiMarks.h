// The two small files that go with every store file: the repair marker and
// the seal.
//
//   STORE.dirty  The repair marker.  Written (and forced to the disk) under
//                the store's lock before the first change of an open store,
//                removed once the last change has reached the disk.  Found
//                by a later open, it says that a process stopped (was killed,
//                lost its machine) while the store was half changed: the
//                store may hold some of that process's pages and not others,
//                and no open may use it until it is repaired.
//   STORE.seal   The seal: the store file's identity, size and times as they
//                were when the library last knew the file sound (after it
//                wrote the file and forced it to the disk, or after the
//                verifier passed it).  A store whose file still matches its
//                seal is used without verifying it; any other (changed by
//                another program, restored from a copy, from an older
//                library without seals) is verified first.  A seal costs one
//                small read per open; verifying costs a pass over the file.
//                It is written as STORE.seal.new and renamed.
//
// Seal format (stored in every site; it must not change): one line
//   "seal 1 INODE SIZE MTIME-SECONDS MTIME-NANOSECONDS CTIME-SECONDS
//   CTIME-NANOSECONDS\n", the numbers in decimal.  The change time cannot be
// set by a program, so a file written and given back its old modification
// time still fails to match.
//
// Private to the library.  Both files are written and removed only by the
// holder of the store's lock (DBapi), and read only under it.
#ifndef VT_DBAPI_MARKS_H
#define VT_DBAPI_MARKS_H

#include <string>

// The names of the marker and the seal of the store file `store`.
std::string DBapiMarkerName(const std::string &store);
std::string DBapiSealName(const std::string &store);

// Whether the repair marker of `store` exists (as anything at all).
bool DBapiMarkerExists(const std::string &store);

// Creates the repair marker of `store` and forces it and its directory to
// the disk.  Returns false when it cannot be made durable: the store must
// not be changed then.
bool DBapiWriteMarker(const std::string &store);

// Removes the repair marker of `store` (missing is fine).
void DBapiRemoveMarker(const std::string &store);

// Whether the open store file `fd` (named `store`) matches its seal.
bool DBapiSealMatches(const std::string &store, int fd);

// Writes the seal of the open store file `fd` (named `store`) as the file is
// now, replacing the old one in one rename.  Best effort: a seal that cannot
// be written only means that the next open verifies the store.
void DBapiWriteSeal(const std::string &store, int fd);

// Removes the seal of `store` (missing is fine).
void DBapiRemoveSeal(const std::string &store);

#endif
