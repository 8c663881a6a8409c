// Helpers of the native I/O tests: a private temporary folder, file bytes, and library silence.
#pragma once
#include "ravo/core/ravo.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace iotest {

// A folder of its own under $TMPDIR (or /tmp), removed with its files at the end of the test.
class TempDir {
public:
  TempDir() {
    const char *base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/ravo_io_XXXXXX";
    path_ = mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~TempDir() {
    if (!path_.empty()) std::system(("rm -rf '" + path_ + "'").c_str());
  }
  std::string file(const std::string &name) const { return path_ + "/" + name; }

private:
  std::string path_;
};

inline std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_file(const std::string &path, const std::string &bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), (std::streamsize)bytes.size());
}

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
  try {
    f();
  } catch (E &e) {
    return e.what();
  }
  return std::string();
}

// Library errors and warnings print nothing during the tests.
struct Quiet {
  Quiet() { ravo::verbosity_mode(0u); }
};
inline const Quiet quiet;

} // namespace iotest
