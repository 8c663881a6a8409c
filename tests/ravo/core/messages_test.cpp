/*
 * Checks the library's support code: exception and warning texts, verbosity, size texts, mutexes,
 * the clock and random numbers. Exceptions and warnings build a formatted text and, depending on
 * the verbosity mode, print it to the message stream, which these tests capture. The mode, the
 * pace and the random sequence live on between calls, so the order of calls inside a test matters.
 */
#include "test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

TEST(Exceptions, PrintingFollowsTheVerbosityMode) {
  CapturedMessages messages;
  {
    VerbosityMode mode(0);
    const RavoIOException e("text %d", 7);
    EXPECT_STREQ(e.what(), "text 7");
    EXPECT_EQ(messages.text(), "");
  }
  {
    VerbosityMode mode(2);
    const RavoArgumentException e("bad");
    EXPECT_EQ(messages.text(), "\n[Ravo] *** RavoArgumentException *** bad\n");
  }
  {
    VerbosityMode mode(3);
    const RavoInstanceException e("empty");
    const std::string text = messages.text();
    // Mode 3 adds a block on the library and its settings after the message.
    EXPECT_NE(text.find("*** RavoInstanceException *** empty\n\n Ravo Library 1.6.2, compiled "), std::string::npos);
    EXPECT_NE(text.find("  > Verbosity mode:         Console+Warnings ('ravo_verbosity'=3)\n"), std::string::npos);
    EXPECT_NE(text.find("  > Display type:           No display    ('ravo_display'=0)\n"), std::string::npos);
    for (const char *line : {"  > Operating System:       Unix          ('ravo_OS'=1)\n",
                             "  > Using OpenMP:           Yes           ('ravo_use_openmp' defined)\n",
                             "  > Using LAPACK library:   No            ('ravo_use_lapack' undefined)\n"})
      EXPECT_NE(text.find(line), std::string::npos) << line;
    EXPECT_NE(text.find("  > Temporary path:         \""), std::string::npos);
  }
}

TEST(Exceptions, LongTextIsCutAndCopiesOwnTheirText) {
  VerbosityMode quiet(0);
  const std::string long_text(20000, 'a');
  RavoException e("%s", long_text.c_str());
  // 16383 characters plus the final zero fill 16384 bytes; the rest is cut.
  EXPECT_EQ(std::strlen(e.what()), 16383u);
  const RavoException copy(e);
  // Different pointers: the copy has to outlive the exception it came from.
  EXPECT_NE(copy.what(), e.what());
  EXPECT_STREQ(copy.what(), e.what());
  try {
    throw RavoIOException("io");
  } catch (const RavoException &caught) {
    EXPECT_STREQ(caught.what(), "io");
  }
}

TEST(Warnings, PrintWithoutFinalNewlineUnlessSilent) {
  CapturedMessages messages;
  {
    VerbosityMode mode(0);
    ravo::print_warning("hidden %d", 1);
  }
  EXPECT_EQ(messages.text(), "");
  VerbosityMode mode(1);
  ravo::print_warning("shown %d", 2);
  // Exceptions end their line, warnings do not, and no space follows the stars.
  EXPECT_EQ(messages.text(), "\n[Ravo] *** Warning ***shown 2");
}

TEST(MessageStream, NullLeavesItUnchanged) {
  std::FILE *const current = ravo::message_stream();
  EXPECT_EQ(ravo::message_stream(nullptr), current);
}

TEST(Verbosity, SilenceGuardRestores) {
  VerbosityMode mode(2);
  {
    ravo::SilenceGuard silence;
    EXPECT_EQ(ravo::verbosity_mode(false), 0u);
  }
  EXPECT_EQ(ravo::verbosity_mode(false), 2u);
}

TEST(ByteSizeText, Table) {
  // The unit follows the exact size, the number is rounded: 1048575 is still below 1 Mio, so it
  // reads 1024.0 Kio.
  const std::pair<std::uint64_t, const char *> cases[] = {
      {0, "0 byte"},          {1, "1 byte"},          {1023, "1023 bytes"},       {1024, "1.0 Kio"},
      {1536, "1.5 Kio"},      {1048575, "1024.0 Kio"}, {1048576, "1.0 Mio"},        {4294967295ULL, "4.0 Gio"},
      {1ULL << 34, "16.0 Gio"}};
  for (const auto &[size, text] : cases) EXPECT_STREQ(ravo::byte_size_text(size), text) << size;
}

TEST(Display, NoDisplayAvailable) {
  VerbosityMode quiet(0);
  try {
    RavoDisplay::screen_width();
    FAIL();
  } catch (const RavoDisplayException &e) {
    EXPECT_STREQ(e.what(), "RavoDisplay(): No display available.");
  }
}

TEST(Mutexes, RecursiveAndExclusive) {
  ravo::lock_mutex(20);
  ravo::lock_mutex(20);
  std::atomic<bool> taken{false};
  // Two locks by this thread need two unlocks: the other thread must still wait after the first.
  std::thread other([&] {
    ravo::MutexGuard guard(20);
    taken = true;
  });
  // Gives the other thread time to reach the lock; a late start cannot make a correct lock fail.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(taken);
  EXPECT_EQ(ravo::unlock_mutex(20), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(taken);
  ravo::unlock_mutex(20);
  other.join();
  EXPECT_TRUE(taken);
  EXPECT_EQ(ravo::mutex_table().size(), 32u);
}

TEST(Clock, MillisecondsOfTheDayAndPacing) {
  // 24 * 60 * 60 * 1000 ms make a day.
  EXPECT_LT(ravo::clock_ms(), 86400000u);
  // Calls return at least the interval apart, measured from the planned moments; a loaded
  // machine can shorten a wait, never lengthen it past the interval.
  const auto start = std::chrono::steady_clock::now();
  ravo::keep_pace(1); // starts the pace
  EXPECT_LE(ravo::keep_pace(60), 60u);
  EXPECT_LE(ravo::keep_pace(60), 60u);
  // Two intervals of 60 ms make 120; the bound leaves 5 ms of slack.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(115));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(ravo::keep_pace(60), 0u); // late: no wait
}

TEST(Random, LinearCongruentialSequenceAndNormalDraws) {
  ravo::srand(1);
  EXPECT_EQ(ravo::rand(), 41);
  EXPECT_EQ(ravo::rand(), 18467);
  EXPECT_EQ(ravo::rand(), 6334);
  ravo::srand(12345);
  double sum = 0, squares = 0;
  const int n = 20000;
  for (int i = 0; i < n; ++i) {
    const double g = ravo::gaussian_random();
    sum += g;
    squares += g * g;
  }
  const double mean = sum / n;
  // With 20000 draws the mean strays by about 1 / sqrt(20000) = 0.007 and the variance by about
  // 0.01, so 0.05 leaves a wide margin.
  EXPECT_NEAR(mean, 0, 0.05);
  EXPECT_NEAR(squares / n - mean * mean, 1, 0.05);
}
