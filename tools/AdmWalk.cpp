// The document-tree walk of vtadmin (see AdmWalk.h).
//
// Reading the directories takes most of a walk: one system call per entry
// (fstatat), which the kernel answers from its caches on a warm tree.  A
// few threads read the directories ahead of the walk (DirReader): each
// listing is the sorted names of one directory with their attributes, asked
// for as soon as the walk has seen the directory, nearest first.  The walk
// itself (the decisions, the hooks, the items) runs on the calling thread
// in the same order as without threads, so the items and every report come
// out the same.
#include "AdmWalk.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

namespace {

// One directory as read from the disk.
struct Listing {
  int openErr = 0;                  // opendir() failed with this errno
  int readErr = 0;                  // readdir() stopped with this errno
  std::vector<std::string> hidden;  // names beginning with ".", in directory order
  struct Entry {
    std::string name;
    int err = 0;  // fstatat() failed with this errno
    struct stat st {};
  };
  std::vector<Entry> entries;  // the other names, sorted byte by byte
};

// Reads the directory `dir` (a file name).
std::unique_ptr<Listing> readListing(const std::string &dir) {
  std::unique_ptr<Listing> l(new Listing());
  DIR *d = opendir(dir.c_str());
  if (!d) {
    l->openErr = errno;
    return l;
  }
  std::vector<std::string> names;
  errno = 0;
  while (struct dirent *e = readdir(d)) {
    if (e->d_name[0] == '.') {
      if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0 &&
          strcmp(e->d_name, ".vantora") != 0)
        l->hidden.push_back(e->d_name);
      continue;
    }
    names.push_back(e->d_name);
  }
  l->readErr = errno;
  int fd = dirfd(d);
  std::sort(names.begin(), names.end());
  l->entries.resize(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    Listing::Entry &en = l->entries[i];
    en.name = std::move(names[i]);
    if (fstatat(fd, en.name.c_str(), &en.st, AT_SYMLINK_NOFOLLOW) != 0) en.err = errno;
  }
  closedir(d);
  return l;
}

// Reads directories ahead of the walk on a few threads.  The walk asks for
// a listing with take(); ahead() names the directories it will want next,
// nearest first.  At most kHeld listings wait to be taken, so memory stays
// flat whatever the size of the tree.  Without threads take() reads the
// directory itself.
class DirReader {
 public:
  DirReader(const std::string &root, int threads) : root_(root) {
    for (int t = 0; t < threads; ++t) workers_.emplace_back([this] { run(); });
  }
  ~DirReader() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      stop_ = true;
    }
    wake_.notify_all();
    for (std::thread &t : workers_) t.join();
  }
  DirReader(const DirReader &) = delete;
  DirReader &operator=(const DirReader &) = delete;

  // The listing of the directory at site path `path` (ending in "/").
  std::unique_ptr<Listing> take(const std::string &path) {
    if (workers_.empty()) return readListing(root_ + path);
    std::unique_lock<std::mutex> lock(mu_);
    for (;;) {
      auto done = done_.find(path);
      if (done != done_.end()) {
        std::unique_ptr<Listing> l = std::move(done->second);
        done_.erase(done);
        if (idle_ > 0) wake_.notify_one();  // room for one more
        return l;
      }
      if (busy_.count(path) == 0) break;
      ++waiting_;
      ready_.wait(lock);
      --waiting_;
    }
    // Not read yet: read it here, and let no worker start it.
    queued_.erase(path);
    lock.unlock();
    return readListing(root_ + path);
  }

  // The walk will want the directories `paths`, in this order, before the
  // ones asked for earlier.
  void ahead(const std::vector<std::string> &paths) {
    if (workers_.empty() || paths.empty()) return;
    std::lock_guard<std::mutex> lock(mu_);
    for (auto it = paths.rbegin(); it != paths.rend(); ++it)
      if (queued_.insert(*it).second) queue_.push_front(*it);
    // Wake only the idle workers there is work for: waking threads costs the
    // walk more than the reading it saves.
    for (size_t n = std::min(paths.size(), static_cast<size_t>(idle_)); n > 0; --n)
      wake_.notify_one();
  }

  // The walk will not enter `path` after all.
  void forget(const std::string &path) {
    if (workers_.empty()) return;
    std::lock_guard<std::mutex> lock(mu_);
    queued_.erase(path);
    if (done_.erase(path) > 0 && idle_ > 0) wake_.notify_one();
    if (busy_.count(path) > 0) dropped_.insert(path);
  }

 private:
  static constexpr size_t kHeld = 256;

  void run() {
    std::unique_lock<std::mutex> lock(mu_);
    for (;;) {
      ++idle_;
      wake_.wait(lock, [this] {
        return stop_ || (!queue_.empty() && done_.size() + busy_.size() < kHeld);
      });
      --idle_;
      if (stop_) return;
      std::string path = std::move(queue_.front());
      queue_.pop_front();
      if (queued_.erase(path) == 0) continue;  // taken or forgotten meanwhile
      busy_.insert(path);
      lock.unlock();
      std::unique_ptr<Listing> l = readListing(root_ + path);
      lock.lock();
      busy_.erase(path);
      if (dropped_.erase(path) == 0) done_[path] = std::move(l);
      if (waiting_ > 0) ready_.notify_all();
    }
  }

  const std::string root_;
  std::mutex mu_;
  std::condition_variable wake_;   // work to do, room, or stop
  std::condition_variable ready_;  // a listing is done
  std::deque<std::string> queue_;  // to read, the first next (those still in queued_)
  std::unordered_set<std::string> queued_;
  std::unordered_set<std::string> busy_;
  std::unordered_set<std::string> dropped_;  // busy, but no longer wanted
  std::unordered_map<std::string, std::unique_ptr<Listing>> done_;
  int idle_ = 0;     // workers waiting for work or room
  int waiting_ = 0;  // take() waiting for a listing being read
  bool stop_ = false;
  std::vector<std::thread> workers_;
};

// Threads reading directories ahead: two keep the walk fed (measured on
// sites of 10,000 and 100,000 documents, where a walk with two took as long
// as find, and one with five longer: the walk then spends its time waking
// them); none on one core.
int readerThreads() {
  unsigned n = std::thread::hardware_concurrency();
  return n < 2 ? 0 : n < 3 ? 1 : 2;
}

// The library's name buffers hold 1,024 bytes with the terminating NUL.
const size_t kMaxName = 1023;

bool hasControl(const std::string &s) {
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

struct Walker {
  std::string root;      // document root as the library has it
  std::string realRoot;  // its resolved form, for symbolic links
  const AdmWalkHooks &hooks;
  std::vector<AdmWalkItem> *out;
  DirReader *reader;

  void problem(const std::string &path, const std::string &what) {
    if (hooks.problem) hooks.problem(path, what);
  }
  void skipped(const std::string &path, const std::string &why) {
    if (hooks.skipped) hooks.skipped(path, why);
  }
  bool accept(const std::string &file) { return !hooks.accept || hooks.accept(file); }

  // Whether the resolved target of a symbolic link lies below the root.
  bool insideRoot(const std::string &file) {
    char buf[PATH_MAX];
    if (!realpath(file.c_str(), buf)) return false;
    size_t n = realRoot.size();
    return strncmp(buf, realRoot.c_str(), n) == 0 && (buf[n] == '/' || buf[n] == '\0');
  }

  void file(const std::string &path, const struct stat &lst) {
    std::string name = root + path;
    struct stat st = lst;
    if (S_ISLNK(lst.st_mode)) {
      if (stat(name.c_str(), &st) != 0) {
        skipped(path, "dangling symbolic link");
        return;
      }
      if (S_ISDIR(st.st_mode)) {
        skipped(path, "symbolic link to a directory, not followed");
        return;
      }
      if (!insideRoot(name)) {
        skipped(path, "symbolic link to a file outside the document root");
        return;
      }
    }
    if (!S_ISREG(st.st_mode)) {
      skipped(path, "not a regular file");
      return;
    }
    if (st.st_size == 0) {
      skipped(path, "empty file, not recorded");
      return;
    }
    if (hasControl(path)) {
      // Records and listings are made of lines: a line feed in a name would
      // end the field and start a forged one.
      problem(path, "a name holding a control character cannot be recorded");
      return;
    }
    if (path.find("..") != std::string::npos) {
      problem(path, "a name holding \"..\" cannot be recorded");
      return;
    }
    if (name.size() > kMaxName) {
      problem(path, "the name is too long to be recorded");
      return;
    }
    if (!accept(name)) {
      skipped(path, "excluded by the site's configuration");
      return;
    }
    out->push_back(
        AdmWalkItem{path, static_cast<long long>(st.st_mtime), static_cast<long long>(st.st_size)});
  }

  // `path` ends in "/".
  void dir(const std::string &path) {
    std::string name = root + path;
    if (hasControl(path)) {
      reader->forget(path);
      problem(path, "a name holding a control character cannot be recorded");
      return;
    }
    if (name.size() > kMaxName) {
      reader->forget(path);
      problem(path, "the name is too long to be recorded");
      return;
    }
    if (path.size() > 1 && !accept(name)) {
      reader->forget(path);
      skipped(path, "excluded by the site's configuration");
      return;
    }
    std::unique_ptr<Listing> l = reader->take(path);
    if (l->openErr != 0) {
      problem(path, std::string("cannot read the directory: ") + strerror(l->openErr));
      return;
    }
    for (const std::string &h : l->hidden) skipped(path + h, "hidden name, not recorded");
    std::vector<std::string> subdirs;
    for (const Listing::Entry &e : l->entries)
      if (e.err == 0 && S_ISDIR(e.st.st_mode) && e.name != "RCS")
        subdirs.push_back(path + e.name + "/");
    reader->ahead(subdirs);
    for (const Listing::Entry &e : l->entries) {
      std::string child = path + e.name;
      if (e.err != 0) {
        problem(child, std::string("cannot examine: ") + strerror(e.err));
        continue;
      }
      if (S_ISDIR(e.st.st_mode)) {
        if (e.name == "RCS") continue;  // version-control histories
        dir(child + "/");
      } else {
        file(child, e.st);
      }
    }
    if (l->readErr)
      problem(path, std::string("cannot read the whole directory: ") + strerror(l->readErr));
  }
};

}  // namespace

bool admWalk(const std::string &docRoot, const std::string &start, const AdmWalkHooks &hooks,
             std::vector<AdmWalkItem> *out) {
  DirReader none(docRoot, 0);
  Walker w{docRoot, docRoot, hooks, out, &none};
  std::unique_ptr<DirReader> reader;
  auto walkDir = [&](const std::string &dirPath) {
    reader.reset(new DirReader(docRoot, readerThreads()));
    w.reader = reader.get();
    w.dir(dirPath);
  };
  char buf[PATH_MAX];
  if (realpath(docRoot.c_str(), buf)) w.realRoot = buf;
  std::string path = start.empty() ? "/" : start;
  if (path[0] != '/') path = "/" + path;
  if (path == "/") {
    walkDir("/");
    return true;
  }
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  // The starting point must itself be something the walk would take.
  if (trimmed.find("/.") != std::string::npos) {
    w.problem(path, "a name beginning with \".\" cannot be recorded");
    return false;
  }
  struct stat lst;
  if (lstat((docRoot + trimmed).c_str(), &lst) != 0) {
    w.problem(path, std::string("no such file or directory"));
    return false;
  }
  if (S_ISDIR(lst.st_mode)) {
    walkDir(trimmed + "/");
  } else {
    if (path.back() == '/') {
      w.problem(path, "not a directory");
      return false;
    }
    w.file(trimmed, lst);
  }
  return true;
}
