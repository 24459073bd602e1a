// Walking a store's keys without reading its values.
//
// A walk of the 1.85 interface returns every value, and a value too big
// for its bucket or leaf sits on pages of its own elsewhere in the file:
// a walk that wants only the keys (the listing of every document, the
// orphan section of the link view) reads all of those pages for nothing.
// In the document store of a big site they are about half of the file,
// and, lying all over it, its slowest half to read.  The native cursor of
// Berkeley DB 5.3 can be told to return no bytes of a value, and then
// reads none of those pages.  The order of the walk is the store's own,
// exactly that of the 1.85 walk: both are a cursor of the same handle.
// The native header and the 1.85 header cannot be included together,
// hence the file of its own.
//
// Private to the library (DBapi).  No process-wide state; a cursor is used
// by the thread that uses its store.
#ifndef VT_DBAPI_KEYS_H
#define VT_DBAPI_KEYS_H

#include <cstddef>

// Opens a cursor on the native handle `internal` (the `internal` member of
// a handle returned by dbopen).  Returns the cursor, which the caller
// closes with DBapiKeyCursorClose before the handle, or null when none can
// be made.
void *DBapiKeyCursorOpen(void *internal);

// Moves `cursor` to the first record (`first`) or the next one and sets
// *key and *keyLen to its key.  With `value` null no byte of the record's
// value is read; otherwise *value and *valueLen are set to the whole value.
// The bytes belong to the handle and stay valid until the next call on the
// cursor.  Returns 0, 1 past the last record, -1 when the store cannot be
// read on.
int DBapiKeyCursorStep(void *cursor, bool first, const void **key, size_t *keyLen,
                       const void **value, size_t *valueLen);

// Moves `cursor` as DBapiKeyCursorStep does and sets *key, *keyLen and
// *valueLen.  A value of at most `room` bytes is copied into `buf` (the
// caller's, `room` bytes); a longer one is not read at all, nor are the
// pages a big value keeps apart, and *valueLen still gives its length.
// Returns 0 when the value was copied, 2 when it was too long, 1 past the
// last record, -1 when the store cannot be read on.
int DBapiKeyCursorStepUpTo(void *cursor, bool first, const void **key, size_t *keyLen,
                           void *buf, size_t room, size_t *valueLen);

// Sets *size to the length of the value of the record at `cursor`, which
// Berkeley DB keeps beside the key: a big value's own pages are not read.
// The cursor stays where it is.  Returns 0, or -1 when it cannot tell.
int DBapiKeyCursorValueSize(void *cursor, size_t *size);

// Closes a cursor from DBapiKeyCursorOpen; null is ignored.
void DBapiKeyCursorClose(void *cursor);

#endif
