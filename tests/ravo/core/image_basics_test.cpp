/*
 * Checks the basics of one image and of a growing image list.
 */
#include "ravo/core/ravo.h"

#include <gtest/gtest.h>

TEST(ImageRecord, ConstructFillAndAccess) {
  Ravo<float> img(3, 2, 1, 2, 1.5f);
  EXPECT_EQ(img.size(), 12u);
  EXPECT_FLOAT_EQ(img(2, 1, 0, 1), 1.5f);
  img(1, 0, 0, 1) = 4;
  // Offset 7 is 1 + 3 * 2 * 1: a whole 3x2 channel comes first.
  EXPECT_FLOAT_EQ(img[7], 4.f);
}

TEST(ImageList, InsertKeepsCapacityRule) {
  RavoList<unsigned char> list;
  for (int i = 0; i < 17; ++i) list.insert(Ravo<unsigned char>(1, 1, 1, 1, (unsigned char)i));
  EXPECT_EQ(list.count, 17u);
  EXPECT_EQ(list.capacity, 32u);
  EXPECT_EQ(list[16][0], 16);
}
