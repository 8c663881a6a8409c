// Checked destinations of the native writers.
#include "ravo/io_native/output_file.h"

#include "ravo/core/exception.h"

#include <cstring>

namespace ravo {

// The name is kept as a pointer, so it must outlive this object, while the context is copied. Only
// a file opened here is owned; a given stream stays open.
OutputFile::OutputFile(std::FILE *given, const char *filename, const char *mode, const char *context)
    : name_(filename ? filename : "(FILE*)") {
  std::snprintf(context_, sizeof(context_), "%s", context);
  file_ = given ? given : ravo::fopen(filename, mode);
  owned_ = !given;
}

OutputFile::~OutputFile() {
  if (owned_ && file_) ravo::fclose(file_);
}

void OutputFile::write(const void *data, std::uint64_t bytes) {
  const unsigned char *p = static_cast<const unsigned char *>(data);
  while (bytes) {
    // Large blocks go out in pieces of at most 1 GiB, so that each count fits an unsigned: 2.5 GiB
    // takes three writes.
    const unsigned piece = bytes > 0x40000000ULL ? 0x40000000U : (unsigned)bytes;
    if (ravo::fwrite(p, piece, file_) != piece) fail();
    p += piece;
    bytes -= piece;
  }
}

void OutputFile::finish() {
  if (std::fflush(file_) || std::ferror(file_)) fail();
  if (owned_) {
    std::FILE *const f = file_;
    // Cleared before closing, so that the destructor cannot close the file a second time.
    file_ = nullptr;
    if (ravo::fclose(f)) {
      owned_ = false;
      throw RavoIOException("%s: Failed to write file '%s'.", context_, name_);
    }
  }
}

void OutputFile::fail() {
  if (owned_ && file_) ravo::fclose(file_);
  file_ = nullptr;
  throw RavoIOException("%s: Failed to write file '%s'.", context_, name_);
}

} // namespace ravo
