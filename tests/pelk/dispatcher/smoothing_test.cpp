// End-to-end tests of the smoothing commands: forms, status texts, argument errors, library errors.
#include "pelk_run.h"

#include <filesystem>
#include <string>
#include <vector>

namespace {

// Runs pelk on a 3-channel 20x16 image and a 1-channel 20x16 image, then the given items.
PelkResult run_on_two(const std::vector<std::string> &items, const std::string &folder = std::string()) {
  // Both images are 20x16 so that either can guide the other. The first differs from channel to
  // channel, and the second has a step of 100 between x=9 and x=10. Images that a test adds are
  // numbered from [2]. With no folder given, each run gets its own temporary one, so tests that
  // compare files of several runs must pass a shared folder.
  std::vector<std::string> args = {"-input", "20,16,1,3,'x*7+y*(c+1)'", "-input", "20,16,1,1,'(x>9)*100+y'"};
  args.insert(args.end(), items.begin(), items.end());
  return run_pelk(args, folder);
}

} // namespace

TEST(SmoothingCommands, StatusTextOfEveryForm) {
  REQUIRE_PELK();
  // The texts show defaults and conversions as well as the given values. For -denoise, 2.5 and 3.5
  // are rounded to 3x3 patches and lookup size 4. For -smooth, a seventh value of 0 switches to
  // the iterative form, where the first number counts iterations and 0.8 is dt instead of dl. The
  // double space after the guide image belongs to the expected text.
  const struct {
    std::vector<std::string> items;
    const char *text;
  } cases[] = {
      {{"-bilateral", "10,20"},
       "Apply bilateral filter on images [0,1], with standard deviations (10,20) and sampling (0,0)."},
      {{"-bilateral", "5%,10%,2,3"},
       "Apply bilateral filter on images [0,1], with standard deviations (5%,10%) and sampling (2,3)."},
      {{"-bilateral[0]", "[1],3,10"},
       "Apply joint bilateral filter on image [0], with guide image [1],  standard deviations (3,10) and sampling "
       "(0,0)."},
      {{"-bilateral[0]", "[-1],3%,10,1,1"},
       "Apply joint bilateral filter on image [0], with guide image [1],  standard deviations (3%,10) and sampling "
       "(1,1)."},
      {{"-guided", "3,10"}, "Apply guided filter on images [0,1], with radius 3 and regularization 10."},
      {{"-guided[0]", "[1],5%,0.5"},
       "Apply guided filter on image [0], with guide image [1],  radius 5% and regularization 0.5."},
      {{"-denoise", "3"},
       "Denoise images [0,1] using 5x5 patchs, with standard deviations 3,10, lookup size 6 and smoothness 1."},
      {{"-denoise", "4,8,2.5,3.5,0,1"},
       "Denoise images [0,1] using 3x3 patchs, with standard deviations 4,8, lookup size 4 and smoothness 0."},
      {{"-smooth", "60"},
       "Smooth images [0,1] anisotropically, with amplitude 60, sharpness 0.7, anisotropy 0.3, alpha 0.6, sigma 1.1, "
       "dl 0.8, da 30, precision 2, nearest-neighbor interpolation and fast approximation enabled."},
      {{"-smooth", "10,0.7,0.3,0.6,1.1,0.8,0"},
       "Smooth images [0,1] anisotropically, with 10 iterations, sharpness 0.7, anisotropy 0.3, alpha 0.6, sigma 1.1 "
       "and dt 0.8."},
      {{"-smooth", "20,1,0.5,0.6,1.1,0.5,45,3,2,0"},
       "Smooth images [0,1] anisotropically, with amplitude 20, sharpness 1, anisotropy 0.5, alpha 0.6, sigma 1.1, "
       "dl 0.5, da 45, precision 3, runge-kutta interpolation and fast approximation disabled."},
      {{"-structuretensors", "1"}, "Compute structure tensor field of images [0,1], with forward-backward1 scheme."},
      {{"-structuretensors[1]"}, "Compute structure tensor field of image [1], with forward-backward2 scheme."},
  };
  for (const auto &c : cases) {
    const PelkResult r = run_on_two(c.items);
    EXPECT_EQ(r.status, 0) << c.items[0] << "\n" << r.err;
    // The form without an argument has one item, hence the size test before items[1] is printed.
    EXPECT_TRUE(r.has(c.text)) << c.items[0] << " " << (c.items.size() > 1 ? c.items[1] : "") << "\n" << r.err;
  }
}

TEST(SmoothingCommands, TensorFieldForms) {
  REQUIRE_PELK();
  // The field computed from image 1 is appended as image [2]. Given a field, -smooth takes no
  // sharpness, anisotropy, alpha or sigma, so the numbers after [2] are amplitude, dl and da. A da
  // of 0 selects iterations here too: 30,0.5,0 means 30 steps with dt 0.5.
  const PelkResult r = run_on_two({"--structuretensors[1]", "-smooth[0]", "[2]", "-smooth[0]", "[2],30,0.5,0,2",
                                   "-smooth[0]", "[2],5,1,20,2,1,0", "-echo", "@#/@{2,s}"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.has("Smooth image [0] anisotropically, with tensor field [2], amplitude 0, dl 0.8, da 30, precision 2, "
                    "nearest-neighbor interpolation and fast approximation enabled."))
      << r.err;
  EXPECT_TRUE(r.has("Smooth image [0] anisotropically, with tensor field [2], 30 iterations and dt 0.5.")) << r.err;
  EXPECT_TRUE(r.has("Smooth image [0] anisotropically, with tensor field [2], amplitude 5, dl 1, da 20, precision 2, "
                    "linear interpolation and fast approximation disabled."))
      << r.err;
  // Three images, the last with 3 channels: a symmetric 2x2 tensor has three distinct
  // coefficients.
  EXPECT_TRUE(r.has("3/3")) << r.err;
}

TEST(SmoothingCommands, RejectedArguments) {
  REQUIRE_PELK();
  // Covers wrong counts (a lone sampling value in 10,20,1), values out of range (anisotropy 1.5,
  // interpolation 3, a dl or precision of 0), a percentage where a plain number is needed, as for
  // the regularization of -guided, and NaN in several positions. A da of -1 is refused although 0
  // has a meaning.
  const struct {
    const char *command, *argument;
  } cases[] = {
      {"-bilateral", "[1],10"},   {"-bilateral", "10"},         {"-bilateral", "-1,10"},
      {"-bilateral", "10,20,-1,0"}, {"-bilateral", "10,20,1"},   {"-bilateral", "10%%,20"},
      {"-bilateral", "nan,20"},   {"-guided", "3"},             {"-guided", "3,5%"},
      {"-guided", "-3,5"},        {"-guided", "[1],3"},         {"-denoise", "-1"},
      {"-denoise", "10,10,5,6,1,2"}, {"-denoise", "10,-1"},     {"-denoise", "a"},
      {"-smooth", "60,0.7,1.5"},  {"-smooth", "60,0.7,0.3,0.6,1.1,0"}, {"-smooth", "60,0.7,0.3,0.6,1.1,0.8,-1"},
      {"-smooth", "-1"},          {"-smooth", "60,0.7,0.3,0.6,1.1,0.8,30,2,3"}, {"-smooth", "[1],10,0"},
      {"-smooth", "[1],10,0.8,30,0"}, {"-smooth", "[1],10,0.8,30,2,0,2"}, {"-smooth", "x"},
      {"-guided", "nan,1"},       {"-denoise", "nan"},          {"-denoise", "3,nan"},
      {"-smooth", "nan"},         {"-smooth", "60,nan"},        {"-bilateral", "3,nan"},
  };
  for (const auto &c : cases) {
    const PelkResult r = run_on_two({c.command, c.argument});
    EXPECT_EQ(r.status, 255) << c.command << " " << c.argument << "\n" << r.err;
    const std::string text = std::string("Command '") + c.command + "': Invalid argument '" + c.argument + "'.";
    EXPECT_TRUE(r.has(text)) << text << "\n" << r.err;
    // The status texts of -bilateral and -guided start with this word, so its absence shows that
    // the refusal came before the status line.
    EXPECT_FALSE(r.has("Apply ")) << r.err;
  }
}

TEST(SmoothingCommands, LibraryErrorsOfGuidesAndFields) {
  REQUIRE_PELK();
  // These arguments parse correctly, and the error comes from the library function once it sees
  // the image sizes: a guide 19 wide for images 20 wide, a guide of depth 2, a field with one
  // channel, and an empty image. The texts end after the dimensions, leaving the rest of the
  // message open.
  const struct {
    std::vector<std::string> items;
    const char *text;
  } cases[] = {
      {{"-input", "19,16", "-bilateral[0]", "[2],3,10"},
       "blur_bilateral(): Invalid size for specified guide image (19,16,1,1,"},
      {{"-input", "20,16,2", "-guided[0]", "[2],5,0.1"}, "blur_guided(): Invalid size for specified guide image (20,16,2,1,"},
      {{"-smooth[0]", "[1],10"}, "blur_anisotropic(): Invalid specified diffusion tensor field (20,16,1,1,"},
      {{"-input", "0", "-smooth[2]", "60"}, "blur_anisotropic(): Invalid specified diffusion tensor field (0,0,0,0,"},
  };
  for (const auto &c : cases) {
    const PelkResult r = run_on_two(c.items);
    EXPECT_EQ(r.status, 255) << c.items.back() << "\n" << r.err;
    EXPECT_TRUE(r.has(c.text)) << c.text << "\n" << r.err;
  }
  // An unknown guide is the selection parser's error, not an invalid argument.
  const PelkResult r = run_on_two({"-bilateral", "[7],3,10"});
  EXPECT_EQ(r.status, 255);
  // The guide [7] lies beyond the two images, so the selection fails before the argument form is
  // judged.
  EXPECT_FALSE(r.has("Invalid argument")) << r.err;
}

TEST(SmoothingCommands, GuidesSelectedByTheCommandAreCopiedFirst) {
  REQUIRE_PELK();
  // The runs share this folder so that their output files can be compared byte by byte.
  const std::string dir = make_temp_folder();
  // Image 0 filtered with the unfiltered image 1 as guide, whether image 1 is filtered too or not.
  ASSERT_EQ(run_on_two({"-bilateral[0,1]", "[1],3,10", "-output[0]", "a.ravo"}, dir).status, 0);
  ASSERT_EQ(run_on_two({"-bilateral[0]", "[1],3,10", "-output[0]", "b.ravo"}, dir).status, 0);
  ASSERT_EQ(run_on_two({"-bilateral[0]", "[0],3,10", "-output[0]", "c.ravo"}, dir).status, 0);
  // Comparing inside EXPECT_TRUE keeps the binary contents out of the failure message, where
  // EXPECT_EQ would print them.
  EXPECT_TRUE(read_bytes(dir + "/a.ravo") == read_bytes(dir + "/b.ravo"));
  // Guards the check above: if the guide had no effect, a and b would be equal whatever image was
  // used.
  EXPECT_TRUE(read_bytes(dir + "/a.ravo") != read_bytes(dir + "/c.ravo"));
  // Without a guide each image guides itself.
  ASSERT_EQ(run_on_two({"-bilateral[0]", "3,10", "-output[0]", "d.ravo"}, dir).status, 0);
  EXPECT_TRUE(read_bytes(dir + "/c.ravo") == read_bytes(dir + "/d.ravo"));
  // The same check for -guided: selecting the guide for filtering as well must not alter the
  // result for image 0.
  ASSERT_EQ(run_on_two({"-guided[0,1]", "[1],2,5", "-output[0]", "e.ravo"}, dir).status, 0);
  ASSERT_EQ(run_on_two({"-guided[0]", "[1],2,5", "-output[0]", "f.ravo"}, dir).status, 0);
  EXPECT_TRUE(read_bytes(dir + "/e.ravo") == read_bytes(dir + "/f.ravo"));
  std::filesystem::remove_all(dir);
}

TEST(SmoothingCommands, GetFormsAndUnchangedImages) {
  REQUIRE_PELK();
  const std::string dir = make_temp_folder();
  // Each setting is a neutral one: patch size 0 for -denoise, value deviation 0 for -bilateral,
  // radius 0 for -guided and amplitude 0 for -smooth. They run in one chain, so a change made by
  // one of them would normally show in the final file.
  ASSERT_EQ(run_on_two({"-output[0]", "orig.ravo", "-denoise", "10,10,0", "-bilateral", "10,0", "-guided", "0,3",
                        "-smooth", "0", "-output[0]", "same.ravo"},
                       dir)
                .status,
            0);
  EXPECT_TRUE(read_bytes(dir + "/orig.ravo") == read_bytes(dir + "/same.ravo"));
  // The double-dash forms append their results and keep the sources. The 2 images grow by 2 from
  // --denoise and by 1 from each of the four other commands, giving 8. Image 6 is thus the
  // smoothed copy of image 1, with its name and single channel, and image 7 is the 3-channel
  // tensor field. Image 2 comes from patch size 0, so its pixel equals that of image 0.
  const PelkResult r = run_on_two({"--denoise", "10,10,0", "--bilateral[1]", "3,10", "--guided[0]", "2,5",
                                   "--smooth[1]", "20", "--structuretensors[0]", "-echo",
                                   "@#/@{2,n}/@{6,n}/@{6,s}/@{7,s}/{@{2,(3,4)}==@{0,(3,4)}}"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.has("8/[image of 'x*7+y*(c+1)'~]/[image of '(x>9)*100+y'~]/1/3/1")) << r.err;
  // A constant image stays constant.
  const PelkResult flat = run_pelk({"-input", "16,12,1,3,5", "-bilateral", "3,10", "-guided", "2,1", "-denoise", "5",
                                    "-smooth", "30", "-echo", "{abs(iM-5)<1e-4}/{abs(im-5)<1e-4}"});
  EXPECT_EQ(flat.status, 0) << flat.err;
  EXPECT_TRUE(flat.has("1/1")) << flat.err;
  std::filesystem::remove_all(dir);
}

TEST(SmoothingCommands, StructureTensorsLeaveOtherItemsAlone) {
  REQUIRE_PELK();
  // The 3 names no scheme, so the command runs with its default and 3 then creates a second image.
  // The source has depth 2, so its tensors are symmetric 3x3 ones with 6 distinct coefficients,
  // which gives 2/6/2.
  const PelkResult r = run_pelk({"-input", "8,8,2,2,x*y", "-structuretensors", "3", "-echo", "@#/@{0,s}/@{0,d}"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.has("Compute structure tensor field of image [0], with forward-backward2 scheme.")) << r.err;
  EXPECT_TRUE(r.has("2/6/2")) << r.err;
}
