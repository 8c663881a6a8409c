// Writing list files: a whole list, or one image as a list of one image.
#include "ravo/core/file.h"
#include "ravo/core/filename_check.h"
#include "ravo/io_native/list_codec.h"
#include "ravo/io_native/output_file.h"

namespace {

// Sends the list format to a stream; every short write is an error.
template <typename T> struct FileSink {
  // The sink only borrows the output, so the OutputFile must outlive it and is finished by the
  // code that created it.
  ravo::OutputFile &out;

  void text(const char *chars, std::size_t length) { out.write(chars, length); }
  void bytes(const unsigned char *data, std::uint64_t length) { out.write(data, length); }
  // The count is in pixels, not bytes; write_values does the sizing by type.
  void values(const Ravo<T> &img) { out.write_values(img.buffer, img.size()); }
};

} // namespace

template <typename T>
const RavoList<T> &RavoList<T>::_save_ravo(std::FILE *file, const char *filename, bool is_compressed) const {
  ravo::require_stream_or_name(*this, file, filename, "save_ravo");
  const char *const name = filename ? filename : "(FILE*)";
  char context[128];
  std::snprintf(context, sizeof(context), RAVO_LIST_PREFIX "save_ravo()", RAVO_LIST_ARGS(*this));
  ravo::OutputFile out(file, filename, "wb", context);
  FileSink<T> sink{out};
  // The callback only warns that an image falls back to uncompressed data; the save itself goes
  // on. Write errors take another way and throw from the sink.
  ravo::emit_list(*this, is_compressed, sink, [&] {
    ravo::print_warning(RAVO_LIST_PREFIX
                        "save_ravo(): Failed to save compressed data for file '%s', saving them uncompressed.",
                        RAVO_LIST_ARGS(*this), name);
  });
  // Needed for error reporting: the destructor would close the file too, but without checking the
  // flush or the close.
  out.finish();
  return *this;
}

template <typename T> const Ravo<T> &Ravo<T>::save_ravo(const char *filename, bool is_compressed) const {
  RavoList<T> list(1);
  // An image without pixels skips this step, and the list still holds its one entry.
  if (!has_no_pixels()) list[0].assign(buffer, width, height, depth, spectrum, true);
  // The null stream makes _save_ravo open the named file itself.
  list._save_ravo(nullptr, filename, is_compressed);
  return *this;
}

#define RAVO_INSTANTIATE_(T)                                                                       \
  template const RavoList<T> &RavoList<T>::_save_ravo(std::FILE *, const char *, bool) const;       \
  template const Ravo<T> &Ravo<T>::save_ravo(const char *, bool) const;
RAVO_FOR_EACH_PIXEL_TYPE(RAVO_INSTANTIATE_)
#undef RAVO_INSTANTIATE_
