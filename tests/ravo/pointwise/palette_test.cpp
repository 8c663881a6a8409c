// Predefined palettes, colour lookup and nearest-entry indexing.
#include "helpers.h"

#include <set>
#include <tuple>

namespace {
// Pins the exact contents of the predefined palettes, then the two opposite operations on them:
// get_map turns index values into colours and get_index turns colours into the index of the
// nearest entry. Expected colours are mostly read back from the palette itself, so the first test
// anchors the others with literal numbers. Palettes are planar: entry k of a 256-entry palette has
// its three channels 256 values apart, which the lookup below relies on.
std::tuple<float, float, float> entry(const Ravo<float> &p, std::uint32_t k) {
  return {p[k], p[256 + k], p[512 + k]};
}
using RGB = std::tuple<float, float, float>;
} // namespace

TEST(Palettes, Entries) {
  const Ravo<float> &def = Ravo<float>::default_palette();
  EXPECT_EQ(def.height, 256u);
  EXPECT_EQ(def.spectrum, 3u);
  // The index packs 3 bits of red, 3 of green and 2 of blue, blue lowest. Entry 255 is therefore
  // 16 + 7 * 32 = 240 twice, then 32 + 3 * 64 = 224.
  EXPECT_EQ(entry(def, 0), RGB(16, 16, 32));
  EXPECT_EQ(entry(def, 1), RGB(16, 16, 96));
  EXPECT_EQ(entry(def, 4), RGB(16, 48, 32));
  EXPECT_EQ(entry(def, 32), RGB(48, 16, 32));
  EXPECT_EQ(entry(def, 255), RGB(240, 240, 224));
  // Compares addresses: repeated calls must return the same object, not an equal copy.
  EXPECT_EQ(&def, &Ravo<float>::default_palette());

  EXPECT_EQ(entry(Ravo<float>::hot_palette(), 0), RGB(0, 0, 0));
  EXPECT_EQ(entry(Ravo<float>::cool_palette(), 0), RGB(0, 255, 255));
  EXPECT_EQ(entry(Ravo<float>::jet_palette(), 0), RGB(0, 0, 255));
  EXPECT_EQ(entry(Ravo<float>::cube_palette(), 0), RGB(0, 0, 0));
  const auto near = [](const RGB &a, const RGB &b) {
    return std::abs(std::get<0>(a) - std::get<0>(b)) < 1e-3f && std::abs(std::get<1>(a) - std::get<1>(b)) < 1e-3f &&
           std::abs(std::get<2>(a) - std::get<2>(b)) < 1e-3f;
  };
  EXPECT_TRUE(near(entry(Ravo<float>::hot_palette(), 255), RGB(255, 255, 255)));
  EXPECT_TRUE(near(entry(Ravo<float>::cool_palette(), 255), RGB(255, 0, 255)));
  EXPECT_TRUE(near(entry(Ravo<float>::jet_palette(), 255), RGB(255, 0, 0)));
  EXPECT_TRUE(near(entry(Ravo<float>::cube_palette(), 255), RGB(255, 0, 255)));
  const Ravo<float> &flag = Ravo<float>::flag_palette();
  // The flag colours repeat every four entries, so k % 4 picks the colour: 252 gives 0, red, and
  // 255 gives 3, black.
  for (std::uint32_t k : {0u, 4u, 252u}) EXPECT_EQ(entry(flag, k), RGB(255, 0, 0)) << k;
  for (std::uint32_t k : {1u, 253u}) EXPECT_EQ(entry(flag, k), RGB(255, 255, 255)) << k;
  for (std::uint32_t k : {2u, 254u}) EXPECT_EQ(entry(flag, k), RGB(0, 0, 255)) << k;
  for (std::uint32_t k : {3u, 255u}) EXPECT_EQ(entry(flag, k), RGB(0, 0, 0)) << k;
  EXPECT_TRUE(near(entry(Ravo<float>::HSV_palette(), 0), RGB(255, 0, 0)));

  const Ravo<float> &lines = Ravo<float>::lines_palette();
  EXPECT_EQ(entry(lines, 0), RGB(217, 233, 13));
  EXPECT_EQ(entry(lines, 1), RGB(62, 1, 151));
  EXPECT_EQ(entry(lines, 2), RGB(88, 165, 0));
  EXPECT_EQ(entry(lines, 3), RGB(75, 3, 203));
  EXPECT_EQ(entry(lines, 254), RGB(70, 182, 1));
  EXPECT_EQ(entry(lines, 255), RGB(32, 180, 13));
  std::set<RGB> distinct;
  int low = 0, high = 0;
  for (std::uint32_t k = 0; k < 256; ++k) {
    const RGB c = entry(lines, k);
    distinct.insert(c);
    // Each comparison adds 0 or 1, so these count entries with a small lowest channel and a large
    // highest one. The totals pin the whole table without listing it.
    low += std::min({std::get<0>(c), std::get<1>(c), std::get<2>(c)}) <= 40;
    high += std::max({std::get<0>(c), std::get<1>(c), std::get<2>(c)}) >= 200;
  }
  EXPECT_EQ(distinct.size(), 256u);
  EXPECT_EQ(low, 245);
  EXPECT_EQ(high, 174);
}

TEST(Map, BoundaryRules) {
  const Ravo<float> &def = Ravo<float>::default_palette();
  // Boundary 0 truncates towards zero before testing the range: 255.9 reads entry 255 and -0.5
  // reads entry 0, while 256 and -1 fall outside and give black. Entry 0 is (16, 16, 32), so black
  // cannot be mistaken for it. NaN is expected to read entry 0.
  const Ravo<float> dirichlet = values({0, 255.9f, 256, -0.5f, -1, std::nanf("")}).get_map(def, 0);
  EXPECT_EQ(dirichlet.spectrum, 3u);
  // Valid for one-row images only, where the channel planes lie width values apart.
  const auto at = [](const Ravo<float> &img, std::uint32_t i) {
    const std::uint32_t n = img.width;
    return RGB(img[i], img[n + i], img[2 * n + i]);
  };
  EXPECT_EQ(at(dirichlet, 0), entry(def, 0));
  EXPECT_EQ(at(dirichlet, 1), entry(def, 255));
  EXPECT_EQ(at(dirichlet, 2), RGB(0, 0, 0));
  EXPECT_EQ(at(dirichlet, 3), entry(def, 0));
  EXPECT_EQ(at(dirichlet, 4), RGB(0, 0, 0));
  EXPECT_EQ(at(dirichlet, 5), entry(def, 0));
  // Boundary 1 clamps to the first or last entry.
  const Ravo<float> neumann = values({-7, 1000}).get_map(def, 1);
  EXPECT_EQ(at(neumann, 0), entry(def, 0));
  EXPECT_EQ(at(neumann, 1), entry(def, 255));
  const Ravo<float> periodic = values({257, -1}).get_map(def, 2);
  EXPECT_EQ(at(periodic, 0), entry(def, 1));
  EXPECT_EQ(at(periodic, 1), entry(def, 255));
  const Ravo<float> three = values({10, 20, 30});
  // With three entries -1 gives the first one, not the last: 2^32 - 1 and 2^64 - 1 are both
  // multiples of 3, whereas modulo 256 they leave 255, as above.
  expect_values(values({-1}).get_map(three, 2), {10});

  // A multi-channel image maps each channel through a one-channel palette.
  const Ravo<float> rgb = values({0, 1, 2}, 3);
  expect_values(rgb.get_map(three, 0), {10, 20, 30});
  ravo::SilenceGuard silence;
  // The searched text stops after the dimensions, so the rest of the message is free to vary.
  EXPECT_NE(message_of<RavoArgumentException>([&] { (void)rgb.get_map(def, 0); })
                .find("map(): Instance and specified colormap (1,256,1,3,"),
            std::string::npos);
  // An empty image is still checked against a three-channel palette, but passes with a one-channel
  // one.
  EXPECT_THROW((void)Ravo<float>().get_map(def, 0), RavoArgumentException);
  EXPECT_TRUE(Ravo<float>().get_map(three, 0).has_no_pixels());
  EXPECT_TRUE(values({1}).get_map(Ravo<float>(), 0).has_no_pixels());
  Ravo<float> in_place = values({1});
  in_place.map(def);
  EXPECT_EQ(at(in_place, 0), entry(def, 1));
}

TEST(Index, NearestEntryAndDiffusion) {
  const Ravo<float> palette = values({0, 10, 20, 30, 40, 50, 60, 70});
  expect_values(values({52, 50, 9}).get_index(palette, 0, false), {5, 5, 1});
  // Halfway between entries 3 and 7 of a palette: the lower index wins.
  const Ravo<float> sparse = values({0, 100, 200, 10, 300, 400, 500, 20});
  expect_values(values({15}).get_index(sparse, 0, false), {3});
  // With the last argument true the result holds the palette colour, 50, instead of its index, 5.
  expect_values(values({52}).get_index(palette, 0, true), {50});

  const Ravo<float> two = values({0, 255});
  Ravo<float> column(1, 3, 1, 1);
  column[0] = 0;
  column[1] = 0;
  column[2] = 255;
  // Each value equals an entry, so dithering has no error to spread and the indices stay exact,
  // even in an image one pixel wide.
  expect_values(column.get_index(two, 1, false), {0, 0, 1});
  Ravo<float> slices(1, 1, 2, 1);
  slices[0] = 0;
  slices[1] = 255;
  expect_values(slices.get_index(two, 1, false), {0, 1});
  Ravo<float> ramp(64, 4, 1, 1);
  for (std::uint32_t i = 0; i < ramp.size(); ++i) ramp[i] = (float)(i % 64) * 4;
  // Dithering levels 1 and 2 must agree; most ramp values lie between the two entries, so error
  // really is diffused.
  EXPECT_EQ(as_vector(ramp.get_index(two, 2, false)), as_vector(ramp.get_index(two, 1, false)));
  // A constant 100 diffuses within [0, 255]: a mix of both entries.
  const Ravo<float> dithered = Ravo<float>(16, 16, 1, 1, 100.f).get_index(two, 1, false);
  // Indices are 0 or 1, so the sum counts the pixels given 255. Keeping the mean at 100 needs
  // about 256 * 100 / 255, or 100 of them; the bounds are loose around that.
  float ones = 0;
  for (float v : dithered) ones += v;
  EXPECT_GT(ones, 50);
  EXPECT_LT(ones, 150);
  // Large images index in parallel with the serial results.
  const Ravo<float> &def = Ravo<float>::default_palette();
  Ravo<float> big(80, 20, 1, 3);
  for (std::uint32_t i = 0; i < big.size(); ++i) big[i] = (float)((i * 37) % 256);
  const Ravo<float> idx = big.get_index(def, 0, false);
  // Recomputes every 37th pixel by exhaustive search; 1600 is the size of one 80 x 20 channel
  // plane.
  for (std::uint32_t i = 0; i < 80 * 20; i += 37) {
    float best = 3.4e38f;
    std::uint32_t chosen = 0;
    for (std::uint32_t j = 0; j < 256; ++j) {
      float d = 0;
      for (std::uint32_t c = 0; c < 3; ++c) {
        const float diff = big[i + c * 1600] - def[j + c * 256];
        d += diff * diff;
      }
      // The strict comparison keeps the lowest index on a tie, the rule get_index must follow too.
      if (d < best) best = d, chosen = j;
    }
    ASSERT_EQ(idx[i], (float)chosen);
  }

  ravo::SilenceGuard silence;
  EXPECT_NE(message_of<RavoArgumentException>([&] { (void)big.get_index(palette, 0, false); })
                .find("index(): Instance and specified colormap (8,1,1,1,"),
            std::string::npos);
  EXPECT_THROW((void)Ravo<float>().get_index(palette, 0, false), RavoArgumentException);
  // An empty image is rejected with a filled palette, yet accepted when the palette is empty as
  // well.
  EXPECT_TRUE(Ravo<float>().get_index(Ravo<float>(), 0, false).has_no_pixels());
}
