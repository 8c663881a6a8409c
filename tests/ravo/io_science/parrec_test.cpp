// PAR/REC pairs: partner names, the header skip, grouping of slices into volumes, scaling, and
// the refusals of unsupported or short data.
#include "ravo/io_raster/raster_test_util.h"

#include <cstring>
#include <functional>

using raster_test::error_of;
using raster_test::path;
using raster_test::write_bytes;
using raster_test::write_text;

namespace {

// A slice line: number, six unused columns, bits, one unused, width, height, intercept, slope,
// scale slope, then more columns that the reader ignores.
std::string slice(unsigned number, unsigned bits, unsigned w, unsigned h, const char *scaling = "0 1 1") {
  return std::to_string(number) + " 0 0 0 0 0 0 " + std::to_string(bits) + " 0 " + std::to_string(w) + " " +
         std::to_string(h) + " " + scaling + " 99 98\n";
}
const std::string header = "# comment\n. dotted\n=== first line after the header is skipped ===\n";

void pair(const std::string &body, const std::string &lines, const std::vector<unsigned short> &values,
          const char *par_ext = ".par", const char *rec_ext = ".rec") {
  write_text(path(body + par_ext), header + lines);
  std::vector<unsigned char> bytes(values.size() * 2);
  if (!values.empty()) std::memcpy(bytes.data(), values.data(), bytes.size());
  write_bytes(path(body + rec_ext), bytes);
}

} // namespace

TEST(Parrec, OneVolumeAndItsPartnerNames) {
  std::vector<unsigned short> v(24);
  for (unsigned k = 0; k < 24; ++k) v[k] = (unsigned short)(k * 100);
  pair("a", slice(1, 16, 4, 2) + slice(2, 16, 4, 2) + slice(3, 16, 4, 2), v);
  pair("b", slice(1, 16, 4, 2) + slice(2, 16, 4, 2) + slice(3, 16, 4, 2), v, ".PAR", ".REC");
  for (const char *name : {"a.par", "a.rec", "b.PAR", "b.REC"}) {
    RavoList<float> list;
    list.load_parrec(path(name).c_str());
    ASSERT_EQ(list.count, 1u) << name;
    EXPECT_EQ(list[0].width, 4u);
    EXPECT_EQ(list[0].height, 2u);
    EXPECT_EQ(list[0].depth, 3u);
    EXPECT_EQ(list[0].buffer[7], 700);
    EXPECT_EQ(list[0].buffer[23], 2300);
  }
  write_text(path("c.Par"), header);
  EXPECT_NE(error_of([] { RavoList<float>().load_parrec(path("c.Par").c_str()); }).find("Failed to open file ''"),
            std::string::npos);
}

TEST(Parrec, SlicesGroupIntoVolumesAndScale) {
  std::vector<unsigned short> v(16, 5);
  pair("two", slice(1, 16, 2, 2) + slice(2, 16, 2, 2) + slice(1, 16, 2, 2, "10 2 4") + slice(2, 16, 2, 2), v);
  RavoList<float> list;
  list.load_parrec(path("two.par").c_str());
  ASSERT_EQ(list.count, 2u);
  EXPECT_EQ(list[0].depth, 2u);
  EXPECT_EQ(list[1].buffer[0], 2.5f); // (5*2 + 10)/(2*4)
  Ravo<float> img;
  img.load_parrec(path("two.rec").c_str(), 'c', 0);
  EXPECT_EQ(img.width, 2u);
  EXPECT_EQ(img.depth, 2u);
  EXPECT_EQ(img.spectrum, 2u);
  // Interleaved slice numbers, and a missing slice number whose plane stays 0.
  pair("gap", slice(1, 16, 1, 1) + slice(3, 16, 1, 1), {7, 8});
  list.assign();
  list.load_parrec(path("gap.par").c_str());
  ASSERT_EQ(list.count, 1u);
  ASSERT_EQ(list[0].depth, 3u);
  EXPECT_EQ(list[0].buffer[1], 0);
  EXPECT_EQ(list[0].buffer[2], 8);
  // A long header comment: its remainder ends the header and is the skipped line.
  write_text(path("long.par"), "#" + std::string(300, 'x') + "\n" + slice(1, 8, 1, 1));
  write_bytes(path("long.rec"), {42});
  list.assign();
  list.load_parrec(path("long.par").c_str());
  EXPECT_EQ(list[0].buffer[0], 42);
}

TEST(Parrec, Refusals) {
  pair("bits", slice(1, 16, 1, 1) + slice(2, 12, 1, 1), {1, 2});
  RavoList<float> list;
  EXPECT_NE(error_of([&] { list.load_parrec(path("bits.par").c_str()); }).find("Unsupported 12-bits pixel type"),
            std::string::npos);
  EXPECT_EQ(list.count, 1u); // the volumes made before the refused slice stay
  pair("none", "", {});
  EXPECT_NE(error_of([] { RavoList<float>().load_parrec(path("none.par").c_str()); })
                .find("Failed to recognize valid PAR-REC data in file"),
            std::string::npos);
  // Data missing from the data file is refused, and a tiny file cannot claim a huge volume.
  pair("short", slice(1, 16, 4, 4), {1, 2, 3});
  EXPECT_NE(error_of([] { RavoList<float>().load_parrec(path("short.par").c_str()); }).find("ends before"),
            std::string::npos);
  pair("huge", slice(60000, 32, 60000, 60000), {1});
  EXPECT_NE(error_of([] { RavoList<float>().load_parrec(path("huge.par").c_str()); }).find("PAR-REC"),
            std::string::npos);
  // Slice number 0 writes nothing outside the volume.
  pair("zero", slice(1, 16, 1, 1) + slice(0, 16, 1, 1), {4, 5});
  list.assign();
  list.load_parrec(path("zero.par").c_str());
  EXPECT_EQ(list[0].buffer[0], 4);
}
