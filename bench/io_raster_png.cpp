// Read-and-write round trips of a large 8-bit RGB picture as PNG, JPEG and TIFF: the library's
// readers and writers against libpng, libjpeg and libtiff used directly on the same file, then
// the same round trips through ImageMagick's convert and vips, with the ratios printed.
// The picture is 5000x5000 by default; RAVO_BENCH_SIZE sets another side length.
#include "ravo/core/convert.h"
#include "ravo/core/ravo.h"

#include <benchmark/benchmark.h>

#include <jpeglib.h>
#include <png.h>
#include <spawn.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

// Each benchmark decodes a prepared input file and writes it to a separate output in a private
// temporary folder, either in this process through timed() or as a child process through tool().
// Both helpers end in record(), which stores the mean wall time under a "format who" key such as
// "png ravo". After the run, main looks those same strings up to print the ratios, so a key
// changed in a benchmark must also change there. Inputs are generated on first request, before the
// timed loops start, and main removes the folder last.
extern char **environ;

namespace {

// Text that atoi reads as zero or a negative number falls back to 5000, as does an unset variable,
// while "800px" gives 800.
unsigned side() {
  const char *s = std::getenv("RAVO_BENCH_SIZE");
  return s && std::atoi(s) > 0 ? (unsigned)std::atoi(s) : 5000;
}

// The directory is created on the first call and its path is kept for the rest of the process, so
// inputs, outputs and the final removal share one place.
const std::string &folder() {
  static const std::string dir = [] {
    const char *tmp = std::getenv("TMPDIR");
    std::string t = std::string(tmp && *tmp ? tmp : "/tmp") + "/ravo_bench_XXXXXX";
    // mkdtemp overwrites the trailing X characters in place, so it needs a writable,
    // zero-terminated copy of the template.
    std::vector<char> b(t.begin(), t.end());
    b.push_back(0);
    if (!mkdtemp(b.data())) std::abort();
    return std::string(b.data());
  }();
  return dir;
}
std::string file(const char *name) { return folder() + "/" + name; }

// A photograph-like picture: smooth gradients with some texture, interleaved RGB bytes.
const std::vector<unsigned char> &picture() {
  static const std::vector<unsigned char> rgb = [] {
    const unsigned n = side();
    std::vector<unsigned char> b((std::size_t)n * n * 3);
    unsigned seed = 1;
    for (unsigned y = 0; y < n; ++y)
      for (unsigned x = 0; x < n; ++x) {
        // The fixed seed and unsigned wraparound give the same texture on every run, so file sizes
        // and timings stay comparable between runs.
        seed = seed * 1103515245u + 12345u;
        const unsigned noise = (seed >> 16) & 15;
        unsigned char *p = &b[((std::size_t)y * n + x) * 3];
        // The sum wraps instead of saturating: at n = 5000, x = 4999 gives 254, and noise 15 makes
        // 269, stored as 13.
        p[0] = (unsigned char)((x * 255 / n + noise) & 255);
        p[1] = (unsigned char)((y * 255 / n + noise) & 255);
        p[2] = (unsigned char)(((x + y) * 127 / n + 2 * noise) & 255);
      }
    return b;
  }();
  return rgb;
}

// --- libpng alone
void png_write_rgb(const char *name, const unsigned char *rgb, unsigned w, unsigned h) {
  std::FILE *f = std::fopen(name, "wb");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // With no error callbacks given, libpng reports a failure by jumping back here, which ends the
  // program instead of timing a partial file.
  if (setjmp(png_jmpbuf(png))) std::abort();
  png_init_io(png, f);
  png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, 0, 0, 0);
  png_write_info(png, info);
  std::vector<png_bytep> rows(h);
  // libpng takes an array of row pointers, so each one points straight into the packed RGB buffer,
  // w * 3 bytes apart, and no pixel is copied. The const_cast is there for the API's signature.
  for (unsigned y = 0; y < h; ++y) rows[y] = const_cast<unsigned char *>(rgb) + (std::size_t)y * w * 3;
  png_write_image(png, rows.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
}
// No libpng transformation is requested, so the file must already hold 8-bit RGB rows of w * 3
// bytes, as those from png_write_rgb do. The dimensions come back through w and h.
std::vector<unsigned char> png_read_rgb(const char *name, unsigned &w, unsigned &h) {
  std::FILE *f = std::fopen(name, "rb");
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) std::abort();
  png_init_io(png, f);
  png_read_info(png, info);
  w = png_get_image_width(png, info);
  h = png_get_image_height(png, info);
  std::vector<unsigned char> rgb((std::size_t)w * h * 3);
  std::vector<png_bytep> rows(h);
  for (unsigned y = 0; y < h; ++y) rows[y] = rgb.data() + (std::size_t)y * w * 3;
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  return rgb;
}

// --- libjpeg alone
void jpeg_write_rgb(const char *name, const unsigned char *rgb, unsigned w, unsigned h) {
  std::FILE *f = std::fopen(name, "wb");
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, f);
  c.image_width = w, c.image_height = h, c.input_components = 3, c.in_color_space = JCS_RGB;
  // The defaults depend on in_color_space, so the input description has to be set first. They also
  // set a quality, so jpeg_set_quality has to come after them.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 90, TRUE);
  jpeg_start_compress(&c, TRUE);
  // jpeg_write_scanlines advances next_scanline itself, which is why the loop has no increment and
  // the row address is derived from that counter.
  while (c.next_scanline < h) {
    JSAMPROW row = const_cast<unsigned char *>(rgb) + (std::size_t)c.next_scanline * w * 3;
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::fclose(f);
}
std::vector<unsigned char> jpeg_read_rgb(const char *name, unsigned &w, unsigned &h) {
  std::FILE *f = std::fopen(name, "rb");
  jpeg_decompress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_decompress(&c);
  jpeg_stdio_src(&c, f);
  jpeg_read_header(&c, TRUE);
  jpeg_start_decompress(&c);
  // The output dimensions and component count are read after jpeg_start_decompress, which settles
  // them; the buffer size and row stride below rely on these values.
  w = c.output_width, h = c.output_height;
  std::vector<unsigned char> rgb((std::size_t)w * h * c.output_components);
  while (c.output_scanline < h) {
    JSAMPROW row = rgb.data() + (std::size_t)c.output_scanline * w * c.output_components;
    jpeg_read_scanlines(&c, &row, 1);
  }
  jpeg_finish_decompress(&c);
  jpeg_destroy_decompress(&c);
  std::fclose(f);
  return rgb;
}

// --- libtiff alone (contiguous strips of libtiff's default height)
void tiff_write_rgb(const char *name, const unsigned char *rgb, unsigned w, unsigned h) {
  TIFF *t = TIFFOpen(name, "w");
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  // The strip height libtiff picks depends on the bytes in a row, so width, samples, bit depth and
  // planar layout must be set before this call.
  const std::uint32_t rps = TIFFDefaultStripSize(t, (std::uint32_t)-1);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rps);
  for (unsigned r = 0; r < h; r += rps) {
    // The last strip may be shorter: with h = 10 and rps = 4 the strips hold 4, 4 and 2 rows.
    const unsigned n = std::min(rps, h - r);
    TIFFWriteEncodedStrip(t, TIFFComputeStrip(t, r, 0), const_cast<unsigned char *>(rgb) + (std::size_t)r * w * 3,
                          (tmsize_t)n * w * 3);
  }
  TIFFClose(t);
}
std::vector<unsigned char> tiff_read_rgb(const char *name, unsigned &w, unsigned &h) {
  TIFF *t = TIFFOpen(name, "r");
  std::uint32_t ww = 0, hh = 0, rps = 0;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &ww);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &hh);
  TIFFGetField(t, TIFFTAG_ROWSPERSTRIP, &rps);
  w = ww, h = hh;
  std::vector<unsigned char> rgb((std::size_t)w * h * 3);
  // Strips are decoded straight to their final place, stepping by the file's own rows per strip.
  // The size of -1 asks for the whole strip, including a shorter last one.
  for (unsigned r = 0; r < h; r += rps)
    TIFFReadEncodedStrip(t, TIFFComputeStrip(t, r, 0), rgb.data() + (std::size_t)r * w * 3, (tmsize_t)-1);
  TIFFClose(t);
  return rgb;
}

// Writes the input for a format once and returns the same path afterwards, so both in-process
// readers and the external tools decode the same file. An extension other than "png" or "jpg"
// takes the TIFF branch. The returned reference stays valid because std::map does not move its
// elements on insertion.
const std::string &input(const char *ext) {
  static std::map<std::string, std::string> made;
  auto it = made.find(ext);
  if (it != made.end()) return it->second;
  const std::string name = file((std::string("in.") + ext).c_str());
  const unsigned n = side();
  if (std::string(ext) == "png") png_write_rgb(name.c_str(), picture().data(), n, n);
  else if (std::string(ext) == "jpg") jpeg_write_rgb(name.c_str(), picture().data(), n, n);
  else tiff_write_rgb(name.c_str(), picture().data(), n, n);
  return made[ext] = name;
}

std::map<std::string, double> seconds; // mean time of each benchmark, for the ratio table

void record(benchmark::State &state, const char *key, double total) {
  seconds[key] = total / (double)state.iterations();
}

// Sums the wall time of the body alone, so the mean used in the ratio table leaves out the
// framework's loop handling. The mean is taken after the loop, when the iteration count is
// complete.
template <typename Body> void timed(benchmark::State &state, const char *key, Body body) {
  double total = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    body();
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  record(state, key, total);
}

void BM_libpng(benchmark::State &s) {
  const std::string in = input("png"), out = file("out_lib.png");
  // The reader fills w and h before the writer uses them. Opening and closing both files, and
  // allocating the pixel buffer, are part of the measured time.
  timed(s, "png lib", [&] {
    unsigned w, h;
    const auto rgb = png_read_rgb(in.c_str(), w, h);
    png_write_rgb(out.c_str(), rgb.data(), w, h);
  });
}
void BM_ravo_png(benchmark::State &s) {
  const std::string in = input("png"), out = file("out_ravo.png");
  timed(s, "png ravo", [&] {
    // A new image is built in each iteration, so its allocation and the passage of samples through
    // float count towards the library's time.
    Ravo<float> img;
    img.load_png(in.c_str());
    img.save_png(out.c_str());
  });
}
void BM_libjpeg(benchmark::State &s) {
  const std::string in = input("jpg"), out = file("out_lib.jpg");
  timed(s, "jpeg lib", [&] {
    unsigned w, h;
    const auto rgb = jpeg_read_rgb(in.c_str(), w, h);
    jpeg_write_rgb(out.c_str(), rgb.data(), w, h);
  });
}
void BM_ravo_jpeg(benchmark::State &s) {
  const std::string in = input("jpg"), out = file("out_ravo.jpg");
  timed(s, "jpeg ravo", [&] {
    Ravo<float> img;
    img.load_jpeg(in.c_str());
    // Quality 90 matches jpeg_write_rgb and the two external commands, so the JPEG encoders are
    // given the same nominal setting.
    img.save_jpeg(out.c_str(), 90);
  });
}
void BM_libtiff(benchmark::State &s) {
  const std::string in = input("tif"), out = file("out_lib.tif");
  timed(s, "tiff lib", [&] {
    unsigned w, h;
    const auto rgb = tiff_read_rgb(in.c_str(), w, h);
    tiff_write_rgb(out.c_str(), rgb.data(), w, h);
  });
}
void BM_ravo_tiff(benchmark::State &s) {
  const std::string in = input("tif"), out = file("out_ravo.tif");
  timed(s, "tiff ravo", [&] {
    Ravo<float> img;
    img.load_tiff(in.c_str());
    // The 8-bit file is written back with 8-bit samples, as the library's -output would.
    Ravo<unsigned char> bytes(img.width, img.height, img.depth, img.spectrum);
    ravo::convert_values(bytes.buffer, img.buffer, img.size());
    bytes.save_tiff(out.c_str());
  });
}

// External programs, run without a shell.
bool spawn(const std::vector<std::string> &args) {
  std::vector<char *> argv;
  for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ)) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
// Process start and exit are included in the time, since spawn waits for the child. A failure
// returns before record(), so that tool has no entry and its column is left out of the table.
void tool(benchmark::State &s, const char *key, const std::vector<std::string> &args) {
  double total = 0;
  for (auto _ : s) {
    const auto t0 = std::chrono::steady_clock::now();
    if (!spawn(args)) {
      s.SkipWithError("tool not available");
      return;
    }
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  record(s, key, total);
}
void BM_convert_png(benchmark::State &s) { tool(s, "png convert", {"convert", input("png"), file("out_im.png")}); }
void BM_vips_png(benchmark::State &s) { tool(s, "png vips", {"vips", "copy", input("png"), file("out_vips.png")}); }
void BM_convert_jpeg(benchmark::State &s) {
  tool(s, "jpeg convert", {"convert", input("jpg"), "-quality", "90", file("out_im.jpg")});
}
// The bracketed suffix is a vips save option and is not part of the output file name.
void BM_vips_jpeg(benchmark::State &s) { tool(s, "jpeg vips", {"vips", "copy", input("jpg"), file("out_vips.jpg[Q=90]")}); }
void BM_convert_tiff(benchmark::State &s) { tool(s, "tiff convert", {"convert", input("tif"), file("out_im.tif")}); }
void BM_vips_tiff(benchmark::State &s) { tool(s, "tiff vips", {"vips", "copy", input("tif"), file("out_vips.tif")}); }

} // namespace

// Three fixed iterations keep the slow round trips from being repeated until the framework is
// satisfied. Real time is needed because a child's work does not show up in this process's CPU
// time.
#define RAVO_BENCH_(fn) BENCHMARK(fn)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime()
RAVO_BENCH_(BM_libpng);
RAVO_BENCH_(BM_ravo_png);
RAVO_BENCH_(BM_convert_png);
RAVO_BENCH_(BM_vips_png);
RAVO_BENCH_(BM_libjpeg);
RAVO_BENCH_(BM_ravo_jpeg);
RAVO_BENCH_(BM_convert_jpeg);
RAVO_BENCH_(BM_vips_jpeg);
RAVO_BENCH_(BM_libtiff);
RAVO_BENCH_(BM_ravo_tiff);
RAVO_BENCH_(BM_convert_tiff);
RAVO_BENCH_(BM_vips_tiff);

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\nRound trip of a %ux%u RGB picture, time relative to the codec library alone:\n", side(), side());
  for (const char *format : {"png", "jpeg", "tiff"}) {
    const auto lib = seconds.find(std::string(format) + " lib");
    // Without the codec library's time there is nothing to divide by, for instance when a
    // benchmark filter excluded it, so the whole format is skipped.
    if (lib == seconds.end()) continue;
    std::printf("  %-5s", format);
    for (const char *who : {"ravo", "convert", "vips"}) {
      const auto it = seconds.find(std::string(format) + " " + who);
      // Below 1 means faster than the codec library: 1.5 s against 2.0 s prints 0.75.
      if (it != seconds.end()) std::printf("  %s %.2f", who, it->second / lib->second);
    }
    std::printf("  (lib %.0f ms)\n", lib->second * 1e3);
  }
  // The exit status reports whether the folder was removed. If no benchmark asked for a file,
  // folder() creates the directory here and it is deleted at once.
  return spawn({"rm", "-rf", folder()}) ? 0 : 1;
}
