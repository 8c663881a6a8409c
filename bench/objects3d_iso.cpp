// Isosurfaces (marching cubes) and isolines (marching squares) of large fields, and the elevation
// surface of a large image, against the same builders run on one thread (the serial walk, which
// samples the field cube by cube in the walk's order) in the same run.  Timed: the builder
// itself, and the builder with the conversion into a Ravo3d vector.
#include "bench/recording_reporter.h"
#include "ravo/core/ravo.h"

#include <benchmark/benchmark.h>
#include <omp.h>

#include <cmath>
#include <cstdio>

namespace {

// A volume of n^3 voxels holding the distance to its centre plus a ripple, so that the surface
// at 0.35 n is a wavy closed shell.
Ravo<float> make_volume(std::uint32_t n) {
  Ravo<float> img(n, n, n, 1);
  const float c = (n - 1) / 2.0f;
#pragma omp parallel for schedule(static)
  for (std::int64_t z = 0; z < n; ++z)
    for (std::uint32_t y = 0; y < n; ++y)
      for (std::uint32_t x = 0; x < n; ++x) {
        const float dx = x - c, dy = y - c, dz = z - c;
        img(x, y, (std::uint32_t)z) =
            std::sqrt(dx * dx + dy * dy + dz * dz) + 2 * std::sin(x * 0.2f) * std::cos(y * 0.15f);
      }
  return img;
}
const Ravo<float> &volume(std::uint32_t n) {
  static const Ravo<float> v128 = make_volume(128), v256 = make_volume(256);
  return n == 128 ? v128 : v256;
}
// A 2000x2000 image of rings: many isolines.
const Ravo<float> &rings() {
  static const Ravo<float> img = [] {
    Ravo<float> r(2000, 2000, 1, 1);
#pragma omp parallel for schedule(static)
    for (std::int64_t y = 0; y < 2000; ++y)
      for (std::uint32_t x = 0; x < 2000; ++x)
        r(x, (std::uint32_t)y) = std::sin(std::hypot(x - 1000.0f, y - 1000.0f) * 0.05f);
    return r;
  }();
  return img;
}

// Runs f with the default thread team, or on one thread when `serial`.
template <typename F> void on_threads(bool serial, F &&f) {
  const int saved = omp_get_max_threads();
  if (serial) omp_set_num_threads(1);
  f();
  omp_set_num_threads(saved);
}

void isosurface(benchmark::State &state, std::uint32_t n, bool serial) {
  const Ravo<float> &img = volume(n);
  std::size_t triangles = 0;
  for (auto _ : state)
    on_threads(serial, [&] {
      RavoList<unsigned int> primitives;
      benchmark::DoNotOptimize(img.get_isosurface3d(primitives, 0.35f * n, -100, -100, -100));
      triangles = primitives.count;
    });
  state.counters["triangles"] = (double)triangles;
}
void BM_isosurface_128(benchmark::State &s) { isosurface(s, 128, false); }
void BM_isosurface_128_serial(benchmark::State &s) { isosurface(s, 128, true); }
void BM_isosurface_256(benchmark::State &s) { isosurface(s, 256, false); }
void BM_isosurface_256_serial(benchmark::State &s) { isosurface(s, 256, true); }

// The formula sampled on a 128^3 grid: without assignment it is pure and runs on the team.
void isosurface_formula(benchmark::State &state, const char *formula) {
  std::size_t triangles = 0;
  for (auto _ : state) {
    RavoList<unsigned int> primitives;
    benchmark::DoNotOptimize(
        Ravo<float>::isosurface3d(primitives, formula, 44.8f, 0, 0, 0, 127, 127, 127, 128, 128, 128));
    triangles = primitives.count;
  }
  state.counters["triangles"] = (double)triangles;
}
void BM_isosurface_formula_128(benchmark::State &s) {
  isosurface_formula(s, "sqrt((x-63.5)^2+(y-63.5)^2+(z-63.5)^2)+2*sin(x*0.2)*cos(y*0.15)");
}
// The same formula with an assignment, which keeps the walk's evaluation order on one thread.
void BM_isosurface_formula_128_serial(benchmark::State &s) {
  isosurface_formula(s, "d=sqrt((x-63.5)^2+(y-63.5)^2+(z-63.5)^2);d+2*sin(x*0.2)*cos(y*0.15)");
}

void isolines(benchmark::State &state, bool serial) {
  const Ravo<float> &img = rings();
  std::size_t segments = 0;
  for (auto _ : state)
    on_threads(serial, [&] {
      RavoList<unsigned int> primitives;
      benchmark::DoNotOptimize(img.get_isoline3d(primitives, 0.3f, -100, -100));
      segments = primitives.count;
    });
  state.counters["segments"] = (double)segments;
}
void BM_isolines_2000(benchmark::State &s) { isolines(s, false); }
void BM_isolines_2000_serial(benchmark::State &s) { isolines(s, true); }

// What -isosurface3d and -elevation3d do per image: build, then write the vector.
void BM_isosurface_256_to_vector(benchmark::State &state) {
  const Ravo<float> &img = volume(256);
  for (auto _ : state) {
    RavoList<unsigned int> primitives;
    Ravo<float> object = img.get_isosurface3d(primitives, 0.35f * 256, -100, -100, -100);
    object.object3dtoRavo3d(primitives, false);
    benchmark::DoNotOptimize(object.buffer);
  }
}
void elevation(benchmark::State &state, bool serial) {
  const Ravo<float> &img = rings();
  for (auto _ : state)
    on_threads(serial, [&] {
      RavoList<unsigned int> primitives;
      RavoList<float> colors;
      Ravo<float> object = img.get_elevation3d(primitives, colors, img);
      object.object3dtoRavo3d(primitives, colors, false);
      benchmark::DoNotOptimize(object.buffer);
    });
}
void BM_elevation_2000_to_vector(benchmark::State &s) { elevation(s, false); }
void BM_elevation_2000_to_vector_serial(benchmark::State &s) { elevation(s, true); }

BENCHMARK(BM_isosurface_128)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_isosurface_128_serial)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_isosurface_256)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_isosurface_256_serial)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_isosurface_formula_128)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_isosurface_formula_128_serial)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_isolines_2000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_isolines_2000_serial)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_isosurface_256_to_vector)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_elevation_2000_to_vector)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_elevation_2000_to_vector_serial)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv) {
  RecordingReporter reporter;
  reporter.run(argc, argv);
  const auto ratio = [&](const char *name, const char *fast, const char *slow) {
    if (const double r = reporter.ratio(slow, fast)) std::printf("%-34s serial / team = %.2f\n", name, r);
  };
  ratio("isosurface 128^3", "BM_isosurface_128", "BM_isosurface_128_serial");
  ratio("isosurface 256^3", "BM_isosurface_256", "BM_isosurface_256_serial");
  ratio("isosurface formula 128^3", "BM_isosurface_formula_128", "BM_isosurface_formula_128_serial");
  ratio("isolines 2000^2", "BM_isolines_2000", "BM_isolines_2000_serial");
  ratio("elevation 2000^2 with the vector", "BM_elevation_2000_to_vector", "BM_elevation_2000_to_vector_serial");
  benchmark::Shutdown();
  return 0;
}
