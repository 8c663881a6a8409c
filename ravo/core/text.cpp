// Text and number utilities: case-blind comparison, escapes, ellipsis, delimiters, rounding.
#include "ravo/core/text.h"

#include <cmath>
#include <cstring>

namespace ravo {

namespace {
// Going through signed char gives the same order whether plain char is signed or not; bytes from
// 128 up become negative and sort before ASCII.
inline int folded(char ch) {
  const signed char s = (signed char)ch;
  return s >= 'A' && s <= 'Z' ? s + 32 : s;
}
inline bool is_octal(char ch) { return ch >= '0' && ch <= '7'; }
inline int hex_digit(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}
} // namespace

// A null text sorts before any other, and two nulls are equal. Stopping at a shared terminator
// keeps the loop from reading past the texts when n is larger than they are.
int compare_nocase(const char *a, const char *b, int n) {
  if (!a) return b ? -1 : 0;
  if (!b) return 1;
  if (n < 1) return 0;
  for (int i = 0; i < n; ++i) {
    const int fa = folded(a[i]), fb = folded(b[i]);
    if (fa != fb) return fa - fb;
    if (!a[i]) return 0; // both texts end here
  }
  return 0;
}

int compare_nocase(const char *a, const char *b) {
  if (!a) return b ? -1 : 0;
  if (!b) return 1;
  const std::size_t la = std::strlen(a), lb = std::strlen(b);
  // The extra one takes in the shorter text's terminator, so "ab" against "abc" compares 0 with
  // 'c' and gives -99 rather than 0.
  return compare_nocase(a, b, (int)((la < lb ? la : lb) + 1));
}

// Decoding in place works because each escape reads at least two characters and writes one, so dst
// never overtakes src.
void unescape_text(char *text) {
  if (!text) return;
  const char *src = text;
  char *dst = text;
  while (*src) {
    if (*src != '\\') {
      *dst++ = *src++;
      continue;
    }
    ++src;
    const char ch = *src;
    if (!ch) break; // a final backslash is dropped
    switch (ch) {
    case 'n': *dst++ = '\n'; ++src; break;
    case 't': *dst++ = '\t'; ++src; break;
    case 'r': *dst++ = '\r'; ++src; break;
    case 'v': *dst++ = '\v'; ++src; break;
    case 'f': *dst++ = '\f'; ++src; break;
    case 'b': *dst++ = '\b'; ++src; break;
    case 'a': *dst++ = '\a'; ++src; break;
    case 'x':
      if (hex_digit(src[1]) >= 0) {
        unsigned value = 0;
        // All following hex digits are consumed and the low byte kept: \x141 gives 0x41, 'A'.
        // Octal escapes below work the same way, without a three-digit limit.
        for (++src; hex_digit(*src) >= 0; ++src) value = value * 16 + (unsigned)hex_digit(*src);
        *dst++ = (char)(value & 0xFF);
      } else { // no digits: the letter itself
        *dst++ = 'x';
        ++src;
      }
      break;
    default:
      if (is_octal(ch)) {
        unsigned value = 0;
        for (; is_octal(*src); ++src) value = value * 8 + (unsigned)(*src - '0');
        *dst++ = (char)(value & 0xFF);
      } else {
        *dst++ = ch; // \\ \' \" \? and any other character: the character itself
        ++src;
      }
    }
    // Every path to this point has written a character, so dst[-1] exists. A value masked to zero,
    // such as \400, also ends the text.
    if (dst[-1] == 0) break; // a numeric escape of zero ends the text
  }
  *dst = 0;
}

bool expression_reads_self(const char *expression) {
  if (!expression || *expression == '<' || *expression == '>') return false;
  // This is a plain character scan, not a parse, so a longer name ending in i or j before a
  // bracket, as in "phi(", also counts.
  for (const char *p = expression; *p; ++p)
    if ((*p == 'i' || *p == 'j') && (p[1] == '(' || p[1] == '[')) return true;
  return false;
}

char *ellipsize_text(char *text, std::uint32_t length) {
  if (!text) return text;
  const std::size_t L = std::strlen(text);
  // The marker itself takes five characters, so a shorter limit still yields all of it, and texts
  // of up to five characters are kept. With length 8, "abcdefghij" becomes "abc(...)".
  if (length < 5) {
    if (L > 5) std::strcpy(text, "(...)");
  } else if (L > length) {
    std::strcpy(text + length - 5, "(...)");
  }
  return text;
}

bool trim_delimiters(char *text, char delimiter, bool is_symmetric, bool is_iterative) {
  if (!text) return false;
  const long long L = (long long)std::strlen(text);
  long long p = 0, q = L - 1;
  // Symmetric trimming removes delimiters only in pairs, so both ends must match; otherwise each
  // end is trimmed on its own. [p, q] is the range to keep.
  if (is_symmetric) {
    if (L < 2 || text[0] != delimiter || text[L - 1] != delimiter) return false;
    if (!is_iterative) {
      p = 1;
      q = L - 2;
    } else {
      // p counts the pairs removed: for "**a**" it reaches 2, q is 2, and "a" remains.
      p = 1;
      while (p < (L - 1) - p && text[p] == delimiter && text[(L - 1) - p] == delimiter) ++p;
      q = (L - 1) - p;
    }
  } else {
    if (!L || text[0] != delimiter) p = 0;
    else if (!is_iterative) p = 1;
    else {
      p = 0;
      while (p < L && text[p] == delimiter) ++p;
    }
    // When the leading trim leaves at most one character, the end is left alone, so "**" without
    // iteration becomes "*".
    if (p >= L - 1 || text[L - 1] != delimiter) q = L - 1;
    else if (!is_iterative) q = L - 2;
    else {
      q = L - 2;
      while (q > p && text[q] == delimiter) --q;
    }
  }
  const long long kept = q - p + 1;
  if (kept == L) return false;
  // Source and destination overlap, hence memmove; kept is 0 when only delimiters were present,
  // leaving the empty text.
  if (kept > 0) std::memmove(text, text + p, (std::size_t)kept);
  text[kept > 0 ? kept : 0] = 0;
  return true;
}

double round_value(double x) {
  const double lower = std::floor(x);
  // Halves go toward positive infinity: 2.5 gives 3 and -2.5 gives -2, where std::round would give
  // -3.
  return x - lower < 0.5 ? lower : std::ceil(x);
}

float round_value(float x, int rounding_type) {
  const double value = x;
  if (rounding_type < 0) return (float)std::floor(value);
  if (rounding_type > 0) return (float)std::ceil(value);
  return (float)round_value(value);
}

} // namespace ravo
