// Analyze 7.5 and NIfTI files: exact header bytes, name rules, both byte orders, every pixel
// type's round trip, scaling, and the refusals of bad or short files.
#include "ravo/io_raster/raster_test_util.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

using raster_test::error_of;
using raster_test::path;
using raster_test::read_bytes;
using raster_test::write_bytes;

namespace {

// Copying the bytes allows offsets that are not aligned for V. The value is taken in host order,
// and the caller must make sure that offset + sizeof(V) lies within the vector.
template <typename V> V at(const std::vector<unsigned char> &bytes, std::size_t offset) {
  V v;
  std::memcpy(&v, bytes.data() + offset, sizeof v);
  return v;
}
// The type V decides how many bytes are overwritten, so callers name it explicitly: put<short>
// changes two bytes where a plain int literal would change four. The vector does not grow.
template <typename V> void put(std::vector<unsigned char> &bytes, std::size_t offset, V v) {
  std::memcpy(bytes.data() + offset, &v, sizeof v);
}

Ravo<float> ramp(unsigned w, unsigned h, unsigned d = 1, unsigned s = 1) {
  Ravo<float> img(w, h, d, s);
  // The values start -2, -0.5, 1, so sign and fraction are both exercised. For the small images
  // here they are exact in float and can be compared without tolerance.
  for (std::uint64_t i = 0; i < img.size(); ++i) img.buffer[i] = (float)i * 1.5f - 2;
  return img;
}

// A header of the given byte size with the fields the reader uses, in host order.
std::vector<unsigned char> header(unsigned size, short dims, const unsigned short (&sizes)[4], short datatype,
                                  float scale = 1) {
  std::vector<unsigned char> h(std::max(size, 348U), 0); // the fields first, then cut to the size
  // The first field repeats the header's own size. A test that wants a lying header overwrites it
  // afterwards with put.
  put<unsigned>(h, 0, size);
  put<short>(h, 40, dims);
  // The four sizes are 16-bit fields at offsets 42, 44, 46 and 48, directly after the number of
  // dimensions at 40.
  for (unsigned k = 0; k < 4; ++k) put<unsigned short>(h, 42 + 2 * k, sizes[k]);
  put<short>(h, 70, datatype);
  for (unsigned k = 0; k < 3; ++k) put<float>(h, 80 + 4 * k, 1.f);
  put<float>(h, 112, scale);
  h.resize(size);
  return h;
}

} // namespace

TEST(Analyze, HeaderBytesOfPairAndSingleFile) {
  const Ravo<float> img = ramp(3, 2);
  // A name ending in .hdr produces two files, the header here and the values in a.img.
  img.save_analyze(path("a.hdr").c_str());
  const auto h = read_bytes(path("a.hdr"));
  ASSERT_EQ(h.size(), 348u);
  EXPECT_EQ(at<unsigned>(h, 0), 348u);
  EXPECT_EQ(std::string((const char *)h.data() + 4, 4), "Ravo");
  EXPECT_EQ(h[8], 0);
  EXPECT_EQ(h[14], ' ');
  EXPECT_EQ(at<short>(h, 36), 4096);
  EXPECT_EQ(h[38], 'r');
  // Four dimensions are declared even for this flat image, and the unused depth and spectrum are
  // written as 1.
  EXPECT_EQ(at<short>(h, 40), 4);
  EXPECT_EQ(at<short>(h, 42), 3);
  EXPECT_EQ(at<short>(h, 44), 2);
  EXPECT_EQ(at<short>(h, 46), 1);
  EXPECT_EQ(at<short>(h, 48), 1);
  EXPECT_EQ(at<short>(h, 70), 16);
  EXPECT_EQ(at<short>(h, 72), 32);
  EXPECT_EQ(at<float>(h, 80), 1.f);
  EXPECT_EQ(at<float>(h, 88), 1.f);
  EXPECT_EQ(at<float>(h, 112), 1.f);
  // The count catches stray bytes that the single checks miss. It adds up as 2 for 348, 4 for the
  // name, 1 for the space, 1 for 4096, 1 for 'r', 5 for the dimension count and sizes, 2 for the
  // 16 and 32, and 2 for each of the four floats of 1: 24.
  unsigned nonzero = 0;
  for (std::size_t k = 0; k < 348; ++k) nonzero += h[k] != 0;
  EXPECT_EQ(nonzero, 24u); // the written fields' non-zero bytes, nothing else
  const auto data = read_bytes(path("a.img"));
  ASSERT_EQ(data.size(), 24u);
  EXPECT_EQ(0, std::memcmp(data.data(), img.buffer, 24));

  img.save_analyze(path("a.nii").c_str());
  const auto nii = read_bytes(path("a.nii"));
  // The single file is the same 348-byte header followed at once by 3 * 2 floats: 348 + 24 = 372.
  // The writer leaves no gap, unlike the NIfTI file built in
  // NiftiFileStartsItsValuesAtTheVoxelOffset.
  ASSERT_EQ(nii.size(), 372u);
  EXPECT_EQ(0, std::memcmp(nii.data(), h.data(), 348));
  EXPECT_EQ(0, std::memcmp(nii.data() + 348, img.buffer, 24));
}

TEST(Analyze, NameRulesOfWritersAndReader) {
  const Ravo<float> img = ramp(2, 2);
  // Without an extension both .hdr and .img are appended to the name.
  img.save_analyze(path("plain").c_str());
  EXPECT_EQ(read_bytes(path("plain.hdr")).size(), 348u);
  EXPECT_EQ(read_bytes(path("plain.img")).size(), 16u);
  img.save_analyze(path("fromimg.img").c_str());
  EXPECT_EQ(read_bytes(path("fromimg.hdr")).size(), 348u);
  // The appended or replaced part is lower case, and the reader looks for the same name.
  img.save_analyze(path("UP.HDR").c_str());
  EXPECT_EQ(read_bytes(path("UP.img")).size(), 16u);
  Ravo<float> back;
  back.load_analyze(path("UP.HDR").c_str());
  EXPECT_EQ(raster_test::values(back), raster_test::values(img));
  back.assign();
  // The reader takes either name of the pair: given the .img it finds the sizes and type in
  // fromimg.hdr.
  back.load_analyze(path("fromimg.img").c_str());
  EXPECT_EQ(raster_test::values(back), raster_test::values(img));
  // Another extension forms no header name: the write fails on the empty name.
  EXPECT_NE(error_of([&] { img.save_analyze(path("x.png").c_str()); }).find("Failed to open file ''"),
            std::string::npos);
  // A missing data file fails under its own name.
  write_bytes(path("lonely.hdr"), read_bytes(path("plain.hdr")));
  // The header is valid, so the reader gets as far as opening the values, and the message must
  // name lonely.img rather than the file that was asked for.
  EXPECT_NE(error_of([&] { back.load_analyze(path("lonely.hdr").c_str()); }).find("lonely.img"), std::string::npos);
}

TEST(Analyze, EveryPixelTypeRoundTrips) {
  // The sample argument only carries the pixel type. Each case is written as that type and read
  // back as float, so the expected values show both how the file's datatype is interpreted and
  // what the conversion to float loses.
  const auto check = [](auto sample, std::vector<double> values, std::vector<float> expected) {
    using T = decltype(sample);
    Ravo<T> img((unsigned)values.size(), 1, 1, 1);
    for (std::size_t k = 0; k < values.size(); ++k) img.buffer[k] = (T)values[k];
    img.save_analyze(path("t.nii").c_str());
    Ravo<float> back;
    back.load_analyze(path("t.nii").c_str());
    EXPECT_EQ(raster_test::values(back), expected) << ravo::type_name<T>();
  };
  check((unsigned char)0, {0, 7, 255}, {0, 7, 255});
  // The file type for char is read as unsigned bytes, so negative values come back raised by 256:
  // -1 gives 255 and -128 gives 128.
  check((char)0, {-1, 5, -128}, {255, 5, 128});
  check((short)0, {-32768, 5, 32767}, {-32768, 5, 32767});
  // Unsigned 16-bit values are read back as signed ones, so 65535 gives -1 while values up to
  // 32767 survive. The unsigned 32-bit cases below behave the same way.
  check((unsigned short)0, {65535, 5}, {-1, 5});
  // 16777217 is 2^24 + 1, the first positive integer a float cannot hold. It rounds to 16777216.
  check((int)0, {-7, 16777217}, {-7, 16777216});
  check((unsigned int)0, {4294967295.0, 9}, {-1, 9});
  check((ravo::long32)0, {-3, 9}, {-3, 9});
  check((ravo::ulong32)0, {4294967295.0, 9}, {-1, 9});
  check(0.f, {-1.25f, 3e30f}, {-1.25f, 3e30f});
  check(0.0, {0.1, -2}, {0.1f, -2});
  check(false, {1, 0}, {1, 0});
}

TEST(Analyze, OppositeByteOrderReadsTheSame) {
  const Ravo<float> img = ramp(4, 3, 2);
  img.save_analyze(path("host.nii").c_str());
  auto bytes = read_bytes(path("host.nii"));
  // Reversing a field's bytes in place changes its byte order, and the width must match the field
  // or its neighbours are damaged.
  const auto swap = [&](std::size_t offset, std::size_t width) { std::reverse(&bytes[offset], &bytes[offset + width]); };
  swap(0, 4);
  // Only some of the header fields are swapped. The 4096 at offset 36, for one, stays in host
  // order, and the result must not depend on it.
  for (std::size_t o : {40, 42, 44, 46, 48, 70, 72}) swap(o, 2);
  for (std::size_t o : {76, 80, 84, 88, 112}) swap(o, 4);
  for (std::size_t o = 348; o < bytes.size(); o += 4) swap(o, 4);
  // 348 is 0x15C, so with its bytes swapped the size field reads 00 00 01 5C. This confirms that
  // the file really differs from the host's order before the reader is tried.
  EXPECT_EQ(bytes[0], 0);
  EXPECT_EQ(bytes[3], 0x5C);
  write_bytes(path("swapped.nii"), bytes);
  Ravo<float> back;
  back.load_analyze(path("swapped.nii").c_str());
  EXPECT_EQ(back.width, 4u);
  EXPECT_EQ(back.depth, 2u);
  EXPECT_EQ(raster_test::values(back), raster_test::values(img));
}

TEST(Analyze, DimensionsScaleAndVoxelSizes) {
  const std::vector<float> v = {1, 2, 3, 4, 5, 6, 7, 8};
  // The file holds 2x2x2 sizes and eight floats whatever dims says, so a change in the result
  // comes from dims or scale alone.
  const auto file = [&](short dims, float scale) {
    auto h = header(348, dims, {2, 2, 2, 1}, 16, scale);
    h.resize(348 + 32);
    std::memcpy(h.data() + 348, v.data(), 32);
    write_bytes(path("d.nii"), h);
    Ravo<float> img;
    ravo::SilenceGuard quiet;
    img.load_analyze(path("d.nii").c_str());
    return img;
  };
  // With no dimensions declared the stored sizes are ignored and each one counts as 1, which
  // leaves a single value.
  Ravo<float> img = file(0, 1);
  EXPECT_EQ(img.size(), 1u);
  EXPECT_EQ(img.buffer[0], 1);
  // Two declared dimensions hide the third size, so depth is 1 although the field holds 2.
  img = file(2, 1);
  EXPECT_EQ(img.width, 2u);
  EXPECT_EQ(img.height, 2u);
  EXPECT_EQ(img.depth, 1u);
  // More than four dimensions are accepted, and the image is formed from the first four sizes.
  img = file(6, 1);
  EXPECT_EQ(img.depth, 2u);
  EXPECT_EQ(img.spectrum, 1u);
  // A scale of zero, of either sign, means unscaled. Multiplying by it would wipe out the values.
  EXPECT_EQ(file(3, 0).buffer[7], 8);
  EXPECT_EQ(file(3, -0.f).buffer[7], 8);
  EXPECT_EQ(file(3, 2).buffer[7], 16);

  // These sizes are exact in binary, so they can be compared for equality after the round trip.
  const float voxel[3] = {0.5f, 0.5f, 2.f};
  ramp(2, 2).save_analyze(path("vox.hdr").c_str(), voxel);
  float read_voxel[3] = {};
  Ravo<float> back;
  back.load_analyze(path("vox.hdr").c_str(), read_voxel);
  EXPECT_EQ(read_voxel[0], 0.5f);
  EXPECT_EQ(read_voxel[2], 2.f);
}

TEST(Analyze, RefusesBadAndShortFiles) {
  Ravo<float> img;
  const auto refused = [&](const std::vector<unsigned char> &bytes) {
    write_bytes(path("bad.nii"), bytes);
    return error_of([&] { img.load_analyze(path("bad.nii").c_str()); });
  };
  auto good = header(348, 3, {2, 2, 2, 1}, 16);
  // The size field and the file agree on 100 bytes here, but the fields the reader needs reach
  // beyond that.
  EXPECT_NE(refused(header(100, 3, {2, 2, 2, 1}, 16)).find("Invalid Analyze7.5 or NIFTI header"), std::string::npos);
  EXPECT_NE(refused({0, 0, 0, 0}).find("Invalid zero-sized header"), std::string::npos);
  // Two bytes do not even fill the 4-byte size field.
  EXPECT_NE(refused({1, 2}).find("Invalid Analyze7.5"), std::string::npos);
  auto h = good;
  // The header claims 5000 bytes while the file has only 348.
  put<unsigned>(h, 0, 5000);
  EXPECT_NE(refused(h).find("Invalid Analyze7.5"), std::string::npos);
  h = header(348, 3, {2, 2, 2, 1}, 32);
  // Eight bytes for each of the eight values are appended, so that the datatype and not a lack of
  // data is the cause of the refusal.
  h.resize(348 + 64);
  const std::string datatype = refused(h);
  EXPECT_NE(datatype.find("Unable to load datatype 32 in file"), std::string::npos);
  EXPECT_EQ(datatype.back(), '\'');
  // Fewer values than the sizes call for: refused, and no huge allocation for a tiny file.
  h = good;
  // Eight floats need 32 bytes, and the file is one byte short.
  h.resize(348 + 31);
  EXPECT_NE(refused(h).find("Invalid Analyze7.5"), std::string::npos);
  h = header(348, 4, {65535, 65535, 65535, 1}, 64);
  EXPECT_NE(refused(h).find("Invalid Analyze7.5"), std::string::npos);
  // 65535 to the fourth power still fits in 64 bits, but the byte count of samples wider than one
  // byte does not. The size check has to survive that overflow.
  h = header(348, 4, {65535, 65535, 65535, 65535}, 64);
  EXPECT_NE(refused(h).find("Invalid Analyze7.5"), std::string::npos);
  // A zero size gives the empty image and reads nothing.
  h = header(348, 3, {2, 0, 2, 1}, 16);
  write_bytes(path("zero.nii"), h);
  img.load_analyze(path("zero.nii").c_str());
  EXPECT_TRUE(img.has_no_pixels());
  // An empty image gives an empty header file, which reads back as invalid.
  Ravo<short>().save_analyze(path("e.hdr").c_str());
  EXPECT_EQ(read_bytes(path("e.hdr")).size(), 0u);
  EXPECT_FALSE(std::filesystem::exists(path("e.img")));
  EXPECT_NE(error_of([&] { img.load_analyze(path("e.hdr").c_str()); }).find("Invalid Analyze7.5"), std::string::npos);
  // Sizes a 16-bit field cannot hold are refused before any file is made.
  EXPECT_NE(error_of([&] { Ravo<unsigned char>(70000, 1, 1, 1).save_analyze(path("wide.hdr").c_str()); })
                .find("65535"),
            std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(path("wide.hdr")));
  EXPECT_NE(error_of([&] { img.load_analyze(nullptr); }).find("load_analyze(): Specified filename is (null)."),
            std::string::npos);
  // EveryPixelTypeRoundTrips leaves t.nii behind. When it is not there, for instance because this
  // test runs alone, the bare header serves as the seed instead.
  raster_test::mutate_and_read(read_bytes(path("t.nii")).empty() ? good : read_bytes(path("t.nii")),
                               path("fuzz.nii"), [](const char *name) {
                                 ravo::SilenceGuard quiet;
                                 Ravo<float>().load_analyze(name);
                               });
}

TEST(Analyze, NiftiFileStartsItsValuesAtTheVoxelOffset) {
  // A NIfTI-1 single file: magic "n+1", values after a 4-byte extension flag, slope and intercept.
  auto h = header(348, 3, {2, 1, 1, 1}, 16, 2.f);
  put<float>(h, 108, 352.f);
  put<float>(h, 116, 10.f);
  // Four bytes are copied so that the terminating zero belongs to the magic.
  std::memcpy(h.data() + 344, "n+1", 4);
  h.resize(352 + 8, 0);
  const float values[2] = {1, 3};
  std::memcpy(h.data() + 352, values, 8);
  write_bytes(path("real.nii"), h);
  Ravo<float> img;
  img.load_analyze(path("real.nii").c_str());
  ASSERT_EQ(img.size(), 2u);
  // Slope first, then intercept: 1 * 2 + 10 = 12 and 3 * 2 + 10 = 16.
  EXPECT_EQ(img.buffer[0], 12);
  EXPECT_EQ(img.buffer[1], 16);
  // A slope that is not a number means unscaled values.
  put<float>(h, 112, std::nanf(""));
  write_bytes(path("real.nii"), h);
  img.load_analyze(path("real.nii").c_str());
  // The intercept is dropped together with the slope, otherwise this would be 13.
  EXPECT_EQ(img.buffer[1], 3);
}

TEST(Analyze, LargeVolumesReadOnTheThreadTeam) {
  // Large enough for the positioned parallel reads: floats straight into the image, shorts
  // through their temporary array, and a truncated copy refused.
  Ravo<float> img(1100, 1000, 4, 1);
  // The period 65521 is prime, so it does not line up with rows or power-of-two blocks, and a
  // block read into the wrong place shows up. The values stay exact in float.
  for (std::uint64_t i = 0; i < img.size(); ++i) img.buffer[i] = (float)(i % 65521) - 7.5f;
  img.save_analyze(path("big.nii").c_str());
  Ravo<float> back;
  back.load_analyze(path("big.nii").c_str());
  ASSERT_EQ(back.size(), img.size());
  EXPECT_EQ(0, std::memcmp(back.buffer, img.buffer, img.size() * sizeof(float)));
  Ravo<short> shorts(2100, 2048, 2, 1);
  // The cast wraps modulo 2^16, so both signs occur.
  for (std::uint64_t i = 0; i < shorts.size(); ++i) shorts.buffer[i] = (short)(i * 31);
  shorts.save_analyze(path("bigs.hdr").c_str());
  back.load_analyze(path("bigs.hdr").c_str());
  ASSERT_EQ(back.size(), shorts.size());
  // One flag replaces more than eight million separate expectations.
  bool same = true;
  for (std::uint64_t i = 0; i < shorts.size(); ++i) same = same && back.buffer[i] == (float)shorts.buffer[i];
  EXPECT_TRUE(same);
  // Only the last byte of the data file is removed. The header stays valid, so the refusal must
  // come from comparing lengths.
  std::filesystem::resize_file(path("bigs.img"), shorts.size() * 2 - 1);
  EXPECT_NE(error_of([&] { back.load_analyze(path("bigs.hdr").c_str()); }).find("Invalid Analyze7.5"),
            std::string::npos);
}
