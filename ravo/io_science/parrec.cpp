// PAR/REC pairs: the parameter file's slice lines grouped into volumes, the scaled slices of the
// data file, read as a list of volumes or as one image.
#include "ravo/core/filename_check.h"
#include "ravo/core/prefix.h"
#include "ravo/io_raster/conventions.h"
#include "ravo/io_science/detail.h"

#include <memory>
#include <vector>

namespace {

// One line of the parameter file. number is the place along z counted from 1, and volume is the
// index of its group in volumes.
struct Slice {
  unsigned number, bits, width, height;
  float intercept, slope, scale_slope;
  unsigned volume;
};
// width and height are the largest among the slices of the group. last is the number of the slice
// added latest, which ends up as the depth.
struct Volume {
  unsigned width, height, last;
};

// Reads one slice of elements S and puts it, rescaled, into its plane of the volume; false when
// the data ends early. The values are read even if the slice has no place in the volume, so that
// the file stands at the next slice.
template <typename S>
bool read_slice(std::FILE *f, const Slice &s, Ravo<float> &volume, std::vector<unsigned char> &scratch) {
  const std::uint64_t n = (std::uint64_t)s.width * s.height;
  // The caller passes the same scratch for all slices, so its memory can be reused.
  scratch.resize(n * sizeof(S));
  S *const values = reinterpret_cast<S *>(scratch.data());
  const unsigned got = n ? ravo::fread(values, (unsigned)n, f) : 0;
  // Slice number 0 has no place along z; what lies outside the volume is never written.
  if (s.number && s.number <= volume.depth) {
    // The result is (v * slope + intercept) / (slope * scale_slope): v = 100, slope 2, intercept
    // 10 and scale_slope 0.5 give 210 / 1 = 210.
    const float divisor = s.slope * s.scale_slope;
    float *const plane = volume.buffer + (std::uint64_t)volume.width * volume.height * (s.number - 1);
    const unsigned w = std::min(s.width, volume.width), h = std::min(s.height, volume.height);
    for (unsigned y = 0; y < h; ++y)
      for (unsigned x = 0; x < w; ++x) {
        // Source and target rows differ in length when the slice is narrower than the volume: with
        // widths 2 and 3, the start of row 1 is values[2] but plane[3].
        const std::uint64_t k = (std::uint64_t)y * s.width + x;
        if (k >= got) return false;
        const float v = (float)values[k], scaled = v * s.slope;
        plane[(std::uint64_t)y * volume.width + x] = (scaled + s.intercept) / divisor;
      }
  }
  return got == n;
}

} // namespace

// Groups the text file's slices into volumes, checks the sizes against the data file, then adds
// the volumes to the list and fills them.
template <typename T>
RavoList<T> &RavoList<T>::load_parrec(const char *filename)
  RAVO_FLOAT_ONLY
{
  ravo::require_filename(*this, filename, "load_parrec");
  const std::string body = ravo::science::body_of(filename);
  const char *const ext = ravo::split_extension(filename);
  std::string par_name, rec_name;
  // Either file of the pair may be named; the other one gets the extension in the same case, so
  // scan.REC is paired with scan.PAR.
  if (!std::strcmp(ext, "par")) par_name = filename, rec_name = body + ".rec";
  else if (!std::strcmp(ext, "PAR")) par_name = filename, rec_name = body + ".REC";
  else if (!std::strcmp(ext, "rec")) par_name = body + ".par", rec_name = filename;
  else if (!std::strcmp(ext, "REC")) par_name = body + ".PAR", rec_name = filename;

  std::vector<Slice> slices;
  std::vector<Volume> volumes;
  {
    ravo::raster::Stream par(nullptr, par_name.c_str(), "r");
    std::FILE *const f = par.get();
    char line[256];
    for (;;) {
      *line = 0;
      // The scan stops before the line end, which fgetc then takes. The first line that starts
      // with neither # nor a dot, an empty one included, ends the loop and is itself consumed.
      const int err = std::fscanf(f, "%255[^\n]", line);
      std::fgetc(f);
      if (err == EOF) break;
      if (*line != '#' && *line != '.') break;
    }
    Slice s{};
    // Seven values are stored; the starred columns are skipped and not counted in the result. The
    // first line that does not give all seven ends the table.
    while (std::fscanf(f, "%u%*u%*u%*u%*u%*u%*u%u%*u%u%u%g%g%g%*[^\n]", &s.number, &s.bits, &s.width, &s.height,
                       &s.intercept, &s.slope, &s.scale_slope) == 7) {
      // A slice joins the first volume whose last number is below its own, otherwise it opens a
      // new one. Numbers 1 2 1 2 and 1 1 2 2 both give two volumes of two slices.
      std::size_t v = 0;
      while (v < volumes.size() && volumes[v].last >= s.number) ++v;
      if (v < volumes.size()) {
        volumes[v].width = std::max(volumes[v].width, s.width);
        volumes[v].height = std::max(volumes[v].height, s.height);
        volumes[v].last = s.number;
      } else {
        volumes.push_back({s.width, s.height, s.number});
      }
      s.volume = (unsigned)v;
      slices.push_back(s);
    }
    par.finish();
  }
  ravo::raster::Stream rec(nullptr, rec_name.c_str(), "rb");
  std::FILE *const f = rec.get();
  const auto unrecognized = [&]() {
    return RavoIOException(RAVO_LIST_PREFIX "load_parrec(): Failed to recognize valid PAR-REC data in file '%s'.",
                           RAVO_LIST_ARGS(*this), filename);
  };
  // The volumes' sizes come from the text file: refuse what cannot be held, and what the data file
  // cannot fill, before anything is allocated.
  std::uint64_t needed = 0;
  for (const Volume &v : volumes)
    if ((std::uint64_t)v.width * v.height * v.last > 0xFFFFFFFFULL) throw unrecognized();
  // Slices of another bit depth are left out of the sum; the reading loop below refuses them.
  for (const Slice &s : slices)
    if (s.bits == 8 || s.bits == 16 || s.bits == 32) needed += (std::uint64_t)s.width * s.height * (s.bits / 8);
  const auto ends_early = [&]() {
    return RavoIOException(RAVO_LIST_PREFIX "load_parrec(): File '%s' ends before all its slices.",
                           RAVO_LIST_ARGS(*this), filename);
  };
  if (needed > ravo::remaining_bytes(f)) throw ends_early();
  // Volumes start at zero, so a plane whose slice number is absent stays 0.
  for (const Volume &v : volumes) {
    Ravo<float> volume(v.width, v.height, v.last, 1, 0.f);
    volume.transfer_to(*this);
  }
  // The list may already hold images; the new volumes follow them, and s.volume counts from here.
  const unsigned first = count - (unsigned)volumes.size();
  std::vector<unsigned char> scratch;
  // Slices are read one after the other without seeking, so slices must keep the order of the
  // lines in the text file.
  for (const Slice &s : slices) {
    Ravo<float> &volume = images[first + s.volume];
    bool complete;
    if (s.bits == 8) complete = read_slice<unsigned char>(f, s, volume, scratch);
    else if (s.bits == 16) complete = read_slice<unsigned short>(f, s, volume, scratch);
    else if (s.bits == 32) complete = read_slice<unsigned int>(f, s, volume, scratch);
    else
      throw RavoIOException(RAVO_LIST_PREFIX "load_parrec(): Unsupported %d-bits pixel type for file '%s'.",
                            RAVO_LIST_ARGS(*this), (int)s.bits, filename);
    if (!complete) throw ends_early();
  }
  rec.finish();
  if (!count) throw unrecognized();
  return *this;
}

template <typename T>
Ravo<T> &Ravo<T>::load_parrec(const char *filename, char axis, float align)
  RAVO_FLOAT_ONLY
{
  // Reading into a fresh list ensures at least one volume here, since an empty result throws.
  // Several volumes are joined along axis.
  RavoList<float> volumes;
  volumes.load_parrec(filename);
  if (volumes.count == 1) volumes[0].transfer_to(*this);
  else volumes.get_append(axis, align).transfer_to(*this);
  return *this;
}

template RavoList<float> &RavoList<float>::load_parrec(const char *);
template Ravo<float> &Ravo<float>::load_parrec(const char *, char, float);
