// Helpers for the core tests: capturing the message stream and matching texts without addresses.
#pragma once
#include "ravo/core/ravo.h"
#include "tests/support/messages.h"

#include <cctype>
#include <cstdio>
#include <string>

// Redirects ravo::message_stream into a temporary file for the lifetime of the object.
using test_support::CapturedMessages;

// An image whose values count its offsets: 0, 1, 2, ...
inline Ravo<int> counting(std::uint32_t w, std::uint32_t h = 1, std::uint32_t d = 1, std::uint32_t s = 1) {
  Ravo<int> img(w, h, d, s);
  for (std::uint64_t i = 0; i < img.size(); ++i) img[i] = (int)i;
  return img;
}

// Sets the verbosity mode for the lifetime of the object.
class VerbosityMode {
public:
  explicit VerbosityMode(unsigned mode) : saved_(ravo::verbosity_mode(false)) { ravo::verbosity_mode(mode); }
  ~VerbosityMode() { ravo::verbosity_mode(saved_); }

private:
  unsigned saved_;
};

// Replaces every pointer printed by %p ("0x..." or "(nil)") by "PTR".
inline std::string without_pointers(const std::string &text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    if (text.compare(i, 5, "(nil)") == 0) {
      out += "PTR";
      i += 5;
    } else if (text.compare(i, 2, "0x") == 0 && i + 2 < text.size() && std::isxdigit((unsigned char)text[i + 2])) {
      out += "PTR";
      for (i += 2; i < text.size() && std::isxdigit((unsigned char)text[i]);) ++i;
    } else {
      out += text[i++];
    }
  }
  return out;
}
