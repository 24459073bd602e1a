// Drops the error messages of a native Berkeley DB handle (see
// DBapiQuiet.h).  Includes the native header only.
#include "DBapiQuiet.h"

#include <db.h>

namespace {

void dropMessage(const DB_ENV *, const char *, const char *) {}

}  // namespace

void DBapiQuiet(void *internal) {
  if (internal == nullptr) return;
  DB *dbp = static_cast<DB *>(internal);
  dbp->set_errcall(dbp, dropMessage);
  if (dbp->dbenv != nullptr) dbp->dbenv->set_errcall(dbp->dbenv, dropMessage);
}
