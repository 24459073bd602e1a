// Writer threads for the stores of a site database (see VTstoreWriters.h).
//
// Each writer takes the whole of its queue at once and makes those writes
// without holding the lock, so the calling thread can go on giving writes
// meanwhile; it is woken only when a batch of writes has gathered (or when
// the calling thread waits for it), so that the two threads do not trade
// the processor at every record.
#include "VTstoreWriters.h"

#include <utility>

#include "VTdb.h"
#include "VTdbImpl.h"

namespace {

// Writes waiting for one store before the calling thread waits for its
// writer: enough to keep the writer busy across the calling thread's
// slower documents, few enough to take little memory (records are a few
// hundred bytes).
const size_t kMaxWaiting = 2048;

// Writes gathered before a sleeping writer is woken.
const size_t kWakeBatch = 64;

}  // namespace

VTstoreWriters::VTstoreWriters(VTdb &db) : db_(&db) {
  for (int i = 0; i < 3; ++i) {
    Writer *w = &writers_[i];
    w->store = db.dbs[i];
    w->thread = std::thread([w] { run(w); });
  }
  VTdbImpl::of(db).writers = this;
}

VTstoreWriters::~VTstoreWriters() { detach(); }

void VTstoreWriters::detach() {
  if (db_ == nullptr) return;
  drain(-1);
  VTdbImpl::of(*db_).writers = nullptr;
  db_ = nullptr;
  for (Writer &w : writers_) {
    {
      std::lock_guard<std::mutex> lock(w.mu);
      w.stop = true;
    }
    w.wake.notify_one();
    w.thread.join();
  }
}

void VTstoreWriters::run(Writer *w) {
  std::unique_lock<std::mutex> lock(w->mu);
  for (;;) {
    while (w->queue.empty() && !w->stop) {
      w->waiting = true;
      w->wake.wait(lock);
      w->waiting = false;
    }
    if (w->queue.empty()) return;  // stopped, and nothing left to write
    std::deque<Op> work;
    work.swap(w->queue);
    w->done.notify_all();  // room in the queue again
    lock.unlock();
    std::vector<size_t> failed;
    for (const Op &op : work) {
      const char *key = op.key.c_str();
      if (op.drop) {
        if (w->store->get(key, 0, 1) != nullptr) w->store->del(key, 0);
      } else if (w->store->put(key, op.data.c_str()) < 0) {
        failed.push_back(op.tag);
      }
    }
    uint64_t n = work.size();
    std::deque<Op>().swap(work);  // released outside the lock
    lock.lock();
    w->failedTags.insert(w->failedTags.end(), failed.begin(), failed.end());
    w->made.store(w->made.load(std::memory_order_relaxed) + n, std::memory_order_release);
    w->done.notify_all();
  }
}

void VTstoreWriters::give(int which, Op op) {
  Writer &w = writers_[which];
  std::unique_lock<std::mutex> lock(w.mu);
  if (w.queue.size() >= kMaxWaiting) {
    w.wake.notify_one();
    w.done.wait(lock, [&] { return w.queue.size() < kMaxWaiting; });
  }
  w.queue.push_back(std::move(op));
  ++w.given;
  if (w.waiting && w.queue.size() >= kWakeBatch) w.wake.notify_one();
}

void VTstoreWriters::put(int which, const char *key, const char *data) {
  give(which, Op{key, data != nullptr ? data : "", false, tag_});
}

void VTstoreWriters::dropIfThere(int which, const char *key) {
  give(which, Op{key, std::string(), true, tag_});
}

void VTstoreWriters::drain(int which) {
  Mark all = mark();
  if (which < 0 || which > 2) {
    waitFor(all);
    return;
  }
  Mark one;
  one.given[which] = all.given[which];
  waitFor(one);
}

VTstoreWriters::Mark VTstoreWriters::mark() const {
  Mark m;
  for (int i = 0; i < 3; ++i) m.given[i] = writers_[i].given;
  return m;
}

bool VTstoreWriters::reached(const Mark &m) const {
  for (int i = 0; i < 3; ++i)
    if (writers_[i].made.load(std::memory_order_acquire) < m.given[i]) return false;
  return true;
}

void VTstoreWriters::waitFor(const Mark &m) {
  for (int i = 0; i < 3; ++i) {
    Writer &w = writers_[i];
    if (w.made.load(std::memory_order_acquire) >= m.given[i]) continue;
    std::unique_lock<std::mutex> lock(w.mu);
    w.wake.notify_one();  // a short batch is not left waiting for more
    w.done.wait(lock, [&] { return w.made.load(std::memory_order_relaxed) >= m.given[i]; });
  }
}

bool VTstoreWriters::failed(size_t tag) {
  bool any = false;
  for (Writer &w : writers_) {
    std::lock_guard<std::mutex> lock(w.mu);
    while (!w.failedTags.empty() && w.failedTags.front() < tag) w.failedTags.pop_front();
    if (!w.failedTags.empty() && w.failedTags.front() == tag) {
      w.failedTags.pop_front();
      any = true;
    }
  }
  return any;
}
