// Helpers of the raster format tests: a scratch folder, file bytes, and independent tools.
#pragma once
#include "ravo/core/ravo.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace raster_test {

// One scratch folder per test program, under $TMPDIR.
inline const std::string &scratch_dir() {
  static const std::string dir = [] {
    const char *tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/ravo_raster_XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back(0);
    if (!mkdtemp(buf.data())) std::abort();
    // Removed at exit; the path is kept in a buffer that outlives the static string.
    static std::vector<char> keep;
    keep = buf;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(keep.data(), ec);
    });
    return std::string(buf.data());
  }();
  return dir;
}
inline std::string path(const std::string &name) { return scratch_dir() + "/" + name; }

inline std::vector<unsigned char> read_bytes(const std::string &file) {
  std::ifstream in(file, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}
inline void write_bytes(const std::string &file, const std::vector<unsigned char> &bytes) {
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char *>(bytes.data()), (std::streamsize)bytes.size());
}
inline void write_text(const std::string &file, const std::string &text) {
  write_bytes(file, std::vector<unsigned char>(text.begin(), text.end()));
}

// Runs a command made of fixed words and scratch paths; returns its standard output.
inline std::string run(const std::string &command, int *status = nullptr) {
  std::string out;
  if (std::FILE *p = popen((command + " 2>/dev/null").c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    const int rc = pclose(p);
    if (status) *status = rc;
  }
  return out;
}
inline bool have_tool(const char *name) {
  int rc = -1;
  run(std::string("command -v ") + name, &rc);
  return rc == 0;
}

// The bytes after the header of a binary PNM produced by a tool (no comments expected).
inline std::vector<unsigned char> pnm_payload(const std::string &pnm, int header_lines = 3) {
  std::size_t pos = 0;
  for (int i = 0; i < header_lines && pos != std::string::npos; ++i) pos = pnm.find('\n', pos) + 1;
  return std::vector<unsigned char>(pnm.begin() + (long)pos, pnm.end());
}

// The message of the library error that `f` raises (silenced), or "" when it raises none.
template <typename F> std::string error_of(F &&f) {
  ravo::SilenceGuard quiet;
  try {
    f();
  } catch (const RavoException &e) {
    return e.what();
  }
  return "";
}

template <typename T> std::vector<T> values(const Ravo<T> &img) { return std::vector<T>(img.begin(), img.end()); }

// Truncations and byte flips of a valid file: each read must either succeed or raise a
// library exception, never crash, hang or read out of bounds.
template <typename Read> void mutate_and_read(const std::vector<unsigned char> &valid, const std::string &file, Read read) {
  ASSERT_FALSE(valid.empty());
  std::vector<std::vector<unsigned char>> cases;
  for (std::size_t n = 0; n < valid.size(); n += 1 + valid.size() / 64) cases.emplace_back(valid.begin(), valid.begin() + (long)n);
  unsigned seed = 12345;
  for (int k = 0; k < 200; ++k) {
    std::vector<unsigned char> m = valid;
    for (int f = 0; f < 1 + k % 4; ++f) {
      seed = seed * 1103515245u + 12345u;
      const std::size_t at = (seed >> 8) % m.size();
      seed = seed * 1103515245u + 12345u;
      m[at] = (unsigned char)(k % 3 == 0 ? 0xFF : (k % 3 == 1 ? 0x00 : (seed >> 16)));
    }
    cases.push_back(std::move(m));
  }
  for (const auto &c : cases) {
    write_bytes(file, c);
    try {
      read(file.c_str());
    } catch (const RavoException &) {
    }
  }
}

} // namespace raster_test
