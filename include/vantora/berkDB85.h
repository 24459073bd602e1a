// The Berkeley DB 1.85 interface (dbopen and the DB handle) that the keyed
// record store is written against.  It is served by the compatibility layer
// of Berkeley DB 5.3 (db_185.h, linked with -ldb), whose files are ordinary
// Berkeley DB files that the Berkeley DB tools can read.
//
// Only this header names the Berkeley DB header; everything else includes
// this one.
#ifndef VANTORA_BERKDB85_H
#define VANTORA_BERKDB85_H

#include <sys/types.h>
#include <fcntl.h>
#include <limits.h>

#include <db_185.h>

#endif
