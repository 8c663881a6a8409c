// Formula evaluation per pixel against the same formula written as a C++ loop.
#include "ravo/core/text.h"
#include "ravo/expression/math_parser.h"

#include <benchmark/benchmark.h>
#include <omp.h>

#include <cmath>
#include <string>

namespace {

constexpr const char *typical = "x*y+cos(x/10)";
constexpr const char *issue_formula = "x*y+sin(x/10)*cos(y/10)";

// Fills the image through the formula hook, on `threads` threads (0: the default team).
void fill_formula(benchmark::State &state, const char *formula, std::uint32_t size, int threads) {
  Ravo<float> img(size, size, 1, 1, 0.f);
  const int saved = omp_get_max_threads();
  if (threads) omp_set_num_threads(threads);
  std::string error;
  for (auto _ : state) {
    if (!ravo::formula_fill_hook()(img, formula, 0, error)) state.SkipWithError(error.c_str());
    benchmark::DoNotOptimize(img.buffer);
    benchmark::ClobberMemory();
  }
  omp_set_num_threads(saved);
  state.SetItemsProcessed(state.iterations() * (std::int64_t)img.size());
}

// The same formulas as plain loops, in double precision as the evaluator computes them.
void hand_written(benchmark::State &state, bool issue, std::uint32_t size, int threads) {
  Ravo<float> img(size, size, 1, 1, 0.f);
  float *const values = img.buffer;
  const int team = threads ? threads : omp_get_max_threads();
  for (auto _ : state) {
#pragma omp parallel for schedule(static) num_threads(team)
    for (std::uint32_t y = 0; y < size; ++y)
      for (std::uint32_t x = 0; x < size; ++x) {
        const double dx = x, dy = y;
        values[(std::uint64_t)y * size + x] =
            (float)(issue ? dx * dy + std::sin(dx / 10) * std::cos(dy / 10) : dx * dy + std::cos(dx / 10));
      }
    benchmark::DoNotOptimize(img.buffer);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * (std::int64_t)img.size());
}

void BM_FormulaTypical2048(benchmark::State &state) { fill_formula(state, typical, 2048, (int)state.range(0)); }
void BM_LoopTypical2048(benchmark::State &state) { hand_written(state, false, 2048, (int)state.range(0)); }
void BM_FormulaIssue4000(benchmark::State &state) { fill_formula(state, issue_formula, 4000, (int)state.range(0)); }
void BM_LoopIssue4000(benchmark::State &state) { hand_written(state, true, 4000, (int)state.range(0)); }

// Compiling once: the cost paid per call of an operation.
void BM_CompileIssueFormula(benchmark::State &state) {
  const Ravo<float> reference;
  for (auto _ : state) {
    _ravo_math_parser parser(reference, issue_formula, "fill");
    benchmark::DoNotOptimize(parser.result_slot);
  }
}

// Argument: thread count (1: one core, 0: every core).
BENCHMARK(BM_FormulaTypical2048)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoopTypical2048)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FormulaIssue4000)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoopIssue4000)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CompileIssueFormula);

} // namespace

BENCHMARK_MAIN();
