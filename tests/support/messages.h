// Capturing what the library says: the text of a raised exception, and the message stream.
#pragma once
#include "ravo/core/messages.h"

#include <cstdio>
#include <string>

namespace test_support {

// The text of the exception of class E that `call` raises, or `none` when it raises nothing.
template <typename E, typename F> std::string message_of(F &&call, const std::string &none = "(no exception)") {
  try {
    call();
  } catch (const E &e) {
    return e.what();
  }
  return none;
}

// Redirects ravo::message_stream into a temporary file for the lifetime of the object.
class CapturedMessages {
public:
  CapturedMessages() : file_(std::tmpfile()), previous_(ravo::message_stream()) { ravo::message_stream(file_); }
  ~CapturedMessages() {
    ravo::message_stream(previous_);
    std::fclose(file_);
  }
  CapturedMessages(const CapturedMessages &) = delete;
  CapturedMessages &operator=(const CapturedMessages &) = delete;
  std::string text() const {
    std::fflush(file_);
    std::string out;
    std::rewind(file_);
    char chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof(chunk), file_));) out.append(chunk, n);
    return out;
  }

private:
  std::FILE *file_;
  std::FILE *previous_;
};

} // namespace test_support
