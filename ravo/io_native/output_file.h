// A destination of the native writers: a given stream or a named file opened here, with every
// write checked, so that a full disk or a failed close is an error and never a success.
// Internal to ravo/io_native.
#pragma once
#include "ravo/core/file.h"

#include <cstdint>
#include <cstdio>
#include <type_traits>

namespace ravo {

class OutputFile {
public:
  // context is the message prefix up to the operation's "name()", used in the error text.
  OutputFile(std::FILE *given, const char *filename, const char *mode, const char *context);
  ~OutputFile();
  OutputFile(const OutputFile &) = delete;
  OutputFile &operator=(const OutputFile &) = delete;

  std::FILE *stream() const { return file_; }
  void write(const void *data, std::uint64_t bytes);
  template <typename T> void write_values(const T *values, std::uint64_t count) {
    if constexpr (std::is_same_v<T, bool>) {
      write(values, count);
    } else {
      if (count && ravo::fwrite(values, (unsigned)count, file_) != count) fail();
    }
  }
  // Flushes, checks the stream's error flag and closes a file opened here.
  void finish();
  [[noreturn]] void fail();

private:
  std::FILE *file_ = nullptr;
  bool owned_ = false;
  const char *name_;
  char context_[160];
};

} // namespace ravo
