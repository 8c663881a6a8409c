// Pieces of the item loop kept in their own files: shortcuts, custom-command calls, assignment,
// the plain path, and the image hand-over shared by custom commands and local environments.
#pragma once
#include "pelk/dispatcher/toolkit.h"

namespace pelkd {

// Replaces a short command name (or, for commands without selection, the whole item) by the full
// name, as the shortcut table says.
void apply_shortcuts(Run &r);

// Runs the custom command named by r.command_name; false when there is none of that name.
bool call_custom_command(Run &r);

// The assignment item "name=value"; false when the item is none.
bool run_assignment(Run &r);

// "Ravo"/"ravo" become "pelk" in a library message, where they name the library.
void rename_library(char *text);

// Hands the item to -input as a file name or value (or raises the unknown-item error).
void run_plain_input(Run &r);

// True for the debug-info items that the command-file reader puts into bodies; reads their
// line and file numbers (file 0 when only the line is present). `ok` is false when no number was read.
bool is_debug_info(const char *item);
bool read_debug_info(const char *item, unsigned &line, unsigned &file);

// Images handed to a nested run (custom command or local environment).
struct HandOver {
  RavoList<float> images;
  RavoList<char> names;
};
void hand_over_selection(Run &r, HandOver &h, bool mark_copies_now);
void take_back_selection(Run &r, HandOver &h, bool mark_copies_on_return);

// The vacated place of an image moved into a nested run: an empty view that keeps the moved
// buffer's address as the image's identity, so that -pass finds it.
inline bool is_vacated(const Ravo<float> &img) {
  return img.is_shared && !img.width && img.buffer != nullptr;
}

} // namespace pelkd
