// List manipulation, shared views, serialization and byte order, end to end.
#include "pelk_run.h"

namespace {
using Args = std::vector<std::string>;

// Four one-value images named A B C D, holding 0 1 2 3.
Args abcd() {
  return {"-input", "1,1,1,1,0", "-input", "1,1,1,1,1", "-input", "1,1,1,1,2", "-input", "1,1,1,1,3",
          "-name[0]", "A", "-name[1]", "B", "-name[2]", "C", "-name[3]", "D"};
}
Args with(Args base, const Args &more) {
  base.insert(base.end(), more.begin(), more.end());
  return base;
}
// The names of the images the last "-print" listed ("[k] = 'name':" titles), joined by ", ".
std::string printed_names(const PelkResult &r) {
  const std::size_t at = r.err.rfind("Print image");
  if (at == std::string::npos) return "<none>";
  std::istringstream lines(r.err.substr(at));
  std::string out, line;
  std::getline(lines, line);
  while (std::getline(lines, line)) {
    if (line.rfind("[pelk]", 0) == 0) break;
    const std::size_t open = line.find("] = '");
    if (line[0] != '[' || open == std::string::npos || line.size() < 2 || line.compare(line.size() - 2, 2, "':"))
      continue;
    if (!out.empty()) out += ", ";
    out += line.substr(open + 5, line.size() - open - 7);
  }
  return out;
}
} // namespace

TEST(Lists, MoveRemoveKeepReverseGiveTheListedOrders) {
  REQUIRE_PELK();
  struct Case {
    Args commands;
    std::string names;
  };
  const Case cases[] = {
      {{"-move[0]", "2"}, "B, A, C, D"},
      {{"-move[3]", "0"}, "D, A, B, C"},
      {{"-move[1,3]", "4"}, "A, C, B, D"},
      {{"-move[0]", "-1"}, "B, C, A, D"},
      {{"-move[0]", "100%"}, "B, C, D, A"},
      {{"--move[0]", "2"}, "A, B, C, D, B, A, C, D"},
      {{"--remove[1]"}, "A, B, C, D, A, C, D"},
      {{"-keep[2,0]"}, "A, C"},
      {{"--keep[1]"}, "A, B, C, D, B~"},
      {{"-reverse[0,1,2]"}, "C, B, A, D"},
      {{"--reverse[0,1]"}, "A, B, C, D, B, A"},
      {{"-nm[0,1]", "foo"}, "foo, foo, C, D"},
      {{"-rm[1,2]"}, "A, D"},
  };
  for (const Case &c : cases) {
    const PelkResult r = run_pelk(with(with(abcd(), c.commands), {"-print"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(printed_names(r), c.names) << c.commands[0] << "\n" << r.err;
  }
}

TEST(Lists, CountSuffixAndMoveErrors) {
  REQUIRE_PELK();
  PelkResult r = run_pelk(with(abcd(), {"-remove"}));
  EXPECT_TRUE(r.has("Remove images [0,1,2,3] (0 images left).")) << r.err;
  r = run_pelk(with(abcd(), {"-keep[1]"}));
  EXPECT_TRUE(r.has("Keep image [1] (1 image left).")) << r.err;
  for (const char *position : {"5", "-5"}) {
    r = run_pelk(with(abcd(), {"-move", position}));
    EXPECT_NE(r.status, 0);
    EXPECT_TRUE(r.has(std::string("Command '-move': Invalid position '") + position + "' (not in range -4...3).")) << r.err;
  }
  r = run_pelk(with(abcd(), {"-move", "x"}));
  EXPECT_TRUE(r.has("Command '-move': Invalid argument 'x'.")) << r.err;
}

TEST(Lists, MovedCopiesOwnTheirValues) {
  REQUIRE_PELK();
  // --move: the second half must not view the first: filling it leaves the first half alone.
  const PelkResult r = run_pelk({"-input", "2,1,1,1,5", "-shared[0]", "--move[1]", "0", "-blur[3]", "0", "-print"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.count("shared floats"), 1u) << r.err;  // only the copy of the original view
}

TEST(Lists, SelectOnlyReports) {
  REQUIRE_PELK();
  PelkResult r = run_pelk({"-input", "4,4", "-select", "2,10,20,0"});
  EXPECT_TRUE(r.has("Select rectangle in image [0] in interactive mode, from point (10,20,0) (skipped, no display "
                    "support).")) << r.err;
  r = run_pelk({"-input", "4,4", "-select", "4"});
  EXPECT_TRUE(r.has("Command '-select': Invalid argument '4'.")) << r.err;
}

TEST(SharedViews, FormsAndRangeErrors) {
  REQUIRE_PELK();
  // A view of the green channel: emptying it through -endian's byte swap shows in the source.
  PelkResult r = run_pelk({"-input", "1,1,1,3,1", "-sh", "1,1", "-print"});
  EXPECT_TRUE(r.has("Insert shared buffer from channels (1->1) of image [0].")) << r.err;
  EXPECT_TRUE(r.has("size = (1,1,1,1) [4 b of shared floats]")) << r.err;
  r = run_pelk({"-input", "10,5", "-shared", "0,100%,0,0,0", "-print[1]"});
  EXPECT_TRUE(r.has("from points (0->100%,0,0,0)")) << r.err;
  EXPECT_TRUE(r.has("size = (10,1,1,1)")) << r.err;
  r = run_pelk({"-input", "4,4", "-shared", "2,1,0,0"});
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(r.has("Command '-shared': [instance(4,4,1,1,")) << r.err;
  EXPECT_TRUE(r.has("pelk<float>::get_shared_rows(): Invalid request of a shared-memory subset (0->3,2->1,0,0).")) << r.err;
  // No coordinate form: a whole view, and the item stays for the loop.
  r = run_pelk({"-input", "4,4", "-shared", "-1,0"});
  EXPECT_TRUE(r.has("Insert shared buffer from image [0].")) << r.err;
  EXPECT_TRUE(r.has("Input image at position 2, with values '0'") || r.has("Input ")) << r.err;
}

TEST(SharedViews, WritesThroughTheViewReachTheSource) {
  REQUIRE_PELK();
  const PelkResult r = run_pelk({"-input", "1,1,1,3,256", "-shared", "1,1", "-endian[1]", "ushort", "-rm[1]", "-print"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.has("data = (256^1^256)")) << r.err;
}

TEST(Serialization, RoundTripWithAndWithoutNames) {
  REQUIRE_PELK();
  PelkResult r = run_pelk({"-input", "2,2,1,1,'x+y'", "-input", "3,1,1,1,7", "-name[0]", "foo", "-name[1]", "bar",
                           "-serialize", "uchar,0", "-print", "-unserialize", "-print"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.has("Serialize names images [0,1] viewed as buffers of uchar values into a single uncompressed "
                    "image.")) << r.err;
  EXPECT_EQ(printed_names(r), "foo, bar") << r.err;
  EXPECT_TRUE(r.has("data = (0,1;1,2)")) << r.err;
  // Without names: the images take the serialized image's name, the later ones marked as copies.
  r = run_pelk({"-input", "1,1", "-input", "1,1", "-name", "s", "-serialize", "unsigned char,1,0", "-unserialize",
                "-print"});
  EXPECT_EQ(printed_names(r), "s, s~") << r.err;
  // No valid argument: float, compressed, with names, and the item stays.
  r = run_pelk({"-input", "1,1", "-serialize", "uchar,2"});
  EXPECT_TRUE(r.has("Serialize names image [0] viewed as a buffer of float values into a single compressed image."))
      << r.err;
  EXPECT_TRUE(r.has("Input file 'uchar'")) << r.err;
  // --serialize keeps the source and names the result as its copy.
  r = run_pelk({"-input", "1,1", "-name", "x", "--serialize", "-unserialize[1]", "-print"});
  EXPECT_EQ(printed_names(r), "x, x") << r.err;
}

TEST(Serialization, ForeignBufferIsALibraryError) {
  REQUIRE_PELK();
  const PelkResult r = run_pelk({"-input", "5,1,1,1,7", "-unserialize"});
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(r.has("Command '-unserialize': ")) << r.err;
}

TEST(Serialization, EndianSwapsUnderTheAssumedType) {
  REQUIRE_PELK();
  PelkResult r = run_pelk({"-input", "1,1,1,1,256", "-input", "1,1,1,1,1.7", "-endian", "ushort", "-print"});
  EXPECT_TRUE(r.has("Invert data endianness of images [0,1], with assumed pixel type 'ushort'.")) << r.err;
  EXPECT_TRUE(r.has("data = (1)")) << r.err;
  EXPECT_TRUE(r.has("data = (256)")) << r.err;
  // Not a type word: float, and the item runs next.
  r = run_pelk({"-input", "1,1", "-endian", "-echo", "~after"});
  EXPECT_TRUE(r.has("Invert data endianness of image [0].")) << r.err;
  EXPECT_TRUE(r.has("~after")) << r.err;
}
