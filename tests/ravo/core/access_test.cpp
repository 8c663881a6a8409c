/*
 * Checks how images answer pixel requests, and how views and tables of records share or hand over
 * memory. The expected numbers follow from the layout: x runs fastest, then y, z and the channel,
 * and counting() fills each value with its offset, so in a 4x3 image (3,2) holds 3+2*4 = 11. Tests
 * that compare warnings set the verbosity first, and without_pointers() puts PTR where a message
 * had an address.
 */
#include "test_support.h"

#include <gtest/gtest.h>

TEST(PixelAccess, OffsetTestAndWarning) {
  CapturedMessages messages;
  VerbosityMode mode(1);
  Ravo<int> img = counting(4, 3);
  EXPECT_EQ(img(3, 2), 11);
  EXPECT_EQ(img(4, 0), 4); // past the row, inside the buffer: no warning
  EXPECT_EQ(messages.text(), "");
  // Offset 0+3*4 = 12 equals the number of values, so it is the first one refused; the answer is
  // then the value at offset 0, with a warning.
  EXPECT_EQ(img(0, 3), 0);
  EXPECT_EQ(without_pointers(messages.text()),
            "\n[Ravo] *** Warning ***[instance(4,3,1,1,PTR,non-shared)] Ravo<int>::operator(): Invalid pixel request, "
            "at coordinates (0,3,0,0) [offset=12].");
}

// The verbosity decides only whether the warning is written; the offset test and the fallback to
// the first value stay the same.
TEST(PixelAccess, SilentModeStillTests) {
  CapturedMessages messages;
  VerbosityMode mode(0);
  Ravo<int> img = counting(4, 3);
  EXPECT_EQ(img(0, 3), 0);
  EXPECT_EQ(img.data(0, 3), img.buffer);
  EXPECT_EQ(messages.text(), "");
}

TEST(PixelAccess, DataWarningAndEmptyImage) {
  CapturedMessages messages;
  VerbosityMode mode(1);
  Ravo<int> img = counting(4, 3);
  EXPECT_EQ(img.data(0, 3), img.buffer);
  Ravo<int> empty;
  EXPECT_EQ(empty.data(0, 0), nullptr);
  EXPECT_EQ(empty(0, 0), 0); // no value to refer to: a zero, never a null dereference
  const std::string text = without_pointers(messages.text());
  EXPECT_NE(text.find("Ravo<int>::data(): Invalid pointer request, at coordinates (0,3,0,0) [offset=12]."),
            std::string::npos);
  EXPECT_NE(text.find("[instance(0,0,0,0,PTR,non-shared)] Ravo<int>::data(): Invalid pointer request, at coordinates "
                      "(0,0,0,0) [offset=0]."),
            std::string::npos);
}

TEST(PixelAccess, PixelVectorAndClampingReaders) {
  VerbosityMode quiet(0);
  const Ravo<int> img = counting(4, 3, 1, 3);
  // One value per channel, a plane of 4*3 = 12 values apart: 1+1*4 = 5, then 17 and 29.
  const Ravo<int> column = img.get_pixel_vector(1, 1, 0);
  ASSERT_EQ(column.width, 1u);
  ASSERT_EQ(column.height, 3u);
  EXPECT_EQ(column[0], 5);
  EXPECT_EQ(column[1], 17);
  EXPECT_EQ(column[2], 29);
  EXPECT_TRUE(Ravo<int>().get_pixel_vector(0, 0, 0).has_no_pixels());
  EXPECT_EQ(img.atXYZC(-5, 100, 0, 7), img(0, 2, 0, 2));
  const Ravo<int> deep = counting(4, 3, 2);
  EXPECT_EQ(deep.atXY(-1, -1, 5, 0), 0); // z not clamped: offset 60 is refused, first value
  // x and y are clamped to 3 and 2 while z is used as given: 3+2*4+1*12 = 23.
  EXPECT_EQ(deep.atXY(9, 9, 1, 0), deep(3, 2, 1, 0));
  EXPECT_THROW(Ravo<int>().atXY(0, 0), RavoInstanceException);
  EXPECT_THROW(Ravo<int>().atXYZC(0, 0), RavoInstanceException);
}

TEST(SharedViews, RowsChannelsAndRefusals) {
  VerbosityMode quiet(0);
  Ravo<int> img = counting(4, 3);
  Ravo<int> rows = img.get_shared_rows(1, 2);
  EXPECT_TRUE(rows.is_shared);
  EXPECT_EQ(rows.width, 4u);
  EXPECT_EQ(rows.height, 2u);
  EXPECT_EQ(rows.buffer, img.buffer + 4);
  // Row 1 of the view is row 2 of the image, at offset 4+4 = 8, so the write must show there.
  rows(0, 1) = -1;
  EXPECT_EQ(img(0, 2), -1);
  try {
    img.get_shared_rows(2, 1);
    FAIL();
  } catch (const RavoArgumentException &e) {
    EXPECT_EQ(without_pointers(e.what()), "[instance(4,3,1,1,PTR,non-shared)] Ravo<int>::get_shared_rows(): Invalid "
                                          "request of a shared-memory subset (0->3,2->1,0,0).");
  }
  Ravo<int> deep = counting(4, 3, 2);
  EXPECT_EQ(deep.get_shared_rows(0, 3).height, 4u); // runs into slice 1, still inside the buffer

  Ravo<int> colour = counting(4, 3, 1, 3);
  try {
    colour.get_shared_channels(0, 3);
    FAIL();
  } catch (const RavoArgumentException &e) {
    EXPECT_NE(std::string(e.what()).find("(0->3,0->2,0->0,0->3)."), std::string::npos);
  }
  const Ravo<int> third = colour.get_shared_channels(2, 2);
  EXPECT_EQ(third.spectrum, 1u);
  EXPECT_EQ(third[0], 24);

  Ravo<int> empty;
  try {
    empty.get_shared_slices(0, 0);
    FAIL();
  } catch (const RavoArgumentException &e) {
    // The last index is the size minus one in 32 unsigned bits, so a width of 0 is printed as
    // 4294967295.
    EXPECT_NE(std::string(e.what()).find("(0->4294967295,0->4294967295,0->0,0)."), std::string::npos);
  }
  EXPECT_THROW(empty.get_shared_points(0, 0), RavoArgumentException);
  // An end offset of 2^32 or more is refused even if it wraps into the buffer.
  Ravo<unsigned char> wide(65536, 2);
  // Row 65537 ends at 65537*65536+65535 = 2^32+131071. Cut to 32 bits that is 131071, the last
  // valid offset, so the bounds test needs wider arithmetic.
  EXPECT_THROW(wide.get_shared_rows(0, 65537), RavoArgumentException);
}

TEST(SharedViews, SharesMemoryWith) {
  Ravo<int> img = counting(2, 2, 1, 3);
  const Ravo<int> c0 = img.get_shared_channels(0, 0), c1 = img.get_shared_channels(1, 1);
  EXPECT_TRUE(img.shares_memory_with(c1));
  // The two channels cover offsets 0-3 and 4-7: touching is not overlapping.
  EXPECT_FALSE(c0.shares_memory_with(c1));
  const Ravo<int> empty;
  EXPECT_FALSE(empty.shares_memory_with(empty));
}

namespace {
// A record that is not a pixel, as the parallel dispatcher's job table holds.
struct JobRecord {
  int id = -1;
  std::string name;
};
} // namespace

TEST(RecordTable, CheckedAccessByIndex) {
  CapturedMessages messages;
  VerbosityMode mode(1);
  Ravo<JobRecord> jobs(1, 3, 1, 1);
  for (unsigned i = 0; i < 3; ++i) jobs(i).id = (int)i;
  EXPECT_EQ(jobs(2).id, 2);
  EXPECT_EQ(messages.text(), "");
  EXPECT_EQ(jobs(3).id, 0);
  EXPECT_EQ(without_pointers(messages.text()),
            "\n[Ravo] *** Warning ***[instance(1,3,1,1,PTR,non-shared)] Ravo<unknown>::operator(): Invalid pixel "
            "request, at coordinates (3,0,0,0) [offset=3].");
  VerbosityMode quiet(0);
  EXPECT_EQ(&jobs(7), &jobs(0));
  Ravo<JobRecord> none;
  // An empty image of numbers can answer with a zero, but a table without records has none to
  // refer to, so it throws.
  EXPECT_THROW(none(0), RavoInstanceException);
}

TEST(RecordTable, ListsOfTablesMoveRecordsWithoutCopies) {
  VerbosityMode quiet(0);
  RavoList<JobRecord> groups;
  for (int g = 0; g < 20; ++g) {
    Ravo<JobRecord> table(1, 2, 1, 1);
    table(0).name = "group " + std::to_string(g);
    // Each table goes in at the front, so the last one made, group 19, ends up at index 0.
    table.transfer_to(groups, 0);
    EXPECT_TRUE(table.has_no_pixels());
  }
  EXPECT_EQ(groups.count, 20u);
  EXPECT_EQ(groups[0](0).name, "group 19");
  EXPECT_EQ(groups[19](0).name, "group 0");
  JobRecord *const kept = groups[5].buffer;
  // Both ends are included: four tables go, and the one at index 5 moves to index 1 with its
  // buffer unchanged.
  groups.remove(0, 3);
  EXPECT_EQ(groups[1].buffer, kept);
  Ravo<JobRecord> taken;
  groups[1].transfer_to(taken);
  EXPECT_EQ(taken.buffer, kept);
  groups[0] = std::move(taken);
  EXPECT_EQ(groups[0].buffer, kept);
  groups.assign(3);
  EXPECT_EQ(groups.count, 3u);
}
