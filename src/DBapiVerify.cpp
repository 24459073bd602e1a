// Runs Berkeley DB's verifier on a store file (see DBapiVerify.h).
// Includes the native header only.
//
// The verifier runs in a child process of its own.  It is built to read
// damaged files, but on some it still loses memory or reads a little past
// a page (Berkeley DB 5.3); in a child that ends at once, such a slip can
// neither grow the caller nor stop it, and a child that dies of it simply
// counts as "damaged".
#include "DBapiVerify.h"

#include <cerrno>
#include <sys/wait.h>
#include <unistd.h>

#include <db.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

void dropMessage(const DB_ENV *, const char *, const char *) {}
void dropNote(const DB_ENV *, const char *) {}

int verifyHere(const char *file) {
  DB *dbp = nullptr;
  if (db_create(&dbp, nullptr, 0) != 0 || dbp == nullptr) return -1;
  dbp->set_errcall(dbp, dropMessage);
  // The verifier prints the pages it finds out of order as notes, on
  // standard output unless told otherwise.
  dbp->set_msgcall(dbp, dropNote);
  // verify releases the handle, whatever it finds.  The check of the key
  // order within pages is left out (DB_NOORDERCHK): Berkeley DB 5.3 reports
  // a hash page out of order with a message that reads past the end of the
  // page, and keys out of order cannot make a reader go astray anyway (a
  // lookup then misses, a walk visits them all the same).  Every structural
  // check (page types, item offsets and lengths, chains, the free list, the
  // page counts of the meta page) stays.
  int r = dbp->verify(dbp, file, nullptr, nullptr, DB_NOORDERCHK);
  return r == 0 ? 0 : 1;
}

}  // namespace

int DBapiVerify(const char *file) {
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer's allocator may be left locked in a child forked while
  // another thread allocates: sanitizer builds verify in the process, and
  // what the verifier loses on a damaged file is not counted as a leak.
  __lsan_disable();
  int here = verifyHere(file);
  __lsan_enable();
  return here == 0 ? 0 : 1;
#endif
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    // The child must not hold what the caller holds: a store lock kept by
    // an inherited descriptor would outlive a caller that was killed
    // meanwhile, and keep every other process of the site waiting.
    if (close_range(3, ~0U, 0) != 0) {
      long top = sysconf(_SC_OPEN_MAX);
      if (top < 0 || top > 65536) top = 65536;
      for (int fd = 3; fd < top; ++fd) close(fd);
    }
    _exit(verifyHere(file) == 0 ? 0 : 1);
  }
  int st = 0;
  while (waitpid(pid, &st, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(st) && WEXITSTATUS(st) == 0 ? 0 : 1;
}
