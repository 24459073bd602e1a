// DBapi: one Berkeley DB 1.85 file behind text keys and text values, with
// an exclusive flock on the file for as long as it is open, result buffers
// owned by the object, and a cursor walk.
//
// Locking: open() takes LOCK_EX on the database file and blocks until it is
// granted; close() releases it.  The lock is held between the two, not per
// operation.
//
// Process-wide state: while dbopen runs, file descriptor 2 is pointed at
// /dev/null, because Berkeley DB writes its complaints about a file that is
// not a database straight to stderr and offers no way to silence them before
// a handle exists.  Afterwards the handle's own error output is switched off
// (DBapiQuiet.cpp), so nothing of the library ever prints.
#include "VTdb.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <unistd.h>

#include "DBapiQuiet.h"
#include "VTfileIO.h"

// The implementation state of a DBapi (see VTdb.h).
struct DBapiImpl {
  bool ownsScratchFile = false;  // filename is our own empty scratch file
  int lockFd = -1;               // descriptor that holds the flock while open
};

namespace {

// Copies `len` bytes into *buf (capacity *cap) by the buffer rule: a copy
// that does not fit replaces the buffer with a zero-filled one whose
// capacity is the smallest multiple of 1,024 greater than len.
void copyToBuf(char **buf, unsigned int *cap, const void *src, size_t len) {
  if (*buf == nullptr || *cap <= len) {
    free(*buf);
    size_t want = (len / 1024 + 1) * 1024;
    *buf = static_cast<char *>(calloc(want, 1));
    *cap = static_cast<unsigned int>(want);
  }
  if (len > 0) memcpy(*buf, src, len);
  (*buf)[len] = '\0';
}

void zeroBuf(char *buf, unsigned int cap) {
  if (buf != nullptr) memset(buf, 0, cap);
}

// Runs dbopen with file descriptor 2 pointing at /dev/null.
DB *quietDbopen(const char *file, int flags, int mode, DBTYPE type, const void *info) {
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

// The directory of a scratch store made for a DBapi without a file name.
std::string scratchDir(const char *file) {
  std::string s(file);
  size_t slash = s.rfind('/');
  return slash == std::string::npos ? std::string() : s.substr(0, slash);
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
  if (impl_->ownsScratchFile && filename != nullptr) {
    unlink(filename);
    rmdir(scratchDir(filename).c_str());
  }
  free(filename);
  free(resultBuf);
  free(keyBuf);
  free(dataBuf);
  delete impl_;
}

void DBapi::setFilename(const char *name) {
  if (impl_->ownsScratchFile && filename != nullptr) {
    unlink(filename);
    rmdir(scratchDir(filename).c_str());
    impl_->ownsScratchFile = false;
  }
  free(filename);
  filename = strdup(name != nullptr ? name : "");
}

short DBapi::open() {
  if (opened) return 0;
  // The lock is taken on a descriptor of our own before dbopen, which reads
  // the header pages (the hash table's size, its bucket map) into the
  // handle: read while another process holds the file, they would describe
  // the file as it was before that process's changes, and records it added
  // meanwhile would be missing from this handle.
  impl_->lockFd = ::open(filename, O_RDONLY | O_CLOEXEC);
  if (impl_->lockFd >= 0) flock(impl_->lockFd, LOCK_EX);
  db = quietDbopen(filename, flags, mode, type, openInfo);
  if (db == nullptr) {
    if (impl_->lockFd >= 0) ::close(impl_->lockFd);
    impl_->lockFd = -1;
    openStatus = 1;
    return 1;
  }
  DBapiQuiet(db->internal);
  if (impl_->lockFd < 0) {
    // dbopen has just created the file: lock it now.
    impl_->lockFd = fcntl(db->fd(db), F_DUPFD_CLOEXEC, 0);
    if (impl_->lockFd >= 0) flock(impl_->lockFd, LOCK_EX);
  }
  opened = 1;
  openStatus = 0;
  return 0;
}

short DBapi::close() {
  if (!opened) return 1;
  opened = 0;
  int r = db->close(db);
  db = nullptr;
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
  if (key == nullptr || *key == '\0' || !opened) return -1;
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
  if (key == nullptr || *key == '\0' || !opened) return -1;
  DBT k;
  k.data = const_cast<char *>(key);
  k.size = strlen(key);
  return db->del(db, &k, delFlags);
}

int DBapi::sync(unsigned int syncFlags) {
  if (!opened) return -1;
  return db->sync(db, syncFlags);
}

short DBapi::doSeq(unsigned int flag, short keyOnly, const char *key) {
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
  int r = db->seq(db, &k, &v, flag);
  if (r != 0) return static_cast<short>(r);
  if (k.size == 0) return 0;
  copyToBuf(&keyBuf, &keyBufSize, k.data, k.size);
  if (keyOnly != 1 && v.size > 0) copyToBuf(&dataBuf, &dataBufSize, v.data, v.size);
  return 0;
}

void DBapi::freeResults() {
  free(resultBuf);
  resultBuf = nullptr;
  resultBufSize = 0;
}
