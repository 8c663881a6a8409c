// File access with the standard-stream convention, chunked transfers and file-name helpers.
#include "ravo/core/file.h"
#include "ravo/core/exception.h"
#include "ravo/core/messages.h"
#include "ravo/core/system.h"
#include "ravo/core/types.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace ravo {

namespace {
// The limit is in bytes; in_chunks turns it into elements, such as 16,515,072 floats per call.
constexpr std::size_t chunk_bytes = 63 * 1024 * 1024;
// What a header may claim beyond the bytes it is measured against (small files are never refused).
constexpr std::uint64_t claim_slack = 1 << 20;

// These are the two streams that fopen hands out for "-", and fclose must not close them.
bool is_standard_stream(const std::FILE *file) { return file == stdin || file == stdout; }
} // namespace

// All bits set means "length unknown" throughout these helpers. A bad descriptor, a failed fstat
// and anything but a regular file all give it.
std::uint64_t regular_file_bytes(int descriptor) {
  struct stat attributes;
  if (descriptor < 0 || fstat(descriptor, &attributes) || !S_ISREG(attributes.st_mode)) return ~0ULL;
  return (std::uint64_t)attributes.st_size;
}

std::uint64_t remaining_bytes(std::FILE *file) {
  const std::uint64_t size = file ? regular_file_bytes(fileno(file)) : ~0ULL;
  if (size == ~0ULL) return ~0ULL;
  // ftello reports the position as the reader sees it, allowing for bytes already buffered by the
  // stream; the descriptor's own offset would be further ahead.
  const off_t position = ftello(file);
  if (position < 0) return ~0ULL;
  // A position at or beyond the end gives 0, where the subtraction would wrap to a huge number.
  return (std::uint64_t)position >= size ? 0 : size - (std::uint64_t)position;
}

namespace {
// Turns available bytes into the largest acceptable claim: 1000 bytes at ratio 16 allow 16,000 +
// 1,048,576 = 1,064,576. An unknown length stays unknown.
std::uint64_t claim_bound(std::uint64_t available, std::uint64_t ratio) {
  if (available == ~0ULL) return ~0ULL;
  const unsigned __int128 limit = (unsigned __int128)available * ratio + claim_slack;
  // The 128-bit sum cannot overflow. It is capped one below ~0 so that a known length is never
  // mistaken for an unknown one.
  return limit >= ~0ULL ? ~0ULL - 1 : (std::uint64_t)limit;
}
} // namespace

std::uint64_t claim_limit(std::FILE *file, std::uint64_t ratio) { return claim_bound(remaining_bytes(file), ratio); }

namespace {
// The product of the factors, ~0 when it does not fit in 64 bits.
std::uint64_t saturating_product(std::initializer_list<std::uint64_t> factors) {
  // Zeros are looked for first because the loop below may return early on overflow: 2^40, 2^40 and
  // 0 must give 0, not ~0.
  for (const std::uint64_t factor : factors)
    if (!factor) return 0;
  unsigned __int128 product = 1;
  for (const std::uint64_t factor : factors) {
    product *= factor;
    // Stopping here keeps the product under 64 bits, so the next multiplication always fits in
    // 128.
    if (product >= ~0ULL) return ~0ULL;
  }
  return (std::uint64_t)product;
}
} // namespace

// A product that saturates to ~0 fails against every known length, since claim_bound never returns
// more than ~0 - 1 for one.
bool claim_fits(std::uint64_t available, std::initializer_list<std::uint64_t> factors, std::uint64_t ratio) {
  const std::uint64_t limit = claim_bound(available, ratio);
  return limit == ~0ULL || saturating_product(factors) <= limit;
}

bool claim_fits_file(std::FILE *file, std::initializer_list<std::uint64_t> factors, std::uint64_t ratio) {
  return claim_fits(remaining_bytes(file), factors, ratio);
}

// If 200 KiB arrive for a much larger count, the requests are 64, 64 and 128 KiB; the last brings
// 72 KiB, the loop ends and the vector shrinks to 200 KiB.
std::uint64_t take_bytes(std::FILE *file, std::uint64_t count, std::vector<unsigned char> &out) {
  // Steps that start small and double up to 64 MiB: room is never more than the bytes that
  // came plus one step.
  constexpr std::uint64_t first_step = 64 << 10, last_step = 64 << 20;
  std::uint64_t taken = 0;
  out.clear();
  while (taken < count) {
    // Asking for as much as was already taken doubles the total each time, within the two step
    // limits. The minimum never reads past count, so whatever follows in the stream stays there.
    const std::uint64_t want = std::min(std::clamp(taken, first_step, last_step), count - taken);
    out.resize((std::size_t)(taken + want));
    const std::size_t got = std::fread(out.data() + taken, 1, (std::size_t)want, file);
    taken += got;
    // A short read means the end of the stream or an error, and both end the loop.
    if (got < want) break;
  }
  out.resize((std::size_t)taken);
  return taken;
}

// With a known length nothing is read here: the claim is judged and stream() returns the file
// itself. Otherwise the data is taken now and stream() returns a memory stream over it. The caller
// must test fits() before allocating.
ClaimedData::ClaimedData(std::FILE *file, std::initializer_list<std::uint64_t> factors, std::uint64_t ratio)
    : file_(file) {
  const std::uint64_t left = remaining_bytes(file);
  if (left != ~0ULL) {
    fits_ = claim_fits(left, factors, ratio);
    return;
  }
  const std::uint64_t taken = take_bytes(file, saturating_product(factors), bytes_);
  // Data cut short may still pass: a claim of 10 MiB with 1 MiB received is under the 17 MiB that
  // ratio 16 allows.
  fits_ = claim_fits(taken, factors, ratio);
  // Nothing taken: the stream is at its end, and reads from it deliver nothing.
  if (!taken) return;
  // The memory stream reads directly from bytes_, so the vector must not be resized or destroyed
  // while the stream is open.
  memory_ = fmemopen(bytes_.data(), (std::size_t)taken, "rb");
  if (!memory_)
    throw RavoIOException("ravo::ClaimedData(): Failed to read %s of a stream from memory.", byte_size_text(taken));
}

// Only the memory stream belongs to this object; the file passed in remains the caller's to close.
// It is closed before bytes_ is released, as members are destroyed after this body.
ClaimedData::~ClaimedData() {
  if (memory_) std::fclose(memory_);
}

// Only "-" alone or followed by a dot means a standard stream, so "-.png" does while "-photo.png"
// is an ordinary file. Any mode not starting with 'r' selects standard output.
std::FILE *fopen(const char *path, const char *mode) {
  if (!path) throw RavoArgumentException("ravo::fopen(): Specified file path is (null).");
  if (!mode) throw RavoArgumentException("ravo::fopen(): File '%s', specified mode is (null).", path);
  std::FILE *result = nullptr;
  if (path[0] == '-' && (!path[1] || path[1] == '.')) {
    // Linux streams make no text/binary distinction: the switch to binary always succeeds.
    result = *mode == 'r' ? stdin : stdout;
  } else {
    result = std::fopen(path, mode);
  }
  if (!result) throw RavoIOException("ravo::fopen(): Failed to open file '%s' with mode '%s'.", path, mode);
  return result;
}

std::FILE *fopen_input(const char *path, const char *mode) {
  std::FILE *const file = fopen(path, mode);
  // Standard input redirected from a regular file already has a known length and is used directly.
  if (file != stdin || remaining_bytes(stdin) != ~0ULL) return file;
  const std::string copy = copy_standard_input(path[1] ? path + 1 : "");
  std::FILE *const measured = std::fopen(copy.c_str(), mode);
  // On Linux an open file stays readable after its name is removed, and its space is freed when
  // the stream closes. Removing it before the test below also cleans up when the opening failed.
  std::remove(copy.c_str());
  if (!measured) throw RavoIOException("ravo::fopen(): Failed to open file '%s' with mode '%s'.", path, mode);
  return measured;
}

// Problems here are reported as warnings, not exceptions; a null file and the standard streams
// both return 0.
int fclose(std::FILE *file) {
  if (!file) {
    print_warning("ravo::fclose(): Specified file is (null).");
    return 0;
  }
  if (is_standard_stream(file)) return 0;
  const int code = std::fclose(file);
  if (code) print_warning("ravo::fclose(): Error code %d returned during file closing.", code);
  return code;
}

namespace {
// Moves count values through move(first, n) (one fread or fwrite call) in chunks of at most
// chunk_bytes, stopping after a short chunk; returns how many were moved.
template <typename T, typename Move> std::size_t in_chunks(T *values, std::size_t count, const Move &move) {
  const std::size_t full_chunk = chunk_bytes / sizeof(T);
  std::size_t remaining = count, done = 0;
  while (remaining) {
    // The last chunk is whatever remains below the limit. With 100 MiB of bytes the calls move 63
    // and then 37 MiB.
    const std::size_t chunk = remaining * sizeof(T) < chunk_bytes ? remaining : full_chunk;
    const std::size_t moved = move(values + done, chunk);
    done += moved;
    remaining -= moved;
    if (moved < chunk) break;
  }
  return done;
}
} // namespace

// The pointers are tested before the count, so a null buffer is refused even for zero elements. A
// short read only warns, so callers that need all the values must compare the returned count.
template <typename T> unsigned fread(T *values, unsigned count, std::FILE *file) {
  if (!values || !file)
    throw RavoArgumentException("ravo::fread(): Invalid reading request of %u %s%s from file %p to buffer %p.", count,
                                type_name<T>(), count > 1 ? "s" : "", (void *)file, (void *)values);
  if (!count) return 0;
  const std::size_t done = in_chunks(values, count, [file](T *at, std::size_t n) {
    return std::fread((void *)at, sizeof(T), n, file);
  });
  if (done < count) print_warning("ravo::fread(): Only %u/%u elements could be read from file.", (unsigned)done, count);
  return (unsigned)done;
}

// Follows the same contract as fread: null arguments throw, while a short write warns and returns
// the number of whole elements written.
template <typename T> unsigned fwrite(const T *values, unsigned count, std::FILE *file) {
  if (!values || !file)
    throw RavoArgumentException("ravo::fwrite(): Invalid writing request of %u %s%s from buffer %p to file %p.", count,
                                type_name<T>(), count > 1 ? "s" : "", (void *)values, (void *)file);
  if (!count) return 0;
  const std::size_t done = in_chunks(values, count, [file](const T *at, std::size_t n) {
    return std::fwrite((const void *)at, sizeof(T), n, file);
  });
  if (done < count)
    print_warning("ravo::fwrite(): Only %u/%u elements could be written in file.", (unsigned)done, count);
  return (unsigned)done;
}

#define RAVO_FILE_TRANSFERS_(T)                                                                                    \
  template unsigned fread<T>(T *, unsigned, std::FILE *);                                                          \
  template unsigned fwrite<T>(const T *, unsigned, std::FILE *);
RAVO_FOR_EACH_PIXEL_TYPE(RAVO_FILE_TRANSFERS_)
#undef RAVO_FILE_TRANSFERS_

void create_empty_file(std::FILE *file, const char *filename) {
  // A given stream takes precedence, and the filename may then be null.
  if (file) return;
  if (!filename) throw RavoArgumentException("ravo::create_empty_file(): Specified filename is (null).");
  ravo::fclose(ravo::fopen(filename, "wb"));
}

void create_empty_file(const char *filename) { create_empty_file(nullptr, filename); }

// stat follows links, so a link to a folder counts as one; a null or missing path gives false.
bool is_folder(const char *path) {
  struct stat attributes;
  return path && !stat(path, &attributes) && S_ISDIR(attributes.st_mode);
}

// The result points into filename and lives only as long as it does. The body needs room for the
// whole name plus its terminator. "a.tar.gz" gives "gz" with body "a.tar".
const char *split_extension(const char *filename, char *body) {
  if (!filename) {
    if (body) *body = 0;
    return nullptr;
  }
  const char *const dot = std::strrchr(filename, '.');
  if (!dot) {
    if (body) std::strcpy(body, filename);
    // Without a dot the result points at the terminator, so it is an empty string and never null
    // for a non-null name.
    return filename + std::strlen(filename);
  }
  if (body) {
    std::memcpy(body, filename, (std::size_t)(dot - filename));
    body[dot - filename] = 0;
  }
  return dot + 1;
}

// "frame.png" with number 7 and 6 digits gives "frame_000007.png". Output that does not fit is cut
// to out_size, terminator included; a null filename empties out and returns null.
char *numbered_filename(const char *filename, int number, unsigned digits, char *out, std::size_t out_size) {
  if (!filename) {
    if (out && out_size) *out = 0;
    return nullptr;
  }
  if (!out || !out_size) return out;
  std::string body(filename);
  const char *const extension = split_extension(filename);
  // An empty extension has two causes: "name." loses its dot, while "name" must keep its full
  // length. Checking the character before the extension tells them apart.
  body.resize(*extension || (extension > filename && extension[-1] == '.') ? (std::size_t)(extension - filename) - 1
                                                                           : body.size());
  if (digits > 1000) digits = 1000;
  if (*extension) std::snprintf(out, out_size, "%s_%.*d.%s", body.c_str(), (int)digits, number, extension);
  else std::snprintf(out, out_size, "%s_%.*d", body.c_str(), (int)digits, number);
  return out;
}

} // namespace ravo
