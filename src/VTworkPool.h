// An ordered work pool: computes work(i) for every index i of [0, n) on a
// few worker threads and hands the results to the calling thread in index
// order.  Bulk recording reads and analyses documents this way while the
// thread that owns the site database writes their records one after the
// other in a fixed order, so the stores come out the same as when one
// thread does everything.
//
// At most `window` results are computed ahead of the one the caller is
// taking, so memory stays bounded whatever n is.  With one thread (or
// none) there are no worker threads at all: take() computes each result on
// the calling thread.
//
// Private to the library.  Only the pool's own members are shared between
// its threads, under its mutex; work() must be safe to run on several
// threads at once for different indexes.  One pool is used by one calling
// thread.
#ifndef VT_WORK_POOL_H
#define VT_WORK_POOL_H

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

template <class R>
class VTworkPool {
 public:
  // Starts `threads` workers (none when threads <= 1) that fill in
  // work(i, &result) for i = 0 .. n-1.  `work` is given a default-made R.
  // Requires: window >= 1
  VTworkPool(size_t n, int threads, size_t window, std::function<void(size_t, R *)> work)
      : n_(n),
        window_(window < 1 ? 1 : window),
        work_(std::move(work)),
        slots_(window_),
        ready_(window_, 0) {
    if (threads <= 1) return;
    for (int t = 0; t < threads && static_cast<size_t>(t) < n_; ++t)
      workers_.emplace_back([this] { run(); });
  }

  // Stops the workers (results not taken are dropped) and waits for them.
  ~VTworkPool() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      stop_ = true;
    }
    wantWork_.notify_all();
    for (std::thread &t : workers_) t.join();
  }

  VTworkPool(const VTworkPool &) = delete;
  VTworkPool &operator=(const VTworkPool &) = delete;

  // The result of index `i`, waiting for it when it is not ready.  The
  // reference stays valid until the next take().
  // Requires: take() is called with i = 0, 1, 2, ... in turn, and i < n.
  R &take(size_t i) {
    if (workers_.empty()) {
      slots_[0] = R();
      work_(i, &slots_[0]);
      return slots_[0];
    }
    std::unique_lock<std::mutex> lock(mu_);
    if (i > 0) {
      // The previous result is given up: its slot may take a new one.  The
      // worker that reuses the slot releases what is left in it, so that
      // the calling thread spends no time on that.
      ready_[(i - 1) % window_] = 0;
      taken_ = i;
      // Slots come free one by one; idle workers are woken only when a
      // quarter of the window is free, and then all of them, so that the
      // threads do not trade the processor at every document.
      size_t free = taken_ + window_ - next_;
      if (idle_ > 0 && next_ < n_ && free >= (window_ + 3) / 4) wantWork_.notify_all();
    }
    waitingFor_ = i;
    haveResult_.wait(lock, [&] { return ready_[i % window_] != 0; });
    waitingFor_ = SIZE_MAX;
    return slots_[i % window_];
  }

 private:
  void run() {
    std::unique_lock<std::mutex> lock(mu_);
    for (;;) {
      // Index j may start once the result that used its slot before
      // (j - window) has been given up.
      ++idle_;
      wantWork_.wait(lock, [&] { return stop_ || next_ >= n_ || next_ < taken_ + window_; });
      --idle_;
      if (stop_ || next_ >= n_) return;
      size_t j = next_++;
      lock.unlock();
      R result;
      work_(j, &result);
      lock.lock();
      std::swap(slots_[j % window_], result);
      ready_[j % window_] = 1;
      if (waitingFor_ == j) haveResult_.notify_one();
      // `result` now holds what the slot held before (a result given up,
      // or nothing): released outside the lock.
      lock.unlock();
      result = R();
      lock.lock();
    }
  }

  const size_t n_;
  const size_t window_;
  std::function<void(size_t, R *)> work_;
  std::mutex mu_;
  std::condition_variable wantWork_;    // a slot came free, or stop
  std::condition_variable haveResult_;  // a result is ready
  std::vector<R> slots_;                // result of index j in slots_[j % window_]
  std::vector<char> ready_;             // slot holds its result
  size_t next_ = 0;                     // the next index to start
  size_t taken_ = 0;                    // results before this one are given up
  size_t waitingFor_ = SIZE_MAX;        // the index take() waits for, if any
  int idle_ = 0;                        // workers waiting for a free slot
  bool stop_ = false;
  std::vector<std::thread> workers_;
};

#endif
