// Drops the error messages of a native Berkeley DB handle (see
// DBapiQuiet.h).  Includes the native header only.
#include "DBapiQuiet.h"

#include <db.h>

namespace {

void dropMessage(const DB_ENV *, const char *, const char *) {}
void dropNote(const DB_ENV *, const char *) {}

}  // namespace

void DBapiQuiet(void *internal) {
  if (internal == nullptr) return;
  DB *dbp = static_cast<DB *>(internal);
  dbp->set_errcall(dbp, dropMessage);
  dbp->set_msgcall(dbp, dropNote);
  if (dbp->dbenv != nullptr) {
    dbp->dbenv->set_errcall(dbp->dbenv, dropMessage);
    dbp->dbenv->set_msgcall(dbp->dbenv, dropNote);
  }
}
