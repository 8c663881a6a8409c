// Text: glyphs of a font list coloured and drawn through their masks, and canvases that fit a text.
#include "ravo/draw2d/detail.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

using namespace ravo::draw2d;

namespace ravo::draw2d {
// Draws text by using its bytes as indices into a list of glyph images, each fitted to the
// target's channels, scaled by the colour and blended in. On an empty image the text is first
// measured to allocate a canvas. The formatted overload prints into a fixed buffer, fetches a font
// by height and hands over to the list overload; draw_text_auto goes through it as well. Channel
// scaling works in place and serves both the glyph colours and the automatic canvas.
void scale_channels(Ravo<float> &img, const float *factors, unsigned channels, bool skip_ones) {
  const std::uint64_t n = (std::uint64_t)img.width * img.height * img.depth;
  for (unsigned c = 0; c < channels && c < img.spectrum; ++c) {
    const float f = factors[c];
    if (skip_ones && f == 1) continue;
    float *const values = img.buffer + n * c;
#pragma omp parallel for schedule(static) if (n >= 262144)
    for (std::int64_t i = 0; i < (std::int64_t)n; ++i) values[i] *= f;
  }
}
} // namespace ravo::draw2d

template <typename T>
Ravo<T> &Ravo<T>::draw_text(int x0, int y0, const char *text, const float *color, float opacity,
                            const RavoList<unsigned char> &font) {
  if (!text) return *this;
  if (!font.count) throw RavoArgumentException(RAVO_IMAGE_PREFIX "draw_text(): Empty specified font.", RAVO_IMAGE_ARGS(*this));
  // Glyph 32 is the space and a tab advances by four of them; a font with 32 glyphs or fewer gives
  // tabs no width.
  const unsigned space = font.count > 32 ? font[32].width : 0;
  if (has_no_pixels()) {
    // The canvas: the widest line by the sum of the line heights.
    const long long line_height = font[0].height;
    // This pass must advance exactly as the drawing loop does, or the text would not fit its
    // canvas. Two lines of 2 and 1 glyphs, each 5 wide and 10 high, give W = 10 and Ht = 20.
    long long W = 0, Ht = 0, line = 0;
    const unsigned char *c = (const unsigned char *)text;
    for (; *c; ++c) {
      if (*c == '\t') line += 4LL * space;
      else if (*c == '\n') {
        W = std::max(W, line);
        Ht += line_height;
        line = 0;
      } else if (*c < font.count) line += font[*c].width;
    }
    // The last line has no newline to close it. After a trailing newline one more empty line is
    // counted, so "a\n" is two lines high.
    if (c != (const unsigned char *)text && (c[-1] == '\n' || line)) {
      W = std::max(W, line);
      Ht += line_height;
    }
    // The start offset is part of the canvas: x0 = 3 with W = 10 makes it 13 wide.
    const long long cw = (long long)x0 + W, ch = (long long)y0 + Ht;
    if (cw > 0 && ch > 0) {
      if (cw > 0xFFFFFFFFLL || ch > 0xFFFFFFFFLL)
        ravo::detail::throw_allocation_failure("draw_text", ravo::type_name<T>(), sizeof(T), 0xFFFFFFFFU,
                                               0xFFFFFFFFU, 1, 1);
      assign((unsigned)cw, (unsigned)ch, 1, 1, (T)0);
    }
  }
  // Empty text can still have allocated a canvas above when both offsets are positive.
  if (!*text) return *this;
  long long x = x0, y = y0;
  // Unsigned bytes keep characters above 127 from becoming negative indices.
  for (const unsigned char *c = (const unsigned char *)text; *c; ++c) {
    if (*c == '\t') {
      x += 4LL * space;
      continue;
    }
    if (*c == '\n') {
      x = x0;
      y += font[0].height;
      continue;
    }
    // Characters without a glyph are skipped and take no room.
    if (*c >= font.count || font[*c].has_no_pixels()) continue;
    // A float letter lets fractional colour factors apply without rounding to bytes.
    Ravo<float> letter(font[*c]);
    if (letter.spectrum < spectrum) letter.resize(-100, -100, 1, (int)spectrum, 0, 2);
    if (color) scale_channels(letter, color, std::min(letter.spectrum, spectrum), true);
    const int px = clamp_int(x), py = clamp_int(y);
    // Glyph i has its mask at i + 256, so 65 uses entry 321. A font without that entry draws the
    // whole glyph rectangle.
    if (font.count > *c + 256u) draw_image(px, py, 0, 0, letter, font[*c + 256], opacity, 255.f);
    else draw_image(px, py, 0, 0, letter, opacity);
    x += letter.width;
  }
  return *this;
}

template <typename T>
Ravo<T> &Ravo<T>::draw_text(int x0, int y0, const char *format, const float *color, float opacity,
                            unsigned font_height, ...) {
  if (!font_height) return *this;
  char text[2048];
  va_list args;
  va_start(args, font_height);
  // Output longer than 2047 characters is cut, and the buffer stays terminated.
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  const auto font = font_handle(font_height, true);
  return draw_text(x0, y0, text, color, opacity, *font);
}

template <typename T>
Ravo<T> &Ravo<T>::draw_text_auto(int x0, int y0, const char *text, const float *colors, float opacity,
                                 unsigned font_height, unsigned nb_colors) {
  // Passing the text through "%s" keeps percent signs in it from being read as conversions.
  if (!has_no_pixels()) return draw_text(x0, y0, "%s", colors, opacity, font_height, text);
  // A canvas of one channel holding the text's coverage, then one channel per colour value.
  assign();
  const float one[1] = {1};
  draw_text(x0, y0, "%s", one, opacity, font_height, text);
  resize(-100, -100, 1, (int)nb_colors, 1, 0);
  // The factors apply after the channels exist, one factor per channel, so colors needs nb_colors
  // entries.
  if (colors) scale_channels(*this, colors, nb_colors, false);
  return *this;
}

template <typename T>
Ravo<T> Ravo<T>::get_draw_text_auto(int x0, int y0, const char *text, const float *colors, float opacity,
                                    unsigned font_height, unsigned nb_colors) const {
  Ravo<T> copy(*this, false);
  copy.draw_text_auto(x0, y0, text, colors, opacity, font_height, nb_colors);
  return copy;
}

template Ravo<float> &Ravo<float>::draw_text(int, int, const char *, const float *, float,
                                             const RavoList<unsigned char> &);
template Ravo<float> &Ravo<float>::draw_text(int, int, const char *, const float *, float, unsigned, ...);
template Ravo<float> &Ravo<float>::draw_text_auto(int, int, const char *, const float *, float, unsigned, unsigned);
template Ravo<float> Ravo<float>::get_draw_text_auto(int, int, const char *, const float *, float, unsigned,
                                                     unsigned) const;
