// The plane and interleave loops shared by the raster readers and writers.
#include "ravo/io_raster/conventions.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// spread_pixels and gather_pixels against the plain per-sample loops, for the fixed-stride
// sample counts and the general one, with fewer channels than samples.
TEST(RasterConversion, SpreadAndGatherMatchPlainLoops) {
  const std::uint64_t count = 37, plane = 50;
  for (unsigned spp : {1U, 2U, 3U, 4U, 5U})
    for (unsigned channels = 1; channels <= spp; ++channels) {
      std::vector<std::uint16_t> src(count * spp);
      for (std::size_t i = 0; i < src.size(); ++i) src[i] = (std::uint16_t)(i * 7919 + spp);
      std::vector<float> got(plane * spp, 3.f), want(plane * spp, 3.f);
      ravo::raster::spread_pixels(src.data(), count, spp, channels, got.data(), plane);
      for (unsigned c = 0; c < channels; ++c)
        for (std::uint64_t k = 0; k < count; ++k) want[k + c * plane] = (float)src[k * spp + c];
      EXPECT_EQ(got, want) << spp << " " << channels;
      std::vector<std::uint16_t> back(count * spp + 3, 9), expected(count * spp + 3, 9);
      ravo::raster::gather_pixels(want.data(), count, spp, plane, back.data());
      for (std::uint64_t k = 0; k < count; ++k)
        for (unsigned c = 0; c < spp; ++c) expected[k * spp + c] = (std::uint16_t)want[k + c * plane];
      EXPECT_EQ(back, expected) << spp;
    }
}

} // namespace
