// The registry of live pixel buffers: views are readable while, and only while, their buffer lives.
#include "ravo/core/ravo.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

TEST(BufferRegistry, ViewsOfLiveBuffersAreReadableUntilTheOwnerFreesThem) {
  Ravo<float> owner(4, 4, 1, 2, 1.f);
  const Ravo<float> whole(owner, true);
  const Ravo<float> second_channel(owner.data(0, 0, 0, 1), 4, 4, 1, 1, true);
  EXPECT_TRUE(ravo::has_readable_values(owner));
  EXPECT_TRUE(ravo::has_readable_values(whole));
  EXPECT_TRUE(ravo::has_readable_values(second_channel));
  // Moving the owner keeps its buffer alive, wherever the record goes.
  Ravo<float> moved(std::move(owner));
  EXPECT_TRUE(ravo::has_readable_values(whole));
  moved.assign(); // frees the buffer
  EXPECT_FALSE(ravo::has_readable_values(whole));
  EXPECT_FALSE(ravo::has_readable_values(second_channel));
}

TEST(BufferRegistry, AViewReachingPastItsBufferIsNotReadable) {
  Ravo<unsigned char> owner(8, 1, 1, 1, 0);
  const Ravo<unsigned char> inside(owner.data() + 4, 4, 1, 1, 1, true);
  const Ravo<unsigned char> beyond(owner.data() + 4, 5, 1, 1, 1, true);
  EXPECT_TRUE(ravo::has_readable_values(inside));
  EXPECT_FALSE(ravo::has_readable_values(beyond));
}

TEST(BufferRegistry, ResizingAndReleasingForgetTheOldBuffer) {
  for (int way = 0; way < 3; ++way) {
    Ravo<double> owner(3, 3, 1, 1, 2.0);
    const Ravo<double> view(owner, true);
    if (way == 0) owner.assign(5, 5, 1, 1);           // a new value count: a new buffer
    else if (way == 1) owner.assign(owner.data(), 2, 2, 1, 1); // copied out of itself, then freed
    else owner = Ravo<double>(7, 1, 1, 1, 0.0);        // replaced by a move
    EXPECT_FALSE(ravo::has_readable_values(view)) << way;
    EXPECT_TRUE(ravo::has_readable_values(Ravo<double>(owner, true))) << way;
  }
  // Images without values and owners are always readable.
  EXPECT_TRUE(ravo::has_readable_values(Ravo<int>()));
  EXPECT_TRUE(ravo::has_readable_values(Ravo<int>(2, 2, 1, 1, 0)));
}

} // namespace
