// Conversion of value buffers between pixel types, and the small builders from_text/make_column.
#include "ravo/core/prefix.h"
#include "ravo/core/ravo.h"

#include <cstring>
#include <emmintrin.h>

namespace ravo {

namespace {
// Buffers much larger than the caches are written with streaming stores, which skip reading the
// destination into the cache first: large byte-to-float conversions then run at copy speed.
constexpr std::uint64_t streaming_threshold = 1U << 20;

// Works in three stages: single values until dst + i sits on a 16-byte boundary, blocks of 16,
// then the remaining tail. The aligned head is required because _mm_stream_ps faults on an
// unaligned address. With dst 4 bytes past a boundary, three floats are written singly before the
// blocks begin.
void bytes_to_floats_streaming(float *dst, const unsigned char *src, std::uint64_t count) {
  std::uint64_t i = 0;
  for (; i < count && ((std::uintptr_t)(dst + i) & 15); ++i) dst[i] = (float)src[i];
  const __m128i zero = _mm_setzero_si128();
  for (; i + 16 <= count; i += 16) {
    // Only the destination was aligned, so the source needs the unaligned load.
    const __m128i bytes = _mm_loadu_si128((const __m128i *)(src + i));
    // Interleaving with zero widens each byte as unsigned, first to 16 and then to 32 bits: 200
    // stays 200 instead of turning negative. The signed conversion to float is then exact.
    const __m128i low = _mm_unpacklo_epi8(bytes, zero), high = _mm_unpackhi_epi8(bytes, zero);
    _mm_stream_ps(dst + i, _mm_cvtepi32_ps(_mm_unpacklo_epi16(low, zero)));
    _mm_stream_ps(dst + i + 4, _mm_cvtepi32_ps(_mm_unpackhi_epi16(low, zero)));
    _mm_stream_ps(dst + i + 8, _mm_cvtepi32_ps(_mm_unpacklo_epi16(high, zero)));
    _mm_stream_ps(dst + i + 12, _mm_cvtepi32_ps(_mm_unpackhi_epi16(high, zero)));
  }
  // Streaming stores are weakly ordered. The fence completes them before any later store, so
  // another thread told that the buffer is ready cannot see old contents.
  _mm_sfence();
  for (; i < count; ++i) dst[i] = (float)src[i];
}
} // namespace

// Chooses between three paths at compile time; only the byte-to-float pair also looks at the count
// at run time.
template <typename T, typename S> void convert_values(T *dst, const S *src, std::uint64_t count) {
  if constexpr (std::is_same_v<T, float> && std::is_same_v<S, unsigned char>) {
    // The threshold counts values, not bytes: 1,048,576 bytes of source, which make 4 MiB of
    // floats.
    if (count >= streaming_threshold) return bytes_to_floats_streaming(dst, src, count);
  }
  // Equal types need no conversion. The count test keeps memcpy from being called with null
  // pointers for an empty buffer.
  if constexpr (std::is_same_v<T, S>) {
    if (count) std::memcpy((void *)dst, (const void *)src, count * sizeof(T));
  } else {
#pragma omp simd
    // Integer targets wrap instead of clamping: 300.7f to unsigned char is truncated to 300 and
    // keeps its low 8 bits, 44.
    for (std::uint64_t i = 0; i < count; ++i) dst[i] = cast_value<T>(src[i]);
  }
}

// The template body is visible only in this source file, so each pair used elsewhere must be
// instantiated here, or the program fails to link.
#define RAVO_CONVERT_PAIR_(T, S) template void convert_values<T, S>(T *, const S *, std::uint64_t);
#define RAVO_CONVERT_FROM_(S)                                                                                       \
  RAVO_CONVERT_PAIR_(bool, S)                                                                                      \
  RAVO_CONVERT_PAIR_(char, S)                                                                                      \
  RAVO_CONVERT_PAIR_(unsigned char, S)                                                                             \
  RAVO_CONVERT_PAIR_(short, S)                                                                                     \
  RAVO_CONVERT_PAIR_(unsigned short, S)                                                                            \
  RAVO_CONVERT_PAIR_(int, S)                                                                                       \
  RAVO_CONVERT_PAIR_(unsigned int, S)                                                                              \
  RAVO_CONVERT_PAIR_(ravo::long32, S)                                                                              \
  RAVO_CONVERT_PAIR_(ravo::ulong32, S)                                                                             \
  RAVO_CONVERT_PAIR_(float, S)                                                                                     \
  RAVO_CONVERT_PAIR_(double, S)
RAVO_FOR_EACH_PIXEL_TYPE(RAVO_CONVERT_FROM_)
#undef RAVO_CONVERT_FROM_
#undef RAVO_CONVERT_PAIR_

} // namespace ravo

template <typename T>
Ravo<T> Ravo<T>::from_text(const char *text, bool keep_terminator)
  requires(std::is_same_v<T, char> || std::is_same_v<T, unsigned char>)
{
  // Null text returns this default-constructed image, as does empty text without its terminator.
  // Empty text with the terminator gives one value, 0.
  Ravo<T> result;
  if (!text) return result;
  const std::size_t n = std::strlen(text) + (keep_terminator ? 1 : 0);
  if (!n) return result;
  // The width is a 32-bit number, so a longer text must be refused before the cast below would cut
  // its length.
  if (n > 0xFFFFFFFFULL)
    ravo::detail::throw_allocation_failure("Ravo", ravo::type_name<T>(), 1, 0xFFFFFFFFU, 1, 1, 1);
  result.allocate_((std::uint32_t)n, 1, 1, 1, "Ravo");
  // T is one byte wide, so n is both the width and the byte count, and it already includes the
  // terminator when that is kept.
  std::memcpy(result.buffer, text, n);
  return result;
}

// The result is 1 wide and 10 high, with a0 at the top. With a width of 1 the rows are adjacent in
// memory, so one copy fills them.
template <typename T>
Ravo<T> Ravo<T>::make_column(std::uint32_t a0, std::uint32_t a1, std::uint32_t a2, std::uint32_t a3, std::uint32_t a4,
                             std::uint32_t a5, std::uint32_t a6, std::uint32_t a7, std::uint32_t a8, std::uint32_t a9)
  requires std::is_same_v<T, unsigned int>
{
  Ravo<T> result;
  result.allocate_(1, 10, 1, 1, "Ravo");
  const std::uint32_t values[10] = {a0, a1, a2, a3, a4, a5, a6, a7, a8, a9};
  std::memcpy(result.buffer, values, sizeof(values));
  return result;
}

template Ravo<char> Ravo<char>::from_text(const char *, bool);
template Ravo<unsigned char> Ravo<unsigned char>::from_text(const char *, bool);
template Ravo<unsigned int> Ravo<unsigned int>::make_column(std::uint32_t, std::uint32_t, std::uint32_t,
    std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t);
