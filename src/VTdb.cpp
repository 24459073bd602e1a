// VTdb: the files of the site database, construction (with or without a
// fresh database), opening the stores on demand in lock order, closing and
// flushing.  The record operations live in VTdbRecords.cpp, the listings in
// VTdbListings.cpp, the state records and the link view elsewhere.
//
// Locking: each store's flock (DBapi) is taken when VTdbOpen first opens it
// and held until VTclose or destruction.  Locks are always taken in store
// order, 0 before 1 before 2: VTdbOpen(k) first closes any open store above
// k and reopens it after store k is open.  A process therefore never waits
// for a lock while holding the lock of a higher store, and two processes
// cannot wait for each other whatever order their operations open stores
// in.
#include "VTdb.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include "DBapiMarks.h"
#include "VTconf.h"
#include "VTdbImpl.h"
#include "VTdbPriv.h"
#include "VTlinkView.h"
#include "VTstatus.h"
#include "VTstoreWriters.h"

const char *const VTdb::_dbExts[4] = {"tr", "st", "lk", "nt"};

namespace {

// Link stores are made with VT_LINK_PAGES_USUAL pages unless the database
// object was given another size (the site's LinkPages setting).  Link
// records run from a few hundred bytes to several kilobytes, and in
// 1,024-byte pages nearly every one is an overflow item of its own pages,
// which makes recording and every walk read and write two or three pages
// per record; in 8,192-byte pages records up to about 2 KB sit in their
// leaf.  The records and their order are the same either way.
//
// Fills in the access-method parameters of store `which` in `info` (the
// record of this database object: a store keeps only a pointer to it, and
// Berkeley DB reads it while it opens the file).
// Persistent: a store's page or bucket size is fixed when its file is made.
// The state store asks for 512-byte buckets, the smallest that Berkeley DB
// accepts (a smaller size makes it complain and take a default of its own).
// The cache size is memory only: Berkeley DB keeps it in no file.
// `linkPageSize` counts only when the link store's file is made: Berkeley
// DB takes the page size of a file that exists from the file.
void *fillOpenInfo(VTdbImpl::OpenInfo &info, int which, unsigned long cache, u_int linkPageSize) {
  u_int cacheSize = static_cast<u_int>(cache > 0x7fffffffUL ? 0x7fffffffUL : cache);
  switch (which) {
    case 0:
    case 1: {
      HASHINFO &h = which == 0 ? info.docStore : info.stateStore;  // vtdb.tr, vtdb.st
      memset(&h, 0, sizeof h);
      h.bsize = 512;
      h.cachesize = cacheSize;
      return &h;
    }
    default: {
      BTREEINFO &b = info.linkStore;  // vtdb.lk
      memset(&b, 0, sizeof b);
      b.psize = linkPageSize;
      b.cachesize = cacheSize;
      b.flags = 0;
      b.maxkeypage = 0;
      b.minkeypage = 2;
      return &b;
    }
  }
}

// The walk cache (VTdbImpl::kWalkCache) is the cache of a store opened
// read-only when no one chose one.  Such a store is read by walks
// (listings, the link graph, the link view) and by a few single lookups:
// a walk needs only the pages on its way, and
// Berkeley DB searches the whole cache for a buffer to give up at every
// new page once the cache is full, so a big cache makes every page of a
// walk cost more, the more so the bigger the store.  Measured on a store of
// a million documents, a 64 KB cache walks it about a third faster than
// the default's 4 MB; caches from 256 KB up are as slow as the default.
//
// The cache of store `which` of `db`, opened with open(2) `flags`: the one
// chosen for that store, else the one chosen for the database, else the
// walk cache for a store opened read-only and the default for one opened
// for writing.
unsigned long cacheOf(const VTdb &db, int which, int flags) {
  const VTdbImpl &impl = VTdbImpl::of(db);
  if (impl.storeCache[which] != 0) return impl.storeCache[which];
  if (impl.cacheSize == 0 && (flags & O_ACCMODE) == O_RDONLY) return VTdbImpl::kWalkCache;
  return db.VTcacheSize();
}

void sleepTicks(long ticks, long rate) {
  if (ticks <= 0 || rate <= 0) return;
  long long ns = ticks * 1000000000LL / rate;
  struct timespec ts;
  ts.tv_sec = static_cast<time_t>(ns / 1000000000LL);
  ts.tv_nsec = static_cast<long>(ns % 1000000000LL);
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

void pauseFifth() {
  long rate = sysconf(_SC_CLK_TCK);
  sleepTicks(rate / 5, rate);
}

}  // namespace

void (*VTdbPauseFn)() = pauseFifth;

void VTdbPause() { VTdbPauseFn(); }

int VTdbProblemStatus(DBapi::Problem problem) {
  switch (problem) {
    case DBapi::kNotRegular:
    case DBapi::kDamaged: return VT_EDBDAMAGED;
    case DBapi::kNeedsRepair: return VT_EDBREPAIR;
    default: return VT_EDBUNUSABLE;
  }
}

std::string VTdbFileName(const char *dir, int which) {
  return std::string(dir != nullptr ? dir : "") + "/vtdb." + VTdb::_dbExts[which];
}

VTdb::VTdb(const char *directory, const int create, unsigned int linkPageSize)
    : dbs{nullptr, nullptr, nullptr},
      dir(nullptr),
      status(VT_OK),
      updateStates(1),
      lvKind(0),
      lvCache(nullptr),
      impl_(new VTdbImpl()) {
  impl_->linkPageSize = VTconf::bOkLinkPages(linkPageSize) ? linkPageSize : VT_LINK_PAGES_USUAL;
  if (directory == nullptr || *directory == '\0') {
    status = VT_EDBUNUSABLE;
    return;
  }
  dir = strdup(directory);
  if (create) {
    if (access(dir, X_OK) != 0 && mkdir(dir, 0755) != 0) {
      status = VT_EDBUNUSABLE;
      return;
    }
    updateStates = 0;
    if (VTdbCreate() == -1) return;
  }
  if (access(VTdbFileName(dir, 0).c_str(), R_OK) != 0) status = VT_EDBMISSING;
}

VTdb::VTdb(const char *directory, const int create)
    : VTdb(directory, create, VT_LINK_PAGES_USUAL) {}

VTdb::~VTdb() {
  if (impl_->writers != nullptr) impl_->writers->detach();
  for (int i = 2; i >= 0; --i) {
    delete dbs[i];
    dbs[i] = nullptr;
  }
  if (lvCache != nullptr) fclose(lvCache);
  free(dir);
  delete impl_;
}

void VTdb::VTsetCacheSize(unsigned long bytes) { impl_->cacheSize = bytes; }

unsigned long VTdb::VTcacheSize() const {
  return impl_->cacheSize != 0 ? impl_->cacheSize : VT_STORE_CACHE_DEFAULT;
}

int VTdb::VTdbCreate() {
  if (impl_->writers != nullptr) impl_->writers->detach();
  for (int i = 0; i < 3; ++i) {
    std::string name = VTdbFileName(dir, i);
    // An open store would keep writing to the file about to be deleted.
    if (dbs[i] != nullptr && dbs[i]->isOpen()) dbs[i]->close();
    if (access(name.c_str(), F_OK) == 0 && access(name.c_str(), W_OK) == 0) unlink(name.c_str());
    // A folder in place of the store is not deleted with what it holds: it
    // is put aside under a name of its own, so the new file can be made.
    struct stat st;
    if (lstat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && rmdir(name.c_str()) != 0)
      VTdbSetAside(name);
    // The marker and seal of the old file do not describe the new one.
    DBapiRemoveMarker(name);
    DBapiRemoveSeal(name);
    if (VTdbOpen(i, O_RDWR | O_CREAT) == -1) return -1;
  }
  // The link-view cache described the old database: kept, it would be
  // summed and refused by the next view, or, one time in 65,536, taken for
  // a view of the new one (its checksum has 16 bits).
  VTlvRemoveCache(dir);
  return 0;
}

std::string VTdbSetAside(const std::string &name) {
  for (int n = 1; n < 1000; ++n) {
    std::string aside = name + ".damaged." + std::to_string(static_cast<long long>(time(nullptr))) +
                        (n > 1 ? "-" + std::to_string(n) : "");
    struct stat st;
    if (lstat(aside.c_str(), &st) == 0) continue;
    if (rename(name.c_str(), aside.c_str()) == 0) return aside;
    if (errno != EEXIST && errno != ENOTEMPTY) break;
  }
  return std::string();
}

int VTdb::VTdbOpen(int which, int flags) {
  if (which < 0 || which > 2) {
    status = VT_EDBUNUSABLE;
    return -1;
  }
  // A store that writer threads write to is used here only once they
  // have made every write given to it (VTstoreWriters.h).  Opening a store
  // afresh may close and reopen the others, so then the writers go.
  if (impl_->writers != nullptr) {
    if (dbs[which] != nullptr && dbs[which]->isOpen() &&
        (dbs[which]->getFlags() & O_ACCMODE) != O_RDONLY)
      impl_->writers->drain(which);
    else
      impl_->writers->detach();
  }
  status = VT_OK;
  std::string name = VTdbFileName(dir, which);
  if (dbs[which] == nullptr) {
    dbs[which] = new (std::nothrow) DBapi(name.c_str());
    if (dbs[which] == nullptr) {
      status = VT_EDBUNUSABLE;
      return -1;
    }
  }
  DBapi *store = dbs[which];
  if (store->isOpen()) {
    // A store a listing opened for reading is opened again for writing
    // when a change needs it: left as it was, the change's put or del
    // would fail on the read-only handle.
    bool wantsWrite = (flags & O_ACCMODE) != O_RDONLY;
    if (!wantsWrite || (store->getFlags() & O_ACCMODE) != O_RDONLY) return 0;
    store->close();
  }
  if (!(flags & O_CREAT) && access(name.c_str(), R_OK) != 0) {
    status = VT_EDBMISSING;
    return -1;
  }
  store->setOpenInfo(
      fillOpenInfo(impl_->openInfo, which, cacheOf(*this, which, flags), impl_->linkPageSize));
  store->setType(which == 2 ? DB_BTREE : DB_HASH);
  store->setFlags(flags);
  store->setMode(0666);

  // Lock order: give up the locks of higher stores while waiting for this
  // one, then take them back in order with the flags they were opened with.
  bool reopen[3] = {false, false, false};
  for (int j = which + 1; j < 3; ++j) {
    if (dbs[j] != nullptr && dbs[j]->isOpen()) {
      dbs[j]->close();
      reopen[j] = true;
    }
  }
  short r = store->open();
  for (int j = which + 1; j < 3; ++j) {
    if (!reopen[j]) continue;
    dbs[j]->setOpenInfo(fillOpenInfo(impl_->openInfo, j, cacheOf(*this, j, dbs[j]->getFlags()),
                                     impl_->linkPageSize));
    dbs[j]->open();  // a failure leaves it closed; the next use opens it again
  }
  if (r != 0) {
    status = VTdbProblemStatus(store->problem());
    return -1;
  }
  return 0;
}

int VTdb::VTclose(int which) {
  // A closed store is opened again by its next use, on this thread.
  if (impl_->writers != nullptr) impl_->writers->detach();
  int first = (which >= 0 && which <= 2) ? which : 0;
  int last = (which >= 0 && which <= 2) ? which : 2;
  for (int i = first; i <= last; ++i) {
    if (dbs[i] == nullptr || !dbs[i]->isOpen()) continue;
    if (dbs[i]->close() == -1) return -1;
  }
  return 0;
}

int VTdb::VTsync(int which) {
  if (impl_->writers != nullptr) impl_->writers->drain(which);
  int first = (which >= 0 && which <= 2) ? which : 0;
  int last = (which >= 0 && which <= 2) ? which : 2;
  for (int i = first; i <= last; ++i) {
    if (dbs[i] == nullptr || !dbs[i]->isOpen()) continue;
    if (dbs[i]->sync(0) == -1) return -1;
  }
  return 0;
}
