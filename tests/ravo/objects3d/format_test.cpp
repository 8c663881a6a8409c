// The Ravo3d writer, reader and split, and the list-form checks.
#include "objects.h"

TEST(Ravo3dFormat, EmptyAndPointObjects) {
  // With no vertices and no primitives the writer still emits the six header letters and the two
  // zero counts, 8 values in all.
  Ravo<float> empty;
  EXPECT_EQ(values_of(empty.get_object3dtoRavo3d(RavoList<unsigned int>(), RavoList<float>(), RavoList<float>())),
            header_values(0, 0));
  Ravo<float> point = vertices_of({1, 2, 3});
  RavoList<unsigned int> primitives;
  primitives.insert(primitive_of({0}));
  point.object3dtoRavo3d(primitives);
  // Empty colour and opacity lists are filled with defaults: after the coordinates come size 1,
  // index 0, the grey 200, 200, 200 and opacity 1.
  const std::vector<float> expected = {82.5f, 97.5f, 118.5f, 111.5f, 51.5f, 100.5f, 1, 1, 1, 2, 3, 1, 0, 200, 200, 200, 1};
  EXPECT_EQ(values_of(point), expected);
  EXPECT_EQ(check_text(point, true), "valid");
  // Vertices without primitives: written, then refused by the check.
  Ravo<float> lonely = vertices_of({1, 2, 3, 4, 5, 6});
  lonely.object3dtoRavo3d(RavoList<unsigned int>());
  // 8 header values plus two vertices of 3 coordinates give 14; without primitives there are no
  // colour or opacity values to add.
  EXPECT_EQ(lonely.height, 14U);
  EXPECT_EQ(check_text(lonely, false), "Ravo3d (2,0) defines 2 vertices but no primitive");
}

TEST(Ravo3dFormat, IndexEncodingAboveThePlainRange) {
  // 524289 vertices make 524288 a valid index, so one segment can hold the last plainly stored
  // index and the first one stored in the other form.
  Ravo<float> v(524289, 3, 1, 1, 0.f);
  RavoList<unsigned int> primitives;
  primitives.insert(primitive_of({524287, 524288}));
  const Ravo<float> vec = v.get_object3dtoRavo3d(primitives, RavoList<float>(), RavoList<float>());
  // Start of the primitive data, behind the header and three coordinates per vertex. The size sits
  // here and the two indices follow it.
  const std::uint64_t at = 8 + 3ULL * 524289;
  EXPECT_EQ(vec[at], 2.0f);
  EXPECT_EQ(vec[at + 1], 524287.0f);
  std::uint32_t bits;
  // The bits have to be copied out, as converting the float to an integer would give its numeric
  // value and lose the pattern. The index is kept as it is, with the top bit set as the mark.
  std::memcpy(&bits, &vec[at + 2], 4);
  EXPECT_EQ(bits, 524288U | 0x80000000U);
  RavoList<unsigned int> back;
  RavoList<float> colors, opacities;
  vec.get_Ravo3dtoobject3d(back, colors, opacities);
  EXPECT_EQ(indices_of(back[0]), (std::vector<unsigned>{524287, 524288}));
}

TEST(Ravo3dFormat, SharedTexturesSurviveWriteAndRead) {
  Ravo<float> v = vertices_of({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0});
  RavoList<unsigned int> primitives;
  // Nine values make a textured triangle: three vertex indices, then one x, y texel pair for each
  // of them.
  primitives.insert(primitive_of({0, 1, 2, 0, 0, 1, 0, 0, 1}));
  primitives.insert(primitive_of({1, 3, 2, 1, 0, 1, 1, 0, 1}));
  RavoList<float> colors;
  Ravo<float> texture(2, 2, 1, 3);
  for (int k = 0; k < 12; ++k) texture[k] = (float)k;
  colors.insert(texture);
  // The second entry is a view of the first one's buffer, which is what lets the writer store a
  // reference instead of the pixels again.
  colors.insert(colors[0], ~0U, true);
  // One entry more than the primitives: the light texture, never stored.
  colors.insert(Ravo<float>(4, 4, 1, 3, 1.f));
  const Ravo<float> vec = v.get_object3dtoRavo3d(primitives, colors, RavoList<float>());
  // The colour data starts at 40: 8 header values, 4 vertices of 3 coordinates, and two primitives
  // of one size plus nine values each.
  const std::uint64_t c = 8 + 12 + 10 + 10;
  EXPECT_EQ(vec[c], -128.0f);
  EXPECT_EQ(vec[c + 1], 2.0f);
  EXPECT_EQ(vec[c + 3], 3.0f);
  // The first texture took 16 values, a marker, three dimensions and 2x2x3 pixels. The second
  // primitive's colour is only four values long, the marker and a reference to entry 0.
  const std::vector<float> reference(vec.begin() + c + 16, vec.begin() + c + 20);
  EXPECT_EQ(reference, (std::vector<float>{-128, 0, 0, 0}));
  // The final 2 are the default opacities, one per primitive. The extra 4x4 texture adds nothing
  // to the length.
  EXPECT_EQ(vec.height, c + 16 + 4 + 2);
  RavoList<unsigned int> p2;
  RavoList<float> c2, o2;
  const Ravo<float> v2 = vec.get_Ravo3dtoobject3d(p2, c2, o2);
  ASSERT_EQ(c2.count, 2U);
  EXPECT_TRUE(c2[1].is_shared);
  EXPECT_EQ(c2[1].buffer, c2[0].buffer);
  EXPECT_EQ(c2[0].width, 2U);
  EXPECT_EQ(c2[0].spectrum, 3U);
  // Writing the lists read back gives the same vector.
  EXPECT_EQ(values_of(v2.get_object3dtoRavo3d(p2, c2, o2)), values_of(vec));
  // A view of an image outside the list is written in full.
  RavoList<float> outside;
  // This entry holds its own copy of the pixels, while the next one is a view of the local image.
  // Their buffers differ, so no reference can be made, and the second colour takes 16 values
  // instead of 4, which is 12 more.
  outside.insert(texture);
  outside.insert(texture, ~0U, true);
  EXPECT_EQ(v.get_object3dtoRavo3d(primitives, outside, RavoList<float>()).height, vec.height + 12);
}

TEST(Ravo3dFormat, ColourAndOpacityForms) {
  Ravo<float> v = vertices_of({0, 0, 0});
  RavoList<unsigned int> primitives;
  primitives.insert(primitive_of({0}));
  primitives.insert(primitive_of({0}));
  RavoList<float> colors;
  colors.insert(Ravo<float>(1, 1, 1, 1, 7.f));  // one value: a texture of 1x1x1
  Ravo<float> opacity(1, 1, 1, 1, 0.25f);
  // Both lists are shorter than the two primitives. The second primitive therefore gets the
  // default colour 200, 200, 200 and opacity 1, while the first keeps its 1x1x1 texture and 0.25.
  const Ravo<float> vec = v.get_object3dtoRavo3d(primitives, colors, opacity);
  EXPECT_EQ(values_of(vec), (std::vector<float>{82.5f, 97.5f, 118.5f, 111.5f, 51.5f, 100.5f, 1, 2, 0, 0, 0, 1, 0, 1, 0,
                                                -128, 1, 1, 1, 7, 200, 200, 200, 0.25f, 1}));
  // Unsigned char colours read as the low 8 bits of the truncated value.
  Ravo<float> odd = vec;
  // Positions 20 to 22 are the second primitive's colour, behind 8 header values, 3 coordinates,
  // two primitives of 2 values and a 5-value texture block. 255.9 truncates to 255, 256 wraps to 0
  // and -1 to 255.
  odd[20] = 255.9f;
  odd[21] = 256;
  odd[22] = -1;
  RavoList<unsigned int> p;
  RavoList<unsigned char> c;
  RavoList<float> o;
  odd.get_Ravo3dtoobject3d(p, c, o);
  EXPECT_EQ(c[1][0], 255);
  EXPECT_EQ(c[1][1], 0);
  EXPECT_EQ(c[1][2], 255);
  EXPECT_EQ(o[0][0], 0.25f);
}

TEST(Ravo3dFormat, ListChecks) {
  char text[1024];
  RavoList<unsigned int> none;
  RavoList<float> one_colour(1);
  one_colour[0].assign(1, 3, 1, 1, 1.f);
  EXPECT_FALSE(Ravo<float>().check_object3d_lists(none, one_colour, RavoList<float>(), true, text));
  EXPECT_STREQ(text, "3d object (0,0) defines no vertices but 0 primitives, 1 colors and 0 opacities");
  // Four vertices with only two coordinate rows; three are required, and this is caught by the
  // quick check already.
  Ravo<float> flat(4, 2, 1, 1, 0.f);
  EXPECT_FALSE(flat.check_object3d_lists(none, RavoList<float>(), RavoList<float>(), false, text));
  EXPECT_STREQ(text, "3d object (4,0) has invalid vertex dimensions (4,2,1,1)");
  Ravo<float> v = vertices_of({0, 0, 0, 1, 1, 1});
  RavoList<unsigned int> p;
  p.insert(primitive_of({0, 1}));
  // One primitive allows two colours, because a single extra entry counts as the light texture, so
  // three are needed to break the rule. Opacities have no such extra entry and two are already too
  // many.
  RavoList<float> three(3), two_opacities(2);
  for (auto &c : three) c.assign(1, 3, 1, 1, 1.f);
  EXPECT_FALSE(v.check_object3d_lists(p, three, RavoList<float>(), false, text));
  EXPECT_STREQ(text, "3d object (2,1) defines 3 colors");
  EXPECT_FALSE(v.check_object3d_lists(p, RavoList<float>(), two_opacities, false, text));
  EXPECT_STREQ(text, "3d object (2,1) defines 2 opacities");
  // The light texture: depth 2 passes the quick check only.
  RavoList<float> with_light(2);
  with_light[0].assign(1, 3, 1, 1, 1.f);
  with_light[1].assign(4, 4, 2, 3, 1.f);
  EXPECT_TRUE(v.check_object3d_lists(p, with_light, RavoList<float>(), false, text));
  EXPECT_FALSE(v.check_object3d_lists(p, with_light, RavoList<float>(), true, text));
  EXPECT_STREQ(text, "3d object (2,1) defines an invalid light texture (4,4,2,3)");
  // With two vertices only indices 0 and 1 are valid. The size decides what is read as an index: a
  // sphere has two, so (4,0) is reported, and a nine-value triangle has three, so the texel values
  // 7 do not appear in the message. Size 7 matches no primitive.
  const struct {
    std::vector<unsigned> primitive;
    const char *text;
  } cases[] = {
      {{2}, "3d object (2,1) refers to invalid vertex indice 2 in point primitive [0]"},
      {{0, 5}, "3d object (2,1) refers to invalid vertex indices (0,5) in segment primitive [0]"},
      {{0, 1, 9}, "3d object (2,1) refers to invalid vertex indices (0,1,9) in triangle primitive [0]"},
      {{0, 1, 1, 3}, "3d object (2,1) refers to invalid vertex indices (0,1,1,3) in quadrangle primitive [0]"},
      {{4, 0, 0, 0, 0}, "3d object (2,1) refers to invalid vertex indices (4,0) in sphere primitive [0]"},
      {{0, 1, 2, 3, 4, 5, 6}, "3d object (2,1) defines an invalid primitive [0] of size 7"},
      {{0, 3, 7, 7, 7, 7, 7, 7, 7}, "3d object (2,1) refers to invalid vertex indices (0,3,7) in triangle primitive [0]"},
  };
  for (const auto &c : cases) {
    RavoList<unsigned int> one;
    one.insert(primitive_of(c.primitive));
    EXPECT_FALSE(v.check_object3d(one, RavoList<float>(), text));
    EXPECT_STREQ(text, c.text);
    // The writer reports the same rule, through the full list check.
    EXPECT_TRUE(ends_with(error_of<RavoInstanceException>([&] { v.get_object3dtoRavo3d(one, RavoList<float>(), RavoList<float>(), true); }),
                          std::string("::object3dtoRavo3d(): Invalid specified 3d object (2,1) (") + c.text + ")."));
  }
  // The list has an entry for the primitive, but that entry is an empty image, which differs from
  // a list that is too short and is refused.
  RavoList<float> missing(1);
  EXPECT_FALSE(v.check_object3d(p, missing, text));
  EXPECT_STREQ(text, "3d object (2,1) defines no color for primitive [0]");
}

TEST(Ravo3dFormat, ReaderRefusesBadVectorsWithoutReadingPastThem) {
  RavoList<unsigned int> p;
  RavoList<float> c, o;
  // Passes the quick check, but its primitive size runs past the end.
  std::vector<float> lying = header_values(1, 1);
  // One vertex, then size 1000 with only five values left behind it.
  for (float f : {0.f, 0.f, 0.f, 1000.f, 0.f, 200.f, 200.f, 200.f, 1.f}) lying.push_back(f);
  const Ravo<float> vec = vector_of(lying);
  EXPECT_EQ(check_text(vec, false), "valid");
  // The last argument asks for the quick check only, which this vector passes. The error therefore
  // has to come from the reader's own walk, which must compare each size with what remains before
  // using it.
  const std::string message = error_of<RavoInstanceException>([&] { vec.get_Ravo3dtoobject3d(p, c, o, false); });
  EXPECT_TRUE(ends_with(message, "::Ravo3dtoobject3d(): image instance is not a Ravo3d (Ravo3d (1,1) defines an "
                                 "invalid primitive [0] of size 1000)."))
      << message;
  EXPECT_TRUE(ends_with(error_of<RavoInstanceException>([&] { vec.get_split_Ravo3d(); }),
                        "::get_split_Ravo3d(): image instance is not a Ravo3d (Ravo3d (1,1) defines an invalid "
                        "primitive [0] of size 1000)."));
  // A reference to its own block.
  std::vector<float> self = header_values(1, 1);
  // The colour of primitive 0 refers to entry 0, which is the block being read itself. A reference
  // needs an earlier entry to point to.
  for (float f : {0.f, 0.f, 0.f, 1.f, 0.f, -128.f, 0.f, 0.f, 0.f, 1.f}) self.push_back(f);
  EXPECT_TRUE(ends_with(error_of<RavoInstanceException>([&] { vector_of(self).get_Ravo3dtoobject3d(p, c, o, false); }),
                        "(Ravo3d (1,1) refers to invalid shared sprite/texture indice 0 for primitive [0])."));
}

TEST(Ravo3dFormat, SplitIntoSixParts) {
  const Ravo<float> cube = cube_object();
  const RavoList<float> parts = cube.get_split_Ravo3d();
  ASSERT_EQ(parts.count, 6U);
  // Header letters, the two counts, 8x3 coordinates, six primitives of one size plus four indices,
  // 6x3 colour values and 6 opacities. Together they make the 86 values of the cube.
  const std::uint32_t sizes[6] = {6, 2, 24, 30, 18, 6};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(parts[k].height, sizes[k]);
  // The parts are cut in order with nothing dropped or rewritten, so joining them along y restores
  // the vector.
  EXPECT_EQ(values_of(parts.get_append('y')), values_of(cube));
  const RavoList<float> empty_parts = vector_of(header_values(0, 0)).get_split_Ravo3d();
  EXPECT_EQ(empty_parts[1].height, 2U);
  for (int k = 2; k < 6; ++k) EXPECT_TRUE(empty_parts[k].has_no_pixels());
}
