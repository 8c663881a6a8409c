// Type words and byte-order words of the list format.
#include "ravo/io_native/list_format.h"

#include "ravo/core/text.h"

namespace ravo {

namespace {
struct TypeWord {
  const char *word;
  StoredType type;
};
// Long and short spellings share one type. Since whole words are compared, "uchar" cannot match
// the "unsigned_char" entry.
constexpr TypeWord type_words[] = {
    {"bool", StoredType::Bool},     {"unsigned_char", StoredType::UChar}, {"uchar", StoredType::UChar},
    {"char", StoredType::Char},     {"unsigned_short", StoredType::UShort}, {"ushort", StoredType::UShort},
    {"short", StoredType::Short},   {"unsigned_int", StoredType::UInt},   {"uint", StoredType::UInt},
    {"int", StoredType::Int},       {"unsigned_long", StoredType::ULong}, {"ulong", StoredType::ULong},
    {"long", StoredType::Long},     {"float", StoredType::Float},         {"double", StoredType::Double},
};
} // namespace

int find_stored_type(const char *word) {
  for (const TypeWord &entry : type_words)
    if (!compare_nocase(word, entry.word)) return (int)entry.type;
  // Bool has the value 0, so callers must test for a negative result, not for zero.
  return -1;
}

unsigned stored_type_bytes(StoredType type) {
  switch (type) {
  case StoredType::Bool:
  case StoredType::UChar:
  case StoredType::Char: return 1;
  case StoredType::UShort:
  case StoredType::Short: return 2;
  case StoredType::Double: return 8;
  // Covers the int, long and float types: long data take 4 bytes here, as with_stored_type reads
  // them through long32 and ulong32.
  default: return 4;
  }
}

bool is_big_endian_word(const char *word) {
  return compare_nocase(word, "little", 6) && !compare_nocase(word, "big", 3);
}

} // namespace ravo
