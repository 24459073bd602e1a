// Opening a Berkeley DB handle without a word on stderr.
//
// Private to the library (DBapi.cpp, DBapiLookups.cpp).  One lock for the
// whole process: see DBapiQuietDbopen.
#ifndef VT_DBAPI_DBOPEN_H
#define VT_DBAPI_DBOPEN_H

#include "VTdb.h"

// Runs dbopen(file, flags, mode, type, info) with file descriptor 2 pointing
// at /dev/null, so that nothing Berkeley DB says while it opens a file
// reaches the caller's stderr.  One open at a time: two threads opening at
// once would otherwise save each other's /dev/null as the descriptor to put
// back.  Returns dbopen's handle (the caller closes it), or null with errno.
DB *DBapiQuietDbopen(const char *file, int flags, int mode, DBTYPE type, const void *info);

#endif
