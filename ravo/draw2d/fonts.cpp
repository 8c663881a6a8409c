// Built-in fonts: four base fonts decoded from run-length texts, derived fonts of any height in a
// cache of sixteen.
#include "ravo/draw2d/detail.h"

#include <algorithm>
#include <memory>

#include <unistd.h>

namespace {

#include "ravo/draw2d/font_texts.inc"

// One base font. run_offset is the k of the run-length rule, and the cell size tells how the
// decoded bitmap is cut into glyphs.
struct BaseFontInfo {
  unsigned cell_width, height;
  int run_offset;
  const char *text;
};
// Ordered by height: builtin_font_handle picks an entry by comparing the wanted height with 13, 23
// and 53, so its limits and this table must change together.
const BaseFontInfo base_font_info[4] = {{12, 13, 86, base_font_text_0},
                                        {20, 23, 79, base_font_text_1},
                                        {47, 53, 57, base_font_text_2},
                                        {90, 103, 47, base_font_text_3}};

// Each character of the text stands for |c - 32 - k| values, 255 when c - 32 - k >= 0, else 0.
Ravo<unsigned char> decode_base_font(const BaseFontInfo &info) {
  // The 256 cells lie side by side in one wide bitmap. It starts at 0, so runs of 0 only move the
  // pointer, and a text that ends early leaves the rest 0. With run_offset 86, a character of code
  // 120 writes two values of 255 and one of code 110 skips eight.
  Ravo<unsigned char> bitmap(256 * info.cell_width, info.height, 1, 1, (unsigned char)0);
  unsigned char *ptr = bitmap.buffer, *const end = bitmap.buffer + bitmap.size();
  for (const char *c = info.text; *c && ptr < end; ++c) {
    const int run = *c - 32 - info.run_offset;
    const std::size_t n = (std::size_t)(run < 0 ? -run : run), room = (std::size_t)(end - ptr);
    // A run that would pass the end of the bitmap is cut to the room left.
    const std::size_t length = n < room ? n : room;
    if (run > 0) std::fill_n(ptr, length, (unsigned char)255);
    ptr += length;
  }
  return bitmap;
}

using FontHandle = std::shared_ptr<const RavoList<unsigned char>>;

// Guarded by the font-cache mutex.  A font stays alive while a caller holds its handle, so that an
// eviction by another thread never frees a font being drawn.
struct FontCache {
  // Base fonts are decoded on first use and then kept. slots, heights and flags are parallel
  // arrays, filled from the front without gaps, so a search may stop at the first empty slot.
  Ravo<unsigned char> base[4];
  FontHandle slots[16];
  unsigned heights[16] = {};
  bool flags[16] = {};
};
FontCache &font_cache() {
  static FontCache cache;
  return cache;
}

// Blank columns added to each glyph. The memory estimate and the padding in build_font both rely
// on it.
unsigned spacing_of(unsigned H) { return H <= 32 ? 1 : H <= 52 ? 2 : H <= 102 ? 3 : 4; }

// Cuts the 256 cells out of the base bitmap, scales them to height H, crops them if asked, then
// pads them. The result has 512 images: character l has a 3-channel image of ones at l and its
// mask, of the same size, at 256 + l.
RavoList<unsigned char> build_font(const Ravo<unsigned char> &base, const BaseFontInfo &info, unsigned H,
                                   bool is_variable_width) {
  const unsigned w = info.cell_width, h = info.height;
  // A font larger than the machine's memory is refused before any glyph is made: 256 glyphs of
  // a mask and a 3-channel colour image each.
  const std::uint64_t glyph_width = std::max<std::uint64_t>((std::uint64_t)w * H / h, 1) + spacing_of(H);
  const long pages = sysconf(_SC_PHYS_PAGES), page_size = sysconf(_SC_PAGESIZE);
  // Computed in double, as the product can exceed 64 bits for a huge H. For H = 26 from the 47 by
  // 53 cells, the glyph width is 23 + 1 and the estimate 256 * 4 * 24 * 26 = 638976 bytes.
  const double needed = 256.0 * 4 * (double)glyph_width * H;
  if (pages > 0 && page_size > 0 && needed > (double)pages * (double)page_size)
    ravo::detail::throw_allocation_failure("builtin_font", "unsigned char", 4, (unsigned)std::min<std::uint64_t>(glyph_width * 256, 0xFFFFFFFFU), H, 1, 1);
  RavoList<unsigned char> glyphs(256);
  for (unsigned l = 0; l < 256; ++l) {
    Ravo<unsigned char> &glyph = glyphs[l];
    glyph.assign(w, h, 1, 1);
    for (unsigned y = 0; y < h; ++y)
      std::copy_n(base.buffer + (std::size_t)y * base.width + (std::size_t)l * w, w, glyph.buffer + (std::size_t)y * w);
    if (H != h) {
      const std::uint64_t scaled = (std::uint64_t)w * H / h;
      // The width is kept at 1 or more: for H = 1, 12 * 1 / 13 is 0.
      glyph.resize((int)(scaled ? scaled : 1), (int)H, -100, -100, H < h ? 2 : 5);
    }
  }
  if (is_variable_width) glyphs = glyphs.get_cropped_glyphs();
  const unsigned s = spacing_of(H);
  RavoList<unsigned char> font(512);
  for (unsigned l = 0; l < 256; ++l) {
    const Ravo<unsigned char> &glyph = glyphs[l];
    Ravo<unsigned char> &mask = font[256 + l];
    // A character without pixels still gets a blank mask as wide as the spacing.
    if (glyph.has_no_pixels()) mask.assign(s, 1, 1, 1, (unsigned char)0);
    else {
      mask.assign(glyph.width + s, glyph.height, glyph.depth, glyph.spectrum, (unsigned char)0);
      // Half the spacing, rounded down, goes to the left: a spacing of 3 leaves 1 column before
      // the glyph and 2 after it.
      mask.draw_image((int)(s / 2), 0, 0, 0, glyph);
    }
    font[l].assign(mask.width, mask.height, 1, 3, (unsigned char)1);
  }
  return font;
}

// Finds or builds the font for a height and width mode. The lock is held during the build, so two
// threads cannot build the same font at once. A hit does not change the order of eviction.
FontHandle builtin_font_handle(unsigned H, bool is_variable_width) {
  static const FontHandle empty_font = std::make_shared<const RavoList<unsigned char>>();
  if (!H) return empty_font;
  const ravo::MutexGuard guard(ravo::mutex_index::font_cache);
  FontCache &cache = font_cache();
  // Picks the smallest base font at least H high, so glyphs are only enlarged above 103. H = 30 is
  // shrunk from 53.
  const unsigned index = H <= 13 ? 0 : H <= 23 ? 1 : H <= 53 ? 2 : 3;
  if (cache.base[index].has_no_pixels()) cache.base[index] = decode_base_font(base_font_info[index]);
  unsigned slot = 0;
  while (slot < 16 && cache.slots[slot] && !(cache.flags[slot] == is_variable_width && cache.heights[slot] == H))
    ++slot;
  if (slot == 16) {
    // The oldest font built is the first evicted.
    for (unsigned i = 0; i < 15; ++i) {
      cache.slots[i] = std::move(cache.slots[i + 1]);
      cache.flags[i] = cache.flags[i + 1];
      cache.heights[i] = cache.heights[i + 1];
    }
    slot = 15;
    // Leaves the last slot empty until the build succeeds; if build_font throws, the cache still
    // has no gap.
    cache.slots[15].reset();
  }
  if (!cache.slots[slot]) {
    cache.slots[slot] = std::make_shared<const RavoList<unsigned char>>(
        build_font(cache.base[index], base_font_info[index], H, is_variable_width));
    cache.flags[slot] = is_variable_width;
    cache.heights[slot] = H;
  }
  return cache.slots[slot];
}

} // namespace

namespace ravo::draw2d {
// The font for drawing: the handle keeps it alive for the caller.
std::shared_ptr<const RavoList<unsigned char>> font_handle(unsigned font_height, bool is_variable_width) {
  return builtin_font_handle(font_height, is_variable_width);
}
} // namespace ravo::draw2d

template <typename T> const RavoList<T> &RavoList<T>::builtin_font(unsigned font_height, bool is_variable_width) {
  return *builtin_font_handle(font_height, is_variable_width);
}

// Trims blank columns on both sides of each glyph, judged by its first slice and channel. Rows are
// kept, so glyphs stay aligned vertically. Ink in columns 3 to 8 gives a width of 6; an all-zero
// glyph keeps its full width.
template <typename T> RavoList<T> RavoList<T>::get_cropped_glyphs() const {
  RavoList<T> result(count);
  for (unsigned l = 0; l < count; ++l) {
    const Ravo<T> &glyph = images[l];
    int xmin = -1, xmax = -1;
    for (unsigned y = 0; y < glyph.height; ++y)
      for (unsigned x = 0; x < glyph.width; ++x)
        if (glyph.buffer[x + (std::size_t)y * glyph.width]) {
          if (xmin < 0 || (int)x < xmin) xmin = (int)x;
          if ((int)x > xmax) xmax = (int)x;
        }
    if (glyph.has_no_pixels()) continue;
    if (xmin < 0) result[l].assign(glyph.width, glyph.height, 1, glyph.spectrum, (T)0);
    else result[l] = glyph.get_crop(xmin, 0, 0, 0, xmax, (int)glyph.height - 1, (int)glyph.depth - 1,
                                    (int)glyph.spectrum - 1);
  }
  // The space takes the width of the letter f.
  const auto widen = [&](unsigned l) {
    // Lists too short to hold the letter f are left alone.
    if (l < count && 102 < count) result[l].resize((int)result[102].width, -100, -100, -100, 0);
  };
  widen(32);
  // 288 is 256 + 32, the space in the second half of a 512-image font.
  if (count > 288) widen(288);
  return result;
}

// Only unsigned char is instantiated: builtin_font returns the cached list, which has that type.
template const RavoList<unsigned char> &RavoList<unsigned char>::builtin_font(unsigned, bool);
template RavoList<unsigned char> RavoList<unsigned char>::get_cropped_glyphs() const;
