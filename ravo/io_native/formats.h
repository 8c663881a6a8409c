// The table of file formats: what an extension, or the type word of a file's first bytes, reads
// and writes, and which formats hold several images or are videos.
#pragma once
#include "ravo/core/ravo.h"

namespace ravo {

// The formats that file names can name (a row of the table each).
enum class FormatId : unsigned char {
  ascii, dlm, cpp_source, bmp, jpeg, rgb, rgba, png, pnm, pbm, pnk, pfm, exr, tiff, raw_camera, gif, dicom,
  dicom_read_only, analyze, parrec, minc, inr, quernal, ravo, ravoz, pkz, gzip, raw, yuv, off, video
};

// One format.  A missing image reader makes the load try the file's first bytes, then the
// external converters; a missing image writer makes the save go through the external
// converters; a missing list reader or writer makes a list be read or written image by image.
template <typename T> struct FormatRow {
  FormatId id;
  const char *extensions;  // blank-separated, compared with A to Z folded
  const char *type_word;   // what ravo::file_type says of such content, or null
  void (*load_image)(Ravo<float> &image, const char *filename);
  void (*load_list)(RavoList<float> &list, const char *filename);
  void (*save_image)(const Ravo<T> &image, const char *filename);
  void (*save_list)(const RavoList<T> &list, const char *filename);
  bool is_multi_image;  // a list may be saved into one file of it
  bool is_video;
};

// The row of an extension (without its dot; a name without an extension is a .ravo file), or
// null for an extension no row lists.
template <typename T> const FormatRow<T> *find_format(const char *extension);
// The row that reads content of the type word ravo::file_type gives, or null.
template <typename T> const FormatRow<T> *find_format_of_type(const char *type_word);

// Whether an extension (without its dot) is one of the video extensions.
bool is_video_extension(const char *extension);

} // namespace ravo
