// Saving and loading a 4000x4000x3 float list as a list file, raw and compressed, against plain
// fwrite/fread of the same bytes and against zlib alone on the same buffer; prints the ratios.
#include "bench/bench_util.h"
#include "ravo/core/ravo.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

// That is 48 million floats, or 192,000,000 bytes, for the image, and as much again for each
// buffer it is read back into.
constexpr std::uint32_t W = 4000, H = 4000, S = 3;

// A smooth image with some noise: compresses like a photograph, not like zeros.
const RavoList<float> &sample_list() {
  // Each benchmark calls this before its loop, so building the image on first use is not timed.
  static RavoList<float> list = [] {
    RavoList<float> l(1);
    l[0].assign(W, H, 1, S);
    std::uint32_t state = 1;
    for (std::uint64_t i = 0; i < l[0].size(); ++i) {
      state = state * 214013 + 2531011;
      // The sine repeats about every 6283 samples and the noise adds 0 to 7, so values stay
      // between 28 and 235. Rounding to whole numbers leaves the low mantissa bits zero, which
      // helps compression.
      l[0].buffer[i] = std::round(128 + 100 * std::sin(i * 1e-3) + ((state >> 16) & 7));
    }
    return l;
  }();
  return list;
}

// Filled by record() while the benchmarks run and read by main afterwards. The keys are the labels
// used in main's ratio calls and must match them exactly.
std::map<std::string, double> seconds_per_iteration;

void record(benchmark::State &state, const char *key, double elapsed) {
  seconds_per_iteration[key] = elapsed / (double)state.iterations();
}

void BM_fwrite_fread_bytes(benchmark::State &state) {
  const Ravo<float> &img = sample_list()[0];
  const std::size_t bytes = img.size() * sizeof(float);
  std::unique_ptr<float[]> back(new float[img.size()]);
  const std::string path = scratch_path("bench_raw");
  double elapsed = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    std::FILE *f = std::fopen(path.c_str(), "wb");
    // The timed span includes opening and closing. The fclose after the write also flushes the
    // stdio buffer, without which the read that follows could come up short.
    std::fwrite(img.buffer, 1, bytes, f);
    std::fclose(f);
    f = std::fopen(path.c_str(), "rb");
    // SkipWithError does not leave the loop body, so the file is still closed below before the
    // loop ends.
    if (std::fread(back.get(), 1, bytes, f) != bytes) state.SkipWithError("short read");
    std::fclose(f);
    elapsed += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(back.get());
  }
  std::remove(path.c_str());
  record(state, "fwrite+fread", elapsed);
  state.SetBytesProcessed((std::int64_t)state.iterations() * (std::int64_t)bytes * 2);
}

// The sample list saved to a list file and loaded back, raw or compressed.
void list_file_round_trip(benchmark::State &state, const char *file, bool compressed, const char *label) {
  const RavoList<float> &list = sample_list();
  const std::string path = scratch_path(file);
  double elapsed = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    list._save_ravo(nullptr, path.c_str(), compressed);
    // Created inside the timed span, so allocating the loaded image counts, while its destruction
    // comes after the clock has been read and does not count in elapsed.
    RavoList<float> back;
    back._load_ravo(nullptr, path.c_str());
    elapsed += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(back.images);
  }
  std::remove(path.c_str());
  record(state, label, elapsed);
  // The 8 is four bytes per float times two directions. The uncompressed size is used for the
  // compressed file too, so both rates refer to image data.
  state.SetBytesProcessed((std::int64_t)state.iterations() * (std::int64_t)list[0].size() * 8);
}

void BM_list_file_raw(benchmark::State &state) {
  list_file_round_trip(state, "bench_list.ravo", false, "list file raw");
}

void BM_zlib_alone(benchmark::State &state) {
  const Ravo<float> &img = sample_list()[0];
  const uLong bytes = (uLong)(img.size() * sizeof(float));
  // Data that does not compress grows slightly under zlib, so the buffer has one percent and 16
  // bytes to spare: 193,920,016 bytes for this image.
  std::unique_ptr<unsigned char[]> packed(new unsigned char[bytes + bytes / 100 + 16]);
  std::unique_ptr<float[]> back(new float[img.size()]);
  double elapsed = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // On entry this holds the capacity, and compress2 replaces it with the length written. It must
    // therefore be set anew on every iteration; back_length works the same way.
    uLongf packed_length = bytes + bytes / 100 + 16;
    compress2(packed.get(), &packed_length, (const Bytef *)img.buffer, bytes, Z_DEFAULT_COMPRESSION);
    uLongf back_length = bytes;
    uncompress((Bytef *)back.get(), &back_length, packed.get(), packed_length);
    elapsed += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(back.get());
  }
  record(state, "zlib alone", elapsed);
  state.SetBytesProcessed((std::int64_t)state.iterations() * (std::int64_t)bytes * 2);
}

void BM_list_file_compressed(benchmark::State &state) {
  list_file_round_trip(state, "bench_list.ravoz", true, "list file compressed");
}

BENCHMARK(BM_fwrite_fread_bytes)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_list_file_raw)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_zlib_alone)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_list_file_compressed)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const auto ratio = [](const char *ours, const char *reference) {
    // The count checks keep operator[] from inserting a zero for a benchmark that was filtered
    // out, which would then be divided by. The reference time is on top, so 0.5 s against our 0.25
    // s prints 2.00x.
    if (seconds_per_iteration.count(ours) && seconds_per_iteration.count(reference))
      std::printf("%-22s %6.2fx the speed of %s\n", ours,
                  seconds_per_iteration[reference] / seconds_per_iteration[ours], reference);
  };
  ratio("list file raw", "fwrite+fread");
  ratio("list file compressed", "zlib alone");
  return 0;
}
