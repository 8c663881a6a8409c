// Helpers of the native I/O tests: a private temporary folder, file bytes, and library silence.
#pragma once
#include "ravo/core/ravo.h"
#include "tests/support/files.h"
#include "tests/support/messages.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace iotest {

// A folder of its own under $TMPDIR (or /tmp), removed with its files at the end of the test.
using TempDir = test_support::TempFolder;
using test_support::read_file;
using test_support::write_file;

inline std::string bytes_of(const Ravo<unsigned char> &img) {
  return std::string(reinterpret_cast<const char *>(img.buffer), (std::size_t)img.size());
}

inline Ravo<unsigned char> buffer_of(const std::string &bytes) {
  Ravo<unsigned char> img(1, (std::uint32_t)bytes.size());
  std::copy(bytes.begin(), bytes.end(), img.buffer);
  return img;
}

// The text of the exception that f raises as class E (empty when it raises nothing).
template <typename E, typename F> std::string error_text(F &&f) {
  return test_support::message_of<E>(std::forward<F>(f), std::string());
}

// Library errors and warnings print nothing during the tests.
struct Quiet {
  Quiet() { ravo::verbosity_mode(0u); }
};
inline const Quiet quiet;

} // namespace iotest
