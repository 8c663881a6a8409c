/*
 * Checks the image list: its array of slots, and the pixel buffers that its images own or view.
 * The tests insert, remove, assign and transfer images, then compare capacity, array address and
 * buffer addresses to see what was moved, copied or left alone. Capacity and count are separate,
 * and growing the array must not move the pixels of the images in it.
 */
#include "test_support.h"

#include <gtest/gtest.h>

namespace {
Ravo<int> filled(int value, std::uint32_t w = 2) { return Ravo<int>(w, 1, 1, 1, value); }
std::vector<int> first_values(const RavoList<int> &list) {
  std::vector<int> out;
  // -999 marks an image without pixels, which has no value 0 to read.
  for (const Ravo<int> &img : list) out.push_back(img.buffer ? img[0] : -999);
  return out;
}
} // namespace

TEST(ImageList, CapacityGrowsAndKeepsBuffers) {
  RavoList<int> list;
  list.insert(filled(0));
  EXPECT_EQ(list.capacity, 16u);
  int *const first = list[0].buffer;
  for (int i = 1; i < 17; ++i) list.insert(filled(i));
  EXPECT_EQ(list.capacity, 32u);
  EXPECT_EQ(list[0].buffer, first);
  EXPECT_EQ(list[16][0], 16);
}

TEST(ImageList, InsertionPositionsAndErrors) {
  VerbosityMode quiet(0);
  RavoList<int> list;
  list.insert(filled(1)).insert(filled(2));
  // A position equal to the count appends; only one beyond it raises, as below.
  list.insert(filled(0), 0).insert(filled(3), 3);
  EXPECT_EQ(first_values(list), (std::vector<int>{0, 1, 2, 3}));
  const Ravo<int> img(4, 4, 1, 3, 0);
  RavoList<int> two(2);
  try {
    two.insert(img, 3);
    FAIL();
  } catch (const RavoArgumentException &e) {
    EXPECT_EQ(without_pointers(e.what()), "[instance(2,16,PTR)] RavoList<int>::insert(): Invalid insertion request "
                                          "of specified image (4,4,1,3,PTR) at position 3.");
  }
  EXPECT_EQ(two.count, 2u);
}

TEST(ImageList, SharedInsertionAndSelfInsertion) {
  Ravo<int> source = filled(5);
  RavoList<int> list;
  list.insert(Ravo<int>(), ~0U, true);
  EXPECT_FALSE(list[0].is_shared);
  list.insert(source, ~0U, true);
  list[1][0] = 6;
  EXPECT_EQ(source[0], 6);
  // A copy of the list's own image, inserted before it, in a full array too.
  RavoList<int> full;
  for (int i = 0; i < 16; ++i) full.insert(filled(i));
  // The source sits in the array that has to grow here, so it must be copied before that array
  // goes. Old image 3 then moves to slot 4.
  full.insert(full[3], 1);
  EXPECT_EQ(full.capacity, 32u);
  EXPECT_EQ(full[1][0], 3);
  EXPECT_EQ(full[4][0], 3);
  EXPECT_NE(full[1].buffer, full[4].buffer);
  // Inserting a list into itself.
  RavoList<int> ab;
  ab.insert(filled(1)).insert(filled(2));
  // The inserted images must be those from before the call: 1, then 1 and 2, then 2.
  ab.insert(ab, 1);
  EXPECT_EQ(first_values(ab), (std::vector<int>{1, 1, 2, 2}));
  // Nothing inserted, nothing raised.
  ab.insert(0U, 77).insert(RavoList<int>(), 99);
  EXPECT_EQ(ab.count, 4u);
}

TEST(ImageList, RemovalAndShrinking) {
  VerbosityMode quiet(0);
  RavoList<int> list;
  for (int i = 0; i < 5; ++i) list.insert(filled(i));
  // The bounds may come in reverse: 3, 1 removes images 1 to 3.
  list.remove(3, 1);
  EXPECT_EQ(first_values(list), (std::vector<int>{0, 4}));
  try {
    list.remove(1, 5);
    FAIL();
  } catch (const RavoArgumentException &e) {
    EXPECT_NE(std::string(e.what()).find("RavoList<int>::remove(): Invalid remove request at positions 1->5."),
              std::string::npos);
  }
  list.remove(0, 1);
  EXPECT_EQ(list.capacity, 0u);
  EXPECT_EQ(list.images, nullptr);

  struct Case {
    std::uint32_t images, capacity_after;
  };
  for (const Case c : {Case{9, 8}, Case{10, 32}}) {
    RavoList<int> l(17); // 32 slots
    l.remove(c.images, 16);
    ASSERT_EQ(l.count, c.images);
    // One removal from 32 slots: 8 images left, a quarter, shrink the array to 8 slots; 9 left
    // keep all 32.
    l.remove(0);
    EXPECT_EQ(l.capacity, c.capacity_after) << c.images;
  }
  for (const Case c : {Case{1024, 128}, Case{1027, 16}}) {
    RavoList<int> l(c.images == 1024 ? 1000 : 1000); // 1024 slots
    // The first case keeps 100 images and ends with 128 slots, the second keeps 3 and ends with
    // 16.
    l.remove(c.images == 1024 ? 100 : 3, 999);
    EXPECT_EQ(l.capacity, c.capacity_after);
  }
  RavoList<int> small(16);
  // An array of 16 slots is not shrunk while an image remains.
  small.remove(1, 15);
  EXPECT_EQ(small.capacity, 16u);
}

TEST(ImageList, ReleasingViewsFreesNothing) {
  Ravo<int> owner = filled(3);
  {
    RavoList<int> list(owner, true);
    EXPECT_TRUE(list[0].is_shared);
  }
  EXPECT_EQ(owner[1], 3);
}

TEST(ImageListBuild, ConstructionSizes) {
  EXPECT_EQ(RavoList<int>(0).images, nullptr);
  EXPECT_EQ(RavoList<int>(1).capacity, 16u);
  EXPECT_EQ(RavoList<int>(17).capacity, 32u);
  // The values run on from image to image: 1, 2 in the first, 3, 4 in the second.
  const RavoList<float> values(2, 2, 1, 1, 1, 1.0, 2.0, 3.0, 4.0);
  EXPECT_EQ(values[1][1], 4.f);
  RavoList<unsigned int> primitives;
  primitives.assign(1, 2, 1, 1, 1, -1, 7);
  EXPECT_EQ(primitives[0][0], 4294967295U);
  RavoList<unsigned char> bytes;
  bytes.assign(3, 2, 2, 1, 1, (unsigned char)9);
  EXPECT_EQ(bytes[2][3], 9);
}

TEST(ImageListBuild, AssignKeepsArrayInRange) {
  RavoList<int> list;
  for (int i = 0; i < 10; ++i) list.insert(filled(i));
  Ravo<int> *const array = list.images;
  list.assign(5);
  EXPECT_EQ(list.images, array);
  EXPECT_EQ(first_values(list), (std::vector<int>{0, 1, 2, 3, 4}));
  RavoList<int> sixteen(16);
  sixteen.assign(3);
  EXPECT_EQ(sixteen.capacity, 16u);
  EXPECT_TRUE(sixteen[0].has_no_pixels());
}

TEST(ImageListBuild, CopiesViewsAndTransfers) {
  RavoList<int> source;
  source.insert(filled(1)).insert(filled(2));
  RavoList<int> copies;
  // Here true does not make views: writing 9 leaves the source at 1. The constructor below does
  // make views with true.
  copies.assign(source, true);
  copies[0][0] = 9;
  EXPECT_EQ(source[0][0], 1);
  RavoList<int> views(source, true);
  views[0][0] = 9;
  EXPECT_EQ(source[0][0], 9);
  const RavoList<int> kinds(views);
  EXPECT_TRUE(kinds[0].is_shared);

  int *const a = source[0].buffer;
  RavoList<int> target;
  source.transfer_to(target);
  EXPECT_EQ(target[0].buffer, a);
  EXPECT_EQ(source.count, 0u);
  EXPECT_EQ(source.images, nullptr);

  RavoList<int> mixed(target, false);
  // Image 2 views target's buffer; on transfer it becomes a copy, while owned buffers move.
  mixed.insert(target[0], ~0U, true);
  RavoList<int> mixed_target;
  mixed.transfer_to(mixed_target);
  EXPECT_FALSE(mixed_target[2].is_shared);
  EXPECT_NE(mixed_target[2].buffer, target[0].buffer);

  RavoList<int> three(3), extra;
  extra.insert(filled(5));
  // Unlike insert(), a transfer past the end is taken as an append: 100 becomes 3.
  extra.transfer_to(three, 100);
  EXPECT_EQ(three.count, 4u);
  EXPECT_EQ(three[3][0], 5);

  Ravo<int> img = filled(8);
  int *const address = img.buffer;
  img.transfer_to(three);
  EXPECT_EQ(three[4].buffer, address);
  EXPECT_TRUE(img.has_no_pixels());
}

TEST(ImageListBuild, ConvertingListsAndEmptyInstance) {
  VerbosityMode quiet(0);
  RavoList<float> floats(2, 2, 1, 1, 1, 65.0, 66.5, -1.0, 300.0);
  const RavoList<char> chars(floats, false);
  // 66.5 is cut to 66, 'B'; 300 wraps to 44 in 8 bits.
  EXPECT_EQ(chars[0][1], 'B');
  EXPECT_EQ(chars[1][1], 44);
  // With no image to share, the differing pixel types raise nothing.
  EXPECT_NO_THROW((RavoList<char>(RavoList<float>(), true)));
  try {
    const RavoList<short> refused(floats, true);
    FAIL();
  } catch (const RavoArgumentException &e) {
    EXPECT_EQ(std::string(e.what()), "[instance(0,0,0,0,(nil),non-shared)] Ravo<short>::assign(): Invalid assignment "
                                     "request of shared instance from (float*) buffer(pixel types are different).");
  }
  RavoList<char> names;
  names.assign(floats);
  EXPECT_EQ(names[0][0], 'A');
  EXPECT_EQ(&RavoList<char>::empty_instance(), &RavoList<char>::empty_instance());
  EXPECT_EQ(RavoList<char>::empty_instance().count, 0u);
}

TEST(ImageList, TooManyImagesIsAnAllocationFailure) {
  VerbosityMode quiet(0);
  try {
    // The next power of two is 2^32 slots, more than a 32-bit count can hold.
    const RavoList<float> huge(3000000000U);
    FAIL();
  } catch (const RavoInstanceException &e) {
    EXPECT_NE(std::string(e.what()).find("RavoList<float>::assign(): Failed to allocate memory ("), std::string::npos);
  }
  RavoList<float> list(2);
  // Each image would need 2^32 floats; after the failure image 0 is left empty.
  EXPECT_THROW(list.assign(2, 65536, 65536, 1, 1), RavoInstanceException);
  EXPECT_TRUE(list[0].has_no_pixels());
}
