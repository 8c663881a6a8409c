// Image names: the copy mark "~" of get-form results and the file-name part of a name.
#include "pelk/interpreter/pelk.h"

#include <cstring>

// Puts the mark before the last dot when text follows it, else at the end or just inside a final
// "]": "cat.png" gives "cat~.png" and "[unnamed]" gives "[unnamed~]". A name already marked at
// that place comes back unchanged, so marking twice adds one "~"; a null or empty name gives "~".
Ravo<char> get_mark_as_copy(const Ravo<char> &name) {
  const std::size_t length = name.buffer && name.width ? strnlen(name.buffer, name.size()) : 0;
  if (!length) return Ravo<char>("~", 2, 1, 1, 1);
  const char *const text = name.buffer;
  const char *dot = nullptr;
  for (std::size_t i = length; i-- > 0;)
    if (text[i] == '.') {
      dot = text + i;
      break;
    }
  // A dot that ends the name starts no extension, so "file." takes the other path and gives
  // "file.~".
  if (dot && dot + 1 < text + length) {
    const std::size_t k = (std::size_t)(dot - text);
    if (k > 0 && text[k - 1] == '~') return name;
    // The k characters before the dot, "~", then the dot and the rest of the buffer.
    const std::size_t total = (std::size_t)name.size() + 1;
    Ravo<char> result((std::uint32_t)total, 1, 1, 1);
    std::memcpy(result.buffer, text, k);
    result.buffer[k] = '~';
    std::memcpy(result.buffer + k + 1, text + k, (std::size_t)name.size() - k);
    return result;
  }
  const std::size_t L = length;
  if (text[L - 1] == '~' || (text[L - 1] == ']' && L > 1 && text[L - 2] == '~')) return name;
  // Two more than the text: one for the mark, one for the final zero.
  Ravo<char> result((std::uint32_t)(L + 2), 1, 1, 1);
  std::memcpy(result.buffer, text, L);
  if (text[L - 1] == ']') {
    result.buffer[L - 1] = '~';
    result.buffer[L] = ']';
  } else
    result.buffer[L] = '~';
  result.buffer[L + 1] = 0;
  return result;
}

// The result points into the given text, so it lives only as long as that text.
const char *file_name_part(const char *text) {
  if (!text) return nullptr;
  const std::size_t length = std::strlen(text);
  if (text[0] == '[' && length && (text[length - 1] == '.' || text[length - 1] == ']')) return text;
  const char *result = text;
  if (const char *slash = std::strrchr(result, '/')) result = slash + 1;
  if (const char *backslash = std::strrchr(result, '\\')) result = backslash + 1;
  return result;
}
