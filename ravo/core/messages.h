// Verbosity mode, message stream, warnings and the texts that library messages carry.
#pragma once
#include <cstdint>
#include <cstdio>

namespace ravo {

// Sets the mode to 0 when silence is true; returns the mode word (read it after the call).
unsigned &verbosity_mode(bool silence);
// Stores a saved mode back.
unsigned &verbosity_mode(unsigned value);
std::FILE *message_stream();
std::FILE *message_stream(std::FILE *stream);
void print_warning(const char *format, ...) __attribute__((format(printf, 1, 2)));
void print_library_info();
// Readable form of a byte count ("%lu byte%s", "%.1f Kio", ...); the text lives until the next
// call on the same thread.
const char *byte_size_text(std::uint64_t size);

// Saves the verbosity mode, silences it, and restores it on every exit path.
class SilenceGuard {
public:
  SilenceGuard() : saved_(verbosity_mode(false)) { verbosity_mode(true); }
  ~SilenceGuard() { verbosity_mode(saved_); }
  SilenceGuard(const SilenceGuard &) = delete;
  SilenceGuard &operator=(const SilenceGuard &) = delete;

private:
  unsigned saved_;
};

} // namespace ravo
