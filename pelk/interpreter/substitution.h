// Shared pieces of item substitution (substitution.cpp and image_substitution.cpp).
#pragma once
#include "pelk/interpreter/pelk.h"

#include <string>

namespace pelk_substitution {

// The closing brace that matches the opening one at `open`, or null.
const char *match_brace(const char *open);
// Appends text with "$", "{", "}", ",", '"' and "@" held as escape bytes.
void append_escaped(std::string &out, const char *text, std::size_t length);
inline void append_escaped(std::string &out, const std::string &text) {
  append_escaped(out, text.data(), text.size());
}
// Appends a number formatted with a printf format.
void append_format(std::string &out, const char *format, ...) __attribute__((format(printf, 2, 3)));
// The text of a library error after its first ": ".
const char *error_detail(const char *message);
// The "@" forms: `at` points to the "@"; returns where scanning resumes.
const char *expand_at_form(pelk &p, const char *at, std::string &out, RavoList<float> &images,
                           RavoList<char> &names, RavoList<float> &parent_images, RavoList<char> &parent_names,
                           const unsigned *outer_variable_counts);

} // namespace pelk_substitution
