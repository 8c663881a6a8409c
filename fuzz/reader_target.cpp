// libFuzzer target: the bytes given by the fuzzer, as the content of a file, read by the readers of
// one family (chosen when the target is built: PELK_FUZZ_FAMILY).
#include "ravo/core/exception.h"
#include "ravo/core/messages.h"
#include "ravo/core/ravo.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#ifndef PELK_FUZZ_FAMILY
#error "PELK_FUZZ_FAMILY names the reader family of the target"
#endif

namespace {

const char *const family = PELK_FUZZ_FAMILY;
bool is(const char *name) { return !std::strcmp(family, name); }

// A file of this process in the temporary folder, rewritten at every input.
std::string input_path(const char *extension) {
  const char *folder = std::getenv("TMPDIR");
  return std::string(folder && *folder ? folder : "/tmp") + "/pelk_fuzz_" + std::to_string(getpid()) + "." +
         extension;
}

bool write_file(const std::string &path, const std::uint8_t *data, std::size_t size) {
  std::FILE *file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  const bool written = std::fwrite(data, 1, size, file) == size;
  return !std::fclose(file) && written;
}

// Small sizes taken from the first bytes, for the readers that are given sizes instead of
// reading them (raw values, YUV frames).
std::uint32_t small_size(const std::uint8_t *data, std::size_t size, std::size_t at) {
  return at < size ? 1 + data[at] % 64 : 1;
}

void read_as_family(const std::string &path, const std::uint8_t *data, std::size_t size) {
  const char *const name = path.c_str();
  if (is("png")) Ravo<float>().load_png(name);
  else if (is("jpeg")) Ravo<float>().load_jpeg(name);
  else if (is("bmp")) Ravo<float>().load_bmp(name);
  else if (is("tiff")) {
    RavoList<float>().load_tiff(name);
    Ravo<float>().load_tiff(name, 0, 1);
  } else if (is("pnm")) {
    Ravo<float>().load_pnm(name); // P1-P9 and PNK
    Ravo<float>().load_pfm(name);
  } else if (is("yuv")) {
    RavoList<float>().load_yuv(name, 2 * small_size(data, size, 0), 2 * small_size(data, size, 1), 0, 3);
  } else if (is("native")) {
    RavoList<float>()._load_ravo(nullptr, name); // list files, compressed or not
    RavoList<float>()._load_ravo(nullptr, name, 0, 1, 0, 0, 0, 0, 3, 3, 0, 0);
    RavoList<float>::get_unserialize(Ravo<unsigned char>(data, (std::uint32_t)size, 1, 1, 1));
  } else if (is("text")) {
    Ravo<float>().load_ascii(name);
    Ravo<float>().load_dlm(name);
    Ravo<unsigned short>::get_load_raw(name, small_size(data, size, 0), small_size(data, size, 1), 1,
                                       1 + (size > 2 ? data[2] % 4 : 0), size > 3 && data[3] & 1,
                                       size > 3 && data[3] & 2, size > 4 ? data[4] % 16 : 0);
    Ravo<float>::get_load_raw(name, 0, 1, 1, 1);
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  static const std::string path = input_path(is("jpeg") ? "jpg" : is("tiff") ? "tif" : family);
  if (!size || size > (1U << 20) || !write_file(path, data, size)) return 0;
  ravo::SilenceGuard quiet;
  try {
    read_as_family(path, data, size);
  } catch (const RavoException &) {
    // A refused file is the expected outcome of most inputs.
  }
  return 0;
}
