// Process limits for tests: a file-size limit that makes writes fail as on a full disk, and an
// address-space limit that makes any large allocation fail.
#pragma once
#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

namespace test_support {

// Limits the size of the files this process writes, for the object's lifetime; a write beyond
// the limit then fails (EFBIG) instead of raising SIGXFSZ.
class FileSizeLimit {
public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_);
  }
  FileSizeLimit(const FileSizeLimit &) = delete;
  FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
  rlimit saved_{};
  void (*previous_)(int) = nullptr;
};

// Lets this process map at most `extra` bytes beyond what it maps now, for the object's lifetime
// (meant for a child process of a death test: the limit is not undone for other threads).
class AddressSpaceLimit {
public:
  explicit AddressSpaceLimit(rlim_t extra) {
    getrlimit(RLIMIT_AS, &saved_);
    unsigned long pages = 0;
    if (std::FILE *statm = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(statm, "%lu", &pages) != 1) pages = 0;
      std::fclose(statm);
    }
    rlimit limit = saved_;
    limit.rlim_cur = (rlim_t)pages * (rlim_t)sysconf(_SC_PAGESIZE) + extra;
    setrlimit(RLIMIT_AS, &limit);
  }
  ~AddressSpaceLimit() { setrlimit(RLIMIT_AS, &saved_); }
  AddressSpaceLimit(const AddressSpaceLimit &) = delete;
  AddressSpaceLimit &operator=(const AddressSpaceLimit &) = delete;

private:
  rlimit saved_{};
};

} // namespace test_support
