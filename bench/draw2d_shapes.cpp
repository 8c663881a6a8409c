// Filled triangles, lines, filled ellipses and text drawn on a 2000x2000x3 float image by the
// drawing library, each against a plain reference in the same run (a scan of the shape's bounding
// box with a coverage test and a checked pixel write per pixel, as a straightforward drawing
// routine does it); prints the time ratios (library / reference) at the end, best of 3.
#include "ravo/core/ravo.h"
#include "bench/recording_reporter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// Pairs four library drawing calls with simple per-pixel versions of the same shapes. Seeded shape
// lists and one text are built once and shared by both halves of a pair, and run() draws them on a
// single static canvas that is not cleared in between. A reference benchmark carries the library
// benchmark's name plus "_plain", which is how main finds the two times it divides.
constexpr unsigned W = 2000, H = 2000, S = 3;
const float colour[3] = {200, 100, 50};

// Triangles use the three corners and lines the first two. Ellipses use (x0, y0) as the centre, r1
// and r2 as radii and the angle in degrees.
struct Shape {
  int x0, y0, x1, y1, x2, y2;
  float r1, r2, angle;
};
// The same shapes for both sides of a comparison.
std::vector<Shape> shapes(unsigned n, int size) {
  std::mt19937 random(1234);
  // Positions run from -50 to 2050, so some shapes cross the border and clipping is part of the
  // measured work.
  std::uniform_int_distribution<int> pos(-50, (int)W + 50), off(-size, size);
  std::uniform_real_distribution<float> radius(1, (float)size / 2), angle(0, 180);
  std::vector<Shape> out(n);
  for (Shape &s : out) {
    s.x0 = pos(random), s.y0 = pos(random);
    s.x1 = s.x0 + off(random), s.y1 = s.y0 + off(random), s.x2 = s.x0 + off(random), s.y2 = s.y0 + off(random);
    s.r1 = radius(random), s.r2 = radius(random), s.angle = angle(random);
  }
  return out;
}

// The reference's write: every channel of one pixel through the checked accessor.
inline void plain_put(Ravo<float> &img, int x, int y) {
  // The signed test must come before the casts to unsigned, where -1 would turn into a huge column
  // or row.
  if (x < 0 || y < 0 || x >= (int)img.width || y >= (int)img.height) return;
  for (unsigned c = 0; c < img.spectrum; ++c) img((unsigned)x, (unsigned)y, 0, c) = colour[c];
}

void plain_triangle(Ravo<float> &img, const Shape &s) {
  const int xmin = std::min({s.x0, s.x1, s.x2}), xmax = std::max({s.x0, s.x1, s.x2}),
            ymin = std::min({s.y0, s.y1, s.y2}), ymax = std::max({s.y0, s.y1, s.y2});
  // Cross product of the edge a-b with a-p: its sign tells the side p lies on, and 0 means on the
  // edge's line. The cast widens before multiplying, so the products do not overflow int.
  const auto edge = [](int ax, int ay, int bx, int by, int px, int py) {
    return (long long)(bx - ax) * (py - ay) - (long long)(by - ay) * (px - ax);
  };
  for (int y = ymin; y <= ymax; ++y)
    for (int x = xmin; x <= xmax; ++x) {
      const long long a = edge(s.x0, s.y0, s.x1, s.y1, x, y), b = edge(s.x1, s.y1, s.x2, s.y2, x, y),
                      c = edge(s.x2, s.y2, s.x0, s.y0, x, y);
      // The random corners may run either way round, so all signs positive or all negative both
      // count as inside; zeros take in the border. For (0,0), (4,0), (0,4) the pixel (1,1) gives
      // 4, 8 and 4 and is drawn.
      if ((a >= 0 && b >= 0 && c >= 0) || (a <= 0 && b <= 0 && c <= 0)) plain_put(img, x, y);
    }
}

void plain_line(Ravo<float> &img, const Shape &s) {
  // Steps along the longer axis, so the line has no gaps. (0,0) to (4,2) gives n = 4 and rows 0,
  // 1, 1, 2, 2, halves rounding away from zero. When both ends coincide n is 0, the division is
  // avoided and one pixel is drawn.
  const int n = std::max(std::abs(s.x1 - s.x0), std::abs(s.y1 - s.y0));
  const float dx = n ? (float)(s.x1 - s.x0) / n : 0, dy = n ? (float)(s.y1 - s.y0) / n : 0;
  for (int k = 0; k <= n; ++k) plain_put(img, (int)std::lround(s.x0 + k * dx), (int)std::lround(s.y0 + k * dy));
}

void plain_ellipse(Ravo<float> &img, const Shape &s) {
  // The larger radius bounds the ellipse at any angle, so a square box of that half-width holds
  // it.
  const float t = s.angle * 3.14159265f / 180, ct = std::cos(t), st = std::sin(t), m = std::max(s.r1, s.r2);
  for (int y = (int)(s.y0 - m); y <= (int)(s.y0 + m); ++y)
    for (int x = (int)(s.x0 - m); x <= (int)(s.x0 + m); ++x) {
      // Turns the offset from the centre into the ellipse's own axes, u along r1 and v along r2.
      // At 90 degrees an offset of (0, 5) becomes u = 5, v = 0, up to rounding.
      const float u = (x - s.x0) * ct + (y - s.y0) * st, v = -(x - s.x0) * st + (y - s.y0) * ct;
      if (u * u / (s.r1 * s.r1) + v * v / (s.r2 * s.r2) <= 1) plain_put(img, x, y);
    }
}

std::string text_of(unsigned n) {
  std::string text;
  // Lines of 99 glyphs, then a newline. Codes stay within 33 to 126: i = 0 gives '!' and i = 1
  // gives '('.
  for (unsigned i = 0; i < n; ++i) text += (i % 100 == 99) ? '\n' : (char)('!' + (i * 7) % 94);
  return text;
}

// The reference text: every glyph pixel blended through its mask with checked accesses.
void plain_text(Ravo<float> &img, const std::string &text, const RavoList<unsigned char> &font) {
  int x = 0, y = 0;
  for (unsigned char ch : text) {
    if (ch == '\n') {
      x = 0, y += (int)font[0].height;
      continue;
    }
    // Masks are read from index 256 + ch; the unsigned loop variable keeps ch from going negative.
    const Ravo<unsigned char> &mask = font[256 + ch];
    for (unsigned j = 0; j < mask.height; ++j)
      for (unsigned i = 0; i < mask.width; ++i) {
        const int px = x + (int)i, py = y + (int)j;
        if (px < 0 || py < 0 || px >= (int)img.width || py >= (int)img.height) continue;
        const float m = mask(i, j) / 255.f;
        for (unsigned c = 0; c < img.spectrum; ++c) {
          float &v = img((unsigned)px, (unsigned)py, 0, c);
          // Mask 255 sets the colour and mask 0 leaves the pixel. A mask of 51 gives m = 0.2, so a
          // first channel of 100 becomes 80 + 40 = 120.
          v = v * (1 - m) + colour[c] * m;
        }
      }
    x += (int)mask.width;
  }
}

Ravo<float> &canvas() {
  static Ravo<float> img(W, H, 1, S, 0.f);
  return img;
}

template <typename F> void run(benchmark::State &state, F draw) {
  Ravo<float> &img = canvas();
  for (auto _ : state) {
    draw(img);
    benchmark::ClobberMemory();
  }
}

const std::vector<Shape> &triangles() {
  static const std::vector<Shape> s = shapes(2000, 200);
  return s;
}
const std::vector<Shape> &lines() {
  static const std::vector<Shape> s = shapes(20000, 1000);
  return s;
}
const std::vector<Shape> &ellipses() {
  // Same arguments as triangles(), hence the same shapes, here read through their radii (1 to 100)
  // and angle.
  static const std::vector<Shape> s = shapes(2000, 200);
  return s;
}
const std::string &text() {
  static const std::string t = text_of(10000);
  return t;
}

void BM_triangles(benchmark::State &st) {
  run(st, [](Ravo<float> &img) {
    for (const Shape &s : triangles()) img.draw_triangle(s.x0, s.y0, s.x1, s.y1, s.x2, s.y2, colour);
  });
}
void BM_triangles_plain(benchmark::State &st) {
  run(st, [](Ravo<float> &img) {
    for (const Shape &s : triangles()) plain_triangle(img, s);
  });
}
void BM_lines(benchmark::State &st) {
  run(st, [](Ravo<float> &img) {
    for (const Shape &s : lines()) img.draw_line(s.x0, s.y0, s.x1, s.y1, colour);
  });
}
void BM_lines_plain(benchmark::State &st) {
  run(st, [](Ravo<float> &img) {
    for (const Shape &s : lines()) plain_line(img, s);
  });
}
void BM_ellipses(benchmark::State &st) {
  run(st, [](Ravo<float> &img) {
    for (const Shape &s : ellipses()) img.draw_ellipse(s.x0, s.y0, s.r1, s.r2, s.angle, colour);
  });
}
void BM_ellipses_plain(benchmark::State &st) {
  run(st, [](Ravo<float> &img) {
    for (const Shape &s : ellipses()) plain_ellipse(img, s);
  });
}
void BM_text(benchmark::State &st) {
  // The text contains '%' characters, so it is passed as an argument to "%s" and not as the format
  // itself.
  run(st, [](Ravo<float> &img) { img.draw_text(0, 0, "%s", colour, 1, 23, text().c_str()); });
}
void BM_text_plain(benchmark::State &st) {
  // Fetched before the loop so that the lookup is not timed; 23 and true match the font that main
  // requests in advance.
  const RavoList<unsigned char> &font = RavoList<unsigned char>::builtin_font(23, true);
  run(st, [&](Ravo<float> &img) { plain_text(img, text(), font); });
}

} // namespace

#define PELK_SHAPE_BENCH(NAME) BENCHMARK(NAME)->Unit(benchmark::kMillisecond)->Repetitions(3)
PELK_SHAPE_BENCH(BM_triangles);
PELK_SHAPE_BENCH(BM_triangles_plain);
PELK_SHAPE_BENCH(BM_lines);
PELK_SHAPE_BENCH(BM_lines_plain);
PELK_SHAPE_BENCH(BM_ellipses);
PELK_SHAPE_BENCH(BM_ellipses_plain);
PELK_SHAPE_BENCH(BM_text);
PELK_SHAPE_BENCH(BM_text_plain);

int main(int argc, char **argv) {
  RavoList<unsigned char>::builtin_font(23, true);  // the font is built once, outside the timings
  BestReporter reporter;
  reporter.run(argc, argv);
  std::printf("\nLibrary time / plain reference time (2000x2000x3 floats, best of 3; below 1 is faster):\n");
  for (const char *name : {"BM_triangles", "BM_lines", "BM_ellipses", "BM_text"}) {
    const double t = reporter.time_of(name), base = reporter.time_of(std::string(name) + "_plain");
    // Both times must be positive, which also avoids dividing by zero. name + 3 drops the "BM_"
    // prefix.
    if (t > 0 && base > 0) std::printf("  %-14s %8.2f ms vs %8.2f ms  ratio %.2f\n", name + 3, t, base, t / base);
  }
  std::printf("  text of 10000 characters at height 23: %.2f ms (at most 50 required)\n", reporter.time_of("BM_text"));
  benchmark::Shutdown();
  return 0;
}
