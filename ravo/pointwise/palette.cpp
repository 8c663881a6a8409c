// The predefined colour palettes, colour lookup through a palette, and nearest-entry indexing.
#include "ravo/core/mutex.h"
#include "ravo/core/prefix.h"
#include "ravo/core/parallel.h"
#include "ravo/core/ravo.h"

#include <cstring>

namespace {

// Planar: the red values of the 256 entries, then the green ones, then the blue ones.
constexpr unsigned char lines_table[768] = {
    // red
    217,  62,  88,  75, 208, 235,  18,   2,  32, 194,  30,  36,  44,  15, 249,  21,
    230, 202,  57,  24, 134, 135, 238,  22, 211, 219,  95, 235,  39, 206,  29,  17,
     38,   9, 135, 156, 175, 117,  26, 226,  69, 132, 252,   9,   4, 218,   9,   8,
     66, 203, 203, 197, 119, 202,   9, 217, 252, 156,  15,  55, 185,  79, 160, 235,
     94,   7,   4, 149,  25,   3,  63, 220,  63, 189, 206,  70,  20, 196,   3, 132,
    245,  34,  40, 201,  23,  69, 146,  69, 237,  32,   4,   4,  37, 253,  11, 154,
     32, 150, 175, 165, 195,  41,  94, 145,   9, 202,  23,   9,  40,  23, 251, 179,
    213,  36, 211,  34, 170,   2,  25,  16,  31,  20, 214, 249,  14,   3, 216, 249,
     29, 166, 223, 110,  23, 186, 203, 157,  21, 208, 212,  40,  11, 137,   0,  19,
    166,  27,  25, 207,  71, 202,  28, 131, 239, 104,   6, 128,  28,  27,  55,   8,
     48, 246,  13,  61,   1,  38,  12, 151, 241,  71,   0, 215,  14,  25, 143, 144,
      6, 210, 227, 206,  17,  20, 168,  11,  25, 254,  24,  13, 252, 183, 186, 217,
    251,  20, 227,   2,  18, 186,  49,  51, 234,  29, 211,  14, 157, 169,   9,   5,
     43,  97,   3,  89, 123, 183,  27,  20,  30,  32,  50, 253, 139, 203, 226,  18,
     23, 114,  19, 239,  43,   5,  12,  40, 187,  34, 138,  10, 192, 138, 103, 175,
    134,  20, 147, 166,  27,  35, 185,  12,  30,   2,   4, 189, 201,  30,  70,  32,
    // green
    233,   1, 165,   3,  71,  39, 123, 112, 212, 226, 220, 157, 120, 137, 105, 204,
     13,  58, 188, 252,  37, 123, 234,  24,  81,  29, 182,  31, 133,  20,   3, 184,
    243,  63,  52,  36,  65,   9, 229,  40, 181, 200,  25, 149, 147,  65,  18,  85,
     23,  38,   0, 183,   1, 223, 127,  25,  30, 113,  23, 243, 248,   8, 120,  35,
    207, 195, 235, 189, 193, 115,  27,  17, 106,  14, 244,  35, 170,  53, 253,  20,
     25, 114, 123,  17,  25, 205,  36, 120,  64, 174, 214, 236,  87, 207,  27,  10,
      9,  14,  73,  18, 216, 112, 233, 207,  17, 106, 224,  52, 213, 201,  42, 207,
    153, 231, 254, 237, 204, 233,  76, 224,  25, 138,  51,  14, 214, 225,   1, 236,
    201,   5, 227,  75, 109, 247,  88,  24, 137, 233,  99, 254, 243, 244, 217, 106,
     14, 149, 223, 218, 163,  35, 164,  27, 246,   1, 238, 148, 113, 236,  80,  19,
     29, 223, 207, 119, 198,   5, 213, 111,   6, 105,  85, 120, 226,  99,  37,  13,
    176,  29, 171,   3, 249,  17,  15, 227, 122,  62,  40, 229, 207,  87,  29, 198,
    171, 121, 252, 130, 241,  10,  18, 118,  10, 250, 183, 233,  33,  15, 219, 234,
    179,  33, 169, 203, 204,  22, 237, 253, 200,  13,  16,  33,  44, 174,   5, 179,
      7, 231, 167,  10, 251, 142, 241, 216,  11, 255, 243, 247, 133,  16,   9, 224,
    224,  15,   3, 215,  80, 255,  23,  37, 125, 217, 197, 222, 121,  13, 182, 180,
    // blue
     13, 151,   0, 203,  36, 241,  75,  37, 203,  17, 249,  68,  10, 215,  22, 175,
    127, 127,   4, 248, 159,  37,  67, 223,  32,  30,  29,  95,  26, 255, 214, 197,
    162, 234,  35, 229,  23,   7, 219,  11,  14,  40,  43, 221,  73,  36, 123, 234,
    251, 228,  18,   1, 238,   3, 212, 171,  80,   9, 222,  32,  23, 210,  20, 255,
     26, 156, 131,  15, 110, 232, 207, 246,   4,  51,  40, 246, 206, 214, 122,  77,
    248,  97,   0,   6, 201,  61,  39,  30,   6,  56, 105, 192, 255,  25, 114, 222,
    228, 192,   6, 106,  30,  12,  58,  19, 151,  63, 236, 194, 191,  65,  38,  37,
     20, 119,  38, 146,  28, 246, 112, 230, 237, 175,  13, 252, 228, 127, 109,  35,
    165, 111,  10,   3, 119,  39,   3,  11, 208,  39,   7, 184, 197,  16,  75, 205,
     49,  30,  29,   6,  37, 249, 210, 208,   3,   5, 110,  16, 173,  95, 244, 202,
    230,  27, 182, 251, 238, 206,  24,  40,  80,  16, 235,   8, 186, 128, 179,  13,
    247, 227,  24, 188, 157, 188, 165, 214, 139,  31, 237, 123,  22,  28, 192,  24,
     25,  14,  28,   9, 176, 168, 247,   7,   8,  25,  31, 223,  35, 219, 221, 232,
     19, 243, 231,  29,  65,  74, 214, 217,  93, 179, 213, 196,  36,  15, 198, 153,
    248,  57,  40,  39, 222, 205, 197, 220, 171, 232,  34,  24,  38,  59,  84,  10,
      8, 253,  12,  18, 255, 102, 200, 183,  57,  17,  31,   9,  22, 238,   1,  13,
};

// A 1 x count x 1 x 3 palette of the given colours.
Ravo<float> anchors(std::initializer_list<unsigned char> rgb) {
  // The list holds whole red, green, blue triples, so its length must be a multiple of three.
  const std::uint32_t count = (std::uint32_t)(rgb.size() / 3);
  Ravo<float> res(1, count, 1, 3);
  std::uint32_t i = 0;
  for (const unsigned char v : rgb) {
    // Reorders the interleaved list into planes: i % 3 picks the channel and i / 3 the colour.
    // With four colours, i = 5 is the blue of the second colour and lands at 2 * 4 + 1 = 9.
    res.buffer[(i % 3) * count + i / 3] = v;
    ++i;
  }
  return res;
}

// Builds a palette on its first use, under the library mutex of the colour tables.
template <typename Build> const Ravo<float> &built_once(Ravo<float> &palette, Build build) {
  // The lock covers both the test and the build, so two threads cannot build the same palette at
  // once. Later calls take it too, because they repeat the test.
  ravo::MutexGuard guard(ravo::mutex_index::colour_tables);
  // An empty image means "not built yet". The builders fill p only in their last step, so one that
  // throws earlier leaves the palette empty and the next call tries again.
  if (palette.has_no_pixels()) build(palette);
  return palette;
}

} // namespace

// Splits the 256 entries into 3 bits of red, 3 of green and 2 of blue, and gives each entry the
// middle colour of its cell.
template <typename T> const Ravo<T> &Ravo<T>::default_palette() RAVO_FLOAT_ONLY {
  static Ravo<float> palette;
  return built_once(palette, [](Ravo<float> &p) {
    Ravo<float> res(1, 256, 1, 3);
    for (std::uint32_t r = 0; r < 8; ++r)
      for (std::uint32_t g = 0; g < 8; ++g)
        for (std::uint32_t b = 0; b < 4; ++b) {
          // r and g run to 7 and b to 3, so k takes each value from 0 to 255 once. For r = 7, g =
          // 0, b = 2 it is 226, with the colour (240, 16, 160).
          const std::uint32_t k = 32 * r + 4 * g + b;
          // Red and green cells are 32 wide, so their middles run from 16 to 240; blue cells are
          // 64 wide, with middles from 32 to 224. The offsets 256 and 512 step to the green and
          // blue planes.
          res.buffer[k] = (float)(16 + 32 * r);
          res.buffer[256 + k] = (float)(16 + 32 * g);
          res.buffer[512 + k] = (float)(32 + 64 * b);
        }
    // Handing over the finished image last keeps p empty until all its entries are set.
    res.transfer_to(p);
  });
}

template <typename T> const Ravo<T> &Ravo<T>::HSV_palette() RAVO_FLOAT_ONLY {
  static Ravo<float> palette;
  return built_once(palette, [](Ravo<float> &p) {
    // The fill value 1 sets saturation and value to full for every entry, so the loop below only
    // has to write the hue plane.
    Ravo<float> res(1, 256, 1, 3, 1.f);
    // Hue runs from 0 at k = 0 to 359 at k = 255. It stops short of 360, which would repeat the
    // red of the first entry.
    for (std::uint32_t k = 0; k < 256; ++k) res.buffer[k] = (float)(k * 359.0 / 255);
    res.HSVtoRGB().transfer_to(p);
  });
}

template <typename T> const Ravo<T> &Ravo<T>::lines_palette() RAVO_FLOAT_ONLY {
  // This palette does not go through built_once: C++ initialises a function-local static once,
  // even when several threads arrive together.
  static const Ravo<float> palette = [] {
    Ravo<float> res(1, 256, 1, 3);
    // The table already has the planar order of the image, so one straight copy over all three
    // channels is enough.
    for (std::uint32_t i = 0; i < 768; ++i) res.buffer[i] = lines_table[i];
    return res;
  }();
  return palette;
}

template <typename T> const Ravo<T> &Ravo<T>::hot_palette() RAVO_FLOAT_ONLY {
  static Ravo<float> palette;
  return built_once(palette, [](Ravo<float> &p) {
    // Stretches four colours, black, red, yellow and white, over the 256 entries. Each step raises
    // just one channel.
    anchors({0, 0, 0, 255, 0, 0, 255, 255, 0, 255, 255, 255}).resize(1, 256, 1, 3, 3, 0).transfer_to(p);
  });
}

template <typename T> const Ravo<T> &Ravo<T>::cool_palette() RAVO_FLOAT_ONLY {
  static Ravo<float> palette;
  return built_once(palette, [](Ravo<float> &p) {
    // Two end colours, cyan and magenta, so blue is 255 at both ends while red and green move in
    // opposite directions.
    anchors({0, 255, 255, 255, 0, 255}).resize(1, 256, 1, 3, 3, 0).transfer_to(p);
  });
}

template <typename T> const Ravo<T> &Ravo<T>::jet_palette() RAVO_FLOAT_ONLY {
  static Ravo<float> palette;
  return built_once(palette, [](Ravo<float> &p) {
    // The anchors are blue, cyan, yellow and red in that order, so low entries are blue and high
    // ones red.
    anchors({0, 0, 255, 0, 255, 255, 255, 255, 0, 255, 0, 0}).resize(1, 256, 1, 3, 3, 0).transfer_to(p);
  });
}

template <typename T> const Ravo<T> &Ravo<T>::flag_palette() RAVO_FLOAT_ONLY {
  static Ravo<float> palette;
  return built_once(palette, [](Ravo<float> &p) {
    // Red, white, blue and black. The last two resize arguments are 0 and 2 here, where the other
    // anchor palettes pass 3 and 0, so this line cannot be merged with theirs.
    anchors({255, 0, 0, 255, 255, 255, 0, 0, 255, 0, 0, 0}).resize(1, 256, 1, 3, 0, 2).transfer_to(p);
  });
}

template <typename T> const Ravo<T> &Ravo<T>::cube_palette() RAVO_FLOAT_ONLY {
  static Ravo<float> palette;
  return built_once(palette, [](Ravo<float> &p) {
    // The eight corners of the RGB cube, each once: black, red, green, yellow, cyan, white, blue,
    // magenta.
    anchors({0, 0, 0, 255, 0, 0, 0, 255, 0, 255, 255, 0, 0, 255, 255, 255, 255, 255, 0, 0, 255, 255, 0, 255})
        .resize(1, 256, 1, 3, 3, 0)
        .transfer_to(p);
  });
}

// Uses each value as an entry number and replaces it by that entry's colour. boundary decides what
// happens to numbers beyond the palette: 1 clamps, 2 wraps round, and any other setting gives 0.
template <typename T> Ravo<T> Ravo<T>::get_map(const Ravo &palette, unsigned int boundary) const RAVO_FLOAT_ONLY {
  // At least one side must have a single channel. A grey image can take a palette of any channel
  // count, but a three-channel image with a three-channel palette is refused.
  if (spectrum != 1 && palette.spectrum != 1)
    throw RavoArgumentException(RAVO_IMAGE_PREFIX "map(): Instance and specified colormap (%u,%u,%u,%u,%p) have "
                                                  "incompatible dimensions.",
                                RAVO_IMAGE_ARGS(*this), palette.width, palette.height, palette.depth,
                                palette.spectrum, (void *)palette.buffer);
  // Entries are counted over width, height and depth together, so a palette may be laid out as a
  // row, a column or a block.
  const std::uint64_t n = (std::uint64_t)palette.width * palette.height * palette.depth;
  Ravo<T> res(width, height, depth, spectrum == 1 ? palette.spectrum : spectrum);
  // Leaving here for an empty palette also keeps the modulo below from dividing by zero and n - 1
  // from wrapping.
  if (res.has_no_pixels() || has_no_pixels() || !n) return res;
  const std::uint64_t plane = (std::uint64_t)width * height * depth;
  const std::uint32_t channels = res.spectrum, palette_channels = palette.spectrum;
  const float *const entries = palette.buffer;
  // Every value of every channel goes through the palette; a multi-channel palette spreads a
  // one-channel image over its channels, a one-channel palette keeps each channel in place.
  const std::uint32_t planes_in = spectrum;
  for (std::uint32_t c = 0; c < planes_in; ++c) {
    const float *const in = buffer + c * plane;
    for (std::uint64_t i = 0; i < plane; ++i) {
      const float v = in[i];
      std::uint64_t entry;
      bool is_outside = false;
      if (boundary == 1) {
        // The signed conversion lets negative numbers be seen and sent to entry 0. With 256
        // entries, -3 gives 0, 12.9 gives 12 and 300 gives 255.
        const std::int32_t k = ravo::truncate_to_int32(v);
        entry = k < 0 ? 0 : (std::uint64_t)k >= n ? n - 1 : (std::uint64_t)k;
      } else if (boundary == 2) {
        // With 256 entries, 300 wraps to entry 44.
        entry = ravo::truncate_to_uint32(v) % n;
      } else {
        entry = ravo::truncate_to_uint32(v);
        // An outside number is only flagged; the flag is tested before entries is indexed, so the
        // number is never used as an offset.
        is_outside = entry >= n;
      }
      // The spreading branch needs a multi-channel palette, and the check at the top then allows
      // only a one-channel image. The outer loop therefore runs once, and no output plane is
      // written twice.
      if (palette_channels == 1 || channels == planes_in)
        res.buffer[c * plane + i] = is_outside ? 0.f : entries[entry];
      else
        for (std::uint32_t pc = 0; pc < palette_channels; ++pc)
          res.buffer[pc * plane + i] = is_outside ? 0.f : entries[entry + pc * n];
    }
  }
  return res;
}

template <typename T> Ravo<T> &Ravo<T>::map(const Ravo &palette, unsigned int boundary) RAVO_FLOAT_ONLY {
  // get_map has finished reading both images before the result replaces the instance, so the
  // palette may even be the instance itself.
  return get_map(palette, boundary).transfer_to(*this);
}

namespace {

// The first entry of smallest squared distance (sums in float, channel order).
inline std::uint64_t nearest_entry(const float *u, const float *entries, std::uint64_t n, std::uint32_t channels) {
  // The start value lies just below the float maximum. If no distance falls below it, because all
  // are NaN or huge or there are no entries, the answer stays 0, so callers must check n before
  // they read that entry.
  float best = 3.4e38f;
  std::uint64_t chosen = 0;
  for (std::uint64_t j = 0; j < n; ++j) {
    float d = 0;
    for (std::uint32_t c = 0; c < channels; ++c) {
      // u holds one pixel's channels side by side, while the palette is planar, hence the stride
      // of n between an entry's channels.
      const float diff = u[c] - entries[j + c * n];
      d += diff * diff;
    }
    // The strict comparison keeps the earlier entry when two are equally near, so the order of the
    // palette matters for duplicates.
    if (d < best) {
      best = d;
      chosen = j;
    }
  }
  return chosen;
}

} // namespace

// Finds the nearest palette entry for each pixel and returns either entry numbers or, with
// map_palette, the entries' colours. Without dithering the pixels are independent and may run in
// parallel; with it, each depends on the ones before, so that path is serial.
template <typename T>
Ravo<T> Ravo<T>::get_index(const Ravo &palette, float dithering, bool map_palette) const RAVO_FLOAT_ONLY {
  // Distances are summed channel by channel, so both sides need the same channel count; unlike in
  // get_map, a one-channel side is not spread.
  if (palette.spectrum != spectrum)
    throw RavoArgumentException(RAVO_IMAGE_PREFIX "index(): Instance and specified colormap (%u,%u,%u,%u,%p) have "
                                                  "incompatible dimensions.",
                                RAVO_IMAGE_ARGS(*this), palette.width, palette.height, palette.depth,
                                palette.spectrum, (void *)palette.buffer);
  if (has_no_pixels()) return Ravo<T>();
  const std::uint64_t n = (std::uint64_t)palette.width * palette.height * palette.depth;
  const std::uint32_t channels = spectrum, w = width, h = height, d = depth;
  Ravo<T> res(w, h, d, map_palette ? channels : 1);
  const std::uint64_t plane = (std::uint64_t)w * h * d;
  const float *const entries = palette.buffer;
  float *const out = res.buffer;
  // Both paths store their result through this lambda. Its captures are copies, but out is a
  // pointer, so the writes still reach res.
  const auto write = [=](std::uint64_t at, std::uint64_t entry) {
    if (map_palette)
      for (std::uint32_t c = 0; c < channels; ++c) out[at + c * plane] = n ? entries[entry + c * n] : 0.f;
    else
      out[at] = (float)entry;
  };

  if (dithering <= 0) {
    const std::int64_t rows = (std::int64_t)h * d;
    // Small images and palettes of fewer than 16 entries stay on one thread.
    const bool parallel = w >= 64 && rows >= 16 && n >= 16;
    ravo::parallel_chunks_if(parallel, (std::uint64_t)rows, [&](std::uint64_t first, std::uint64_t last) {
      // Each chunk has its own scratch pixel, so threads do not share one, and it is allocated
      // once per chunk rather than for every pixel.
      Ravo<float> pixel(channels, 1, 1, 1);
      for (std::uint64_t row = first; row < last; ++row)
        for (std::uint32_t x = 0; x < w; ++x) {
          const std::uint64_t at = row * w + x;
          // Collects the channels from their separate planes, as nearest_entry expects them next
          // to each other.
          for (std::uint32_t c = 0; c < channels; ++c) pixel.buffer[c] = buffer[at + c * plane];
          write(at, nearest_entry(pixel.buffer, entries, n, channels));
        }
    });
    return res;
  }

  // Error diffusion, slice by slice: the current and the next row, each with one spare column at
  // either end, carry the errors of the pixels already indexed.
  const float g = (dithering < 1 ? dithering : 1.f) / 16;
  // The image's own range later limits each value plus its carried error, so that piled-up errors
  // cannot push a pixel outside what the image contains.
  float lo, hi = max_min(lo);
  // In a constant image the limits would coincide and clamp every carried error away. A constant
  // 100 therefore uses 0 to 255 and can still be dithered, while a constant 300 keeps its single
  // value as both limits.
  if (lo == hi && lo >= 0 && lo <= 255) {
    lo = 0;
    hi = 255;
  }
  // A row buffer holds one line of w + 2 values per channel, and image column x sits at x + 1. The
  // spare columns take the errors pushed past the left and right edges, so the loop needs no edge
  // tests.
  const std::uint64_t row_size = (std::uint64_t)(w + 2) * channels;
  Ravo<float> rows_buffer(2 * (std::uint32_t)row_size, 1, 1, 1), pixel(channels, 1, 1, 1);
  float *current = rows_buffer.buffer, *next = current + row_size;
  // Overwrites columns 1 to w of each line, so a row must be loaded before any error is added to
  // it.
  const auto load_row = [&](float *dst, std::uint32_t y, std::uint32_t z) {
    for (std::uint32_t c = 0; c < channels; ++c) {
      float *const line = dst + c * (std::uint64_t)(w + 2);
      // Row y of slice z in channel c, found from the planar order x, y, z, c.
      const float *const src = buffer + (std::uint64_t)w * (y + (std::uint64_t)h * (z + (std::uint64_t)d * c));
      std::memcpy(line + 1, src, w * sizeof(float));
    }
  };
  for (std::uint32_t z = 0; z < d; ++z) {
    // Clears both rows for each slice, spare columns included, so no error passes from one slice
    // to the next.
    std::memset(rows_buffer.buffer, 0, 2 * row_size * sizeof(float));
    load_row(current, 0, z);
    // The row below the first is loaded here, because the loop loads further rows only from y = 1
    // on.
    if (h > 1) load_row(next, 1, z);
    for (std::uint32_t y = 0; y < h; ++y) {
      // Fetches row y + 1 before row y spreads errors into it; loading later would erase them. On
      // the last row nothing is loaded, and the errors written to next are never read.
      if (y + 1 < h && y > 0) load_row(next, y + 1, z);
      for (std::uint32_t x = 0; x < w; ++x) {
        for (std::uint32_t c = 0; c < channels; ++c) {
          const float v = current[c * (std::uint64_t)(w + 2) + x + 1];
          // The clamped value is used both for the search and for the error, so whatever the clamp
          // cuts off is dropped and not passed on.
          pixel.buffer[c] = v < lo ? lo : v > hi ? hi : v;
        }
        const std::uint64_t entry = nearest_entry(pixel.buffer, entries, n, channels);
        for (std::uint32_t c = 0; c < channels; ++c) {
          // These are the Floyd-Steinberg weights 7, 3, 5 and 1, which add up to the 16 divided
          // out in g. At full dithering, a value of 100 mapped to 84 gives e = 1, so the right
          // neighbour gains 7, lower left 3, below 5 and lower right 1. A dithering of 0.5 passes
          // on half of that.
          const float e = (pixel.buffer[c] - (n ? entries[entry + c * n] : 0.f)) * g;
          float *const cur = current + c * (std::uint64_t)(w + 2), *const nxt = next + c * (std::uint64_t)(w + 2);
          // With the shift by one column, x + 2 is the right neighbour and, in the next row, x is
          // the lower left one.
          cur[x + 2] += 7 * e;
          nxt[x] += 3 * e;
          nxt[x + 1] += 5 * e;
          nxt[x + 2] += e;
        }
        write(x + (std::uint64_t)w * (y + (std::uint64_t)h * z), entry);
      }
      // The next row, with its collected errors, becomes the current one, and the finished buffer
      // is reused for the row after it.
      std::swap(current, next);
    }
  }
  return res;
}

template <typename T> Ravo<T> &Ravo<T>::index(const Ravo &palette, float dithering, bool map_palette) RAVO_FLOAT_ONLY {
  // The result is complete before it replaces the instance, whose channel count drops to one
  // unless map_palette is set.
  return get_index(palette, dithering, map_palette).transfer_to(*this);
}

template const Ravo<float> &Ravo<float>::default_palette();
template const Ravo<float> &Ravo<float>::HSV_palette();
template const Ravo<float> &Ravo<float>::lines_palette();
template const Ravo<float> &Ravo<float>::hot_palette();
template const Ravo<float> &Ravo<float>::cool_palette();
template const Ravo<float> &Ravo<float>::jet_palette();
template const Ravo<float> &Ravo<float>::flag_palette();
template const Ravo<float> &Ravo<float>::cube_palette();
template Ravo<float> Ravo<float>::get_map(const Ravo &, unsigned int) const;
template Ravo<float> &Ravo<float>::map(const Ravo &, unsigned int);
template Ravo<float> Ravo<float>::get_index(const Ravo &, float, bool) const;
template Ravo<float> &Ravo<float>::index(const Ravo &, float, bool);
