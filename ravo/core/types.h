// Pixel types of the library, their names, and the list used for explicit instantiation.
#pragma once
#include <climits>
#include <cstdint>
#include <initializer_list>
#include <type_traits>

namespace ravo {

// "long" and "unsigned long" pixels are 32-bit everywhere (memory and files), yet must stay
// types of their own beside int and unsigned int.  wchar_t and char32_t are distinct
// fundamental 4-byte integer types on Linux x86-64 with full arithmetic, so they serve.
using long32 = wchar_t;
using ulong32 = char32_t;
static_assert(sizeof(long32) == 4 && std::is_signed_v<long32>, "long32 must be a signed 4-byte type");
static_assert(sizeof(ulong32) == 4 && !std::is_signed_v<ulong32>, "ulong32 must be an unsigned 4-byte type");

// Records that are not pixels (such as job tables) are named "unknown" in messages.
template <typename T> constexpr const char *type_name() { return "unknown"; }
template <> constexpr const char *type_name<bool>() { return "bool"; }
template <> constexpr const char *type_name<char>() { return "char"; }
template <> constexpr const char *type_name<unsigned char>() { return "unsigned char"; }
template <> constexpr const char *type_name<short>() { return "short"; }
template <> constexpr const char *type_name<unsigned short>() { return "unsigned short"; }
template <> constexpr const char *type_name<int>() { return "int"; }
template <> constexpr const char *type_name<unsigned int>() { return "unsigned int"; }
template <> constexpr const char *type_name<long32>() { return "long"; }
template <> constexpr const char *type_name<ulong32>() { return "unsigned long"; }
template <> constexpr const char *type_name<float>() { return "float"; }
template <> constexpr const char *type_name<double>() { return "double"; }

template <typename T> inline constexpr bool is_floating_v = std::is_floating_point_v<T>;

// True for the eleven pixel types; other element types (job records) get only the record basics.
template <typename T>
inline constexpr bool is_pixel_v =
    std::is_same_v<T, bool> || std::is_same_v<T, char> || std::is_same_v<T, unsigned char> ||
    std::is_same_v<T, short> || std::is_same_v<T, unsigned short> || std::is_same_v<T, int> ||
    std::is_same_v<T, unsigned int> || std::is_same_v<T, long32> || std::is_same_v<T, ulong32> ||
    std::is_same_v<T, float> || std::is_same_v<T, double>;

// Calls f.template operator()<T>() for the pixel type that a type word names ("uchar" or
// "unsigned char", "char", "ushort" or "unsigned short", "short", "uint" or "unsigned int",
// "int", "ulong" or "unsigned long", "long", "float", "double"; "long" words are the 32-bit
// types); false, calling nothing, for any other word.
template <typename F> bool visit_pixel_type(const char *word, F &&f) {
  const auto is = [word](const char *a, const char *b = "") {
    for (const char *w : {a, b})
      if (*w) {
        const char *p = word, *q = w;
        while (*p && *p == *q) ++p, ++q;
        if (!*p && !*q) return true;
      }
    return false;
  };
  if (!word) return false;
  if (is("uchar", "unsigned char")) return f.template operator()<unsigned char>(), true;
  if (is("char")) return f.template operator()<char>(), true;
  if (is("ushort", "unsigned short")) return f.template operator()<unsigned short>(), true;
  if (is("short")) return f.template operator()<short>(), true;
  if (is("uint", "unsigned int")) return f.template operator()<unsigned int>(), true;
  if (is("int")) return f.template operator()<int>(), true;
  if (is("ulong", "unsigned long")) return f.template operator()<ulong32>(), true;
  if (is("long")) return f.template operator()<long32>(), true;
  if (is("float")) return f.template operator()<float>(), true;
  if (is("double")) return f.template operator()<double>(), true;
  return false;
}

} // namespace ravo

// Calls MACRO(T) for each of the eleven pixel types.
#define RAVO_FOR_EACH_PIXEL_TYPE(MACRO)                                                            \
  MACRO(bool)                                                                                      \
  MACRO(char)                                                                                      \
  MACRO(unsigned char)                                                                             \
  MACRO(short)                                                                                     \
  MACRO(unsigned short)                                                                            \
  MACRO(int)                                                                                       \
  MACRO(unsigned int)                                                                              \
  MACRO(ravo::long32)                                                                              \
  MACRO(ravo::ulong32)                                                                             \
  MACRO(float)                                                                                     \
  MACRO(double)

// The constraint of the members that exist for float images only (the interpreter's type):
// `Ravo &cut(float, float) RAVO_FLOAT_ONLY;` in the class, the same words on the definition.
#define RAVO_FLOAT_ONLY requires std::is_same_v<T, float>
