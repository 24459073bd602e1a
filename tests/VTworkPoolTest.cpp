// Tests of the ordered work pool: results come in index order whatever the
// number of threads, each index is computed once, no more than the window
// is computed ahead of the caller, one thread means no worker threads, and
// a pool left early stops cleanly.  Run under ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "VTworkPool.h"

namespace {

TEST(VTworkPool, ResultsComeInIndexOrderForEveryThreadCount) {
  for (int threads : {0, 1, 2, 3, 8, 64}) {
    for (size_t n : {size_t{0}, size_t{1}, size_t{7}, size_t{500}}) {
      std::vector<std::atomic<int>> calls(n);
      VTworkPool<std::string> pool(n, threads, 4, [&](size_t i, std::string *out) {
        calls[i]++;
        // Uneven work, so that later indexes often finish first.
        if (i % 3 == 0) std::this_thread::sleep_for(std::chrono::microseconds(50));
        *out = "doc" + std::to_string(i);
      });
      for (size_t i = 0; i < n; ++i)
        ASSERT_EQ(pool.take(i), "doc" + std::to_string(i)) << threads << " threads, n " << n;
      for (size_t i = 0; i < n; ++i) EXPECT_EQ(calls[i].load(), 1) << "index " << i;
    }
  }
}

TEST(VTworkPool, NoMoreThanTheWindowIsComputedAhead) {
  const size_t window = 5;
  std::atomic<size_t> started{0};
  VTworkPool<int> pool(100, 8, window, [&](size_t i, int *out) {
    started++;
    *out = static_cast<int>(i);
  });
  for (size_t i = 0; i < 100; ++i) {
    ASSERT_EQ(pool.take(i), static_cast<int>(i));
    // Give the workers time to run ahead as far as they may.
    if (i % 10 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_LE(started.load(), i + window) << "after taking " << i;
  }
}

TEST(VTworkPool, OneThreadComputesOnTheCallingThread) {
  for (int threads : {0, 1}) {
    std::thread::id caller = std::this_thread::get_id();
    bool elsewhere = false;
    VTworkPool<int> pool(10, threads, 3, [&](size_t i, int *out) {
      if (std::this_thread::get_id() != caller) elsewhere = true;
      *out = static_cast<int>(i * i);
    });
    for (size_t i = 0; i < 10; ++i) EXPECT_EQ(pool.take(i), static_cast<int>(i * i));
    EXPECT_FALSE(elsewhere) << threads;
  }
}

TEST(VTworkPool, APoolLeftEarlyStopsItsWorkers) {
  std::atomic<size_t> started{0};
  {
    VTworkPool<int> pool(100000, 4, 8, [&](size_t i, int *out) {
      started++;
      *out = static_cast<int>(i);
    });
    EXPECT_EQ(pool.take(0), 0);
    EXPECT_EQ(pool.take(1), 1);
  }
  EXPECT_LE(started.load(), size_t{2 + 8});
}

}  // namespace
