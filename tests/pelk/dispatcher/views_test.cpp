// Console views of images, windows and the camera, end to end.
#include "pelk_run.h"

TEST(ConsoleViews, DisplayPrintAndPlot) {
  REQUIRE_PELK();
  PelkResult r = run_pelk({"-input", "2,2", "-display", "10,20,30"});
  EXPECT_TRUE(r.has("Display image [0], from point (10,20,30) (console output only, no display support).")) << r.err;
  // Without coordinates, -d must leave the following -echo alone, which the printed "~next"
  // proves.
  r = run_pelk({"-input", "2,2", "-d", "-echo", "~next"});
  EXPECT_TRUE(r.has("Display image [0] (console output only")) << r.err;
  EXPECT_TRUE(r.has("~next")) << r.err;
  // An empty image list is no error: the selection prints as [].
  r = run_pelk({"-print"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.has("Print image [].")) << r.err;
  // Five samples over the default range fall on -4, -2, 0, 2 and 4, so their squares are 16, 4, 0,
  // 4 and 16.
  r = run_pelk({"-plot", "'x*x',5"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.has("[0] = '[Plot of 'x*x']'")) << r.err;
  EXPECT_TRUE(r.has("data = (16;4;0;4;16)")) << r.err;
  // Plot type 4: neither form; the item is not consumed, the images are printed.
  r = run_pelk({"-input", "1,1", "-plot", "'x',100,4"});
  EXPECT_TRUE(r.has("Plot image [0] (console output only, no display support).")) << r.err;
  EXPECT_TRUE(r.has("Input file ''x''")) << r.err;  // the item runs next
  // One sample: at the lower bound, never a division by zero.
  r = run_pelk({"-plot", "'x',1,1,1,2,3"});
  EXPECT_TRUE(r.has("data = (2)")) << r.err;
}

TEST(ConsoleViews, WindowsWaitAndCursor) {
  REQUIRE_PELK();
  // With an empty selection there is no image to view, and the command fails for lack of a
  // display; with an image, as in the next run, it is skipped with a message and the program goes
  // on.
  PelkResult r = run_pelk({"-window[]", "50%,50%"});
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(r.has("pelkDisplay(): No display available.")) << r.err;
  // One digit after -w names the window, so -w3 means window 3, while two digits make no such
  // command.
  r = run_pelk({"-input", "100,100", "-window", "50%,50%", "-w3", "-w12"});
  EXPECT_TRUE(r.has("Display image [0] in display window [0] (skipped, no display support).")) << r.err;
  EXPECT_TRUE(r.has("in display window [3] (skipped")) << r.err;
  EXPECT_TRUE(r.has("'-w12'")) << r.err;  // no -window command
  // A negative delay is an argument and not a command, and 0 waits for events instead of sleeping.
  // The ten windows are listed as the first three and last three.
  r = run_pelk({"-wait", "-100", "-wait[2]", "0", "-cursor", "0", "-cursor", "2"});
  EXPECT_TRUE(r.has("Sleep for -100 milliseconds according to display windows [0,1,2,(...),7,8,9].")) << r.err;
  EXPECT_TRUE(r.has("Wait for user events on display window [2] (skipped, no display support).")) << r.err;
  EXPECT_TRUE(r.has("Hide mouse cursor for display windows")) << r.err;
  EXPECT_TRUE(r.has("Show mouse cursor for display windows")) << r.err;
}

TEST(ConsoleViews, CameraArgumentsAndItsError) {
  REQUIRE_PELK();
  // An image count of 0 releases the camera and succeeds without one being attached.
  PelkResult r = run_pelk({"-camera", "0,0"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.has("Release camera #0.")) << r.err;
  r = run_pelk({"-camera", "0,1,0,640,480"});
  EXPECT_TRUE(r.has("Insert 1 image from camera #0, with 0 frames skipping and resolution 640x480.")) << r.err;
  EXPECT_TRUE(r.has("load_camera(): Failed to initialize camera #0.")) << r.err;
  // A width without a height is accepted but not used: the full stop right after "skipping" shows
  // that no resolution is reported.
  r = run_pelk({"-camera", "0,1,0,640"});
  EXPECT_TRUE(r.has("Insert 1 image from camera #0, with 0 frames skipping.")) << r.err;
}
