// The library's exception classes: one per kind of failure, each carrying its formatted text.
#pragma once
#include <exception>

struct RavoException : public std::exception {
  // printf-style: the text is formatted (at most 16383 characters) and printed on the
  // message stream at once unless the verbosity mode is 0.
  RavoException(const char *format, ...) __attribute__((format(printf, 2, 3)));
  RavoException(const RavoException &other);
  RavoException &operator=(const RavoException &other);
  ~RavoException() override;
  const char *what() const noexcept override { return message; }

protected:
  struct no_print_tag {};
  RavoException(no_print_tag) noexcept;
  void format_and_report(const char *class_name, const char *format, __builtin_va_list args);

public:
  char *message = nullptr;
};

#define RAVO_DECLARE_EXCEPTION_(NAME)                                                              \
  struct NAME : public RavoException {                                                             \
    NAME(const char *format, ...) __attribute__((format(printf, 2, 3)));                           \
    NAME(const NAME &other) = default;                                                             \
    NAME &operator=(const NAME &other) = default;                                                  \
    ~NAME() override = default;                                                                    \
  };
RAVO_DECLARE_EXCEPTION_(RavoArgumentException)
RAVO_DECLARE_EXCEPTION_(RavoInstanceException)
RAVO_DECLARE_EXCEPTION_(RavoIOException)
RAVO_DECLARE_EXCEPTION_(RavoDisplayException)
#undef RAVO_DECLARE_EXCEPTION_

// The display window, which this system does not have: every request raises
// RavoDisplayException "RavoDisplay(): No display available.".
struct RavoDisplay {
  RavoDisplay();
  // The size of the screen, asked for by window sizes given in percent.
  static int screen_width();
  static int screen_height();
};
