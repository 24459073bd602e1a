// Helpers shared by the sources of the site database (VTdb*.cpp): store
// walks, store file names and the pause of stream listings.
//
// Private to the library.  The pause function pointer is the only
// process-wide state; the library never changes it.
#ifndef VT_DB_PRIV_H
#define VT_DB_PRIV_H

#include <cstdio>
#include <string>

#include "VTdb.h"
#include "VTstatus.h"

// The file name of store `which` in directory `dir`: "%s/vtdb.%s".
std::string VTdbFileName(const char *dir, int which);

// The status that goes with a store's failed open or cut walk: 208 for a
// damaged store (or one that is no regular file), 209 for one left half
// changed, 202 otherwise.
int VTdbProblemStatus(DBapi::Problem problem);

// Renames the file or folder `name` out of the way, to `name` +
// ".damaged." + the time (and a number when that is taken), keeping what it
// holds for the administrator.  Returns the new name, or "" when it cannot.
std::string VTdbSetAside(const std::string &name);

// Walks every record of the open store `store` in the store's order (hash
// order, or key order for a B-tree) and calls f(key, value) for each; value
// is "" when the record's value is empty or keyOnly is 1.  f returns false to
// stop the walk.  The strings are valid only during the call.  Opening a
// lower-numbered store while walking restarts the walk (see VTdb.h): open
// first, then walk.  Returns false when the walk was cut short because the
// store could not be read on (DBapi::kDamaged: a page that cannot be read, a
// chain that goes round, fewer records than a hash file counts) or a record
// came without a key, true otherwise, also when f stopped it.  A caller
// never answers from a cut walk: it fails with VTdbCutWalk.
template <class F>
[[nodiscard]] bool VTdbWalk(DBapi *store, short keyOnly, F f) {
  short r = store->seqReset(keyOnly);
  for (;;) {
    if (r != 0) return r > 0;  // 1: past the last record
    const char *key = store->seqKey();
    // Every record is stored under a path: a record without a key is a
    // piece of a damaged page, and the records after it cannot be trusted.
    if (key == nullptr || *key == '\0') return false;
    const char *value = store->seqData();
    if (!f(key, value != nullptr ? value : "")) return true;
    r = store->seqNext(keyOnly);
  }
}

// Walks the keys of the open store `store` as VTdbWalk does with keyOnly 1
// and calls f(key, value, valueBytes) for each: the length of the record's
// value, and the value itself when it sits beside its key (at most
// store->shortValueMax() bytes), else null: a longer value is not read
// (DBapi::seqKeySized).  Returns as VTdbWalk.
template <class F>
[[nodiscard]] bool VTdbWalkKeySizes(DBapi *store, F f) {
  const size_t room = store->shortValueMax();
  size_t bytes = 0;
  short r = store->seqKeySized(true, &bytes);
  for (;;) {
    if (r != 0) return r > 0;
    const char *key = store->seqKey();
    if (key == nullptr || *key == '\0') return false;
    const char *value = store->seqData();
    if (bytes == 0 || value == nullptr) value = "";
    if (!f(key, bytes <= room ? value : nullptr, bytes)) return true;
    r = store->seqKeySized(false, &bytes);
  }
}

// What an operation does with a cut walk: sets *status to VT_EDBDAMAGED and
// returns -1, so that no listing or count is made from half a store.
inline int VTdbCutWalk(int *status) {
  *status = VT_EDBDAMAGED;
  return -1;
}

// Writes `n` bytes of `data` to the listing stream `fp`.  False when the
// stream takes fewer (a full disk, a closed pipe).
inline bool VTdbWrite(FILE *fp, const char *data, size_t n) {
  return n == 0 || std::fwrite(data, 1, n, fp) == n;
}

// Ends a stream listing: pushes out what the stream still buffers, so that
// a write that fails there is seen too.  False when it fails.
inline bool VTdbFlush(FILE *fp) { return std::fflush(fp) == 0; }

// Pauses a stream listing for a fifth of a second (the clock-tick rate
// divided by 5, slept as that many ticks), so that a slow reader at the far
// end of a pipe keeps up.  Goes through VTdbPauseFn, which tests may point at
// a recorder.
void VTdbPause();
extern void (*VTdbPauseFn)();

// Counts the bytes a stream listing writes and pauses after every stretch
// of more than 8,192 bytes.
class VTdbPacer {
 public:
  // Call after each unit (a document, a piece of a file) has been written.
  void wrote(size_t bytes) {
    count_ += bytes;
    if (count_ > 8192) {
      VTdbPause();
      count_ = 0;
    }
  }

 private:
  size_t count_ = 0;
};

#endif
