// Walking a store's keys with the native cursor (see DBapiKeys.h).
// Includes the native header only.
#include "DBapiKeys.h"

#include <cstring>

#include <db.h>

void *DBapiKeyCursorOpen(void *internal) {
  if (internal == nullptr) return nullptr;
  DB *dbp = static_cast<DB *>(internal);
  DBC *cursor = nullptr;
  if (dbp->cursor(dbp, nullptr, &cursor, 0) != 0) return nullptr;
  return cursor;
}

int DBapiKeyCursorStep(void *cursor, bool first, const void **key, size_t *keyLen,
                       const void **value, size_t *valueLen) {
  DBC *c = static_cast<DBC *>(cursor);
  DBT k;
  DBT v;
  std::memset(&k, 0, sizeof k);
  std::memset(&v, 0, sizeof v);
  if (value == nullptr) {
    // Zero bytes from the start of the value: Berkeley DB then reads none
    // of the pages a big value keeps apart.
    v.flags = DB_DBT_PARTIAL;
    v.doff = 0;
    v.dlen = 0;
  }
  int r = c->get(c, &k, &v, first ? DB_FIRST : DB_NEXT);
  if (r == DB_NOTFOUND) return 1;
  if (r != 0) return -1;
  *key = k.data;
  *keyLen = k.size;
  if (value != nullptr) {
    *value = v.data;
    *valueLen = v.size;
  }
  return 0;
}

namespace {

// Asks `c` for the record at `flag` with its value into the `room` bytes at
// `buf`, and for none of the key's bytes when `noKey`.  Berkeley DB answers
// a value that does not fit from the length it keeps beside the key, before
// reading any page of the value, and a cursor whose get fails stays where
// it was.  Sets *k to the key and *size to the value's length; returns 0
// (the value copied), DB_BUFFER_SMALL (too long) or Berkeley DB's error.
int getInto(DBC *c, u_int32_t flag, bool noKey, void *buf, size_t room, DBT *k, size_t *size) {
  DBT v;
  std::memset(k, 0, sizeof *k);
  std::memset(&v, 0, sizeof v);
  if (noKey) k->flags = DB_DBT_PARTIAL;
  v.flags = DB_DBT_USERMEM;
  v.data = buf;
  v.ulen = static_cast<u_int32_t>(room);
  int r = c->get(c, k, &v, flag);
  *size = v.size;
  return r;
}

}  // namespace

int DBapiKeyCursorStepUpTo(void *cursor, bool first, const void **key, size_t *keyLen,
                           void *buf, size_t room, size_t *valueLen) {
  DBT k;
  size_t length = 0;
  int r = getInto(static_cast<DBC *>(cursor), first ? DB_FIRST : DB_NEXT, false, buf, room, &k,
                  &length);
  if (r == DB_NOTFOUND) return 1;
  if (r != 0 && r != DB_BUFFER_SMALL) return -1;
  if (r == DB_BUFFER_SMALL) {
    // Too long for the room: moved again, for the key alone.
    size_t none = 0;
    if ((r = DBapiKeyCursorStep(cursor, first, key, keyLen, nullptr, &none)) != 0) return r;
    *valueLen = length;
    return 2;
  }
  *key = k.data;
  *keyLen = k.size;
  *valueLen = length;
  return 0;
}

int DBapiKeyCursorValueSize(void *cursor, size_t *size) {
  // Asked for the value into no room at all, the cursor answers with its
  // length and stays where it is; an empty value fits and succeeds.
  DBT k;
  int r = getInto(static_cast<DBC *>(cursor), DB_CURRENT, true, nullptr, 0, &k, size);
  if (r == 0) *size = 0;
  return r == 0 || r == DB_BUFFER_SMALL ? 0 : -1;
}

void DBapiKeyCursorClose(void *cursor) {
  if (cursor == nullptr) return;
  DBC *c = static_cast<DBC *>(cursor);
  c->close(c);
}
