// The table of file formats, and its look-ups by extension and by type word.
#include "ravo/io_native/formats.h"

#include "ravo/core/text.h"

#include <cstring>
#include <iterator>

namespace ravo {

namespace {

// Whether `extension` is one of the blank-separated words, A to Z folded.
bool lists_extension(const char *words, const char *extension) {
  // The lengths are compared before the letters, so that a word matches as a whole and not by its
  // start: in "cpp hpp h c", the extension "h" passes over "hpp" (3 against 1) and matches the
  // third word. An empty extension matches nothing, as the words found here are at least one
  // character long.
  const std::size_t length = std::strlen(extension);
  for (const char *w = words; *w;) {
    const std::size_t n = std::strcspn(w, " ");
    if (n == length && !compare_nocase(w, extension, (int)n)) return true;
    w += n;
    while (*w == ' ') ++w;
  }
  return false;
}

// Shared by the video row of the table and by is_video_extension, so a word added here reaches
// both look-ups.
constexpr const char *video_extensions =
    "avi mov asf divx flv mpg m1v m2v m4v mjp mp4 mkv mpe movie ogm ogg ogv qt rm vob wmv xvid mpeg";

// The rows, in look-up order.  Readers fill float images; writers exist for every pixel type.
template <typename T> struct Table {
  using I = Ravo<float> &;
  using L = RavoList<float> &;
  using CI = const Ravo<T> &;
  using CL = const RavoList<T> &;
  // The fields follow FormatRow: id, extensions, type word, image reader, list reader, image
  // writer, list writer, several images, video. The lambdas capture nothing, which lets them
  // convert to the plain function pointers of the row; whatever a format needs beyond the file
  // name must be fixed inside the lambda, as the quality 100 is for jpeg. Both look-ups return the
  // first match, so a word repeated in a later row would have no effect there. Formats that share
  // a reader but differ in writing have separate rows: pbm loads through load_pnm like pnm, but
  // has no writer.
  static constexpr FormatRow<T> rows[] = {
      {FormatId::ascii, "asc", nullptr, [](I i, const char *f) { i.load_ascii(f); }, nullptr,
       [](CI i, const char *f) { i.save_ascii(f); }, nullptr, false, false},
      {FormatId::dlm, "dlm txt", nullptr, [](I i, const char *f) { i.load_dlm(f); }, nullptr,
       [](CI i, const char *f) { i.save_dlm(f); }, nullptr, false, false},
      {FormatId::cpp_source, "cpp hpp h c", nullptr, nullptr, nullptr,
       [](CI i, const char *f) { i._save_cpp(nullptr, f); }, nullptr, false, false},
      {FormatId::bmp, "bmp", "bmp", [](I i, const char *f) { i.load_bmp(f); }, nullptr,
       [](CI i, const char *f) { i._save_bmp(nullptr, f); }, nullptr, false, false},
      {FormatId::jpeg, "jpg jpeg jpe jfif jif", "jpg", [](I i, const char *f) { i.load_jpeg(f); }, nullptr,
       [](CI i, const char *f) { i._save_jpeg(nullptr, f, 100); }, nullptr, false, false},
      {FormatId::rgb, "rgb", nullptr, nullptr, nullptr, [](CI i, const char *f) { i._save_rgb(nullptr, f); },
       nullptr, false, false},
      {FormatId::rgba, "rgba", nullptr, nullptr, nullptr, [](CI i, const char *f) { i._save_rgba(nullptr, f); },
       nullptr, false, false},
      {FormatId::png, "png", "png", [](I i, const char *f) { i.load_png(f); }, nullptr,
       [](CI i, const char *f) { i._save_png(nullptr, f, 0); }, nullptr, false, false},
      {FormatId::pnm, "ppm pgm pnm", "pnm", [](I i, const char *f) { i.load_pnm(f); }, nullptr,
       [](CI i, const char *f) { i._save_pnm(nullptr, f, 0); }, nullptr, false, false},
      {FormatId::pbm, "pbm", nullptr, [](I i, const char *f) { i.load_pnm(f); }, nullptr, nullptr, nullptr, false,
       false},
      {FormatId::pnk, "pnk", nullptr, [](I i, const char *f) { i.load_pnm(f); }, nullptr,
       [](CI i, const char *f) { i._save_pnk(nullptr, f); }, nullptr, false, false},
      {FormatId::pfm, "pfm", "pfm", [](I i, const char *f) { i.load_pfm(f); }, nullptr,
       [](CI i, const char *f) {
         // PFM stores its rows bottom-up: a mirrored copy is written, the image stays as it is.
         Ravo<T> mirrored(i, false);
         // This reorders the rows of the copy in place: with a height of 3, rows 0, 1, 2 become 2,
         // 1, 0. The image itself is const here and could not be mirrored.
         mirrored.mirror('y');
         mirrored._save_pfm(nullptr, f);
       },
       nullptr, false, false},
      {FormatId::exr, "exr", nullptr, [](I i, const char *f) { i.load_other(f); }, nullptr,
       [](CI i, const char *f) { i.save_exr(f); }, nullptr, false, false},
      {FormatId::tiff, "tif tiff", "tif", [](I i, const char *f) { i.load_tiff(f, 0, ~0U, 1, nullptr, nullptr); },
       [](L l, const char *f) { l.load_tiff(f, 0, ~0U, 1, nullptr, nullptr); },
       [](CI i, const char *f) { i.save_tiff(f, 0, nullptr, nullptr); },
       [](CL l, const char *f) { l.save_tiff(f, 0, nullptr, nullptr); }, true, false},
      {FormatId::raw_camera, "cr2 crw dcr mrw nef orf pix ptx raf srf", nullptr,
       [](I i, const char *f) { i.load_dcraw_external(f); }, nullptr, nullptr, nullptr, false, false},
      {FormatId::gif, "gif", "gif", [](I i, const char *f) { i.load_gif_external(f, 'z', 0); },
       [](L l, const char *f) { l.load_gif_external(f); }, nullptr, nullptr, false, false},
      {FormatId::dicom, "dcm", "dcm", [](I i, const char *f) { i.load_medcon_external(f); }, nullptr,
       [](CI i, const char *f) { i.save_medcon_external(f); }, nullptr, false, false},
      {FormatId::dicom_read_only, "dicom", nullptr, [](I i, const char *f) { i.load_medcon_external(f); }, nullptr,
       nullptr, nullptr, false, false},
      {FormatId::analyze, "hdr nii", nullptr, [](I i, const char *f) { i.load_analyze(f, nullptr); }, nullptr,
       [](CI i, const char *f) { i.save_analyze(f, nullptr); }, nullptr, false, false},
      {FormatId::parrec, "par rec", nullptr, [](I i, const char *f) { i.load_parrec(f, 'c', 0); },
       [](L l, const char *f) { l.load_parrec(f); }, nullptr, nullptr, false, false},
      {FormatId::minc, "mnc", nullptr, [](I i, const char *f) { i.load_other(f); }, nullptr,
       [](CI i, const char *f) { i.save_minc2(f, nullptr); }, nullptr, false, false},
      {FormatId::inr, "inr", "inr", [](I i, const char *f) { i.load_inr(f); }, nullptr,
       [](CI i, const char *f) { i.save_inr(f); }, nullptr, false, false},
      {FormatId::quernal, "qrn", "qrn", [](I i, const char *f) { i.load_quernal(f); }, nullptr,
       [](CI i, const char *f) { i._save_quernal(nullptr, f, 0); }, nullptr, false, false},
      {FormatId::ravo, "ravo", nullptr, [](I i, const char *f) { i.load_ravo(f, 'z', 0); },
       [](L l, const char *f) { l._load_ravo(nullptr, f); }, [](CI i, const char *f) { i.save_ravo(f, false); },
       [](CL l, const char *f) { l._save_ravo(nullptr, f, false); }, false, false},
      {FormatId::ravoz, "ravoz", nullptr, [](I i, const char *f) { i.load_ravo(f, 'z', 0); },
       [](L l, const char *f) { l._load_ravo(nullptr, f); }, [](CI i, const char *f) { i.save_ravo(f, true); },
       [](CL l, const char *f) { l._save_ravo(nullptr, f, true); }, true, false},
      // The interpreter's lists with their names: no reader or writer of the library.
      {FormatId::pkz, "pkz", nullptr, nullptr, nullptr, nullptr, nullptr, false, false},
      {FormatId::gzip, "gz", nullptr, [](I i, const char *f) { i.load_gzip_external(f); },
       [](L l, const char *f) { l.load_gzip_external(f); }, [](CI i, const char *f) { i.save_gzip_external(f); },
       [](CL l, const char *f) { l.save_gzip_external(f); }, false, false},
      {FormatId::raw, "raw", nullptr, nullptr, nullptr, [](CI i, const char *f) { i._save_raw(nullptr, f, false); },
       nullptr, false, false},
      {FormatId::yuv, "yuv", nullptr, nullptr, nullptr,
       [](CI i, const char *f) { i.get_split('z', -1)._save_yuv(nullptr, f, true); },
       [](CL l, const char *f) { l._save_yuv(nullptr, f, true); }, true, false},
      // 3D objects have readers and writers of their own (with their primitives and colours).
      {FormatId::off, "off", "off", nullptr, nullptr, nullptr, nullptr, false, false},
      {FormatId::video, video_extensions, nullptr, [](I i, const char *f) { i.load_video(f, 0, ~0U, 1, 'z', 0); },
       [](L l, const char *f) { l.load_video(f, 0, ~0U, 1); },
       [](CI i, const char *f) { i.save_video(f, 25, nullptr, false); },
       [](CL l, const char *f) { l.save_video(f, 25, nullptr, false); }, true, true},
  };
};

} // namespace

// Returns a pointer into the static table of pixel type T, so it stays valid for the whole run and
// must not be freed. Finding a row does not mean that the format can be read or written: callers
// must test the function pointer they want, since pkz and off, for example, have none at all.
template <typename T> const FormatRow<T> *find_format(const char *extension) {
  if (!extension) return nullptr;
  // An empty extension has to be replaced before the search, because lists_extension cannot match
  // an empty word and the result would be null instead of the ravo row.
  if (!*extension) extension = "ravo";
  for (const FormatRow<T> &row : Table<T>::rows)
    if (lists_extension(row.extensions, extension)) return &row;
  return nullptr;
}

// Unlike the search by extension, this one compares exactly, case included, and against a single
// word per row: "jpg" finds the jpeg row, while "jpeg" and "JPG" find nothing. Result and lifetime
// are as for find_format.
template <typename T> const FormatRow<T> *find_format_of_type(const char *type_word) {
  if (!type_word) return nullptr;
  // Rows without a type word are passed over before strcmp, which must not be given a null
  // pointer. Such formats can be reached by extension only.
  for (const FormatRow<T> &row : Table<T>::rows)
    if (row.type_word && !std::strcmp(row.type_word, type_word)) return &row;
  return nullptr;
}

// Needs no pixel type, as it searches the word list directly and not a Table<T>. Null gives false,
// and so does an empty extension, which find_format would take for a .ravo file.
bool is_video_extension(const char *extension) { return extension && lists_extension(video_extensions, extension); }

#define RAVO_INSTANTIATE_(T)                                                                       \
  template const FormatRow<T> *find_format<T>(const char *);                                        \
  template const FormatRow<T> *find_format_of_type<T>(const char *);
// The templates are defined in this source file, so other sources can link only against the pixel
// types instantiated here. This also builds Table<T> for each of those types, so a writer named in
// a row must compile for all of them.
RAVO_FOR_EACH_PIXEL_TYPE(RAVO_INSTANTIATE_)
#undef RAVO_INSTANTIATE_

} // namespace ravo
