// Transforms of vectors in place, merging, texturing and primitive conversion.
#include "objects.h"

#include <cmath>
#include <functional>

namespace {
// A textured triangle over three vertices, its texture 3x3 RGB, plus a sphere on vertices 0, 1.
Ravo<float> textured_object() {
  Ravo<float> v = vertices_of({0, 0, 0, 2, 0, 0, 0, 2, 0});
  RavoList<unsigned int> p;
  p.insert(primitive_of({0, 1, 2, 0, 0, 2, 0, 0, 2}));
  p.insert(primitive_of({0, 1, 0, 0, 0}));
  RavoList<float> c, o;
  Ravo<float> texture(3, 3, 1, 3);
  // Channels are stored one after the other, so texel (x, y) of channel c holds x + 3y + 9c. Texel
  // (2,0) is thus 2, 11, 20, which lets a test tell from the colour which texel was picked.
  for (int k = 0; k < 27; ++k) texture[k] = (float)k;
  c.insert(texture);
  c.insert(Ravo<float>(1, 3, 1, 1, 50.f));
  // One opacity for two primitives; the sphere gets the default 1.
  o.insert(Ravo<float>(1, 1, 1, 1, 0.5f));
  return v.object3dtoRavo3d(p, c, o, true);
}
// Reads a vector back into its four parts so that tests can look at single primitives and colours.
// Shared colours are views of other entries in the same list, so they are valid only as long as
// this object lives.
struct Lists {
  Ravo<float> vertices;
  RavoList<unsigned int> primitives;
  RavoList<float> colors, opacities;
  explicit Lists(const Ravo<float> &vec) { vertices = vec.get_Ravo3dtoobject3d(primitives, colors, opacities); }
};
} // namespace

TEST(Ravo3dTransforms, VerticesMoveAndNothingElse) {
  const Ravo<float> cube = cube_object();
  Ravo<float> scaled = cube.get_scale_Ravo3d(2, 3, -1);
  Ravo<float> shifted = cube.get_shift_Ravo3d(1, 2, 3);
  for (std::uint32_t i = 0; i < cube.height; ++i) {
    // The cube's 8 vertices fill positions 8 to 31 as x, y, z triples; everything before and after
    // must stay equal.
    const bool vertex = i >= 8 && i < 32;
    // For i below 8 the unsigned subtraction wraps and the axis means nothing. That does no harm,
    // because vertex is false there and neither factor nor shift is used.
    const int axis = (int)(i - 8) % 3;
    const float factor = axis == 0 ? 2 : axis == 1 ? 3 : -1, shift = (float)(axis + 1);
    EXPECT_EQ(scaled[i], vertex ? cube[i] * factor : cube[i]);
    EXPECT_EQ(shifted[i], vertex ? cube[i] + shift : cube[i]);
  }
  // A zero angle gives the identity matrix, so the values can be compared exactly, unlike the
  // quarter turn below, whose sine and cosine are rounded.
  const Ravo<float> identity = Ravo<float>::rotation3d_matrix(0, 0, 1, 0);
  EXPECT_EQ(values_of(cube.get_rotate_Ravo3d(identity)), values_of(cube));
  // A quarter turn around z: (x, y) -> (-y, x).
  const Ravo<float> quarter = Ravo<float>::rotation3d_matrix(0, 0, 1, (float)(M_PI / 2));
  const Ravo<float> turned = cube.get_rotate_Ravo3d(quarter);
  EXPECT_NEAR(turned[8 + 3], 0, 1e-6);  // vertex 1 (1,0,0) -> (0,+-1,0)
  EXPECT_NEAR(std::fabs(turned[8 + 4]), 1, 1e-6);
  // The get form on a view leaves the viewed data alone.
  Ravo<float> view(cube.buffer, 1, cube.height, 1, 1, true);
  const Ravo<float> moved = view.get_shift_Ravo3d(5, 5, 5);
  EXPECT_EQ(cube[8], 0.0f);
  EXPECT_EQ(moved[8], 5.0f);
}

TEST(Ravo3dTransforms, ColoursOpacitiesAndReverse) {
  const Ravo<float> object = textured_object();
  // Textures and opacity images keep their data; RGB colours and plain opacities change.
  Lists coloured(object.get_color_Ravo3d(1, 2, 3, 0.25f, true, true));
  EXPECT_EQ(coloured.colors[0].width, 3U);
  EXPECT_EQ(coloured.colors[0][4], 4.0f);
  EXPECT_EQ(values_of(coloured.colors[1]), (std::vector<float>{1, 2, 3}));
  EXPECT_EQ(coloured.opacities[0][0], 0.25f);
  EXPECT_EQ(coloured.opacities[1][0], 0.25f);
  Lists opacity_only(object.get_color_Ravo3d(0, 0, 0, 0.75f, false, true));
  EXPECT_EQ(values_of(opacity_only.colors[1]), (std::vector<float>{50, 50, 50}));
  EXPECT_EQ(opacity_only.opacities[1][0], 0.75f);
  // Reverse: indices 0 and 1 exchanged with their texel pairs; spheres untouched; twice restores.
  Lists reversed(object.get_reverse_Ravo3d());
  EXPECT_EQ(indices_of(reversed.primitives[0]), (std::vector<unsigned>{1, 0, 2, 2, 0, 0, 0, 0, 2}));
  EXPECT_EQ(indices_of(reversed.primitives[1]), (std::vector<unsigned>{0, 1, 0, 0, 0}));
  EXPECT_EQ(values_of(object.get_reverse_Ravo3d().get_reverse_Ravo3d()), values_of(object));
  Ravo<float> quad = cube_object();
  // In a quadrangle two pairs change places, first with second and third with fourth, which runs
  // around the same corners in the other direction.
  quad.reverse_Ravo3d();
  EXPECT_EQ(quad[32], 4.0f);
  EXPECT_EQ(quad[33], 3.0f);  // (0,3,2,1) -> (3,0,1,2)
  EXPECT_EQ(quad[34], 0.0f);
  EXPECT_EQ(quad[35], 1.0f);
  EXPECT_EQ(quad[36], 2.0f);
}

TEST(Ravo3dTransforms, LyingVectorsAreRefusedBeforeAnyChange) {
  // Passes the quick check; its colour block claims a texture far larger than the vector.
  std::vector<float> lying = header_values(1, 1);
  // One vertex and a point, then a texture block of 100x100x3 with a single value behind it: 30000
  // values are needed and 1 is there, so 29999 are missing.
  for (float f : {0.f, 0.f, 0.f, 1.f, 0.f, -128.f, 100.f, 100.f, 3.f, 1.f}) lying.push_back(f);
  const struct {
    const char *method;
    std::function<void(Ravo<float> &)> call;
  } ops[] = {
      {"color_Ravo3d", [](Ravo<float> &v) { v.color_Ravo3d(1, 1, 1, 1, true, true); }},
      {"scale_Ravo3d", [](Ravo<float> &v) { v.scale_Ravo3d(2, 2, 2); }},
      {"shift_Ravo3d", [](Ravo<float> &v) { v.shift_Ravo3d(1, 1, 1); }},
      {"rotate_Ravo3d", [](Ravo<float> &v) { v.rotate_Ravo3d(Ravo<float>(3, 3, 1, 1, 0.f)); }},
      {"reverse_Ravo3d", [](Ravo<float> &v) { v.reverse_Ravo3d(); }},
      {"convert_primitives_Ravo3d", [](Ravo<float> &v) { v.convert_primitives_Ravo3d(1); }},
  };
  for (const auto &op : ops) {
    // Every operation gets a fresh vector, so a change made by one cannot hide in the comparison
    // of the next.
    Ravo<float> v = vector_of(lying);
    const std::string message = error_of<RavoInstanceException>([&] { op.call(v); });
    EXPECT_TRUE(ends_with(message, std::string("::") + op.method +
                                       "(): image instance is not a Ravo3d (Ravo3d (1,1) has incomplete color/texture "
                                       "data for primitive [0], 29999 values missing)."))
        << message;
    // The bad block lies behind the vertices, so an operation has to walk the whole vector before
    // it writes; otherwise a shift would have moved the vertex before the error was found.
    EXPECT_EQ(values_of(v), lying);
  }
  Ravo<float> not_object(1, 8, 1, 1, 0.f);
  EXPECT_TRUE(ends_with(error_of<RavoInstanceException>([&] { not_object.shift_Ravo3d(1, 1, 1); }),
                        "::shift_Ravo3d(): image instance is not a Ravo3d (Ravo3d header not found)."));
}

TEST(Ravo3dMerge, AppendVectorsRebasesIndicesAndReferences) {
  // Two objects of 8 vertices and 6 primitives; the second refers to the texture of its primitive 2.
  Ravo<float> v = vertices_of({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1});
  RavoList<unsigned int> p;
  // The highest index is 5 + 2 = 7, the last of the 8 vertices.
  for (int k = 0; k < 6; ++k) p.insert(primitive_of({(unsigned)k, (unsigned)k + 1, (unsigned)k + 2, 0, 0, 1, 0, 0, 1}));
  RavoList<float> c;
  for (int k = 0; k < 6; ++k) c.insert(Ravo<float>(1, 3, 1, 1, 10.f * k));
  c[2].assign(2, 2, 1, 3, 5.f);
  // The view has to be made after c[2] gets its texture, since it points to the buffer that c[2]
  // holds at this moment.
  c[3].assign(c[2], true);
  const Ravo<float> a = cube_object(), b = v.get_object3dtoRavo3d(p, c, RavoList<float>());
  RavoList<float> both(a, b, true);
  const Ravo<float> merged = Ravo<float>::append_Ravo3d(both);
  EXPECT_EQ(check_text(merged, true), "valid");
  Lists lists(merged);
  ASSERT_EQ(lists.primitives.count, 12U);
  EXPECT_EQ(lists.vertices.width, 16U);
  EXPECT_EQ(indices_of(lists.primitives[0]), (std::vector<unsigned>{0, 3, 2, 1}));
  // Primitive 7 is the second object's primitive 1, (1,2,3), moved by the first object's 8
  // vertices. The texel pairs behind the indices are positions in a texture and must not be moved.
  EXPECT_EQ(indices_of(lists.primitives[7]), (std::vector<unsigned>{9, 10, 11, 0, 0, 1, 0, 0, 1}));
  // References count primitives, not vertices, so they move by 6: entry 3 referring to 2 becomes
  // entry 9 referring to 8. A shift by 8 would point to the wrong block.
  EXPECT_TRUE(lists.colors[9].is_shared);
  EXPECT_EQ(lists.colors[9].buffer, lists.colors[8].buffer);
  // One element: a copy, unchecked.
  RavoList<float> single(Ravo<float>(1, 3, 1, 1, 9.f));
  EXPECT_EQ(values_of(Ravo<float>::append_Ravo3d(single)), (std::vector<float>{9, 9, 9}));
  const Ravo<float> zeros(1, 9, 1, 1, 0.f);
  // Only the second image is bad, so the message must name position 1, and the comparison with 0
  // requires it to start with that text.
  RavoList<float> bad(a, zeros, true);
  EXPECT_EQ(error_of<RavoArgumentException>([&] { Ravo<float>::append_Ravo3d(bad); }).find("append_Ravo3d(): image [1]"),
            0U);
  // A vertex index of 524287 moved by one is written in the bit-pattern form.
  Ravo<float> big(524288, 3, 1, 1, 0.f);
  RavoList<unsigned int> last;
  last.insert(primitive_of({524287}));
  // The first vector has one vertex, so the second one's index 524287 becomes 524288 and leaves
  // the plainly stored range. Copying the old float and adding to it would not do; the index has
  // to be encoded again.
  RavoList<float> pair(vector_of({82.5f, 97.5f, 118.5f, 111.5f, 51.5f, 100.5f, 1, 1, 0, 0, 0, 1, 0, 200, 200, 200, 1}),
                       big.get_object3dtoRavo3d(last, RavoList<float>(), RavoList<float>()), false);
  const Ravo<float> joined = Ravo<float>::append_Ravo3d(pair);
  // Behind the header and 1 + 524288 vertices come the first primitive, a size and an index, and
  // then the second one's size, which puts its index here.
  const std::uint64_t at = 8 + 3ULL * 524289 + 2 + 1;
  EXPECT_LT(joined[at], 0.0f);
  EXPECT_EQ(ravo::float_to_index(joined[at]), 524288U);
}

TEST(Ravo3dMerge, AppendObjectLists) {
  Ravo<float> empty;
  RavoList<unsigned int> mine, other;
  other.insert(primitive_of({0, 1}));
  const Ravo<float> segment = vertices_of({0, 0, 0, 1, 1, 1});
  // Appending to an empty object takes over the other one, with indices moved by 0.
  empty.append_object3d(mine, segment, other);
  EXPECT_EQ(empty.width, 2U);
  ASSERT_EQ(mine.count, 1U);
  // The same list is both source and target. Only the one primitive present at the start may be
  // added, moved by the 2 vertices already there, so (0,1) gives (2,3).
  empty.append_object3d(mine, segment, mine);
  EXPECT_EQ(empty.width, 4U);
  ASSERT_EQ(mine.count, 2U);
  EXPECT_EQ(indices_of(mine[1]), (std::vector<unsigned>{2, 3}));
  // Two coordinate rows instead of three are refused.
  EXPECT_TRUE(ends_with(error_of<RavoInstanceException>([&] { empty.append_object3d(mine, Ravo<float>(2, 2, 1, 1, 0.f), other); }),
                        "is not a set of 3d vertices."));
}

TEST(Ravo3dMerge, Texturize) {
  Ravo<float> v = vertices_of({0, 0, 0, 4, 0, 0, 4, 2, 0});
  RavoList<unsigned int> p;
  p.insert(primitive_of({0, 1, 2}));
  p.insert(primitive_of({2}));
  p.insert(primitive_of({1, 2}));
  RavoList<float> c(3);
  for (auto &e : c) e.assign(1, 3, 1, 1, 1.f);
  Ravo<float> texture(8, 4, 1, 3);
  for (int k = 0; k < 96; ++k) texture[k] = (float)k;
  // Without coordinates the texels come from x and y. The object is 4 wide and 2 high and the
  // texture 8x4, so both axes scale by 2 and vertex 2 at (4,2) lands on (8,4).
  v.texturize_object3d(p, c, texture);
  // Derived texels: W*(x-xmin)/rx, H*(y-ymin)/ry; the largest reach W and H.
  EXPECT_EQ(indices_of(p[0]), (std::vector<unsigned>{0, 1, 2, 0, 0, 8, 0, 8, 4}));
  EXPECT_EQ(indices_of(p[2]), (std::vector<unsigned>{1, 2, 8, 0, 8, 4}));
  EXPECT_EQ(indices_of(p[1]), (std::vector<unsigned>{2}));
  // A point cannot carry texel pairs, so it takes the colour of its texel instead. (8,4) lies
  // outside the texture and becomes (7,3): 7 + 8*3 = 31, then 32 more for each further channel.
  EXPECT_EQ(values_of(c[1]), (std::vector<float>{31, 63, 95}));  // clamped to (7,3)
  EXPECT_FALSE(c[0].is_shared);
  // The first textured primitive holds the pixels and later ones are views of them, so the texture
  // is stored once.
  EXPECT_TRUE(c[2].is_shared);
  EXPECT_EQ(c[2].buffer, c[0].buffer);
  // The vector form with interleaved coordinates (an odd last value is dropped).
  const Ravo<float> vec = vertices_of({0, 0, 0, 4, 0, 0, 4, 2, 0}).get_object3dtoRavo3d(p, RavoList<float>(), RavoList<float>());
  // Read as pairs, vertex 0 gets (1,2), vertex 1 (3,4) and vertex 2 (5,6); the 7 has no partner.
  Ravo<float> coords = vector_of({1, 2, 3, 4, 5, 6, 7});
  Lists textured(vec.get_texture_Ravo3d(texture, coords));
  EXPECT_EQ(indices_of(textured.primitives[0]), (std::vector<unsigned>{0, 1, 2, 1, 2, 3, 4, 5, 6}));
  // Three values leave one whole pair, a 1x2 image, which is too few for three vertices. The
  // message carries the name of the list form, which does the checking.
  const std::string wrong = error_of<RavoArgumentException>([&] { vec.get_texture_Ravo3d(texture, vector_of({1, 2, 3})); });
  EXPECT_NE(wrong.find("::texturize_object3d(): Invalid specified texture coordinates (1,2,1,1,"), std::string::npos);
}

TEST(Ravo3dPrimitives, PointsSegmentsAndPlainColours) {
  const Ravo<float> cube = cube_object();
  // Segments: every edge of every face, shared edges twice.
  Ravo<float> wire = cube;
  wire.convert_primitives_Ravo3d(1);
  Lists w(wire);
  EXPECT_EQ(w.vertices.width, 8U);
  // Six faces with four edges each. The first face (0,3,2,1) gives 0-3, 3-2, 2-1 and the closing
  // edge 1-0.
  ASSERT_EQ(w.primitives.count, 24U);
  EXPECT_EQ(indices_of(w.primitives[0]), (std::vector<unsigned>{0, 3}));
  EXPECT_EQ(indices_of(w.primitives[3]), (std::vector<unsigned>{1, 0}));
  Ravo<float> points = cube;
  points.convert_primitives_Ravo3d(0);
  EXPECT_EQ(Lists(points).primitives.count, 24U);
  // Textured triangle: three textured segments sharing one texture; the sphere gets its outline flag.
  Ravo<float> textured = textured_object();
  textured.convert_primitives_Ravo3d(1);
  Lists t(textured);
  // Three edges and the sphere. Each segment takes the texel pairs of its own two vertices, so
  // vertex 1 brings (2,0) into both segments that touch it.
  ASSERT_EQ(t.primitives.count, 4U);
  EXPECT_EQ(indices_of(t.primitives[0]), (std::vector<unsigned>{0, 1, 0, 0, 2, 0}));
  EXPECT_EQ(indices_of(t.primitives[1]), (std::vector<unsigned>{1, 2, 2, 0, 0, 2}));
  EXPECT_EQ(indices_of(t.primitives[2]), (std::vector<unsigned>{2, 0, 0, 2, 0, 0}));
  EXPECT_EQ(indices_of(t.primitives[3]), (std::vector<unsigned>{0, 1, 1, 0, 0}));
  EXPECT_TRUE(t.colors[1].is_shared);
  EXPECT_EQ(t.colors[2].buffer, t.colors[0].buffer);
  // No textures: the texel of the first vertex; a constant opacity stays.
  Ravo<float> plain = textured_object();
  plain.convert_primitives_Ravo3d(2);
  Lists n(plain);
  EXPECT_EQ(indices_of(n.primitives[0]), (std::vector<unsigned>{0, 1, 2}));
  // Vertex 0 has texel (0,0), whose channels hold 0, 9 and 18.
  EXPECT_EQ(values_of(n.colors[0]), (std::vector<float>{0, 9, 18}));
  EXPECT_EQ(n.opacities[0][0], 0.5f);
  // Points: a sphere moves its first vertex to the centre.
  Ravo<float> dots = textured_object();
  dots.convert_primitives_Ravo3d(0);
  Lists d(dots);
  ASSERT_EQ(d.primitives.count, 4U);
  // The sphere is given by vertices at x = 0 and x = 2, so its centre is at 1. The new position is
  // written into the vertex table itself, where a primitive using index 0 sees it as well.
  EXPECT_EQ(d.vertices(0, 0), 1.0f);
  EXPECT_EQ(values_of(d.colors[1]), (std::vector<float>{2, 11, 20}));  // texel (2,0)
  EXPECT_EQ(values_of(d.colors[2]), (std::vector<float>{6, 15, 24}));  // texel (0,2)
  // The empty object comes back unchanged.
  Ravo<float> empty = vector_of(header_values(0, 0));
  empty.convert_primitives_Ravo3d(1);
  EXPECT_EQ(values_of(empty), header_values(0, 0));
}
