// Escaping of a text for use between double quotes on a shell command line.
#include "ravo/core/ravo.h"

template <typename T>
Ravo<T> &Ravo<T>::get_shell_escaped()
  requires std::is_same_v<T, char>
{
  if (has_no_pixels()) return *this;
  // Runs of ordinary characters and the replacements of special ones, joined along x.
  RavoList<char> pieces;
  const std::uint64_t count = size();
  std::uint64_t run_start = 0;
  const auto end_run = [&](std::uint64_t stop) {
    if (stop > run_start) pieces.insert(Ravo<char>(buffer + run_start, (std::uint32_t)(stop - run_start), 1, 1, 1));
  };
  for (std::uint64_t i = 0; i < count; ++i) {
    const char *replacement = nullptr;
    switch (buffer[i]) {
    case '\\': replacement = "\\\\"; break;
    case '"': replacement = "\\\""; break;
    case '$': replacement = "\\$"; break;
    case '`': replacement = "\\`"; break;
    case '!': replacement = "\"\\!\""; break; // closes the quotes around the mark and reopens them
    default: continue;
    }
    end_run(i);
    pieces.insert(Ravo<char>::from_text(replacement));
    run_start = i + 1;
  }
  end_run(count);
  pieces.get_append('x', 0).transfer_to(*this);
  return *this;
}

template Ravo<char> &Ravo<char>::get_shell_escaped();
