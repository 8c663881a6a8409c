// Small text and number utilities.
#pragma once
#include <cstdint>
#include <cstring>

namespace ravo {

// Comparison with A-Z folded to lower case: 0 when equal, else the difference of the first
// differing folded characters (signed bytes).
int compare_nocase(const char *a, const char *b, int n);
int compare_nocase(const char *a, const char *b);
// Decodes backslash escapes in place.
void unescape_text(char *text);
// Whether a formula reads the image it fills (i( i[ j( j[), unless it starts with '<' or '>'.
bool expression_reads_self(const char *expression);
// Shortens the text to `length` characters ending with "(...)"; returns the text.
char *ellipsize_text(char *text, std::uint32_t length);
// Removes enclosing delimiters; true when the text changed.
bool trim_delimiters(char *text, char delimiter, bool is_symmetric = false, bool is_iterative = false);
// Halves round up: floor(x) when x - floor(x) < 0.5, else ceil(x).
double round_value(double x);
// rounding_type < 0 floor, > 0 ceil, 0 as above.
float round_value(float x, int rounding_type);

// Reverses the bytes of each of `count` values in place.
template <typename T> inline void reverse_byte_order(T *values, std::uint32_t count) {
  if constexpr (sizeof(T) > 1) {
    unsigned char *const bytes = reinterpret_cast<unsigned char *>(values);
    for (std::uint64_t i = count; i-- > 0;) {
      unsigned char *const p = bytes + i * sizeof(T);
      for (std::size_t a = 0, b = sizeof(T) - 1; a < b; ++a, --b) {
        const unsigned char t = p[a];
        p[a] = p[b];
        p[b] = t;
      }
    }
  } else {
    (void)values;
    (void)count;
  }
}

} // namespace ravo
