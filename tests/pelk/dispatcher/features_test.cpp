/*
 * Runs the pelk program on tiny images with its distance, shortest-path, watershed, labelling,
 * inpainting and displacement commands, and compares what it reports. A typical test walks a table
 * of argument lists: run_pelk gives the exit status and the printed text, while echo_after adds a
 * probe expression to the run and returns its value. In a probe, @# is the number of images and
 * @{i,(x,y)} a pixel of image i, with i counted after the command has changed the list. A command
 * with one dash replaces its images and one with two dashes appends its results, so the same
 * result sits at different indices in the two forms.
 */
#include "pelk_run.h"

#include <string>
#include <vector>

using test_support::joined;

// The second value changes its meaning with the form. After a plain isovalue it picks a metric,
// where 0 is chebyshev, 3 is squared-euclidean and none is euclidean. When an image such as [1]
// supplies the metric, a third value picks the algorithm: none is fast marching, 1 and 2 are
// dijkstra with low and high connectivity, and 3 and 4 are the same pair with return paths. The
// last two cases select two images to cover the plural wording.
TEST(FeatureCommands, DistanceFormsAndMessages) {
  REQUIRE_PELK();
  const struct {
    std::vector<std::string> args;
    const char *text;
  } cases[] = {
      {{"-input", "(0,1,1,1,1)", "-distance", "0"},
       "Compute distance map to isovalue 0 in image [0], with euclidean metric."},
      {{"-input", "(0,1,1,1,1)", "-distance", "50%"},
       "Compute distance map to isovalue 50% in image [0], with euclidean metric."},
      {{"-input", "(0,1,1,1,1)", "-distance", "1,3"},
       "Compute distance map to isovalue 1 in image [0], with squared-euclidean metric."},
      {{"-input", "(0,1,1,1,1)", "-distance", "1%,0"},
       "Compute distance map to isovalue 1% in image [0], with chebyshev metric."},
      {{"-input", "(1,0,0)", "-input", "3,1,1,1,1", "-distance[0]", "1,[1]"},
       "Compute distance map to isovalue 1 in image [0], using fast-marching algorithm, with metric [1]."},
      {{"-input", "(1,0,0)", "-input", "3,1,1,1,1", "-distance[0]", "100%,[1]"},
       "Compute distance map to isovalue 100% in image [0], using fast-marching algorithm, with metric [1]."},
      {{"-input", "(1,0,0)", "-input", "3,1,1,1,1", "-distance[0]", "1,[1],2"},
       "Compute distance map to isovalue 1 in image [0], using high-connectivity dijkstra algorithm, with metric "
       "[1]."},
      {{"-input", "(1,0,0)", "-input", "3,1,1,1,1", "-distance[0]", "1,[1],3"},
       "Compute distance map and return path to isovalue 1 in image [0], using low-connectivity dijkstra algorithm, "
       "with metric [1]."},
      {{"-input", "(1,0,0)", "-input", "(1,0,0)", "-input", "3,1,1,1,1", "-distance[0,1]", "1%,[2],1"},
       "Compute distance maps to isovalue 1% in images [0,1], using low-connectivity dijkstra algorithm, with metric "
       "[2]."},
      {{"-input", "(1,0,0)", "-input", "(1,0,0)", "-input", "3,1,1,1,1", "-distance[0,1]", "1,[2],4"},
       "Compute distance maps and return paths to isovalue 1 in images [0,1], using high-connectivity dijkstra "
       "algorithm, with metric [2]."},
  };
  for (const auto &c : cases) {
    const PelkResult r = run_pelk(c.args);
    EXPECT_EQ(r.status, 0) << joined(c.args) << r.err;
    // The argument list goes into the failure message because the loop shares one assertion among
    // the cases, and without it a failure would not tell which row broke.
    EXPECT_TRUE(r.has(c.text)) << joined(c.args) << "\n" << r.err;
  }
}

// Inputs are small enough to check by hand. In the row (0,1,1,1,1) the last pixel is 4 steps from
// the zero, so metric 3 gives 4*4 = 16. From the centre of a 3x3 image to a corner the offsets are
// 1 and 1: chebyshev gives 1 and squared-euclidean 1+1 = 2. With the metric row (1,1,2,1,1), four
// dijkstra steps, one of them across the 2, cost 5. In the graph, going from node 0 to 2 through
// node 1 costs 1+1 = 2 and beats the direct edge of 5, so the previous node of 2 is 1.
TEST(FeatureCommands, DistanceValues) {
  REQUIRE_PELK();
  const struct {
    std::vector<std::string> args;
    const char *probe, *expected;
  } cases[] = {
      {{"-input", "(0,1,1,1,1)", "-distance", "0"}, "@{0,(4,0)}", "4"},
      {{"-input", "(0,1,1,1,1)", "-distance", "0,3"}, "@{0,(4,0)}", "16"},
      {{"-input", "(0,1,1,1,1)", "-distance", "0,1"}, "@{0,(3,0)}", "3"},
      // 50% of the range [0,10] is 5.
      {{"-input", "(0,5,10,10)", "-distance", "50%,1"}, "@{0,(0,0)},@{0,(3,0)}", "1,2"},
      {{"-input", "3,3,1,1,x==1&&y==1", "-distance", "1,0"}, "@{0,(0,0)}", "1"},
      {{"-input", "3,3,1,1,x==1&&y==1", "-distance", "1,3"}, "@{0,(0,0)}", "2"},
      {{"-input", "(1,0,0,0,0)", "-input", "5,1,1,1,1", "-distance[0]", "1,[1]"}, "@{0,(4,0)}", "4"},
      {{"-input", "(1,0,0,0,0)", "-input", "(1,1,2,1,1)", "-distance[0]", "1,[1],1"}, "@{0,(4,0)}", "5"},
      // Return paths: each map is followed by its path image, named with the copy mark; the second
      // selected image has moved by one.
      {{"-input", "(1,0,0)", "-input", "3,1,1,1,1", "-input", "(0,0,1)", "-distance[0,2]", "1,[1],3"},
       "@#/@{1,(2,0)},@{1,n}/@{3,(0,0)}/@{4,(0,0)},@{4,n}", "5/1,(1,0,0)~/2/2,(0,0,1)~"},
      {{"-input", "(1,0,0)", "-input", "3,1,1,1,1", "--distance[0]", "1,[1],4"}, "@#/@{2,(2,0)}/@{3,(2,0)},@{3,n}",
       "4/2/1,(1,0,0)~"},
      {{"-input", "(1,0,0)", "--distance", "1"}, "@#/@{0,(2,0)}/@{1,(2,0)},@{1,n}", "2/0/2,(1,0,0)~"},
      // No pixel equals the isovalue: the unreached value.
      {{"-input", "(1,2)", "-distance", "0"}, "{@{0,(0,0)}>3e38}", "1"},
      // Shortest paths in a graph: the distances replace the matrix and the previous nodes follow
      // them, or both are appended in the get form.
      {{"-input", "(0,1,5;1,0,1;5,1,0)", "-input", "1", "-dijkstra[0]", "0,2"},
       "@#/@{0,w}x@{0,h}/@{0,(0,0)},@{0,(0,1)},@{0,(0,2)}/@{1,(0,2)},@{1,n}/@{2,w}",
       "3/1x3/0,1,2/1,(0,1,5;1,0,1;5,1,0)~/1"},
      {{"-input", "(0,1,5;1,0,1;5,1,0)", "-input", "1", "--dijkstra[0]", "0,2"},
       "@#/@{1,w}/@{2,(0,2)}/@{3,(0,2)},@{3,n}", "4/1/2/1,(0,1,5;1,0,1;5,1,0)~"},
  };
  for (const auto &c : cases) EXPECT_EQ(echo_after(c.args, c.probe), c.expected) << joined(c.args);
}

// Each row breaks one rule of the argument: a metric above 3 or below 0, an algorithm above 4, an
// isovalue that is no number, a metric selection of two images, a negative, nan or absent node, a
// fill flag other than 0 or 1, or a priority given as a number instead of an image in brackets.
TEST(FeatureCommands, RefusedArguments) {
  REQUIRE_PELK();
  const struct {
    std::vector<std::string> args;
    const char *command, *argument;
  } cases[] = {
      {{"-input", "(0,1)", "-distance", "1,4"}, "distance", "1,4"},
      {{"-input", "(0,1)", "-distance", "1,-1"}, "distance", "1,-1"},
      {{"-input", "(0,1)", "-distance", "1,[0],5"}, "distance", "1,[0],5"},
      {{"-input", "(0,1)", "-distance", "x"}, "distance", "x"},
      {{"-input", "(0,1)", "-input", "(0,1)", "-distance[0]", "1,[0,1]"}, "distance", "1,[0,1]"},
      {{"-input", "2,2", "-dijkstra", "-1,2"}, "dijkstra", "-1,2"},
      {{"-input", "2,2", "-dijkstra", "nan,2"}, "dijkstra", "nan,2"},
      {{"-input", "2,2", "-dijkstra", "1"}, "dijkstra", "1"},
      {{"-input", "2,2", "-watershed", "[0],2"}, "watershed", "[0],2"},
      {{"-input", "2,2", "-watershed", "0"}, "watershed", "0"},
  };
  for (const auto &c : cases) {
    const PelkResult r = run_pelk(c.args);
    EXPECT_EQ(r.status, 255) << joined(c.args);
    // The command name is expected without its selection, even when the run used one such as
    // -distance[0], whereas the argument must come back exactly as it was typed.
    EXPECT_TRUE(r.has(std::string("Command '-") + c.command + "': Invalid argument '" + c.argument + "'."))
        << joined(c.args) << "\n"
        << r.err;
  }
}

// These arguments are well formed, so they pass the parser and it is the library call that refuses
// the images. The expected texts therefore carry the name of the library function, which shows
// that its message is passed on to the user.
TEST(FeatureCommands, LibraryErrorsReachTheCommand) {
  REQUIRE_PELK();
  PelkResult r = run_pelk({"-input", "3,1", "-input", "3,2", "-distance[0]", "0,[1]"});
  EXPECT_EQ(r.status, 255);
  EXPECT_TRUE(r.has("Command '-distance': ")) << r.err;
  EXPECT_TRUE(r.has("distance_eikonal(): image instance and metric map (3,2,1,1) have incompatible dimensions."))
      << r.err;
  // A 3x2 image cannot be an adjacency matrix, which needs as many rows as columns. The form with
  // two dashes is run as well, so that both forms are shown to report it.
  r = run_pelk({"-input", "3,2", "-dijkstra", "0,1"});
  EXPECT_EQ(r.status, 255);
  EXPECT_TRUE(r.has("dijkstra(): Instance is not a graph adjacency matrix.")) << r.err;
  r = run_pelk({"-input", "3,2", "--dijkstra", "0,1"});
  EXPECT_TRUE(r.has("dijkstra(): Instance is not a graph adjacency matrix.")) << r.err;
  // Nodes are numbered from 0, so a 3x3 matrix has nodes 0 to 2 and a start of 3, equal to the
  // node count, is the first value out of range.
  r = run_pelk({"-input", "3,3", "-dijkstra", "3,1"});
  EXPECT_TRUE(r.has("dijkstra(): Specified indice of starting node 3 is higher than number of nodes 3.")) << r.err;
  r = run_pelk({"-input", "3,1", "-input", "3,2", "-watershed[0]", "[1]"});
  // The expected text stops after the four dimensions of the priority map; what the message prints
  // behind them is left unchecked.
  EXPECT_TRUE(r.has("watershed(): image instance and specified priority (3,2,1,1,")) << r.err;
}

// Row i of the matrix holds the edges that leave node i, and 3.4e38 stands for no edge, so this
// graph can only be walked forwards. A result is a column with one row per node, which is why node
// 2 is read at (0,2).
TEST(FeatureCommands, DijkstraOnAdjacencyMatrices) {
  REQUIRE_PELK();
  // Rows (0,1,5), (no edge,0,1), (no edge,no edge,0).
  const std::string matrix = "(0,1,5;3.4e38,0,1;3.4e38,3.4e38,0)";
  PelkResult r = run_pelk({"-input", matrix, "-dijkstra", "0,3"});
  EXPECT_TRUE(r.has("Compute minimal path from adjacency matrix [0] with the Dijkstra algorithm.")) << r.err;
  r = run_pelk({"-input", matrix, "-input", matrix, "-dijkstra", "0,3"});
  EXPECT_TRUE(r.has("Compute minimal path from adjacency matrices [0,1] with the Dijkstra algorithm.")) << r.err;
  // The ending node decides how far the search goes. With 1e9, beyond the last node, node 2 gets
  // its final distance 1+1 = 2 through node 1. With 1 the search ends before node 1 improves its
  // neighbours, so node 2 keeps the direct edge: distance 5, previous node 0. The pair 0.4,0.6
  // gives the same 5 as 0,1. From node 1, node 0 cannot be reached: its distance stays above 3e38
  // and its previous node is -1, while the start is its own previous node.
  const struct {
    std::vector<std::string> args;
    const char *probe, *expected;
  } cases[] = {
      {{"-input", matrix, "-dijkstra", "0,1e9"}, "@#/@{0,w}x@{0,h}/@{0,(0,2)}/@{1,(0,2)}", "2/1x3/2/1"},
      {{"-input", matrix, "-dijkstra", "0,1"}, "@{0,(0,2)}/@{1,(0,2)}", "5/0"},
      {{"-input", matrix, "-dijkstra", "0.4,0.6"}, "@{0,(0,2)}", "5"},
      {{"-input", matrix, "-input", matrix, "-dijkstra", "1,9"}, "@#/{@{2,(0,0)}>3e38}/@{3,(0,0)}/@{3,(0,1)}",
       "4/1/-1/1"},
      {{"-input", matrix, "--dijkstra", "0,9"}, "@#/@{0,w}/@{1,(0,2)}/@{2,(0,2)}", "3/3/2/1"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(echo_after(c.args, c.probe), c.expected) << joined(c.args);
  }
}

// The watershed grows the labels 1 and 2 from both ends of the row towards the middle pixel, where
// they meet. Without filling that pixel stays 0 as a border line; with filling it takes a label.
// Raising the right-hand priority from 5 to 6 makes the middle go to 2 instead of 1.
TEST(FeatureCommands, WatershedAndLabels) {
  REQUIRE_PELK();
  PelkResult r = run_pelk({"-input", "(1,0,0,0,2)", "-input", "(0,5,1,5,0)", "-watershed[0]", "[1],0"});
  EXPECT_TRUE(r.has("Compute watershed transform of image [0] with priority map [1] and no filling.")) << r.err;
  r = run_pelk({"-input", "(1,0,0,0,2)", "-input", "(0,5,1,5,0)", "-watershed[0]", "[1]"});
  EXPECT_TRUE(r.has("Compute watershed transform of image [0] with priority map [1] and filling.")) << r.err;
  r = run_pelk({"-input", "2,2", "-label", "0,2"});
  EXPECT_TRUE(r.has("Label connected components on image [0], with tolerance 0 and high connectivity.")) << r.err;
  r = run_pelk({"-input", "2,2", "-label", "1.5"});
  EXPECT_TRUE(r.has("Label connected components on image [0], with tolerance 1.5 and low connectivity.")) << r.err;
  // Labels count up from 0 in scan order. In (0,0,5,5,0) the last 0 touches no other 0 and gets
  // its own label 2. Tolerance compares neighbours, so with 1 the row (0,1,2,3) is a single region
  // although its ends differ by 3. In the 2x2 diagonal pattern, high connectivity joins (1,1) to
  // (0,0) as label 0, while low connectivity leaves four regions and gives it label 3.
  const struct {
    std::vector<std::string> args;
    const char *probe, *expected;
  } cases[] = {
      {{"-input", "(1,0,0,0,2)", "-input", "(0,5,1,5,0)", "-watershed[0]", "[1],0"}, "@{0,(2,0)}", "0"},
      {{"-input", "(1,0,0,0,2)", "-input", "(0,5,1,5,0)", "-watershed[0]", "[1]"}, "@{0,(2,0)}", "1"},
      {{"-input", "(1,0,0,0,2)", "-input", "(0,5,1,6,0)", "--watershed[0]", "[1]"}, "@#/@{0,(2,0)}/@{2,(2,0)}",
       "3/0/2"},
      // The priority map is itself selected: it is read from a copy taken before the loop.
      {{"-input", "(1,0,0,0,2)", "-watershed", "[0]"}, "@{0,(1,0)},@{0,(3,0)}", "1,2"},
      {{"-input", "(0,0,5,5,0)", "-label"}, "@{0,(0,0)},@{0,(2,0)},@{0,(4,0)}", "0,1,2"},
      {{"-input", "(0,1,2,3)", "-label", "1"}, "@{0,(3,0)}", "0"},
      {{"-input", "2,2,1,1,x==y", "-label", "0,1"}, "@{0,(1,1)}", "0"},
      {{"-input", "2,2,1,1,x==y", "-label", "0,0"}, "@{0,(1,1)}", "3"},
      // A refused tolerance: tolerance 0, low connectivity, and the argument runs as the next item.
      {{"-input", "(0,0,5)", "-label", "(7)"}, "@#/@{0,(2,0)}/@{1,(0,0)}", "2/1/7"},
      {{"-input", "(3,3,5)", "--label"}, "@#/@{0,(2,0)}/@{1,(2,0)},@{1,n}", "2/5/1,(3,3,5)~"},
  };
  for (const auto &c : cases) EXPECT_EQ(echo_after(c.args, c.probe), c.expected) << joined(c.args);
}

// Unlike (7), which loads as an image, -1 starts with a dash and is looked up as a command. The
// labelling has already run with its defaults by then, so its status text appears ahead of the
// error.
TEST(FeatureCommands, NegativeToleranceRunsAsNextItem) {
  REQUIRE_PELK();
  const PelkResult r = run_pelk({"-input", "(0,0,5)", "-label", "-1"});
  EXPECT_TRUE(r.has("Label connected components on image [0], with tolerance 0 and low connectivity.")) << r.err;
  EXPECT_TRUE(r.has("Unknown command or filename '-1'")) << r.err;
}

// The help printed after an error gives each command's forms once.
TEST(FeatureCommands, HelpAfterAnError) {
  REQUIRE_PELK();
  const struct {
    const char *command, *argument, *form;
  } cases[] = {{"-distance", "1,4", " -distance isovalue[%],_metric="},
               {"-dijkstra", "-1,0", " -dijkstra starting_node>=0,ending_node>=0"},
               {"-watershed", "0", " -watershed [priority_image],_fill_lines="}};
  for (const auto &c : cases) {
    const PelkResult r = run_pelk({"-input", "2,2", c.command, c.argument});
    // The count must be exactly 1, so a form that is absent fails as well as one that is printed
    // twice. The leading space and the cut after the equals sign leave the default values out of
    // the comparison.
    EXPECT_EQ(r.count(c.form), 1u) << c.command << "\n" << r.err;
  }
}

// The value after the mask selects the method. Absent or 0 it means the average or median filling,
// whose variant is the next value; from 1 upwards it is a patch size and the rest tune the patch
// method. The mask covers x and y from 9 to 11, a hole of 3x3 pixels in a 20x20 image.
TEST(FeatureCommands, InpaintForms) {
  REQUIRE_PELK();
  const std::string image = "20,20,1,1,x%3", mask = "20,20,1,1,x>8&&x<12&&y>8&&y<12";
  const struct {
    const char *argument, *text;
  } cases[] = {
      {"[1]", "Inpaint image [0] masked by image [1], with high-connectivity average algorithm."},
      {"[1],0", "Inpaint image [0] masked by image [1], with high-connectivity average algorithm."},
      {"[1],0,2", "Inpaint image [0] masked by image [1], with low-connectivity median algorithm."},
      {"[1],0,0", "Inpaint image [0] masked by image [1], with low-connectivity average algorithm."},
      {"[1],1", "Inpaint image [0] masked by image [1], with patch size 1, lookup size 22, lookup factor 0.5, "
                "lookup_increment 1, blend size 0, blend threshold 0, blend decay 0.05, 10 blend scales and outer "
                "blending enabled."},
      {"[1],3,8,0.5,1,0,0,0.05,1", "with patch size 3, lookup size 8, lookup factor 0.5, lookup_increment 1, blend "
                                   "size 0, blend threshold 0, blend decay 0.05, 1 blend scale and outer blending "
                                   "enabled."},
      {"[1],3,8,0.5,-2,4,0.5,0.1,3,0", "lookup_increment -2, blend size 4, blend threshold 0.5, blend decay 0.1, 3 "
                                       "blend scales and outer blending disabled."},
  };
  for (const auto &c : cases) {
    const PelkResult r = run_pelk({"-input", image, "-input", mask, "-inpaint[0]", c.argument});
    EXPECT_EQ(r.status, 0) << c.argument << "\n" << r.err;
    EXPECT_TRUE(r.has(c.text)) << c.argument << "\n" << r.err;
  }
  // Values: the hole of a constant image is filled with the constant, by both methods; the get
  // form appends the result.
  EXPECT_EQ(echo_after({"-input", "9,9,1,1,5", "-input", "9,9,1,1,x==4&&y==4", "-set[0]", "0,4,4", "-inpaint[0]",
                        "[1]"},
                       "@{0,(4,4)}"),
            "5");
  // The -set puts 0 at the hole first, so that reading 5 there proves a fill and not an untouched
  // constant. Image 0 must still show that 0 afterwards, with the result in image 2.
  EXPECT_EQ(echo_after({"-input", "9,9,1,1,5", "-input", "9,9,1,1,x==4&&y==4", "-set[0]", "0,4,4", "--inpaint[0]",
                        "[1],3,6"},
                       "@#/@{0,(4,4)}/@{2,(4,4)}"),
            "3/0/5");
  // In order: a filling variant above 3, a patch size between 0 and 1, a negative lookup factor, a
  // blend threshold above 1, no blend scales, an outer blending flag of 2, a mask selection of two
  // images, and one value too many.
  for (const char *refused : {"[1],0,4", "[1],0.2", "[1],3,8,-1", "[1],3,8,0.5,1,0,2", "[1],3,8,0.5,1,0,0,0.05,0",
                              "[1],3,8,0.5,1,0,0,0.05,1,2", "[0,1]", "[1],3,8,0.5,1,0,0,0.05,1,0,9"}) {
    const PelkResult r = run_pelk({"-input", image, "-input", mask, "-inpaint[0]", refused});
    EXPECT_EQ(r.status, 255) << refused;
    EXPECT_TRUE(r.has(std::string("Command '-inpaint': Invalid argument '") + refused + "'.")) << refused << r.err;
  }
  // Both runs have a valid argument and images the library refuses: two slices for the patch
  // method, which works in 2d, and then a mask one row taller than the image.
  PelkResult r = run_pelk({"-input", "4,4,2", "-input", "4,4,2", "-inpaint[0]", "[1],3"});
  EXPECT_TRUE(r.has("inpaint_patch(): Instance image is volumetric (should be 2d).")) << r.err;
  r = run_pelk({"-input", "4,4", "-input", "4,5", "-inpaint[0]", "[1]"});
  EXPECT_TRUE(r.has("inpaint(): Invalid mask (4,5,1,1,")) << r.err;
}

// Image b is a moved by one pixel along x. A negative smoothness selects the anisotropic mode and
// its absolute value is the amount, so -0.5 reads as anisotropic 0.5, and a scale count of 0 means
// auto-scales. A constraint is a column of four numbers, the point x and y followed by its
// displacement, so (12;10;1;0) asks for (1,0) at (12,10).
TEST(FeatureCommands, DisplacementForms) {
  REQUIRE_PELK();
  const std::string a = "24,20,1,1,sin(x/3)*cos(y/4)", b = "24,20,1,1,sin((x-1)/3)*cos(y/4)";
  const struct {
    const char *argument, *text;
  } cases[] = {
      {"[1]", "Estimate displacement field from source [1] to image [0], with isotropic smoothness 0.1, precision 7, "
              "auto-scales, 10000 iterations, in backward direction."},
      {"[1],-0.5", "with anisotropic smoothness 0.5, precision 7, auto-scales"},
      {"[1],0.2,5,3,100,0", "with isotropic smoothness 0.2, precision 5, 3 scales, 100 iterations, in forward "
                            "direction."},
      {"[1],0.2,5,2,50,1,[2]", "precision 5, 2 scales, 50 iterations, in backward direction with constraints [2]."},
  };
  for (const auto &c : cases) {
    const PelkResult r = run_pelk({"-input", a, "-input", b, "-input", "(12;10;1;0)", "-displacement[0]", c.argument});
    EXPECT_EQ(r.status, 0) << c.argument << "\n" << r.err;
    EXPECT_TRUE(r.has(c.text)) << c.argument << "\n" << r.err;
  }
  EXPECT_EQ(echo_after({"-input", a, "-input", b, "-displacement[0]", "[1],0.1,5,0,200"}, "@{0,w}x@{0,h}x@{0,s}/@#"),
            "24x20x2/2");
  // With 0 iterations nothing can move the field away from zero. It is appended as image 2, with
  // one channel per axis of a flat image.
  EXPECT_EQ(echo_after({"-input", a, "-input", b, "--displacement[0]", "[1],0.1,5,0,0"}, "@#/@{2,s}/@{2,M}"),
            "3/2/0");
  // The constrained point must hold exactly 3 and -1 after 20 iterations, though the images
  // themselves suggest a much smaller shift.
  EXPECT_EQ(echo_after({"-input", a, "-input", b, "-input", "(12;10;3;-1)", "-displacement[0]", "[1],0.1,5,0,20,1,[2]"},
                       "@{0,(12,10,0,0)},@{0,(12,10,0,1)}"),
            "3,-1");
  // Precision, scale count and iteration count must not be negative, the direction flag is 0 or 1,
  // and both the source and the constraints must be one image in brackets.
  for (const char *refused : {"[1],0.1,-1", "[1],0.1,7,-1", "[1],0.1,7,0,-5", "[1],0.1,7,0,10,2", "1",
                              "[1],0.1,7,0,10,1,[0,1]"}) {
    const PelkResult r = run_pelk({"-input", a, "-input", b, "-displacement[0]", refused});
    EXPECT_EQ(r.status, 255) << refused;
    EXPECT_TRUE(r.has(std::string("Command '-displacement': Invalid argument '") + refused + "'.")) << refused
                                                                                                     << r.err;
  }
  const PelkResult r = run_pelk({"-input", a, "-input", "24,20,1,2", "-displacement[0]", "[1]"});
  EXPECT_TRUE(r.has("displacement(): Instance and source image (24,20,1,2,")) << r.err;
}
