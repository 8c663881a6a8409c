// The bar for pelk's JPEG and PNG read + write: libjpeg-turbo and libpng alone, decoding a file
// into memory and encoding it again with the settings pelk's writers use (JPEG: default
// settings at the given quality; PNG: libpng's default filters and compression level, 8 bits).
//   bench_io_raster_codecs jpeg IN.jpg OUT.jpg [QUALITY]   (quality 100 by default, as pelk)
//   bench_io_raster_codecs png IN.png OUT.png
// bench/compare.sh times it beside `pelk -input IN -output OUT`.
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <jpeglib.h>

namespace {

struct JpegError {
  // Must stay the first member: libjpeg keeps only a pointer to pub, and on_jpeg_error casts that
  // pointer back to the whole struct to reach jump.
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};
// The error_exit hook must not return to libjpeg, and its default ends the process. Jumping with 1
// makes the setjmp in the coding function return nonzero, so that function cleans up and returns
// false.
void on_jpeg_error(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<JpegError *>(cinfo->err)->jump, 1); }

// Decodes the whole picture into interleaved samples.
bool jpeg_decode(std::FILE *in, std::vector<JSAMPLE> &pixels, unsigned &width, unsigned &height, int &components,
                 J_COLOR_SPACE &space) {
  jpeg_decompress_struct d;
  JpegError err;
  d.err = jpeg_std_error(&err.pub);
  // Set after jpeg_std_error, which fills in all the default handlers and would overwrite it.
  err.pub.error_exit = on_jpeg_error;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&d);
    return false;
  }
  jpeg_create_decompress(&d);
  jpeg_stdio_src(&d, in);
  jpeg_read_header(&d, TRUE);
  jpeg_start_decompress(&d);
  // The output fields are final only after jpeg_start_decompress. The colour space and component
  // count go on to the encoder, so a grey file stays at one component.
  width = d.output_width, height = d.output_height, components = d.output_components;
  space = d.out_color_space;
  // The cast makes the product 64 bits wide on 64-bit platforms: 40000 x 40000 x 3 is 4.8 billion,
  // more than 32 bits hold.
  pixels.resize((std::size_t)width * height * components);
  while (d.output_scanline < d.output_height) {
    // The library advances output_scanline by the rows it delivered, so the target is recomputed
    // from it on each pass.
    JSAMPROW row = pixels.data() + (std::size_t)d.output_scanline * width * components;
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return true;
}

bool jpeg_encode(std::FILE *out, const std::vector<JSAMPLE> &pixels, unsigned width, unsigned height, int components,
                 J_COLOR_SPACE space, int quality) {
  jpeg_compress_struct c;
  JpegError err;
  c.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = on_jpeg_error;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&c);
    return false;
  }
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, out);
  // These fields must be set before jpeg_set_defaults, which chooses the file's colour space from
  // in_color_space. The quality comes after it, or the defaults would replace it.
  c.image_width = width, c.image_height = height, c.input_components = components, c.in_color_space = space;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    // JSAMPROW has no const form; the compressor only reads the row.
    JSAMPROW row = const_cast<JSAMPLE *>(pixels.data()) + (std::size_t)c.next_scanline * width * components;
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  return true;
}

bool png_round_trip(std::FILE *in, std::FILE *out) {
  png_structp r = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop ri = png_create_info_struct(r);
  if (setjmp(png_jmpbuf(r))) {
    png_destroy_read_struct(&r, &ri, nullptr);
    return false;
  }
  png_init_io(r, in);
  png_read_info(r, ri);
  // Palettes become RGB, grey below 8 bits becomes 8, and transparency entries become an alpha
  // channel. With 16-bit samples cut to 8 next, the fixed depth of 8 in the written header holds.
  png_set_expand(r);
  png_set_strip_16(r);
  // Must follow the transformations and precede the queries below, so that these describe the
  // converted rows: a 4-bit palette image 100 pixels wide without transparency then reports 300
  // bytes per row instead of 50.
  png_read_update_info(r, ri);
  const png_uint_32 width = png_get_image_width(r, ri), height = png_get_image_height(r, ri);
  const int color_type = png_get_color_type(r, ri);
  const std::size_t row_bytes = png_get_rowbytes(r, ri);
  std::vector<png_byte> pixels(row_bytes * height);
  std::vector<png_bytep> rows(height);
  // The pointers address one contiguous buffer and serve twice, for reading and then for writing.
  for (png_uint_32 y = 0; y < height; ++y) rows[y] = pixels.data() + y * row_bytes;
  png_read_image(r, rows.data());
  png_read_end(r, nullptr);
  png_destroy_read_struct(&r, &ri, nullptr);

  png_structp w = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop wi = png_create_info_struct(w);
  // The writer has its own jump buffer, since the reader and its buffer are already destroyed.
  if (setjmp(png_jmpbuf(w))) {
    png_destroy_write_struct(&w, &wi);
    return false;
  }
  png_init_io(w, out);
  png_set_IHDR(w, wi, width, height, 8, color_type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(w, wi);
  png_write_image(w, rows.data());
  png_write_end(w, wi);
  png_destroy_write_struct(&w, &wi);
  return true;
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s jpeg|png IN OUT [QUALITY]\n", argv[0]);
    return 2;
  }
  // Opening OUT empties it before IN is read, so the two must be different files.
  std::FILE *in = std::fopen(argv[2], "rb"), *out = std::fopen(argv[3], "wb");
  if (!in || !out) {
    std::fprintf(stderr, "cannot open the files\n");
    return 1;
  }
  bool ok = false;
  if (!std::strcmp(argv[1], "jpeg")) {
    std::vector<JSAMPLE> pixels;
    unsigned width = 0, height = 0;
    int components = 0;
    J_COLOR_SPACE space = JCS_RGB;
    // The encoder runs only if decoding succeeded. An unknown codec name reaches neither branch,
    // leaves ok false and ends with exit code 1.
    ok = jpeg_decode(in, pixels, width, height, components, space) &&
         jpeg_encode(out, pixels, width, height, components, space, argc > 4 ? std::atoi(argv[4]) : 100);
  } else if (!std::strcmp(argv[1], "png")) {
    ok = png_round_trip(in, out);
  }
  std::fclose(in);
  // fclose stands first so that it runs even after a failure. It flushes the last data, so a full
  // disk noticed only here still counts as an error.
  ok = std::fclose(out) == 0 && ok;
  return ok ? 0 : 1;
}
