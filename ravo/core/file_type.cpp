// Recognition of a file's format by its first bytes.
#include "ravo/core/exception.h"
#include "ravo/core/file.h"

#include <cstdio>
#include <cstring>

namespace ravo {

namespace {

// Whether the last header line taken (see below) reads as a portable-anymap magic number.
const char *anymap_answer(const unsigned char *header, std::size_t read) {
  char line[1024] = {0};
  std::size_t pos = 0;
  for (;;) {
    // Take the next line: up to the next newline, at most 1023 characters.
    std::size_t length = 0;
    while (pos + length < read && length < 1023 && header[pos + length] != '\n') ++length;
    if (!length) {
      if (pos >= read) break; // nothing left to take
      line[0] = 0;
      ++pos; // an empty line: step over its newline
      continue;
    }
    std::memcpy(line, header + pos, length);
    line[length] = 0;
    if (line[0] == '#') {
      pos += length;
      if (pos < read && header[pos] == '\n') ++pos;
      continue;
    }
    break;
  }
  int number;
  char letter;
  if (std::sscanf(line, " P%d", &number) == 1) return "pnm";
  if (std::sscanf(line, " P%c", &letter) == 1 && (letter == 'F' || letter == 'f')) return "pfm";
  return nullptr;
}

} // namespace

const char *file_type(std::FILE *file, const char *filename) {
  if (!file && !filename) throw RavoArgumentException("ravo::file_type(): Specified filename is (null).");
  unsigned char header[2048] = {0};
  std::size_t read = 0;
  if (file) read = std::fread(header, 1, sizeof(header), file);
  else {
    std::FILE *const opened = ravo::fopen(filename, "rb");
    read = std::fread(header, 1, sizeof(header), opened);
    ravo::fclose(opened);
  }
  const auto starts = [&](const char *magic, std::size_t at = 0) {
    return !std::memcmp(header + at, magic, std::strlen(magic));
  };
  if (starts("OFF\n")) return "off";
  if (starts("#INRIMAGE")) return "inr";
  if (starts("QUERNAL")) return "qrn";
  if (starts("DICM", 128)) return "dcm";
  if (header[0] == 0xFF && header[1] == 0xD8 && header[2] == 0xFF) return "jpg";
  if (starts("BM")) return "bmp";
  if (starts("GIF8") && (header[4] == '7' || header[4] == '9') && header[5] == 'a') return "gif";
  if (!std::memcmp(header, "\x89PNG\r\n\x1a\n", 8)) return "png";
  if (starts("II") || starts("MM")) return "tif";
  return anymap_answer(header, read);
}

} // namespace ravo
