// DBapi: one Berkeley DB 1.85 file behind text keys and text values, with
// an exclusive flock on the file for as long as it is open, result buffers
// owned by the object, and a cursor walk.
//
// Locking: open() takes LOCK_EX on the database file and blocks until it is
// granted; close() releases it.  The lock is held between the two, not per
// operation.
//
// Damage.  A store file is opened only when it is a regular file, and
// never while its repair marker exists (a process stopped while changing
// it); one that does not match its seal is verified first (DBapiMarks.h,
// DBapiVerify.h).  So the access methods only ever read files that Berkeley
// DB wrote itself and that nothing changed since, and a damaged store is
// refused at open instead of crashing a reader later.  The marker is
// written before the first change of an open store and removed once the
// changes have been forced to the disk (sync, close).
//
// Process-wide state: while dbopen runs, file descriptor 2 is pointed at
// /dev/null, because Berkeley DB writes its complaints about a file that is
// not a database straight to stderr and offers no way to silence them before
// a handle exists; a mutex lets one thread at a time do so.  Afterwards the handle's own error output is switched off
// (DBapiQuiet.cpp), so nothing of the library ever prints.
#include "VTdb.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "DBapiKeys.h"
#include "DBapiDbopen.h"
#include "DBapiMarks.h"
#include "DBapiQuiet.h"
#include "DBapiVerify.h"
#include "VTfileIO.h"

// The implementation state of a DBapi (see VTdb.h).
struct DBapiImpl {
  bool ownsScratchFile = false;  // filename is our own empty scratch file
  int lockFd = -1;               // descriptor that holds the flock while open
  bool changing = false;         // the repair marker is written
  bool created = false;          // this open made the file
  DBapi::Problem problem = DBapi::kNoProblem;
  unsigned long long seqCount = 0;  // records visited by the current walk
  unsigned long long seqBound = 0;  // seqLimit() as last computed for the walk
  void *keyCursor = nullptr;        // the native cursor of a walk begun for keys only
};

namespace {

// Copies `len` bytes into *buf (capacity *cap) by the buffer rule: a copy
// that does not fit replaces the buffer with a zero-filled one whose
// capacity is the smallest multiple of 1,024 greater than len.
void growBuf(char **buf, unsigned int *cap, size_t len) {
  if (*buf == nullptr || *cap <= len) {
    free(*buf);
    size_t want = (len / 1024 + 1) * 1024;
    *buf = static_cast<char *>(calloc(want, 1));
    *cap = static_cast<unsigned int>(want);
  }
}

void copyToBuf(char **buf, unsigned int *cap, const void *src, size_t len) {
  growBuf(buf, cap, len);
  if (len > 0) memcpy(*buf, src, len);
  (*buf)[len] = '\0';
}

// Where a hash file's meta page (page 0) keeps its magic number and its
// count of records, and the magic number of a hash file in this host's byte
// order (Berkeley DB's on-disk format, which the library does not define).
const size_t kMetaMagicAt = 12;
const size_t kHashMetaCountAt = 88;
const uint32_t kHashMagic = 0x061561;

void zeroBuf(char *buf, unsigned int cap) {
  if (buf != nullptr) memset(buf, 0, cap);
}

}  // namespace

DB *DBapiQuietDbopen(const char *file, int flags, int mode, DBTYPE type, const void *info) {
  static std::mutex oneAtATime;
  std::lock_guard<std::mutex> hold(oneAtATime);
  fflush(stderr);
  int saved = dup(2);
  int devnull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (saved >= 0 && devnull >= 0) dup2(devnull, 2);
  if (devnull >= 0) ::close(devnull);
  DB *db = dbopen(file, flags, mode, type, info);
  int err = errno;
  if (saved >= 0) {
    dup2(saved, 2);
    ::close(saved);
  }
  errno = err;
  return db;
}

namespace {

// Opens the store file `name` (a regular file only, never waiting on the
// open) and takes its exclusive lock.  A file that was replaced while this
// process waited for the lock (a rebuilt database renamed into place) is
// given up and the new one locked instead, so that the lock always belongs
// to the file that the name stands for.  Returns the descriptor, or -1 with
// errno (EINVAL: not a regular file).
int lockStoreFile(const char *name) {
  for (int tries = 0; tries < 64; ++tries) {
    int fd = VTopenRegular(name, O_CLOEXEC);
    if (fd < 0) return -1;
    flock(fd, LOCK_EX);
    struct stat held;
    struct stat now;
    if (fstat(fd, &held) == 0 && stat(name, &now) == 0 && held.st_ino == now.st_ino &&
        held.st_dev == now.st_dev)
      return fd;
    ::close(fd);
  }
  errno = EAGAIN;
  return -1;
}

bool sameFile(int a, int b) {
  struct stat sa;
  struct stat sb;
  return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_ino == sb.st_ino &&
         sa.st_dev == sb.st_dev;
}

// The directory of a scratch store made for a DBapi without a file name.
std::string scratchDir(const char *file) {
  std::string s(file);
  size_t slash = s.rfind('/');
  return slash == std::string::npos ? std::string() : s.substr(0, slash);
}

// Removes a scratch store made for a DBapi without a file name: the store
// file, the seal and repair marker written beside it, and its directory.
// The directory goes only when it is empty, so nothing a client put there
// is lost.
void removeScratch(const char *file) {
  unlink(file);
  DBapiRemoveSeal(file);
  DBapiRemoveMarker(file);
  rmdir(scratchDir(file).c_str());
}

}  // namespace

DBapi::DBapi(const char *name)
    : db(nullptr),
      openStatus(0),
      opened(0),
      resultBuf(nullptr),
      resultBufSize(0),
      filename(nullptr),
      flags(0),
      mode(0600),
      type(DB_HASH),
      openInfo(nullptr),
      keyBuf(nullptr),
      keyBufSize(0),
      dataBuf(nullptr),
      dataBufSize(0),
      impl_(new DBapiImpl()) {
  if (name != nullptr) {
    filename = strdup(name);
    return;
  }
  // A store of its own: a fresh private directory "DB_XXXXXX" made with
  // mkdtemp, so that no one else can have created the name first, and the
  // database file "db" inside it, which open() with O_CREAT creates.
  std::string buf = VTtempDir() + "/DB_XXXXXX";
  if (mkdtemp(&buf[0]) != nullptr) {
    filename = strdup((buf + "/db").c_str());
    impl_->ownsScratchFile = true;
  } else {
    filename = strdup("");
  }
}

DBapi::~DBapi() {
  if (opened) close();
  if (impl_->ownsScratchFile && filename != nullptr) removeScratch(filename);
  free(filename);
  free(resultBuf);
  free(keyBuf);
  free(dataBuf);
  delete impl_;
}

void DBapi::setFilename(const char *name) {
  if (impl_->ownsScratchFile && filename != nullptr) {
    removeScratch(filename);
    impl_->ownsScratchFile = false;
  }
  free(filename);
  filename = strdup(name != nullptr ? name : "");
}

short DBapi::failOpen(Problem why) {
  if (impl_->lockFd >= 0) ::close(impl_->lockFd);  // releases the lock
  impl_->lockFd = -1;
  impl_->problem = why;
  openStatus = 1;
  return 1;
}

short DBapi::open() {
  if (opened) return 0;
  impl_->problem = kNoProblem;
  impl_->created = false;
  // The lock is taken on a descriptor of our own before dbopen, which reads
  // the header pages (the hash table's size, its bucket map) into the
  // handle: read while another process holds the file, they would describe
  // the file as it was before that process's changes, and records it added
  // meanwhile would be missing from this handle.
  impl_->lockFd = lockStoreFile(filename);
  if (impl_->lockFd < 0) {
    if (errno == EINVAL) return failOpen(kNotRegular);
    if (errno != ENOENT || !(flags & O_CREAT)) return failOpen(kCannotOpen);
    impl_->created = true;  // dbopen makes the file
  } else {
    // Checked under the lock: no one else can be half way through a change.
    if (DBapiMarkerExists(filename)) return failOpen(kNeedsRepair);
    if (!DBapiSealMatches(filename, impl_->lockFd)) {
      if (DBapiVerify(filename) != 0) return failOpen(kDamaged);
      DBapiWriteSeal(filename, impl_->lockFd);
    }
  }
  db = DBapiQuietDbopen(filename, flags, mode, type, openInfo);
  if (db == nullptr) return failOpen(impl_->created ? kCannotOpen : kDamaged);
  DBapiQuiet(db->internal);
  if (impl_->lockFd < 0) {
    // dbopen has just created the file: lock it now.
    impl_->lockFd = fcntl(db->fd(db), F_DUPFD_CLOEXEC, 0);
    if (impl_->lockFd >= 0) flock(impl_->lockFd, LOCK_EX);
  } else if (!sameFile(impl_->lockFd, db->fd(db))) {
    // The name was given to another file between the lock and dbopen.
    db->close(db);
    db = nullptr;
    return failOpen(kCannotOpen);
  }
  opened = 1;
  openStatus = 0;
  impl_->seqCount = 0;
  return 0;
}

bool DBapi::beginChange() {
  if (impl_->changing) return true;
  if (!DBapiWriteMarker(filename)) return false;
  impl_->changing = true;
  return true;
}

void DBapi::endChange(int fd) {
  // Only once every page has reached the disk does the marker go: until
  // then a machine failure could still leave the store half written.
  if (fd < 0 || fsync(fd) != 0) return;
  DBapiWriteSeal(filename, fd);
  if (impl_->changing) DBapiRemoveMarker(filename);
  impl_->changing = false;
}

short DBapi::close() {
  if (!opened) return 1;
  opened = 0;
  DBapiKeyCursorClose(impl_->keyCursor);  // before its handle
  impl_->keyCursor = nullptr;
  int r = db->close(db);
  db = nullptr;
  // A close that failed may have written only part of the cache: the
  // marker stays.
  if (r == 0 && (impl_->changing || impl_->created)) endChange(impl_->lockFd);
  impl_->created = false;
  // The lock goes only after the handle has written everything back.
  if (impl_->lockFd >= 0) {
    flock(impl_->lockFd, LOCK_UN);
    ::close(impl_->lockFd);
  }
  impl_->lockFd = -1;
  return static_cast<short>(r);
}

int DBapi::fd() {
  if (!opened) return -1;
  return db->fd(db);
}

const char *DBapi::get(const char *key, unsigned int getFlags, short existsOnly) {
  if (key == nullptr || *key == '\0') return nullptr;
  zeroBuf(resultBuf, resultBufSize);
  if (!opened) return nullptr;
  DBT k;
  DBT v;
  k.data = const_cast<char *>(key);
  k.size = strlen(key);
  v.data = nullptr;
  v.size = 0;
  if (db->get(db, &k, &v, getFlags) != 0 || v.size == 0) return nullptr;
  if (existsOnly) return key;
  copyToBuf(&resultBuf, &resultBufSize, v.data, v.size);
  return resultBuf;
}

int DBapi::put(const char *key, const char *data) {
  if (key == nullptr || *key == '\0' || !opened || !beginChange()) return -1;
  DBT k;
  DBT v;
  k.data = const_cast<char *>(key);
  k.size = strlen(key);
  v.data = const_cast<char *>(data != nullptr ? data : "");
  v.size = data != nullptr ? strlen(data) : 0;
  return db->put(db, &k, &v, 0);
}

short DBapi::append(const char *key, const char *data) {
  if (data == nullptr || *data == '\0') return 0;
  const char *cur = get(key, 0, 0);
  size_t curLen = cur != nullptr ? strlen(cur) : 0;
  size_t dataLen = strlen(data);
  char *joined = static_cast<char *>(malloc(curLen + dataLen + 2));
  if (joined == nullptr) return -1;
  if (curLen > 0) memcpy(joined, cur, curLen);
  memcpy(joined + curLen, data, dataLen + 1);
  short r = static_cast<short>(put(key, joined));
  free(joined);
  return r;
}

int DBapi::del(const char *key, unsigned int delFlags) {
  if (key == nullptr || *key == '\0' || !opened || !beginChange()) return -1;
  DBT k;
  k.data = const_cast<char *>(key);
  k.size = strlen(key);
  return db->del(db, &k, delFlags);
}

int DBapi::sync(unsigned int syncFlags) {
  if (!opened) return -1;
  int r = db->sync(db, syncFlags);
  if (r == 0 && (impl_->changing || impl_->created)) {
    endChange(db->fd(db));
    impl_->created = false;
  }
  return r;
}

short DBapi::doSeq(unsigned int flag, short keyOnly, const char *key) {
  return seqStep(flag, keyOnly, key, nullptr, 0);
}

short DBapi::seqKeySized(bool first, size_t *valueBytes) {
  return seqStep(first ? R_FIRST : R_NEXT, 1, nullptr, valueBytes, shortValueMax());
}

size_t DBapi::shortValueMax() const {
  if (type != DB_HASH || openInfo == nullptr) return 0;
  return static_cast<const HASHINFO *>(openInfo)->bsize / 4;
}

short DBapi::seqStep(unsigned int flag, short keyOnly, const char *key, size_t *valueBytes,
                     size_t room) {
  if (valueBytes != nullptr) *valueBytes = 0;
  DBT k;
  DBT v;
  k.data = nullptr;
  k.size = 0;
  v.data = nullptr;
  v.size = 0;
  if (key != nullptr && *key != '\0') {
    k.data = const_cast<char *>(key);
    k.size = strlen(key);
  }
  zeroBuf(keyBuf, keyBufSize);
  zeroBuf(dataBuf, dataBufSize);
  if (!opened) return -1;
  // Only the first and next positions exist in a hash database; Berkeley DB
  // would take the other flags for something else there.
  if (type == DB_HASH && flag != R_FIRST && flag != R_NEXT) return -1;
  // A sound store holds at most one record for every few bytes of its file;
  // a walk that goes on beyond that is going round a damaged chain.
  // The bound is computed at the start of the walk and again only when the
  // walk reaches it (the file may have grown meanwhile): an fstat for
  // every record would cost a walk of a big store as much as its reading.
  if (flag == R_FIRST) {
    impl_->seqCount = 0;
    impl_->seqBound = seqLimit();
  } else if (++impl_->seqCount > impl_->seqBound) {
    impl_->seqBound = seqLimit();
    if (impl_->seqCount > impl_->seqBound) {
      impl_->problem = kDamaged;
      return -1;
    }
  }
  // A walk begun for keys only goes through the native cursor, which reads
  // no value unless asked for one (DBapiKeys.h); every other position
  // goes back to the handle's own cursor.
  if (flag != R_NEXT || impl_->keyCursor == nullptr) {
    DBapiKeyCursorClose(impl_->keyCursor);
    impl_->keyCursor = nullptr;
    // Record-number files give their keys in a form of their own through
    // the 1.85 interface: they keep its walk.
    if (flag == R_FIRST && keyOnly == 1 && type != DB_RECNO)
      impl_->keyCursor = DBapiKeyCursorOpen(db->internal);
  }
  int r;
  bool sized = false;  // *valueBytes is set already
  if (impl_->keyCursor != nullptr && room > 0) {
    // The value comes straight into the data buffer, zero-filled above,
    // when it fits; else the buffer stays empty.
    growBuf(&dataBuf, &dataBufSize, room);
    const void *kd = nullptr;
    size_t kn = 0;
    size_t vn = 0;
    r = DBapiKeyCursorStepUpTo(impl_->keyCursor, flag == R_FIRST, &kd, &kn, dataBuf, room, &vn);
    if (r == 2) r = 0;
    if (r == 0) {
      k.data = const_cast<void *>(kd);
      k.size = kn;
      if (valueBytes != nullptr) *valueBytes = vn;
      sized = true;
    } else {
      zeroBuf(dataBuf, dataBufSize);
      DBapiKeyCursorClose(impl_->keyCursor);
      impl_->keyCursor = nullptr;
    }
  } else if (impl_->keyCursor != nullptr) {
    const void *kd = nullptr;
    const void *vd = nullptr;
    size_t kn = 0;
    size_t vn = 0;
    r = DBapiKeyCursorStep(impl_->keyCursor, flag == R_FIRST, &kd, &kn,
                           keyOnly == 1 ? nullptr : &vd, &vn);
    k.data = const_cast<void *>(kd);
    k.size = kn;
    v.data = const_cast<void *>(vd);
    v.size = vn;
    if (r != 0) {
      DBapiKeyCursorClose(impl_->keyCursor);
      impl_->keyCursor = nullptr;
    }
  } else {
    r = db->seq(db, &k, &v, flag);
  }
  // A cursor that cannot move on (a page that cannot be read or makes no
  // sense) ends the walk short of the records after it.
  if (r < 0) impl_->problem = kDamaged;
  if (r == 1 && walkEndsShort(flag == R_FIRST ? 0 : impl_->seqCount)) {
    impl_->problem = kDamaged;
    return -1;
  }
  if (r != 0) return static_cast<short>(r);
  if (k.size == 0) return 0;
  copyToBuf(&keyBuf, &keyBufSize, k.data, k.size);
  // The walk of the 1.85 interface (no native cursor) reads every value:
  // a short one is kept for seqKeySized all the same.
  if (!sized && v.size > 0 && (keyOnly != 1 || (room > 0 && v.size <= room && v.data != nullptr)))
    copyToBuf(&dataBuf, &dataBufSize, v.data, v.size);
  if (valueBytes != nullptr && !sized) {
    // Asked only once the key is copied: the cursor's answer may reuse
    // the memory the key came in.
    if (impl_->keyCursor == nullptr) {
      *valueBytes = v.size;
    } else if (DBapiKeyCursorValueSize(impl_->keyCursor, valueBytes) != 0) {
      impl_->problem = kDamaged;
      zeroBuf(keyBuf, keyBufSize);
      return -1;
    }
  }
  return 0;
}

unsigned long long DBapi::seqLimit() const {
  struct stat st;
  if (impl_->lockFd < 0 || fstat(impl_->lockFd, &st) != 0) return ~0ULL;
  // Records may also sit in pages of the handle's cache that have not been
  // written to the file yet.
  unsigned long long cache = 1ULL << 20;  // the library's default is smaller
  if (openInfo != nullptr && type == DB_HASH)
    cache += static_cast<const HASHINFO *>(openInfo)->cachesize;
  else if (openInfo != nullptr && type == DB_BTREE)
    cache += static_cast<const BTREEINFO *>(openInfo)->cachesize;
  return (static_cast<unsigned long long>(st.st_size) + cache) / 4 + 64;
}

bool DBapi::walkEndsShort(unsigned long long visited) const {
  // A hash file's meta page counts its records (Berkeley DB keeps the count
  // as it adds and deletes them).  The copy on the disk is exact while this
  // handle has changed nothing since it opened the file or last forced it
  // out; it is read from there, not from the handle, which offers no way to
  // it.  A damaged bucket chain can end a walk without any error: the count
  // tells.  B-trees keep no such count.
  if (type != DB_HASH || impl_->lockFd < 0 || impl_->changing || impl_->created) return false;
  unsigned char meta[kHashMetaCountAt + 4];
  if (pread(impl_->lockFd, meta, sizeof meta, 0) != static_cast<ssize_t>(sizeof meta)) return false;
  auto word = [&](size_t at) {
    uint32_t w;
    memcpy(&w, meta + at, sizeof w);
    return w;
  };
  if (word(kMetaMagicAt) != kHashMagic) return false;  // another byte order: not checked
  return word(kHashMetaCountAt) != visited;
}

DBapi::Problem DBapi::problem() const { return impl_->problem; }

void DBapi::freeResults() {
  free(resultBuf);
  resultBuf = nullptr;
  resultBufSize = 0;
}
