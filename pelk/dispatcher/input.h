// The pieces of -input shared by its files: what one run builds, and the readers of its forms
// (input_forms.cpp), of files (input_files.cpp) and of the formats that take options (input_raw.cpp).
#pragma once
#include "pelk/dispatcher/toolkit.h"

namespace pelkd::input {

// What one run of the command builds before it touches the list.
struct Input {
  RavoList<float> images;
  RavoList<char> names;
  Ravo<unsigned> positions;
  Ravo<char> positions_text; // bare-index description of the positions
  bool no_suffix = false;    // a command file adds no image and prints its own ending
};

inline const char *positions_text(Input &in) { return in.positions_text.buffer ? in.positions_text.buffer : ""; }

void add_image(Input &in, Ravo<float> &img, const char *name);

// Names the images of a file: the first after the file, the others as its copies.
void name_after_file(Input &in, const char *name0);

// Each reads its form when `text` has it and returns false otherwise.
bool read_copies(Run &r, Input &in, const char *text);
bool read_sizes(Run &r, Input &in, const char *text);
// A text "(...)" of values.
void read_value_list(Run &r, Input &in, const char *text);
// Any other argument: a file name, URL, "-" or "format:-", with its options.
void read_file(Run &r, Input &in, const char *expanded);

// Readers of the formats that take options after the file name.
void refuse_options(Run &r, const char *name0, const char *options);
void read_ravo_crop(Run &r, Input &in, const char *filename, const char *name0, const char *options);
void read_video(Run &r, Input &in, const char *filename, const char *name0, const char *options);
void read_raw(Run &r, Input &in, const char *filename, const char *name0, const char *options);
void read_yuv(Run &r, Input &in, const char *filename, const char *name0, const char *options);
void read_tiff(Run &r, Input &in, const char *filename, const char *name0, const char *options);

} // namespace pelkd::input
