// File access for every reader and writer: "-" for the standard streams, tested arguments and
// results, chunked transfers; file-name helpers and file-type detection.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <vector>

namespace ravo {

// Copies the bytes of `from` to `to`.  An existing regular `to` (reached through its links) or a
// new one is replaced only once the copy is complete: the bytes go to a file created exclusively
// beside it, which is then renamed over it; a device or a pipe is written in place.  Every
// failure raises RavoIOException and leaves no partial file behind.
void copy_file(const char *from, const char *to);
// "-" or "-.ext" gives standard input (mode "r...") or output; never returns null.
std::FILE *fopen(const char *path, const char *mode);
// Opens a file to be read whole by a reader, as fopen does; standard input that is not a regular
// file (a pipe, a terminal) is first copied whole, as it comes, into a temporary file removed at
// once (the stream keeps it readable): its length is then known, so that the reader judges a
// header's claims by it as for any file.  Standard input is read only once either way.
std::FILE *fopen_input(const char *path, const char *mode);
// Leaves the standard streams open; returns 0 or the runtime's error code.
int fclose(std::FILE *file);
// Transfers of up to `count` elements, in chunks of at most 63 MiB; return the count moved.
template <typename T> unsigned fread(T *values, unsigned count, std::FILE *file);
template <typename T> unsigned fwrite(const T *values, unsigned count, std::FILE *file);
// Creates (or truncates) `filename` unless a stream is given.
void create_empty_file(std::FILE *file, const char *filename);
void create_empty_file(const char *filename);
bool is_folder(const char *path);
// The extension (after the last dot, or the terminator); `body` receives the rest.
const char *split_extension(const char *filename, char *body = nullptr);
// "body_000003.ext" in `out` (which holds `out_size` bytes); returns `out`.
char *numbered_filename(const char *filename, int number, unsigned digits, char *out, std::size_t out_size = 1024);
// Bytes from the current position to the end of a regular file; ~0 for pipes, terminals and
// other streams, whose length is not known in advance.
std::uint64_t remaining_bytes(std::FILE *file);
// Bytes of the regular file open as `descriptor`; ~0 for other files.
std::uint64_t regular_file_bytes(int descriptor);
// Whether the data a header claims (the product of `factors`, in bytes, saturating) can come
// from `available` bytes of a file: at most `ratio` bytes of data per byte, plus 1 MiB.  Readers
// of stored data use 16, which leaves room for a file cut short (it still loads, with zeros);
// readers of compressed data use the codec's largest expansion.  An `available` of ~0 (a stream
// of unknown length) always passes.  Readers ask this before they allocate, so a tiny file
// cannot claim gigabytes.
bool claim_fits(std::uint64_t available, std::initializer_list<std::uint64_t> factors, std::uint64_t ratio = 16);
// The same test against the bytes left in `file` (remaining_bytes).
bool claim_fits_file(std::FILE *file, std::initializer_list<std::uint64_t> factors, std::uint64_t ratio = 16);
// The largest claim that passes the test against the bytes left in `file` (saturating), or ~0
// for a stream of unknown length.
std::uint64_t claim_limit(std::FILE *file, std::uint64_t ratio = 16);
// Reads up to `count` bytes of `file` into `out` (resized to what came), in growing steps of at
// most 64 MiB as they arrive, so that memory follows the bytes that came and not the count asked
// for; returns the bytes read.
std::uint64_t take_bytes(std::FILE *file, std::uint64_t count, std::vector<unsigned char> &out);
// The stored data a header claims (the product of `factors`, in bytes), taken from a stream
// before any image is allocated.  A regular file is read in place and judged by the bytes left
// in it.  From a stream of unknown length (a pipe, a terminal) up to the claimed bytes are taken
// in steps of at most 64 MiB as they arrive, then read from memory: the claim is judged against
// the bytes that really came, so a forged header costs no more memory than the bytes sent with
// it.  The stream is left after the bytes taken, where reading the data would have left it.
class ClaimedData {
public:
  ClaimedData(std::FILE *file, std::initializer_list<std::uint64_t> factors, std::uint64_t ratio = 16);
  ~ClaimedData();
  ClaimedData(const ClaimedData &) = delete;
  ClaimedData &operator=(const ClaimedData &) = delete;
  // The stream to read the data from.
  std::FILE *stream() const { return memory_ ? memory_ : file_; }
  // Whether the claim fits the bytes available, as claim_fits says.
  bool fits() const { return fits_; }

private:
  std::FILE *file_, *memory_ = nullptr;
  std::vector<unsigned char> bytes_;
  bool fits_ = true;
};

// Format of a file by its first bytes: "off", "inr", "qrn", "dcm", "jpg", "bmp", "gif", "png",
// "tif", "pnm", "pfm", or null.
const char *file_type(std::FILE *file, const char *filename);

} // namespace ravo
