// The sample conversions and the plane/interleave loops shared by the raster readers and writers.
#include "ravo/io_raster/conventions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

template <typename F> void expect_low_bits_match_truncation(const std::vector<F> &values) {
  for (const F v : values)
    EXPECT_EQ(ravo::raster::low_bits(v), (std::uint32_t)ravo::truncate_to_int32(v)) << (double)v;
}

TEST(RasterConversion, LowBitsOfFloatsTruncateThrough32Bits) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<double> d = {0.0, -0.0, 2.9, -0.5, -1.5, 255.9, 256.0, 1e10, -1e10, inf, -inf, nan, -nan,
                                 2147483647.0, 2147483647.5, 2147483648.0, -2147483648.0, -2147483648.5,
                                 -2147483649.0, 4294967296.0, 65535.7, -65536.2, 1e300, 5e-324};
  expect_low_bits_match_truncation(d);
  std::vector<float> f;
  for (const double v : d) f.push_back((float)v);
  f.push_back(2147483520.0f); // the largest float below 2^31
  f.push_back(std::nextafterf(-2147483648.0f, -std::numeric_limits<float>::infinity()));
  expect_low_bits_match_truncation(f);
  EXPECT_EQ(ravo::raster::low8(-1.5f), 255);
  EXPECT_EQ(ravo::raster::low16(1e10), 0);
  EXPECT_EQ(ravo::raster::low8((short)300), 44);
}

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
