// Damaged list files and buffers: every truncation and many byte flips of valid data either load
// or raise a library error; nothing crashes, reads out of bounds or leaks (run under sanitizers).
#include "io_test_util.h"

#include <random>

using iotest::TempDir;
using iotest::write_file;

namespace {

std::string valid_list_bytes(bool compressed) {
  RavoList<short> list;
  Ravo<short> a(7, 5, 2, 3);
  for (std::uint64_t i = 0; i < a.size(); ++i) a.buffer[i] = (short)(i * 131);
  list.insert(a);
  list.insert(Ravo<short>());
  list.insert(Ravo<short>(3, 1, 1, 1, -9));
  return iotest::bytes_of(list.get_serialize(compressed));
}

// Loads the bytes through the file reader (from a file of known size, or from a stream that
// cannot tell its size) and the two buffer readers.
void load_all_ways(const std::string &bytes, const std::string &path, bool through_file) {
  try {
    RavoList<float> list;
    if (through_file) {
      write_file(path, bytes);
      list._load_ravo(nullptr, path.c_str());
    } else if (std::FILE *stream = fmemopen((void *)bytes.data(), bytes.size() + !bytes.size(), "rb")) {
      try {
        list._load_ravo(stream, "memory");
      } catch (RavoException &) {
      }
      std::fclose(stream);
    }
  } catch (RavoException &) {
  }
  try {
    RavoList<char>::get_unserialize(iotest::buffer_of(bytes));
  } catch (RavoException &) {
  }
  try {
    Ravo<float> values(1, (std::uint32_t)bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) values.buffer[i] = (unsigned char)bytes[i];
    RavoList<float>::get_unserialize(values);
  } catch (RavoException &) {
  }
}

} // namespace

TEST(DamagedInput, TruncationsAndByteFlips) {
  TempDir dir;
  const std::string path = dir.file("f.ravoz");
  std::mt19937 random(1234);
  for (const bool compressed : {true, false}) {
    const std::string valid = valid_list_bytes(compressed);
    for (std::size_t length = 0; length < valid.size(); ++length) load_all_ways(valid.substr(0, length), path, length % 4 == 0);
    for (int trial = 0; trial < 2000; ++trial) {
      std::string damaged = valid;
      const int flips = 1 + (int)(random() % 3);
      for (int k = 0; k < flips; ++k) {
        const std::size_t at = random() % (trial % 2 ? damaged.size() : std::min<std::size_t>(damaged.size(), 60));
        damaged[at] = (char)(random() % 256);
      }
      load_all_ways(damaged, path, trial % 8 == 0);
    }
  }
  SUCCEED();
}
