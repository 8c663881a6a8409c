// OFF meshes: headers, comments, faces of one to eight vertices cut with their winding reversed,
// colours, the warnings of bad records, and the writer's lines and its validation.
#include "ravo/io_raster/raster_test_util.h"

#include <cstring>

using raster_test::error_of;
using raster_test::path;
using raster_test::write_text;

namespace {

// The two lists run in parallel: colours[k] belongs to primitives[k]. Vertices has one column per
// vertex and the rows x, y and z.
struct Mesh {
  Ravo<float> vertices;
  RavoList<unsigned int> primitives;
  RavoList<float> colours;
};

// Each call overwrites the same m.off. Warnings about bad records are silenced, but exceptions
// pass through to the caller, which the error checks rely on.
Mesh read_off(const std::string &text) {
  write_text(path("m.off"), text);
  Mesh m;
  ravo::SilenceGuard quiet;
  m.vertices._load_off(m.primitives, m.colours, nullptr, path("m.off").c_str());
  return m;
}

std::vector<unsigned> indices(const Ravo<unsigned int> &p) { return std::vector<unsigned>(p.begin(), p.end()); }
std::vector<float> values(const Ravo<float> &c) { return std::vector<float>(c.begin(), c.end()); }

// The header promises one primitive, yet tests append several records or one that splits into
// pieces. The reader is expected to go on to the end of the file whatever the count says.
const char *const square = "OFF\n4 1 0\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n";

} // namespace

TEST(Off, HeadersCommentsAndFaces) {
  Mesh m = read_off("OFF\n0 0 0\n");
  EXPECT_TRUE(m.vertices.has_no_pixels());
  EXPECT_EQ(m.primitives.count, 0u);
  // The counts in "Off 3 1 0" must be ignored in favour of the separate counts line. Otherwise
  // that line would be taken as vertex 0 and shift the others.
  for (const char *header : {"off", "Off 3 1 0", "COFF"}) {
    m = read_off(std::string("\n# comment\n") + header + "\n# counts next\n3 1 0\n0 0 0\n# vertex\n1 0 0\n0 1 0\n3 0 1 2\n");
    ASSERT_EQ(m.vertices.width, 3u) << header;
    EXPECT_EQ(m.vertices.height, 3u);
    EXPECT_EQ(m.vertices(1, 0), 1.f);
    EXPECT_EQ(m.vertices(2, 1), 1.f);
    ASSERT_EQ(m.primitives.count, 1u);
    // The first index stays in place and the rest are reversed, which turns the winding: 0 1 2
    // becomes 0 2 1.
    EXPECT_EQ(indices(m.primitives[0]), (std::vector<unsigned>{0, 2, 1}));
    // A face without colour gets 0.7 per channel, stored as 0.7 * 255 = 178.5.
    EXPECT_EQ(values(m.colours[0]), (std::vector<float>{178.5f, 178.5f, 178.5f}));
  }
  for (const char *header : {"NOFF", "4OFF"})
    EXPECT_NE(error_of([&] { read_off(std::string(header) + "\n0 0 0\n"); }).find("OFF header not found in file"),
              std::string::npos);
  // Colours as fractions; indices over line ends; the eight face sizes and their pieces.
  m = read_off(std::string(square) + "3 0 1 2 1 0\n3 0 1\n2 0.5 0.5 0.5\n1 3\n");
  // Only two fractions are given. The missing third takes the default 0.7, not zero.
  EXPECT_EQ(values(m.colours[0]), (std::vector<float>{255, 0, 178.5f}));
  // This record breaks after its second index, so the reader must fetch the third index and the
  // colour from the next line.
  EXPECT_EQ(indices(m.primitives[1]), (std::vector<unsigned>{0, 2, 1}));
  EXPECT_EQ(values(m.colours[1]), (std::vector<float>{127.5f, 127.5f, 127.5f}));
  EXPECT_EQ(indices(m.primitives[2]), (std::vector<unsigned>{3}));
  // Larger faces are cut into quads and triangles that share edges. The five-sided one becomes
  // quad 0 3 2 1 and triangle 0 4 3, joined along 0-3. The pieces are compared in order, so a
  // different but equally valid cut would fail.
  const struct {
    const char *record;
    std::vector<std::vector<unsigned>> pieces;
  } faces[] = {
      {"2 0 1", {{0, 1}}},
      {"4 0 1 2 3", {{0, 3, 2, 1}}},
      {"5 0 1 2 3 4", {{0, 3, 2, 1}, {0, 4, 3}}},
      {"6 0 1 2 3 4 5", {{0, 3, 2, 1}, {0, 5, 4, 3}}},
      {"7 0 1 2 3 4 5 6", {{0, 4, 3, 1}, {0, 6, 5, 4}, {3, 2, 1}}},
      {"8 0 1 2 3 4 5 6 7", {{0, 3, 2, 1}, {0, 5, 4, 3}, {0, 7, 6, 5}}},
  };
  for (const auto &f : faces) {
    m = read_off(std::string(square) + f.record + "\n");
    ASSERT_EQ(m.primitives.count, f.pieces.size()) << f.record;
    // Each piece needs its own colour entry, or the two lists would no longer match by index.
    ASSERT_EQ(m.colours.count, f.pieces.size());
    for (std::size_t k = 0; k < f.pieces.size(); ++k) EXPECT_EQ(indices(m.primitives[(unsigned)k]), f.pieces[k]);
  }
  // Records that cannot be read cost a warning and the rest of their line.
  m = read_off(std::string(square) + "9 0 1 2 3 4 5 6 7 8\n3 0 1 2\n8 0 1 2 3 4 5 6\n");
  EXPECT_EQ(m.primitives.count, 1u);
  EXPECT_NE(error_of([] { read_off("OFF\n3 1 0\n0 0 0\n1 1 1\n"); }).find("Failed to read vertex 3/3 in file"),
            std::string::npos);
  EXPECT_NE(error_of([] { read_off("OFF\nx y\n"); }).find("Invalid number of vertices or primitives"),
            std::string::npos);
  // A tiny file cannot claim a huge vertex table.
  EXPECT_NE(error_of([] { read_off("OFF\n1000000000 0 0\n0 0 0\n"); }).find("Invalid number of vertices"),
            std::string::npos);
}

TEST(Off, WriterLinesValidationAndRoundTrip) {
  Mesh m = read_off(std::string(square) + "4 0 1 2 3 0.2 0.4 0.6\n1 2\n");
  // A sphere is written as a segment; a second primitive without colour gets the default one.
  Ravo<unsigned int> sphere(1, 5, 1, 1, 0U);
  sphere.buffer[1] = 2;
  sphere.transfer_to(m.primitives);
  // Removing the point's colour leaves one entry for three primitives, so the writer must cope
  // with a colour list that is too short.
  m.colours.remove(1);
  m.vertices._save_off(m.primitives, m.colours, nullptr, path("w.off").c_str());
  const auto text = raster_test::read_bytes(path("w.off"));
  const std::string written(text.begin(), text.end());
  // The quad was reversed on reading and is reversed again on writing, so the file shows the
  // original 0 1 2 3. The missing colours become 200 / 255 = 0.784314, which differs from the
  // reader's default of 0.7. The last header number is 9, three for each primitive.
  EXPECT_EQ(written, "OFF\n4 3 9\n0.000000 0.000000 0.000000\n1.000000 0.000000 0.000000\n1.000000 1.000000 0.000000\n"
                     "0.000000 1.000000 0.000000\n4 0 1 2 3 0.200000 0.400000 0.600000\n1 2 0.784314 0.784314 "
                     "0.784314\n2 0 2 0.784314 0.784314 0.784314\n");
  Mesh back = read_off(written);
  EXPECT_EQ(indices(back.primitives[0]), indices(m.primitives[0]));
  // Colours are written with six decimals as fractions of 255, so a small tolerance is needed.
  EXPECT_NEAR(back.colours[0](0, 1), 0.4f * 255, 0.05f);
  // Invalid objects are refused before any file is made.
  std::filesystem::remove(path("bad.off"));
  // Two rows instead of three mean the vertices have no z.
  Ravo<float> flat(4, 2, 1, 1);
  EXPECT_NE(error_of([&] { flat._save_off(m.primitives, m.colours, nullptr, path("bad.off").c_str()); })
                .find("has invalid vertex dimensions (4,2,1,1)"),
            std::string::npos);
  RavoList<unsigned int> far(1);
  // Index 9 points beyond the four vertices.
  far[0].assign(1, 3, 1, 1, 9U);
  EXPECT_NE(error_of([&] { m.vertices._save_off(far, m.colours, nullptr, path("bad.off").c_str()); })
                .find("Invalid specified 3d object, for file"),
            std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(path("bad.off")));
  // The object is invalid as well, but the missing vertices must be reported first.
  EXPECT_NE(error_of([&] { Ravo<float>()._save_off(far, m.colours, nullptr, path("bad.off").c_str()); })
                .find("save_off(): Empty instance, for file"),
            std::string::npos);
}
