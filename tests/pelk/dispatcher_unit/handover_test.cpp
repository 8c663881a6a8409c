// Images handed to custom commands and local environments, and -pass, checked on the lists.
#include "pelk/interpreter/pelk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// These tests link the interpreter core, so they are built once the program itself is (the
// program links the same library).
#ifdef PELK_BINARY
namespace {

// Three images of widths 1, 2 and 3 named a, b, c.
struct Lists {
  RavoList<float> images;
  RavoList<char> names;
  Lists() {
    const char *labels[] = {"a", "b", "c"};
    for (unsigned k = 0; k < 3; ++k) {
      images.insert(Ravo<float>(k + 1, 1, 1, 1, (float)k));
      names.insert(Ravo<char>(labels[k], 2, 1, 1, 1));
    }
  }
  std::string describe() const {
    std::string out;
    for (unsigned k = 0; k < images.count; ++k) {
      if (k) out += ' ';
      out += names[k].buffer ? names[k].buffer : "?";
      out += ':' + std::to_string(images[k].width);
    }
    return out;
  }
};

std::string run(const char *line, Lists &lists) {
  pelk interpreter;
  interpreter.run_commands(line, lists.images, lists.names);
  return lists.describe();
}

} // namespace

TEST(HandOver, CustomCommandResultsReturnToTheirPlaces) {
  Lists l;
  EXPECT_EQ(run("-v - -command \"foo : -pass[0]\" -foo[1]", l), "a:1 b:2 a~:1 c:3");
  Lists same;
  // The image moved into the command is found by its identity.
  EXPECT_EQ(run("-v - -command \"foo : -pass[1] 0\" -foo[1]", same), "a:1 b:2 b~:2 c:3");
  Lists get;
  EXPECT_EQ(run("-v - -command \"foo : -skip 0\" --foo[0,2]", get), "a:1 b:2 c:3 a~:1 c~:3");
  Lists none;
  EXPECT_EQ(run("-v - -command \"foo : -pass[2]\" -foo[]", none), "a:1 b:2 c:3 c~:3");
}

TEST(HandOver, LocalEnvironmentsWorkOnTheirSelection) {
  Lists l;
  EXPECT_EQ(run("-v - -local[0,2] -pass[1] -endlocal", l), "a:1 b:2 c:3 b~:2");
  Lists get;
  EXPECT_EQ(run("-v - --local[1] -endlocal", get), "a:1 b:2 c:3 b~:2");
}

TEST(HandOver, ImagesComeBackAfterAnError) {
  Lists l;
  pelk interpreter;
  EXPECT_THROW(interpreter.run_commands("-v - -command \"foo : -pass[0] -error x\" -foo[1]", l.images, l.names),
               pelk_exception);
  EXPECT_EQ(l.describe(), "a:1 b:2 a~:1 c:3");
  Lists local;
  EXPECT_NO_THROW(interpreter.run_commands("-v - -local[0] -error x -onfail -endlocal", local.images, local.names));
  EXPECT_EQ(local.describe(), "a:1 b:2 c:3");
}

TEST(HandOver, NestedHandOversFindTheMovedImage) {
  Lists l;
  // Inside the local environment of the command, the command's image is found in the environment.
  EXPECT_EQ(run("-v - -command \"foo : -local -pass[0] 1 -endlocal\" -foo[1]", l), "a:1 b:2 b~:2 c:3");
}

#else
TEST(HandOver, NeedsTheInterpreter) { GTEST_SKIP() << "the pelk program is not built"; }
#endif
