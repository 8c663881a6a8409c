// Image substitutions through the real binary: sizes, names, statistics, pixel values, value
// subsets and expressions on a chosen image, and their errors.
#include "run_pelk.h"

#include <gtest/gtest.h>

using pelk_test::contains;
using pelk_test::run;
using pelk_test::TempDir;

namespace {

struct Features : ::testing::Test {
  TempDir home;
  // Runs the items and returns what "-echo R=<item>" printed ("" when nothing).
  std::string echo(const std::vector<std::string> &setup, const std::string &item, int *status = nullptr) {
    std::vector<std::string> args = setup;
    args.push_back("-echo");
    args.push_back("R=" + item);
    const auto r = run(args, home.path, home.path);
    if (status) *status = r.status;
    const std::size_t at = r.err.find("/ R=");
    if (at == std::string::npos) return "<" + r.err + ">";
    return r.err.substr(at + 4, r.err.find('\n', at) - at - 4);
  }
};

} // namespace

TEST_F(Features, SizesAndCounts) {
  const std::vector<std::string> two = {"-i", "4,3,1,1,1", "-i", "2,2,1,3,2"};
  EXPECT_EQ(echo(two, "@#"), "2");
  EXPECT_EQ(echo(two, "@{1,wh}"), "4");
  EXPECT_EQ(echo(two, "@{-1,#}"), "12");
  EXPECT_EQ(echo(two, "@{0,w}x@{0,h}x@{0,d}x@{0,s}"), "4x3x1x1");
  EXPECT_EQ(echo(two, "@{-1,whds}"), "12");
  EXPECT_EQ(echo(two, "@{0,r}"), "0");
  EXPECT_EQ(echo(two, "{w},{h},{d},{s}"), "2,2,1,3");
}

TEST_F(Features, Statistics) {
  const std::vector<std::string> one = {"-i", "(1,2;3,4)"};
  EXPECT_EQ(echo(one, "@{0,+}|@{0,-}|@{0,*}|@{0,/}"), "10|-8|24|0.04166666666666666");
  EXPECT_EQ(echo(one, "@{0,m}|@{0,M}|@{0,a}|@{0,v}"), "1|4|2.5|1.666666666666667");
  EXPECT_EQ(echo(one, "@{0,c}|@{0,C}"), "0,0,0,0|1,1,0,0");
  EXPECT_EQ(echo(one, "@0"), "1,2,3,4");
  EXPECT_EQ(echo(one, "@{0,1-2}"), "2,3");
  EXPECT_EQ(echo(one, "@{0,w+h}"), "4");
  int status = 0;
  const std::string bad = echo(one, "@{0,w+}", &status);
  EXPECT_EQ(status, 255);
  EXPECT_TRUE(contains(bad, "Item substitution '@{0,w+}': Invalid argument 'w+'.")) << bad;
}

TEST_F(Features, PixelAccess) {
  const std::vector<std::string> image = {"-i", "5,5,1,1,x+10*y"};
  EXPECT_EQ(echo(image, "@{0,(50%,50%)}"), "22");
  EXPECT_EQ(echo(image, "@{0,(10,10)}"), "0");
  EXPECT_EQ(echo(image, "@{0,(10,10,0,0,1)}"), "44");
  EXPECT_EQ(echo(image, "@{0,(1)}"), "1");
}

TEST_F(Features, NamesAndText) {
  // Input files are named after their path; "pic" has no extension and is read by its signature.
  std::system(("mkdir -p '" + home.file("dir.d") + "' && cp '" PELK_TEST_DATA_DIR "/sample.png' '" +
               home.file("dir.d/base.png") + "' && cp '" PELK_TEST_DATA_DIR "/sample.png' '" + home.file("pic") + "'")
                  .c_str());
  EXPECT_EQ(echo({"-i", "dir.d/base.png"}, "@{0,n}|@{0,b}|@{0,x}|@{0,f}"), "dir.d/base.png|base|png|dir.d/");
  EXPECT_EQ(echo({"-i", "(102,111,111)"}, "@{0,t}"), "foo");
  // A name stands for the index of its last image, as a variable or as an image reference.
  EXPECT_EQ(echo({"-i", "pic", "-i", "2,2"}, "$pic|@{pic,w}|@pic"), "0|64|" + echo({"-i", "pic"}, "@0"));
  int status = 0;
  const std::string twice = echo({"-i", "pic", "-i", "pic"}, "@pic", &status);
  EXPECT_EQ(status, 255);
  EXPECT_TRUE(contains(twice, "Item substitution '@name': Selection [pic] specifies 2 items.")) << twice;
}

TEST_F(Features, IndexErrors) {
  int status = 0;
  std::string text = echo({"-i", "1", "-i", "1"}, "@{3}", &status);
  EXPECT_EQ(status, 255);
  EXPECT_TRUE(contains(text, "Item substitution '@{indice}': Invalid indice '3' (not in range -2...1).")) << text;
  text = echo({"-i", "1", "-i", "1"}, "@{-3,w}", &status);
  EXPECT_TRUE(contains(text, "Item substitution '@{indice,feature}': Invalid indice '-3' (not in range -2...1)."))
      << text;
  text = echo({}, "@5", &status);
  EXPECT_EQ(status, 255);
  EXPECT_TRUE(contains(text, "Item substitution '@indice': Invalid indice '5' (no image data available).")) << text;
}
