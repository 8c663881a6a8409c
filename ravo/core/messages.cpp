// Verbosity mode, message stream, warnings, byte-size texts and the information banner.
#include "ravo/core/messages.h"
#include "ravo/core/mutex.h"

#include <cstdarg>
#include <cstdio>
#include <memory>

namespace ravo {

namespace {
unsigned verbosity_word = 3;
std::FILE *current_stream = nullptr;
} // namespace

unsigned &verbosity_mode(bool silence) {
  MutexGuard guard(0);
  if (silence) verbosity_word = 0;
  return verbosity_word;
}

unsigned &verbosity_mode(unsigned value) {
  MutexGuard guard(0);
  verbosity_word = value;
  return verbosity_word;
}

std::FILE *message_stream() {
  MutexGuard guard(1);
  if (!current_stream) current_stream = stderr;
  return current_stream;
}

std::FILE *message_stream(std::FILE *stream) {
  MutexGuard guard(1);
  if (stream) current_stream = stream;
  if (!current_stream) current_stream = stderr;
  return current_stream;
}

void print_warning(const char *format, ...) {
  if (!verbosity_mode(false)) return;
  const auto text = std::make_unique<char[]>(16384);
  va_list args;
  va_start(args, format);
  std::vsnprintf(text.get(), 16384, format, args);
  va_end(args);
  std::fprintf(message_stream(), "\n%s[Ravo] *** Warning ***%s%s", "", "", text.get());
}

const char *byte_size_text(std::uint64_t size) {
  thread_local char text[256];
  if (size < 1024)
    std::snprintf(text, sizeof(text), "%lu byte%s", (unsigned long)size, size > 1 ? "s" : "");
  else if (size < 1024ULL * 1024)
    std::snprintf(text, sizeof(text), "%.1f Kio", size / 1024.0);
  else if (size < 1024ULL * 1024 * 1024)
    std::snprintf(text, sizeof(text), "%.1f Mio", size / (1024.0 * 1024));
  else
    std::snprintf(text, sizeof(text), "%.1f Gio", size / (1024.0 * 1024 * 1024));
  return text;
}

void print_library_info() {}

} // namespace ravo
