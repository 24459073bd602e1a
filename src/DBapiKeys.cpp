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

int DBapiKeyCursorStepUpTo(void *cursor, bool first, const void **key, size_t *keyLen,
                           void *buf, size_t room, size_t *valueLen) {
  DBC *c = static_cast<DBC *>(cursor);
  DBT k;
  DBT v;
  std::memset(&k, 0, sizeof k);
  std::memset(&v, 0, sizeof v);
  v.flags = DB_DBT_USERMEM;
  v.data = buf;
  v.ulen = static_cast<u_int32_t>(room);
  int r = c->get(c, &k, &v, first ? DB_FIRST : DB_NEXT);
  if (r == DB_NOTFOUND) return 1;
  if (r == 0) {
    *key = k.data;
    *keyLen = k.size;
    *valueLen = v.size;
    return 0;
  }
  if (r != DB_BUFFER_SMALL) return -1;
  // Too long for the room: Berkeley DB said so from the length beside the
  // key, before reading any page of the value, and a cursor whose get
  // fails stays where it was.  Moved again for the key alone.
  size_t length = v.size;
  size_t none = 0;
  r = DBapiKeyCursorStep(cursor, first, key, keyLen, nullptr, &none);
  if (r != 0) return r;
  *valueLen = length;
  return 2;
}

int DBapiKeyCursorValueSize(void *cursor, size_t *size) {
  DBC *c = static_cast<DBC *>(cursor);
  // Asked for the value into no room at all, the cursor answers with its
  // length and stays where it is; an empty value fits and succeeds.  Of
  // the key it is asked for no bytes.
  DBT k;
  DBT v;
  std::memset(&k, 0, sizeof k);
  std::memset(&v, 0, sizeof v);
  k.flags = DB_DBT_PARTIAL;
  v.flags = DB_DBT_USERMEM;
  v.ulen = 0;
  int r = c->get(c, &k, &v, DB_CURRENT);
  if (r == 0) {
    *size = 0;
    return 0;
  }
  if (r != DB_BUFFER_SMALL) return -1;
  *size = v.size;
  return 0;
}

void DBapiKeyCursorClose(void *cursor) {
  if (cursor == nullptr) return;
  DBC *c = static_cast<DBC *>(cursor);
  c->close(c);
}
