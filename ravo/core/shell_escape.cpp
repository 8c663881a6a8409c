// Escaping of a text for use between double quotes on a shell command line.
#include "ravo/core/ravo.h"

#include <string>

template <typename T>
Ravo<T> &Ravo<T>::get_shell_escaped()
  requires std::is_same_v<T, char>
{
  if (has_no_pixels()) return *this;
  std::string escaped;
  const std::uint64_t count = size();
  escaped.reserve(count + 16);
  for (std::uint64_t i = 0; i < count; ++i) {
    const char ch = buffer[i];
    switch (ch) {
    case '\\': escaped += "\\\\"; break;
    case '"': escaped += "\\\""; break;
    case '$': escaped += "\\$"; break;
    case '`': escaped += "\\`"; break;
    case '!': escaped += "\"\\!\""; break; // closes the quotes around the mark and reopens them
    default: escaped += ch;
    }
  }
  Ravo<char> result((const char *)escaped.data(), (std::uint32_t)escaped.size(), 1, 1, 1, false);
  result.transfer_to(*this);
  return *this;
}

RAVO_INSTANTIATE_ALL()
