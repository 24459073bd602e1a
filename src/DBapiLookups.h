// Looking many keys of one store up on several threads.
//
// A walk of the document store for the documents' media types reads every
// bucket page and, beside it, the page of its own where each longer record
// lives, elsewhere in the file: on a big site that is a third of the
// records, one page read after the other.  The walk can leave those
// records out (DBapi::seqKeySized) and have them looked up here, on threads
// that each open the file with a handle of their own (a handle of the 1.85
// interface is never shared between threads), while the store stays open
// and locked in the caller's handle.
//
// Private to the library.  No process-wide state but the lock of
// DBapiQuietDbopen.
#ifndef VT_DBAPI_LOOKUPS_H
#define VT_DBAPI_LOOKUPS_H

#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

class DBapi;

// Looks every key of `keys` up in the file of `store`, which is open
// read-only (its lock keeps other processes out) and which nothing in this
// process changes meanwhile, on at most `threads` threads, and calls
// f(i, value, length) for every key i that has a record, on those threads.
// f must be safe to run on several threads at once for different i; the
// value is valid during the call only.  Each thread opens the file
// read-only with the store's type and parameters and gives up unless the
// file it opened is the store's own.  Sets (*found)[i] to 1 for every key
// f was called for, 0 for the others (no record, an error, or a thread
// that gave up): the caller looks those up itself, through its own handle,
// which says what went wrong.  With threads <= 1, or a store open for
// writing (its file may lack changes the handle holds), nothing is looked
// up here.
void DBapiLookUpAll(DBapi &store, const std::vector<std::string_view> &keys, int threads,
                    const std::function<void(size_t, const char *, size_t)> &f,
                    std::vector<char> *found);

#endif
