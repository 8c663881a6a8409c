// Placeholders of the scientific formats, which this build does not provide: each raises
// RavoIOException naming the format, so that loading falls through and saving fails cleanly.
#include "ravo/core/file.h"
#include "ravo/core/prefix.h"
#include "ravo/core/ravo.h"
#include "ravo/io_external/not_built.h"

// Fills in the prefix and arguments of the current image, so it works only inside members of Ravo.
// Members of RavoList must call RAVO_NOT_BUILT with their own prefix, as load_parrec does near the
// end.
#define RAVO_NOT_BUILT_(OP, FILE_NAME)                                                                                  \
  RAVO_NOT_BUILT(RAVO_IMAGE_PREFIX, RAVO_IMAGE_ARGS(*this), OP, FILE_NAME, "(FILE*)")

template <typename T>
Ravo<T> &Ravo<T>::load_analyze(const char *filename, float *)
  RAVO_FLOAT_ONLY
{
  // The macro has to leave by raising: these bodies have no return statement, and running off the
  // end of a function that returns a reference is undefined. The unnamed voxel size parameter is
  // not written, so the caller's array keeps its contents.
  RAVO_NOT_BUILT_("load_analyze", filename);
}

template <typename T>
Ravo<T> &Ravo<T>::load_inr(const char *filename, float *)
  RAVO_FLOAT_ONLY
{
  RAVO_NOT_BUILT_("load_inr", filename);
}

template <typename T>
Ravo<T> &Ravo<T>::load_quernal(const char *filename)
  RAVO_FLOAT_ONLY
{
  RAVO_NOT_BUILT_("load_quernal", filename);
}

template <typename T>
Ravo<T> &Ravo<T>::load_parrec(const char *filename, char, float)
  RAVO_FLOAT_ONLY
{
  RAVO_NOT_BUILT_("load_parrec", filename);
}

template <typename T>
Ravo<T> &Ravo<T>::_load_off(RavoList<unsigned int> &, RavoList<float> &, std::FILE *, const char *filename)
  RAVO_FLOAT_ONLY
{
  // The message names the public operation, without the leading underscore. Neither output list is
  // touched before the exception.
  RAVO_NOT_BUILT_("load_off", filename);
}

template <typename T>
const Ravo<T> &Ravo<T>::_save_off(const RavoList<unsigned int> &, const RavoList<float> &, std::FILE *,
                                  const char *filename) const
  RAVO_FLOAT_ONLY
{
  RAVO_NOT_BUILT_("save_off", filename);
}

template <typename T> const Ravo<T> &Ravo<T>::save_analyze(const char *filename, const float *) const {
  // There is no test for an empty image here, so even one without pixels is refused, unlike in
  // save_exr and save_minc2 below.
  RAVO_NOT_BUILT_("save_analyze", filename);
}

template <typename T> const Ravo<T> &Ravo<T>::_save_inr(std::FILE *, const char *filename, const float *) const {
  RAVO_NOT_BUILT_("save_inr", filename);
}

template <typename T> const Ravo<T> &Ravo<T>::_save_quernal(std::FILE *, const char *filename, unsigned int) const {
  RAVO_NOT_BUILT_("save_quernal", filename);
}

template <typename T> const Ravo<T> &Ravo<T>::save_inr(const char *filename, const float *voxel_size) const {
  // Passing a null stream makes the file name the only target. The refusal itself is raised in
  // _save_inr, so both entry points report the same operation name, "save_inr".
  return _save_inr(nullptr, filename, voxel_size);
}

template <typename T> const Ravo<T> &Ravo<T>::save_quernal(const char *filename, unsigned int colorspace) const {
  return _save_quernal(nullptr, filename, colorspace);
}

// No EXR library: a non-empty image goes to the external converters, an empty one gives an
// empty file.
template <typename T> const Ravo<T> &Ravo<T>::save_exr(const char *filename) const {
  // The empty case must come first: it returns before save_other, so no converter is asked to
  // handle an image without pixels.
  if (has_no_pixels()) {
    ravo::create_empty_file(nullptr, filename);
    return *this;
  }
  // This only warns. The image is not cropped here: save_other is called on the whole instance,
  // all slices included.
  if (depth > 1)
    ravo::print_warning(RAVO_IMAGE_PREFIX "save_exr(): Instance is volumetric, only the first slice will be saved in "
                                          "file '%s'.",
                        RAVO_IMAGE_ARGS(*this), filename);
  return save_other(filename, 100);
}

// No MINC2 library: as for EXR.
template <typename T> const Ravo<T> &Ravo<T>::save_minc2(const char *filename, const char *) const {
  if (has_no_pixels()) {
    ravo::create_empty_file(nullptr, filename);
    return *this;
  }
  // Unlike save_exr, a volume is handed over without a warning about its depth.
  return save_other(filename, 100);
}

template <typename T>
RavoList<T> &RavoList<T>::load_parrec(const char *filename)
  RAVO_FLOAT_ONLY
{
  // Here *this is a list, so the list prefix and arguments replace those of RAVO_NOT_BUILT_, which
  // are made for a single image.
  RAVO_NOT_BUILT(RAVO_LIST_PREFIX, RAVO_LIST_ARGS(*this), "load_parrec", filename, "(null)");
}

// The definitions above are visible only in this source file, so other files can link only against
// the instances created here. A saver added above needs a line in this macro to exist for each
// pixel type.
#define RAVO_INSTANTIATE_(T)                                                                       \
  template const Ravo<T> &Ravo<T>::save_analyze(const char *, const float *) const;                 \
  template const Ravo<T> &Ravo<T>::_save_inr(std::FILE *, const char *, const float *) const;       \
  template const Ravo<T> &Ravo<T>::_save_quernal(std::FILE *, const char *, unsigned int) const;    \
  template const Ravo<T> &Ravo<T>::save_inr(const char *, const float *) const;                     \
  template const Ravo<T> &Ravo<T>::save_quernal(const char *, unsigned int) const;                  \
  template const Ravo<T> &Ravo<T>::save_exr(const char *) const;                                    \
  template const Ravo<T> &Ravo<T>::save_minc2(const char *, const char *) const;
RAVO_FOR_EACH_PIXEL_TYPE(RAVO_INSTANTIATE_)
#undef RAVO_INSTANTIATE_
template Ravo<float> &Ravo<float>::load_analyze(const char *, float *);
// Loaders exist for float pixels only, in line with RAVO_FLOAT_ONLY on their definitions.
template Ravo<float> &Ravo<float>::load_inr(const char *, float *);
template Ravo<float> &Ravo<float>::load_quernal(const char *);
template Ravo<float> &Ravo<float>::load_parrec(const char *, char, float);
template Ravo<float> &Ravo<float>::_load_off(RavoList<unsigned int> &, RavoList<float> &, std::FILE *, const char *);
template const Ravo<float> &Ravo<float>::_save_off(const RavoList<unsigned int> &, const RavoList<float> &,
    std::FILE *, const char *) const;
template RavoList<float> &RavoList<float>::load_parrec(const char *);
