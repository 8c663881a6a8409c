// 100,000 random lines and 10,000 random filled circles on a 4000x4000 RGB canvas: the drawing
// library on its float image against OpenCV's cv::line and cv::circle on 8-bit and float canvases
// with the same primitives, in the same run; prints the ratios (library / OpenCV), best of 3.
#include "ravo/core/ravo.h"
#include "bench/recording_reporter.h"

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// Draws two lists of random primitives with the library and with OpenCV, on canvases that live for
// the whole run and are not cleared between benchmarks. The lists come from seeded generators and
// are built once, so both sides get the same coordinates. The benchmarks run through BestReporter,
// and main then looks their times up by function name to form the ratios. OpenCV's thread count
// has to be set before that run.
constexpr int W = 4000, H = 4000;
const float colour[3] = {200, 100, 50};

struct Primitive {
  int x0, y0, x1, y1, radius;
};
std::vector<Primitive> primitives(unsigned n, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> pos(0, W - 1), radius(1, 50);
  std::vector<Primitive> out(n);
  // Braces evaluate left to right, so the generator yields x0, y0, x1, y1 and radius in that
  // order. Lines leave the radius unused; circles take (x0, y0) as the centre and ignore x1 and
  // y1.
  for (Primitive &p : out) p = {pos(random), pos(random), pos(random), pos(random), radius(random)};
  return out;
}
const std::vector<Primitive> &lines() {
  static const std::vector<Primitive> p = primitives(100000, 7);
  return p;
}
const std::vector<Primitive> &circles() {
  static const std::vector<Primitive> p = primitives(10000, 8);
  return p;
}

Ravo<float> &ravo_canvas() {
  static Ravo<float> img(W, H, 1, 3, 0.f);
  return img;
}
cv::Mat &cv_canvas(int type) {
  // Rows come before columns in cv::Mat, hence H first. A type other than CV_8UC3 gets the float
  // canvas.
  static cv::Mat u8(H, W, CV_8UC3, cv::Scalar(0, 0, 0)), f32(H, W, CV_32FC3, cv::Scalar(0, 0, 0));
  return type == CV_8UC3 ? u8 : f32;
}

void BM_lines(benchmark::State &state) {
  Ravo<float> &img = ravo_canvas();
  for (auto _ : state)
    for (const Primitive &p : lines()) img.draw_line(p.x0, p.y0, p.x1, p.y1, colour);
}
void BM_circles(benchmark::State &state) {
  Ravo<float> &img = ravo_canvas();
  for (auto _ : state)
    for (const Primitive &p : circles()) img.draw_circle(p.x0, p.y0, p.radius, colour);
}
void cv_lines(benchmark::State &state, int type) {
  cv::Mat &m = cv_canvas(type);
  for (auto _ : state)
    for (const Primitive &p : lines()) cv::line(m, {p.x0, p.y0}, {p.x1, p.y1}, cv::Scalar(200, 100, 50), 1, cv::LINE_8);
}
void cv_circles(benchmark::State &state, int type) {
  cv::Mat &m = cv_canvas(type);
  // cv::FILLED as the thickness fills the disc, and LINE_8 leaves its edge without antialiasing.
  for (auto _ : state)
    for (const Primitive &p : circles())
      cv::circle(m, {p.x0, p.y0}, p.radius, cv::Scalar(200, 100, 50), cv::FILLED, cv::LINE_8);
}

void BM_cv_lines_8u(benchmark::State &state) { cv_lines(state, CV_8UC3); }
void BM_cv_lines_32f(benchmark::State &state) { cv_lines(state, CV_32FC3); }
void BM_cv_circles_8u(benchmark::State &state) { cv_circles(state, CV_8UC3); }
void BM_cv_circles_32f(benchmark::State &state) { cv_circles(state, CV_32FC3); }

} // namespace

// One iteration is one pass over the whole list, so a repetition's time is the time of that pass.
#define PELK_CV_BENCH(NAME) BENCHMARK(NAME)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)
PELK_CV_BENCH(BM_lines);
PELK_CV_BENCH(BM_cv_lines_8u);
PELK_CV_BENCH(BM_cv_lines_32f);
PELK_CV_BENCH(BM_circles);
PELK_CV_BENCH(BM_cv_circles_8u);
PELK_CV_BENCH(BM_cv_circles_32f);

int main(int argc, char **argv) {
  cv::setNumThreads(1);
  BestReporter reporter;
  reporter.run(argc, argv);
  // Inside main these locals hide the functions lines() and circles().
  const double lines = reporter.time_of("BM_lines"), circles = reporter.time_of("BM_circles");
  const double cv_lines8 = reporter.time_of("BM_cv_lines_8u"), cv_lines32 = reporter.time_of("BM_cv_lines_32f");
  const double cv_circles8 = reporter.time_of("BM_cv_circles_8u"),
               cv_circles32 = reporter.time_of("BM_cv_circles_32f");
  // 30 ms against 20 ms prints 1.50; below 1 the library was faster. The limit of 2 is text alone,
  // as main returns 0 whatever the ratios are.
  std::printf("\n4000x4000 RGB, best of 3 (library on floats; ratio library / OpenCV, at most 2 required):\n");
  std::printf("  100000 lines:  %8.1f ms; cv::line 8-bit %8.1f ms (ratio %.2f), float %8.1f ms (ratio %.2f)\n", lines,
              cv_lines8, lines / cv_lines8, cv_lines32, lines / cv_lines32);
  std::printf("  10000 circles: %8.1f ms; cv::circle 8-bit %6.1f ms (ratio %.2f), float %6.1f ms (ratio %.2f)\n",
              circles, cv_circles8, circles / cv_circles8, cv_circles32, circles / cv_circles32);
  benchmark::Shutdown();
  return 0;
}
