// Recording many documents with their analysis on worker threads (see
// VTrecordFiles.h).  The work pool (VTworkPool.h) hands the analyses back
// in the order of the paths; the calling thread then records each one as
// putFile() records a file it has checked and analysed itself.
//
// What runs where.  A worker examines the file (stat), reads and analyses
// it, and makes the checks of putFile() that need no site object
// (VTcheckOwnFile).  The calling thread resolves the URL, asks the filters
// and writes the records (VTputCheckedFile), which leaves it little more
// than the store writes.
//
// Link states of a new database.  While the link tests are off (the
// database's updateStates is 0, as a caller sets it for bulk recording)
// every state record is written with the links digit 1, and the caller
// brings the digits up to date afterwards with one pass over the stores
// (VTupdateAllStates).  When the stores were empty before the recording,
// the documents recorded are exactly the given paths, so a worker can tell
// from the path list alone whether a document links to something that
// will have no record.  Then the digits are settled here, from what the
// workers found, and the pass after it has nothing left to do (VTdbImpl's
// statesSettled).  Any document that fails, is left alone or is recorded
// under another key falls back to the pass.
#include "VTrecordFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <thread>

#include "VT.h"
#include "VTconf.h"
#include "VTdb.h"
#include "VTdbImpl.h"
#include "VTdbPriv.h"
#include "VTdocAnalysis.h"
#include "VTpathTable.h"
#include "VTrecordFormat.h"
#include "VTsave.h"
#include "VTsiteOps.h"
#include "VTstatus.h"
#include "VTstoreWriters.h"
#include "VTworkPool.h"

namespace {

// What a worker finds out about one document ahead of its recording.
struct Prepared {
  bool analysed = false;  // `analysis` was made from the file with attributes `st`
  bool checked = false;   // and the file passed putFile()'s checks then (VTcheckOwnFile)
  // Settling link states: the link record names a local target that is
  // not among the paths recorded (its links digit will be 0).
  bool missingTarget = false;
  // The link record may still change when it is recorded (a folder's home
  // page that the database knows), so the targets are read back from the
  // store afterwards.
  bool mayChange = false;
  VTfileSeen seen{0, 0};
  struct stat st {};
  VTdocAnalysis analysis;
};

// Documents read ahead of the one being recorded: enough that the workers,
// woken when a quarter of these has been recorded, are back at work before
// the recording thread runs out, even on a busy machine where a woken
// thread waits milliseconds for a processor; few enough that the analyses
// in flight take little memory (a few megabytes).
size_t aheadFor(int threads) {
  size_t n = 16 * static_cast<size_t>(threads);
  return n < 256 ? 256 : n;
}

// Whether the local links of the link record `record` (the text of a link
// record, or the value of its field 310) name a target outside `set`, read
// as the link-state pass reads them (VTrecForEachTarget).
bool namesMissing(const VTpathTable &set, const std::string &record) {
  bool missing = false;
  VTrecForEachLocalTarget(record.c_str(), [&](const std::string &target) {
    missing = set.find(target) == VTpathTable::kNone;
    return !missing;
  });
  return missing;
}

// Whether recording may change the link record of `a` (VT::recordAnalysis:
// a link to a folder whose earlier home-page candidate the database holds).
bool mayChange(const VTdocAnalysis &a, size_t homePages) {
  if (homePages == 0) return false;
  for (const VTfoundLink &L : a.links)
    if (L.kind == VT_LINK_LOCAL && !L.folder.empty() && L.homeIndex != 0) return true;
  return false;
}

// Whether every store of `db` is empty.
bool storesEmpty(VTdb &db) {
  for (int i = 0; i < 3; ++i) {
    if (db.VTdbOpen(i, O_RDWR) == -1) return false;
    bool any = false;
    bool whole = VTdbWalk(db.dbs[i], 1, [&](const char *, const char *) {
      any = true;
      return false;
    });
    if (any || !whole) return false;  // a store that cannot be walked is not known empty
  }
  return true;
}

// Writes links digit 0 into the state records of `broken` (site paths),
// in the link store's order, as the link-state pass writes the records it
// changes.  Returns false when one cannot be read or written.
bool writeBrokenStates(VTdb &db, std::vector<const char *> *broken) {
  std::sort(broken->begin(), broken->end(),
            [](const char *a, const char *b) { return std::strcmp(a, b) < 0; });
  for (const char *key : *broken) {
    const char *stored = db.dbs[1]->get(key, 0, 0);
    std::string record = stored != nullptr ? stored : "";
    if (!VTrecHasDigits(record)) return false;
    if (!VTrecLinksOk(record)) continue;
    VTrecSetLinksDigit(&record, 0);
    if (db.VTadd(key, record.c_str(), 1) != 0) return false;
  }
  return true;
}

// The caches of the two hash stores for bulk recording.  Records reach
// them in path order, which is random in hash order, so on a big site
// nearly every write lands on a page that is not in any cache that fits in
// memory.  Berkeley DB's buffer pool is then the slow part: once it is
// full, every miss searches it for a page to give up and writes that page
// back, and both cost more the larger the pool (a pool of a hundred
// megabytes made the writes of a million documents several times slower
// than one of a hundred kilobytes).  A small pool over the operating
// system's page cache does the same writes with a read and a write of one
// page each, from memory, and takes no memory of its own to speak of.  A
// cache the client chose (VTsetCacheSize) is left as it is.  The caches
// are memory only: no file and no result depends on them.
const unsigned long kBulkHashCache = 128UL << 10;

// Tells the system that the hash stores of `db` are read at random places,
// so that a page that the buffer pool misses is read alone, without the
// read-ahead that would fill the page cache with large runs of pages that
// every later write of one page has to walk.  Advice only: on a system
// that ignores it nothing changes.
void adviseRandomReads(VTdb &db, int advice) {
  for (int i = 0; i < 2; ++i) {
    DBapi *store = db.dbs[i];
    if (store == nullptr || !store->isOpen() || store->db == nullptr) continue;
    int fd = store->db->fd(store->db);
    if (fd >= 0) posix_fadvise(fd, 0, 0, advice);
  }
}

// Opens the three stores of `db` for writing, in store order.  Returns
// false when one cannot be opened.
bool openForWriting(VTdb &db) {
  for (int i = 0; i < 3; ++i)
    if (db.VTdbOpen(i, O_RDWR) == -1) return false;
  return true;
}

// Sets the caches of the two hash stores of `db` for bulk recording (see
// kBulkHashCache), unless the client chose one.
void sizeCachesForBulk(VTdb &db) {
  VTdbImpl &impl = VTdbImpl::of(db);
  if (impl.cacheSize != 0) return;
  for (int i = 0; i < 2; ++i) {
    if (impl.storeCache[i] == kBulkHashCache) continue;
    impl.storeCache[i] = kBulkHashCache;
    db.VTclose(i);  // opened again, with the new cache, by the next use
  }
}

}  // namespace

int VTcoreCount() {
  unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? static_cast<int>(n) : 1;
}

int VTrecordFiles(VT &vt, const std::vector<const char *> &paths, const char *msg, int threads,
                  const std::function<bool(size_t)> &before,
                  const std::function<void(size_t, int)> &after) {
  std::function<bool(size_t, const VTfileSeen &)> asked;
  if (before) asked = [&before](size_t i, const VTfileSeen &) { return before(i); };
  return VTrecordFiles(vt, paths, msg, threads, asked, after);
}

int VTrecordFiles(VT &vt, const std::vector<const char *> &paths, const char *msg, int threads,
                  const std::function<bool(size_t, const VTfileSeen &)> &before,
                  const std::function<void(size_t, int)> &after) {
  if (vt.conf == nullptr || vt.conf->docRoot.length() == 0) {
    vt.status = VT_EBADARG;
    return -1;
  }
  if (threads <= 0) threads = VTcoreCount();
  // Copies for the workers, made before any starts: they read nothing of
  // the site object.
  const std::string root = vt.conf->docRoot.data;
  VTanalysisSettings settings;
  vt.analysisSettings(&settings);
  const size_t homePages = settings.homePages.size();
  if (vt.db != nullptr) sizeCachesForBulk(*vt.db);
  bool settle = vt.db != nullptr && vt.db->updateStates == 0 && storesEmpty(*vt.db);
  const bool opened = vt.db != nullptr && openForWriting(*vt.db);
  if (opened) adviseRandomReads(*vt.db, POSIX_FADV_RANDOM);
  // The paths to record, shared read-only by the workers.
  VTpathTable set;
  if (settle) {
    size_t chars = 0;
    for (const char *p : paths) chars += strlen(p);
    set.reserve(paths.size(), chars);
    for (const char *p : paths) set.intern(p);
  }

  VTworkPool<Prepared> pool(
      paths.size(), threads, aheadFor(threads),
      [&root, &paths, &settings, &set, settle, homePages](size_t i, Prepared *p) {
        std::string file = root + paths[i];
        struct stat lst;
        if (lstat(file.c_str(), &lst) != 0) p->seen.lstatError = errno;
        if (access(file.c_str(), R_OK) != 0) p->seen.accessError = errno;
        if (stat(file.c_str(), &p->st) != 0 || !S_ISREG(p->st.st_mode) || p->st.st_size < 1) return;
        p->analysed = VTanalyseFile(file.c_str(), static_cast<long long>(p->st.st_size), settings,
                                    &p->analysis) == 0;
        p->checked = p->analysed && VTcheckOwnFile(root.c_str(), paths[i], file.c_str(), p->st);
        p->mayChange = p->analysed && mayChange(p->analysis, homePages);
        if (settle && p->analysed && !p->mayChange)
          p->missingTarget = namesMissing(set, p->analysis.linkRecord);
        // Recording reads the links, the external links and the anchors
        // only to make the link record again when it changes: otherwise
        // they go now, on this thread, so that the analyses waiting to be
        // recorded take little memory.
        if (p->analysed && !p->mayChange) {
          std::vector<VTfoundLink>().swap(p->analysis.links);
          std::vector<std::string>().swap(p->analysis.externals);
          std::vector<std::string>().swap(p->analysis.anchors);
        }
      });
  // With threads, each store is written by a thread of its own
  // (VTstoreWriters.h); a document is reported to after() once its writes
  // are made, so that a write that fails is reported as the document's
  // failure.
  std::unique_ptr<VTstoreWriters> writers;
  if (threads > 1 && opened) writers.reset(new VTstoreWriters(*vt.db));
  struct Recorded {
    size_t i;
    int result;
    VTstoreWriters::Mark mark;  // the writes given up to its own
  };
  std::deque<Recorded> waiting;  // recorded, not yet reported
  // Reports the documents whose writes are all made; with `all`, every one.
  auto report = [&](bool all) {
    while (!waiting.empty()) {
      Recorded d = waiting.front();
      if (!writers->reached(d.mark)) {
        if (!all) return;
        writers->waitFor(d.mark);
      }
      waiting.pop_front();
      if (writers->failed(d.i)) {
        // As VTdb::VTadd reports a write that fails.
        d.result = -1;
        vt.status = vt.db->status = VT_ENOWRITE;
        VTsetStatusMsg(vt, nullptr);
        settle = false;
      }
      if (after) after(d.i, d.result);
    }
  };

  std::string file;
  std::vector<const char *> broken;  // settling: documents with links digit 0
  for (size_t i = 0; i < paths.size(); ++i) {
    Prepared &p = pool.take(i);
    if (before && !before(i, p.seen)) {
      settle = false;
      continue;
    }
    if (writers) writers->setDocument(i);
    file.assign(root).append(paths[i]);
    int r = p.checked    ? VTputCheckedFile(vt, paths[i], file.c_str(), msg, p.analysis, p.st)
            : p.analysed ? vt.putFile(paths[i], file.c_str(), msg, nullptr, &p.analysis, &p.st)
                         : vt.putFile(paths[i], file.c_str(), msg, nullptr);
    if (settle) {
      if (r != 0 || std::strcmp(vt.urlPath, paths[i]) != 0) {
        settle = false;
      } else if (!p.checked || p.mayChange) {
        // Read back what was recorded.
        char *links = nullptr;
        vt.db->VTget(paths[i], &links, 0, 2);
        if (links != nullptr && namesMissing(set, links)) broken.push_back(paths[i]);
        free(links);
      } else if (p.missingTarget) {
        broken.push_back(paths[i]);
      }
    }
    if (!writers) {
      if (after) after(i, r);
      continue;
    }
    if (r == 0) {
      waiting.push_back(Recorded{i, r, writers->mark()});
      report(false);
      continue;
    }
    // A failure is reported at once, after the documents before it, with
    // the status and message that say why.
    int status = vt.status;
    int dbStatus = vt.db->status;
    char *why = vt.statusMsg;
    vt.statusMsg = nullptr;
    report(true);
    VTsetStatusMsg(vt, nullptr);
    vt.statusMsg = why;
    vt.status = status;
    vt.db->status = dbStatus;
    if (after) after(i, r);
  }
  if (writers) {
    report(true);
    writers.reset();
  }
  if (settle && vt.db->VTdbOpen(1, O_RDWR) == 0 && writeBrokenStates(*vt.db, &broken))
    VTdbImpl::of(*vt.db).statesSettled = true;
  // Later passes walk the stores in file order and gain from read-ahead.
  if (vt.db != nullptr) adviseRandomReads(*vt.db, POSIX_FADV_NORMAL);
  return 0;
}

int VTwalkDocumentsAndStates(VT &vt, int threads,
                             const std::function<void(const char *, const char *)> &onDoc,
                             const std::function<void(const char *, const char *)> &onState) {
  if (vt.requireOpen() != 0) return -1;
  VTdb &db = *vt.db;
  // Two whole walks, and then the recording of what changed: the small
  // pools of bulk recording suit both (see kBulkHashCache).
  sizeCachesForBulk(db);
  // Both opened here, in lock order, before either walk begins: each walk
  // then touches its own store only (its own Berkeley DB handle, with no
  // state shared with the other), and the database object not at all.
  if (db.VTdbOpen(0, O_RDWR) == -1 || db.VTdbOpen(1, O_RDWR) == -1) {
    vt.status = db.status;
    return -1;
  }
  auto walk = [](DBapi *store, const std::function<void(const char *, const char *)> &fn) {
    return VTdbWalk(store, 0, [&fn](const char *key, const char *value) {
      if (*value != '\0') fn(key, value);
      return true;
    });
  };
  bool stateOk = true;
  bool docOk;
  if (threads > 1) {
    std::thread states([&] { stateOk = walk(db.dbs[1], onState); });
    docOk = walk(db.dbs[0], onDoc);
    states.join();
  } else {
    stateOk = walk(db.dbs[1], onState);
    docOk = walk(db.dbs[0], onDoc);
  }
  vt.status = VT_OK;
  db.status = VT_OK;
  if (docOk && stateOk) return 0;
  vt.status = db.status = VT_EDBDAMAGED;
  return -1;
}
