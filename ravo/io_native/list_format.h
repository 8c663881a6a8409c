// Building blocks of the list file format shared by its readers and writers: stored types and
// their words, byte-order words and the 255-character line rule.
#pragma once
#include "ravo/core/types.h"

#include <cstdint>

namespace ravo {

// Types a list file may store, in the order their words are tried.  "bool" data are bytes and
// are read exactly like unsigned char data.
enum class StoredType : int { Bool, UChar, Char, UShort, Short, UInt, Int, ULong, Long, Float, Double };

// The stored type named by a type word (whole word, A to Z folded), or -1 for an unknown word.
int find_stored_type(const char *word);
unsigned stored_type_bytes(StoredType type);
// Whether a byte-order word declares big-endian data ("big..." but not "little...").
bool is_big_endian_word(const char *word);

// Word written in a list header for pixel type T, and its "%u %s %s_endian\n" form.
template <typename T> constexpr const char *list_type_word() {
  if constexpr (std::is_same_v<T, bool>) return "bool";
  else if constexpr (std::is_same_v<T, char>) return "char";
  else if constexpr (std::is_same_v<T, unsigned char>) return "unsigned_char";
  else if constexpr (std::is_same_v<T, short>) return "short";
  else if constexpr (std::is_same_v<T, unsigned short>) return "unsigned_short";
  else if constexpr (std::is_same_v<T, int>) return "int";
  else if constexpr (std::is_same_v<T, unsigned int>) return "unsigned_int";
  else if constexpr (std::is_same_v<T, long32>) return "long";
  else if constexpr (std::is_same_v<T, ulong32>) return "unsigned_long";
  else if constexpr (std::is_same_v<T, float>) return "float";
  else return "double";
}

// Calls f(tag) with a value of the C++ type that holds one stored value (unsigned char for bool).
template <typename S> struct StoredTag { using type = S; };
template <typename F> decltype(auto) with_stored_type(StoredType type, F &&f) {
  switch (type) {
  case StoredType::Bool:
  case StoredType::UChar: return f(StoredTag<unsigned char>{});
  case StoredType::Char: return f(StoredTag<char>{});
  case StoredType::UShort: return f(StoredTag<unsigned short>{});
  case StoredType::Short: return f(StoredTag<short>{});
  case StoredType::UInt: return f(StoredTag<unsigned int>{});
  case StoredType::Int: return f(StoredTag<int>{});
  case StoredType::ULong: return f(StoredTag<ulong32>{});
  case StoredType::Long: return f(StoredTag<long32>{});
  case StoredType::Float: return f(StoredTag<float>{});
  default: return f(StoredTag<double>{});
  }
}

// Text lines of list files and buffers hold at most this many characters.
constexpr unsigned list_line_length = 255;
// Value counts of one image, and compressed byte counts, are 32-bit quantities.
constexpr std::uint64_t list_max_count = 0xFFFFFFFFULL;
// Largest image count a list can hold.
constexpr std::uint64_t list_max_images = 0x80000000ULL;
// Raw data are converted through a scratch column of at most this many stored values.
constexpr std::uint32_t list_chunk_values = 25165824;

} // namespace ravo
