// Built-in fonts and text: glyph sizes, the cache, layout, colours and canvases.
#include "draw_helpers.h"

#include "ravo/core/ravo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using namespace draw_test;

namespace {
const RavoList<unsigned char> &font(unsigned h, bool variable) { return RavoList<unsigned char>::builtin_font(h, variable); }
}

TEST(Draw2dFonts, GlyphSizesAndValues) {
  EXPECT_EQ(font(0, false).count, 0u);
  const unsigned heights[4] = {13, 23, 53, 103}, widths[4] = {13, 21, 50, 94};
  for (int i = 0; i < 4; ++i) {
    const RavoList<unsigned char> &f = font(heights[i], false);
    ASSERT_EQ(f.count, 512u);
    for (unsigned l = 0; l < 256; ++l) {
      EXPECT_EQ(f[256 + l].width, widths[i]);
      EXPECT_EQ(f[256 + l].height, heights[i]);
      EXPECT_EQ(f[l].spectrum, 3u);
      EXPECT_EQ(f[l].width, widths[i]);
    }
    // Exact heights keep the 0/255 values; every printable glyph but the space has lit pixels.
    for (unsigned l = 33; l < 127; ++l) {
      unsigned lit = 0;
      for (unsigned char v : f[256 + l]) {
        EXPECT_TRUE(v == 0 || v == 255);
        lit += v == 255;
      }
      EXPECT_GT(lit, 0u) << heights[i] << ":" << l;
    }
    EXPECT_EQ(f[0][0], 1);
  }
  EXPECT_EQ(font(14, false)[256 + 'A'].width, 12u + 1);
  EXPECT_EQ(font(200, false)[256 + 'A'].width, 174u + 4);
  EXPECT_EQ(font(200, false)[256 + 'A'].height, 200u);
}

TEST(Draw2dFonts, VariableWidthsAndCache) {
  const RavoList<unsigned char> &v = font(13, true);
  EXPECT_EQ(v[256 + ' '].width, v[256 + 'f'].width);
  EXPECT_EQ(v[256 + 1].width, 12u + 1);  // blank glyphs keep their cell
  EXPECT_LT(v[256 + 'i'].width, v[256 + 'W'].width);
  EXPECT_EQ(v[256 + '|'].width, 1u + 1);  // a glyph with one lit column
  EXPECT_NE(&font(13, true), &font(13, false));
  EXPECT_EQ(&font(13, true), &font(13, true));
  // Sixteen other fonts evict the oldest; it is then built anew, equal to the first.
  const RavoList<unsigned char> first(font(30, true));
  for (unsigned h = 31; h < 47; ++h) font(h, true);
  const RavoList<unsigned char> &again = font(30, true);
  ASSERT_EQ(again.count, 512u);
  for (unsigned l = 0; l < 512; ++l) ASSERT_EQ(again[l].size(), first[l].size());
  Ravo<unsigned char> one_lit(5, 3, 1, 1, (unsigned char)0);
  one_lit(2, 1) = 9;
  RavoList<unsigned char> glyphs(103, 4, 2, 1, 1, (unsigned char)0);
  glyphs[102].assign(3, 2, 1, 1, (unsigned char)1);
  glyphs[7] = one_lit;
  const RavoList<unsigned char> cropped = glyphs.get_cropped_glyphs();
  EXPECT_EQ(cropped[7].width, 1u);
  EXPECT_EQ(cropped[7][1], 9);
  EXPECT_EQ(cropped[32].width, 3u);
  EXPECT_EQ(cropped[5].width, 4u);
}

TEST(Draw2dText, LayoutOnEmptyImages) {
  const RavoList<unsigned char> &f = font(13, false);
  const float one[1] = {1};
  // An empty image takes the size of the text: its longest line by its number of lines.
  const struct {
    const char *text;
    unsigned width, height;
  } layouts[] = {{"ab\nc", 26, 26}, {"a\n", 13, 26}, {"a", 13, 13}};
  for (const auto &layout : layouts) {
    Ravo<float> img;
    img.draw_text(0, 0, layout.text, one, 1, f);
    EXPECT_EQ(img.width, layout.width) << layout.text;
    EXPECT_EQ(img.height, layout.height) << layout.text;
  }
  Ravo<float> d;
  d.draw_text(5, 5, "", one, 1, f);
  EXPECT_EQ(d.width, 5u);
  EXPECT_EQ(count_drawn(d), 0u);
  // A tab leaves four space widths; a newline returns to x0.
  Ravo<float> tab;
  tab.draw_text(0, 0, "a\tb", one, 1, f);
  EXPECT_EQ(tab.width, 13u * 6);
  Ravo<float> nl(60, 40, 1, 1, 0.f);
  nl.draw_text(20, 0, "\n|", one, 1, f);
  const Pixels p = drawn(nl);
  ASSERT_FALSE(p.empty());
  EXPECT_GE(p.front().first, 20);
  EXPECT_GE(p.front().second, 13);
  EXPECT_THROW(nl.draw_text(0, 0, "x", one, 1, RavoList<unsigned char>()), RavoArgumentException);
}

TEST(Draw2dText, ColoursChannelsAndAuto) {
  Ravo<float> five(20, 20, 1, 5, 0.f);
  const float colors[5] = {1, 2, 3, 4, 5};
  five.draw_text(0, 0, "%s", colors, 1, 13, "|");
  bool found = false;
  for (unsigned x = 0; x < 20 && !found; ++x)
    for (unsigned y = 0; y < 20 && !found; ++y)
      if (five(x, y, 0, 0) == 1) {
        found = true;
        for (unsigned c = 0; c < 5; ++c) EXPECT_EQ(five(x, y, 0, c), c + 1.f);
      }
  EXPECT_TRUE(found);
  Ravo<float> grey(20, 20, 1, 1, 0.f);
  const float red[3] = {255, 0, 0};
  grey.draw_text(0, 0, "%s", red, 1, 13, "|");
  EXPECT_GT(count_drawn(grey), 0u);
  for (auto [x, y] : drawn(grey)) EXPECT_EQ(grey(x, y), 255);
  Ravo<float> plain(20, 20, 1, 1, 0.f);
  plain.draw_text(0, 0, "%s", nullptr, 1, 13, "|");
  for (auto [x, y] : drawn(plain)) EXPECT_EQ(plain(x, y), 1);
  const std::string longer(3000, 'i');
  Ravo<float> cut;
  cut.draw_text(0, 0, "%s", nullptr, 1, 13, longer.c_str());
  EXPECT_EQ(cut.width, 2047u * font(13, true)[256 + 'i'].width);
  Ravo<float> canvas;
  const float rgb[3] = {255, 128, 0};
  canvas.draw_text_auto(0, 0, "Hi", rgb, 1, 13, 3);
  ASSERT_EQ(canvas.spectrum, 3u);
  float m0 = 0, m1 = 0, m2 = 0;
  for (unsigned i = 0; i < canvas.width * canvas.height; ++i) {
    m0 = std::max(m0, canvas[i]);
    m1 = std::max(m1, canvas[i + canvas.width * canvas.height]);
    m2 = std::max(m2, canvas[i + 2 * canvas.width * canvas.height]);
  }
  EXPECT_EQ(m0, 255);
  EXPECT_EQ(m1, 128);
  EXPECT_EQ(m2, 0);
  Ravo<float> nothing;
  nothing.draw_text_auto(0, 0, "Hi", rgb, 1, 0, 3);
  EXPECT_EQ(nothing.width, 1u);
  EXPECT_EQ(nothing.spectrum, 3u);
  Ravo<float> source(10, 10, 1, 1, 0.f);
  const Ravo<float> copy = source.get_draw_text_auto(0, 0, "%%", rgb, 1, 13, 1);
  EXPECT_GT(count_drawn(copy), 0u);
  EXPECT_EQ(count_drawn(source), 0u);
}

// The sheet of every printable glyph at the four base heights, for a person to look at once
// (written when PELK_DRAW_SHEETS names a folder).
TEST(Draw2dText, GlyphSheet) {
  const char *folder = std::getenv("PELK_DRAW_SHEETS");
  std::string all;
  for (int c = 32; c < 127; ++c) {
    all += (char)c;
    if (c % 32 == 31) all += '\n';
  }
  Ravo<float> sheet(1, 1, 1, 1, 255.f);
  Ravo<float> page(2000, 1000, 1, 1, 255.f);
  const float black[1] = {0};
  int y = 0;
  for (unsigned h : {13u, 23u, 53u, 103u}) {
    Ravo<float> block;
    block.draw_text(0, 0, "%s", black, 1, h, all.c_str());
    EXPECT_GT(block.width, 0u);
    page.draw_text(0, y, "%s", black, 1, h, all.c_str());
    y += (int)block.height + 4;
  }
  EXPECT_GT(count_drawn(page, 255), 1000u);
  if (folder) page.save_png((std::string(folder) + "/glyph_sheet.png").c_str());
}

// Threads drawing text of many heights at once evict fonts that other threads are drawing with;
// every drawing still sees whole fonts (run under the sanitizers, this catches a freed font).
TEST(Draw2dText, FontCacheUnderThreads) {
  std::vector<std::thread> threads;
  std::atomic<int> drawn_pixels{0};
  for (unsigned t = 0; t < 4; ++t)
    threads.emplace_back([t, &drawn_pixels] {
      Ravo<float> img(120, 60, 1, 1, 0.f);
      const float one[1] = {1};
      for (unsigned k = 0; k < 24; ++k) {
        img.fill(0.f);
        img.draw_text(0, 0, "%s", one, 1, 14 + (k * 5 + t * 3) % 40, "Wq");
        drawn_pixels += count_drawn(img) > 0;
      }
    });
  for (std::thread &t : threads) t.join();
  EXPECT_EQ(drawn_pixels.load(), 4 * 24);
}
