// The library's parallel loop: every index once, the static chunks, the serial fallback and the
// first exception carried out of the threads.
#include "ravo/core/parallel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

#include <omp.h>

TEST(ParallelFor, EveryIndexOnceOnEitherSideOfTheThreshold) {
  for (const std::uint64_t n : {0ull, 1ull, 2ull, 15ull, 100003ull}) {
    // Threshold 1000000 lies above all the sizes and keeps the loop on the calling thread; 1 opens
    // it to several.
    for (const std::uint64_t threshold : {1ull, 1000000ull}) {
      std::vector<std::atomic<int>> seen(n);
      ravo::parallel_for(n, threshold, [&](std::uint64_t i) { seen[i].fetch_add(1); });
      for (std::uint64_t i = 0; i < n; ++i) ASSERT_EQ(seen[i].load(), 1) << n << " " << threshold << " " << i;
    }
  }
}

TEST(ParallelFor, StaticChunksInOrder) {
  const std::uint64_t n = 1003;
  std::mutex lock;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> chunks;
  int threads = 0;
  ravo::parallel_chunks(n, 1, [&](std::uint64_t begin, std::uint64_t end) {
    // Chunks may run at the same time and finish in no fixed order, hence the lock here and the
    // sort below.
    const std::lock_guard<std::mutex> guard(lock);
    chunks.emplace_back(begin, end);
    threads = omp_get_num_threads();
  });
  ASSERT_GE(threads, 1);
  std::sort(chunks.begin(), chunks.end());
  // With 4 threads q = 250 and extra = 3: the chunks start at 0, 251, 502 and 753, the first three
  // one index longer.
  const std::uint64_t T = (std::uint64_t)threads, q = n / T, extra = n % T;
  // With more threads than indexes there are n chunks, and no empty ones.
  ASSERT_EQ(chunks.size(), std::min<std::uint64_t>(T, n));
  for (std::uint64_t t = 0; t < chunks.size(); ++t) {
    EXPECT_EQ(chunks[t].first, t * q + std::min(t, extra));
    EXPECT_EQ(chunks[t].second - chunks[t].first, q + (t < extra ? 1 : 0));
  }
  // Below the threshold: one chunk on the calling thread.
  chunks.clear();
  ravo::parallel_chunks(n, n + 1, [&](std::uint64_t begin, std::uint64_t end) { chunks.emplace_back(begin, end); });
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0], std::make_pair(std::uint64_t{0}, n));
}

TEST(ParallelFor, FirstExceptionIsRethrown) {
  for (const std::uint64_t threshold : {1ull, 1000000ull}) {
    std::atomic<int> calls{0};
    try {
      ravo::parallel_for(10000, threshold, [&](std::uint64_t i) {
        calls.fetch_add(1);
        // Ten indexes throw, 7, 1007 and so on, possibly on several threads at once; the caller
        // sees one exception.
        if (i % 1000 == 7) throw std::runtime_error("stop");
      });
      FAIL() << "no exception";
    } catch (const std::runtime_error &e) {
      EXPECT_STREQ(e.what(), "stop");
    }
    // Run serially, the loop ends at index 7, after 8 calls.
    EXPECT_LT(calls.load(), 10000); // the rest of a failed range is skipped
  }
}
