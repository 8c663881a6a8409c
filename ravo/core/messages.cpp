// Verbosity mode, message stream, warnings, byte-size texts and the information banner.
#include "ravo/core/messages.h"
#include "ravo/core/exception.h"
#include "ravo/core/mutex.h"
#include "ravo/core/system.h"

#include <cstdarg>
#include <cstdio>
#include <memory>

namespace ravo {

namespace {
// Holds the process-wide verbosity word and output stream, each guarded by its own library mutex,
// and writes warnings and the library banner through them. The stream is settled on first use:
// stderr, unless a non-null stream was set before. A warning is dropped when the mode is 0, while
// the banner prints whatever the mode. Byte-size texts touch neither of the two and need no lock.
unsigned verbosity_word = 3;
std::FILE *current_stream = nullptr;
} // namespace

unsigned &verbosity_mode(bool silence) {
  MutexGuard guard(mutex_index::verbosity);
  if (silence) verbosity_word = 0;
  return verbosity_word;
}

// The argument type picks the overload: an unsigned 0 or 1 is stored as the mode, whereas a bool
// false only reads it and true zeroes it.
unsigned &verbosity_mode(unsigned value) {
  MutexGuard guard(mutex_index::verbosity);
  verbosity_word = value;
  return verbosity_word;
}

std::FILE *message_stream() {
  MutexGuard guard(mutex_index::message_stream);
  if (!current_stream) current_stream = stderr;
  return current_stream;
}

// A null stream leaves the current one in place, so the call then acts like the overload without
// arguments.
std::FILE *message_stream(std::FILE *stream) {
  MutexGuard guard(mutex_index::message_stream);
  if (stream) current_stream = stream;
  if (!current_stream) current_stream = stderr;
  return current_stream;
}

void print_warning(const char *format, ...) {
  if (!verbosity_mode(false)) return;
  // vsnprintf keeps one byte for the terminator, so a longer message is cut at 16383 characters.
  const auto text = std::make_unique<char[]>(16384);
  va_list args;
  va_start(args, format);
  std::vsnprintf(text.get(), 16384, format, args);
  va_end(args);
  std::fprintf(message_stream(), "\n%s[Ravo] *** Warning ***%s%s", "", "", text.get());
}

const char *byte_size_text(std::uint64_t size) {
  // One buffer per thread, so that two threads formatting messages never share a text.
  thread_local char text[256];
  text[0] = 0;
  // The unit is chosen before rounding: 1536 gives "1.5 Kio", and 1048575, one byte short of the
  // next unit, gives "1024.0 Kio".
  if (size < 1024)
    std::snprintf(text, sizeof(text), "%lu byte%s", (unsigned long)size, size > 1 ? "s" : "");
  else if (size < 1024ULL * 1024)
    std::snprintf(text, sizeof(text), "%.1f Kio", (double)((float)size * 0x1p-10f));
  else if (size < 1024ULL * 1024 * 1024)
    std::snprintf(text, sizeof(text), "%.1f Mio", (double)((float)size * 0x1p-20f));
  else
    std::snprintf(text, sizeof(text), "%.1f Gio", (double)((float)size * 0x1p-30f));
  return text;
}

namespace {
// A path shown in the banner: quoted and cut at 1020 characters.
void print_banner_path(std::FILE *stream, const char *label, const char *path) {
  // 1020 characters, two quotes and the terminator take 1023 bytes, so the closing quote survives
  // even when the path is cut.
  char quoted[1024];
  std::snprintf(quoted, sizeof(quoted), "\"%.1020s\"", path);
  std::fprintf(stream, "  > %s%s%-13s%s\n", label, "", quoted, "");
}
// A build setting shown with its value, and a switch shown as defined or not.
void print_banner_setting(std::FILE *stream, const char *label, const char *text, const char *name, int value) {
  std::fprintf(stream, "  > %s%s%-13s%s %s('%s'=%d)%s\n", label, "", text, "", "", name, value, "");
}
void print_banner_switch(std::FILE *stream, const char *label, bool defined, const char *name) {
  std::fprintf(stream, "  > %s%s%-13s%s %s('%s' %s)%s\n", label, "", defined ? "Yes" : "No", "", "", name,
               defined ? "defined" : "undefined", "");
}
} // namespace

void print_library_info() {
  // Fetched once, so the whole banner goes to one stream even if another thread switches it
  // meanwhile.
  std::FILE *const stream = message_stream();
  std::fprintf(stream, "\n %s%sRavo Library %u.%u.%u%s, compiled %s ( %s ) with the following flags:\n\n", "", "",
               1U, 6U, 2U, "", __DATE__, __TIME__);
  print_banner_setting(stream, "Operating System:       ", "Unix", "ravo_OS", 1);
  std::fprintf(stream, "  > CPU endianness:         %s%s Endian%s\n", "", "Little", "");
  // The 3 is a fixed build setting; the current mode is not consulted here.
  print_banner_setting(stream, "Verbosity mode:         ", "Console+Warnings", "ravo_verbosity", 3);
  print_banner_switch(stream, "Stricts warnings:       ", false, "ravo_strict_warnings");
  print_banner_switch(stream, "Using VT100 messages:   ", false, "ravo_use_vt100");
  print_banner_setting(stream, "Display type:           ", "No display", "ravo_display", 0);
  print_banner_switch(stream, "Using OpenMP:           ", true, "ravo_use_openmp");
  print_banner_switch(stream, "Using PNG library:      ", true, "ravo_use_png");
  print_banner_switch(stream, "Using JPEG library:     ", true, "ravo_use_jpeg");
  print_banner_switch(stream, "Using TIFF library:     ", true, "ravo_use_tiff");
  print_banner_switch(stream, "Using Magick++ library: ", false, "ravo_use_magick");
  print_banner_switch(stream, "Using FFTW3 library:    ", true, "ravo_use_fftw3");
  print_banner_switch(stream, "Using LAPACK library:   ", false, "ravo_use_lapack");
  print_banner_path(stream, "Path of ImageMagick:    ", imagemagick_tool_path());
  print_banner_path(stream, "Path of GraphicsMagick: ", graphicsmagick_tool_path());
  print_banner_path(stream, "Path of 'medcon':       ", medcon_tool_path());
  // A missing temporary folder must not replace the error that is being reported.
  const char *temporary = "";
  try {
    // Leaving the try block, normally or by a throw, destroys the guard, so the previous mode is
    // back before the handler runs.
    SilenceGuard silence;
    // The assignment happens only after a normal return; on a RavoException the pointer keeps its
    // initial value and the banner is still completed.
    temporary = temporary_path();
  } catch (const RavoException &) {
  }
  print_banner_path(stream, "Temporary path:         ", temporary);
  std::fprintf(stream, "\n");
}

} // namespace ravo
