/*
 * Checks who owns an image's buffer through construction, assignment, transfer and move. An image
 * either owns its values or is a view on those of another, and many cases compare buffer addresses
 * and is_shared to tell whether values were copied, moved or seen through. A view needs its owner
 * alive, and releasing a view must leave the owner's buffer in place. The remaining cases cover
 * fills, conversions and failed allocations.
 */
#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// The empty image has one form: four zero sizes, a null buffer and no view flag, so a request such
// as (4,0,1,1) must not leave the 4 behind.
template <typename T> bool is_empty_record(const Ravo<T> &img) {
  return !img.width && !img.height && !img.depth && !img.spectrum && !img.buffer && !img.is_shared;
}

} // namespace

TEST(ImageRecord, ZeroSizesGiveTheEmptyImage) {
  const Ravo<float> a(0, 5, 5, 3);
  EXPECT_TRUE(is_empty_record(a));
  EXPECT_TRUE(a.has_no_pixels());
  Ravo<float> b(2, 2);
  b.assign(4, 0, 1, 1);
  EXPECT_TRUE(is_empty_record(b));
}

TEST(ImageRecord, SameCountKeepsBufferOnOwnerAndView) {
  Ravo<int> owner = counting(2, 3);
  int *const address = owner.buffer;
  owner.assign(6, 1, 1, 1);
  EXPECT_EQ(owner.buffer, address);
  EXPECT_EQ(owner.width, 6u);
  EXPECT_EQ(owner[5], 5);

  Ravo<int> source = counting(2, 3);
  Ravo<int> view(source, true);
  view.assign(6, 1, 1, 1);
  EXPECT_TRUE(view.is_shared);
  EXPECT_EQ(view.buffer, source.buffer);
  VerbosityMode quiet(0);
  // A view cannot get a new buffer, so 7 values for 6 raise, and the view must come out unchanged.
  EXPECT_THROW(view.assign(7, 1, 1, 1), RavoArgumentException);
  EXPECT_EQ(view.width, 6u);
  EXPECT_EQ(view.buffer, source.buffer);
}

TEST(ImageRecord, SharedSizeErrorText) {
  VerbosityMode quiet(0);
  Ravo<float> source(2, 3, 1, 1, 0.f);
  Ravo<float> view(source, true);
  try {
    view.assign(7, 1, 1, 1);
    FAIL();
  } catch (const RavoArgumentException &e) {
    EXPECT_EQ(without_pointers(e.what()),
              "[instance(2,3,1,1,PTR,shared)] Ravo<float>::assign(): Invalid assignement request of shared instance "
              "from specified image (7,1,1,1).");
  }
}

TEST(ImageRecord, CopiesAndViews) {
  Ravo<int> owner = counting(3, 2);
  Ravo<int> view(owner, true);
  {
    const Ravo<int> view_copy(view);
    EXPECT_TRUE(view_copy.is_shared);
    EXPECT_EQ(view_copy.buffer, owner.buffer);
  }
  EXPECT_EQ(owner[4], 4); // the owner's buffer is still valid
  const Ravo<int> deep(view, false);
  EXPECT_FALSE(deep.is_shared);
  EXPECT_NE(deep.buffer, owner.buffer);
  EXPECT_EQ(deep[5], 5);
  const Ravo<int> owner_copy(owner);
  EXPECT_FALSE(owner_copy.is_shared);
  EXPECT_NE(owner_copy.buffer, owner.buffer);
}

TEST(ImageRecord, AssignFromOverlappingValues) {
  Ravo<int> img = counting(4);
  int *const old = img.buffer;
  // The source lies inside the buffer being replaced, so its values must be copied before the old
  // buffer goes.
  img.assign(img.buffer + 1, 2, 1, 1, 1);
  EXPECT_NE(img.buffer, old);
  EXPECT_EQ(img.size(), 2u);
  EXPECT_EQ(img[0], 1);
  EXPECT_EQ(img[1], 2);
  int *const now = img.buffer;
  img.assign(img.buffer, 2, 1, 1, 1);
  // The same address and count only change the sizes, 2x1 to 1x2.
  img.assign(img.buffer, 1, 2, 1, 1);
  EXPECT_EQ(img.buffer, now);
  EXPECT_EQ(img.height, 2u);
}

TEST(ImageRecord, AssignIntoViewWritesViewedBuffer) {
  Ravo<int> owner = counting(2, 2);
  Ravo<int> view(owner, true);
  const Ravo<int> other(4, 1, 1, 1, 9);
  view.assign(other);
  EXPECT_EQ(owner[3], 9);
  EXPECT_TRUE(view.is_shared);

  Ravo<int> owner2 = counting(2, 2);
  Ravo<int> view2(owner2, true);
  // False detaches the view: the 9s go to a buffer of its own and owner2 keeps its values.
  view2.assign(other, false);
  EXPECT_FALSE(view2.is_shared);
  EXPECT_EQ(owner2[3], 3);
  EXPECT_EQ(view2[3], 9);
}

TEST(ImageRecord, SharedAssignOverlappingOwnBufferWarns) {
  CapturedMessages messages;
  VerbosityMode mode(1);
  Ravo<int> img = counting(4);
  Ravo<int> view = img.get_shared_points(1, 2);
  int *const viewed = view.buffer;
  img.assign(view, true);
  EXPECT_TRUE(img.is_shared);
  EXPECT_EQ(img.buffer, viewed);
  EXPECT_EQ(without_pointers(messages.text()),
            "\n[Ravo] *** Warning ***[instance(4,1,1,1,PTR,non-shared)] Ravo<int>::assign(): Shared image instance "
            "has overlapping memory.");
  // The view began at value 1 of the array, and delete[] needs the address of value 0, so one step
  // back.
  delete[] (viewed - 1); // the old buffer is deliberately not released by the view
  // img still points into the freed array; being a view, it is emptied without freeing again.
  img.assign();
}

TEST(ImageRecord, TransferAndMove) {
  Ravo<int> a = counting(3), b;
  int *const address = a.buffer;
  a.transfer_to(b);
  EXPECT_TRUE(is_empty_record(a));
  EXPECT_EQ(b.buffer, address);

  b.transfer_to(b); // onto itself: nothing moves, nothing is lost
  EXPECT_EQ(b.buffer, address);
  Ravo<int> view(b, true), target;
  // A view has no buffer to give away, so the target gets a copy.
  view.transfer_to(target);
  EXPECT_TRUE(is_empty_record(view));
  EXPECT_NE(target.buffer, b.buffer);
  EXPECT_EQ(target[2], 2);

  // Move-assigning an owner into a view copies into the viewed buffer; the source stays.
  Ravo<int> owner = counting(3), viewer(owner, true), source(3, 1, 1, 1, 7);
  viewer = std::move(source);
  EXPECT_EQ(owner[1], 7);
  EXPECT_EQ(source.size(), 3u);
  // Move-assigning a view into an owner makes the owner a view; its buffer goes to the source.
  Ravo<int> base = counting(2), mover(base, true), keeper = counting(5);
  int *const kept = keeper.buffer;
  keeper = std::move(mover);
  EXPECT_TRUE(keeper.is_shared);
  EXPECT_EQ(keeper.buffer, base.buffer);
  EXPECT_EQ(mover.buffer, kept);
  EXPECT_FALSE(mover.is_shared);
}

TEST(ImageRecord, FillRules) {
  Ravo<float> f(3, 1, 1, 1, 1.f);
  f.fill(-0.f);
  // A zero fill drops the sign of -0.
  EXPECT_FALSE(std::signbit(f[1]));
  Ravo<char> c(4, 1, 1, 1, 'x');
  EXPECT_EQ(std::string(c.buffer, 4), "xxxx");
  Ravo<float> empty;
  empty.fill(3.f);
  EXPECT_TRUE(is_empty_record(empty));
  const Ravo<short> s(2, 1, 1, 1, (short)-3);
  EXPECT_EQ(s[1], -3);
}

TEST(ImageRecord, EmptyInstanceIsEmptiedAtEveryCall) {
  Ravo<float>::empty_instance().assign(2, 2, 1, 1, 5.f);
  EXPECT_TRUE(is_empty_record(Ravo<float>::empty_instance()));
}

TEST(ImageRecord, IntValuesConstructor) {
  const Ravo<char> img(3, 1, 1, 1, 'a', 98, 300);
  EXPECT_EQ(img[0], 'a');
  EXPECT_EQ(img[1], 'b');
  // 300 does not fit 8 bits: 300 - 256 = 44.
  EXPECT_EQ(img[2], 44);
}

TEST(ImageRecord, TooManyValuesIsAnAllocationFailure) {
  VerbosityMode quiet(0);
  Ravo<float> img(2, 2, 1, 1, 1.f);
  try {
    // 65536 * 65536 is 2^32 values; at 4 bytes each that makes 2^34 bytes, the 16.0 Gio of the
    // message. The old 2x2 image is already gone when the text is built, hence its zero sizes.
    img.assign(65536, 65536, 1, 1);
    FAIL();
  } catch (const RavoInstanceException &e) {
    EXPECT_EQ(std::string(e.what()), "[instance(0,0,0,0,(nil),non-shared)] Ravo<float>::assign(): Failed to allocate "
                                     "memory (16.0 Gio) for image (65536,65536,1,1).");
  }
  EXPECT_TRUE(is_empty_record(img));
  try {
    // 2^33 values of 8 bytes: 2^36 bytes, or 64.0 Gio.
    const Ravo<double> huge(65536, 65536, 2, 1);
    FAIL();
  } catch (const RavoInstanceException &e) {
    EXPECT_NE(std::string(e.what()).find("Ravo<double>::Ravo(): Failed to allocate memory (64.0 Gio) for image "
                                         "(65536,65536,2,1)."),
              std::string::npos);
  }
}
