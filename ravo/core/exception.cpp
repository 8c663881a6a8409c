// Construction, copying and printing of the library's exceptions.
#include "ravo/core/exception.h"
#include "ravo/core/messages.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {
// Every message array has exactly this size, which lets copying and assignment move whole arrays
// without measuring the text.
constexpr std::size_t message_capacity = 16384;
}

// The public constructors delegate here first, so the array exists and holds an empty string
// before any text is formatted.
RavoException::RavoException(no_print_tag) noexcept {
  message = new char[message_capacity];
  message[0] = 0;
}

// The class name comes in as text because this runs inside a base-class constructor or a derived
// one that shares it. The caller keeps ownership of args and must call va_end.
void RavoException::format_and_report(const char *class_name, const char *format, va_list args) {
  // Formatting happens even in quiet mode, since what() returns this array. Longer text is cut and
  // still terminated.
  std::vsnprintf(message, message_capacity, format, args);
  if (ravo::verbosity_mode(false)) {
    std::fprintf(ravo::message_stream(), "\n%s[Ravo] *** %s ***%s %s\n", "", class_name, "", message);
    if (ravo::verbosity_mode(false) > 2) ravo::print_library_info();
  }
}

RavoException::RavoException(const char *format, ...) : RavoException(no_print_tag{}) {
  va_list args;
  va_start(args, format);
  format_and_report("RavoException", format, args);
  va_end(args);
}

// Each exception owns its array, so a copy allocates another one; sharing the pointer would free
// it twice.
RavoException::RavoException(const RavoException &other) : std::exception(other) {
  message = new char[message_capacity];
  std::memcpy(message, other.message, message_capacity);
}

// Both arrays already exist with the same capacity, so the bytes are replaced in place.
// Self-assignment is skipped because memcpy forbids overlap.
RavoException &RavoException::operator=(const RavoException &other) {
  if (this != &other) std::memcpy(message, other.message, message_capacity);
  return *this;
}

RavoException::~RavoException() { delete[] message; }

// Variadic arguments cannot be forwarded to another variadic constructor, so each class repeats
// the va_list steps; #NAME makes the printed name match the class.
#define RAVO_DEFINE_EXCEPTION_(NAME)                                                               \
  NAME::NAME(const char *format, ...) : RavoException(no_print_tag{}) {                            \
    va_list args;                                                                                  \
    va_start(args, format);                                                                        \
    format_and_report(#NAME, format, args);                                                        \
    va_end(args);                                                                                  \
  }
RAVO_DEFINE_EXCEPTION_(RavoArgumentException)
RAVO_DEFINE_EXCEPTION_(RavoInstanceException)
RAVO_DEFINE_EXCEPTION_(RavoIOException)
RAVO_DEFINE_EXCEPTION_(RavoDisplayException)

RavoDisplay::RavoDisplay() { throw RavoDisplayException("RavoDisplay(): No display available."); }
// Constructing the display throws, so the return is never reached.
int RavoDisplay::screen_width() {
  RavoDisplay display;
  return 0;
}
int RavoDisplay::screen_height() {
  RavoDisplay display;
  return 0;
}
