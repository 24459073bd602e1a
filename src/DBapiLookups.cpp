// Looking many keys of one store up on several threads (see DBapiLookups.h).
#include "DBapiLookups.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <thread>

#include "DBapiDbopen.h"
#include "DBapiQuiet.h"
#include "VTdb.h"

namespace {

// Whether descriptors `a` and `b` are open on the same file.
bool sameFile(int a, int b) {
  struct stat sa;
  struct stat sb;
  return a >= 0 && b >= 0 && fstat(a, &sa) == 0 && fstat(b, &sb) == 0 &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Looks keys [from, to) up with a handle of its own on the store's file.
void lookUpRange(DBapi &store, int storeFd, const std::vector<std::string_view> &keys,
                 size_t from, size_t to,
                 const std::function<void(size_t, const char *, size_t)> &f, char *found) {
  DB *db = DBapiQuietDbopen(store.getFilename(), O_RDONLY, 0, store.getType(),
                            store.getOpenInfo());
  if (db == nullptr) return;
  DBapiQuiet(db->internal);
  // The name may have been given to another file since the store was
  // opened (a database rebuilt and renamed into place): only the store's
  // own file answers for it.
  if (sameFile(db->fd(db), storeFd)) {
    for (size_t i = from; i < to; i++) {
      DBT k;
      DBT v;
      k.data = const_cast<char *>(keys[i].data());
      k.size = keys[i].size();
      v.data = nullptr;
      v.size = 0;
      if (db->get(db, &k, &v, 0) != 0) continue;
      f(i, static_cast<const char *>(v.data), v.size);
      found[i] = 1;
    }
  }
  db->close(db);
}

}  // namespace

void DBapiLookUpAll(DBapi &store, const std::vector<std::string_view> &keys, int threads,
                    const std::function<void(size_t, const char *, size_t)> &f,
                    std::vector<char> *found) {
  found->assign(keys.size(), 0);
  // A store open for writing may hold changes its file does not have yet.
  if (threads <= 1 || keys.empty() || !store.isOpen() ||
      (store.getFlags() & O_ACCMODE) != O_RDONLY)
    return;
  // A thread costs a handle and its opening: a few keys are not worth one.
  const size_t kKeysPerThread = 1024;
  size_t n = std::min(static_cast<size_t>(threads),
                      (keys.size() + kKeysPerThread - 1) / kKeysPerThread);
  int storeFd = store.fd();
  std::vector<std::thread> workers;
  size_t per = (keys.size() + n - 1) / n;
  for (size_t t = 0; t < n; t++) {
    size_t from = t * per;
    size_t to = std::min(keys.size(), from + per);
    if (from >= to) break;
    workers.emplace_back(lookUpRange, std::ref(store), storeFd, std::cref(keys), from, to,
                         std::cref(f), found->data());
  }
  for (std::thread &w : workers) w.join();
}
