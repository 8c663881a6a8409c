// Finding slots in the tables of open video readers and writers, by file name or free.
#pragma once
#include <string>

namespace ravo::video {

// The slot that holds `filename` (the last used one looked at first), or -1.
template <unsigned N> int slot_of(const std::string (&filenames)[N], int last_index, const char *filename) {
  if (last_index >= 0 && filenames[last_index] == filename) return last_index;
  for (unsigned s = 0; s < N; ++s)
    if (!filenames[s].empty() && filenames[s] == filename) return (int)s;
  return -1;
}

// The first free slot (its name empty), or -1.
template <unsigned N> int free_slot(const std::string (&filenames)[N]) {
  for (unsigned s = 0; s < N; ++s)
    if (filenames[s].empty()) return (int)s;
  return -1;
}

} // namespace ravo::video
