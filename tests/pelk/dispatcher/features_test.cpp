#include "pelk_run.h"

#include <string>
#include <vector>

namespace {

std::string joined(const std::vector<std::string> &args) {
  std::string shown;
  for (const std::string &a : args) shown += a + " ";
  return shown;
}

} // namespace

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
    EXPECT_TRUE(r.has(c.text)) << joined(c.args) << "\n" << r.err;
  }
}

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
  };
  for (const auto &c : cases) EXPECT_EQ(echo_after(c.args, c.probe), c.expected) << joined(c.args);
}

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
    EXPECT_TRUE(r.has(std::string("Command '-") + c.command + "': Invalid argument '" + c.argument + "'."))
        << joined(c.args) << "\n"
        << r.err;
  }
}

TEST(FeatureCommands, LibraryErrorsReachTheCommand) {
  REQUIRE_PELK();
  PelkResult r = run_pelk({"-input", "3,1", "-input", "3,2", "-distance[0]", "0,[1]"});
  EXPECT_EQ(r.status, 255);
  EXPECT_TRUE(r.has("Command '-distance': ")) << r.err;
  EXPECT_TRUE(r.has("distance_eikonal(): image instance and metric map (3,2,1,1) have incompatible dimensions."))
      << r.err;
  r = run_pelk({"-input", "3,2", "-dijkstra", "0,1"});
  EXPECT_EQ(r.status, 255);
  EXPECT_TRUE(r.has("dijkstra(): Instance is not a graph adjacency matrix.")) << r.err;
  r = run_pelk({"-input", "3,2", "--dijkstra", "0,1"});
  EXPECT_TRUE(r.has("dijkstra(): Instance is not a graph adjacency matrix.")) << r.err;
  r = run_pelk({"-input", "3,3", "-dijkstra", "3,1"});
  EXPECT_TRUE(r.has("dijkstra(): Specified indice of starting node 3 is higher than number of nodes 3.")) << r.err;
  r = run_pelk({"-input", "3,1", "-input", "3,2", "-watershed[0]", "[1]"});
  EXPECT_TRUE(r.has("watershed(): image instance and specified priority (3,2,1,1,")) << r.err;
}

TEST(FeatureCommands, DijkstraOnAdjacencyMatrices) {
  REQUIRE_PELK();
  // Rows (0,1,5), (no edge,0,1), (no edge,no edge,0).
  const std::string matrix = "(0,1,5;3.4e38,0,1;3.4e38,3.4e38,0)";
  PelkResult r = run_pelk({"-input", matrix, "-dijkstra", "0,3"});
  EXPECT_TRUE(r.has("Compute minimal path from adjacency matrix [0] with the Dijkstra algorithm.")) << r.err;
  r = run_pelk({"-input", matrix, "-input", matrix, "-dijkstra", "0,3"});
  EXPECT_TRUE(r.has("Compute minimal path from adjacency matrices [0,1] with the Dijkstra algorithm.")) << r.err;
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
    EXPECT_EQ(r.count(c.form), 1u) << c.command << "\n" << r.err;
  }
}
