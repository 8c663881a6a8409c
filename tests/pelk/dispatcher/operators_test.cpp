/*
 * Checks the operator commands of pelk (arithmetic, comparison, rounding and random fill) by
 * running the program and looking at what it writes on standard error. Result values come from a
 * table of argument lists whose probe expression is echoed through echo_after. Status texts and
 * refusals are matched with PelkResult::has on separate runs. No state passes from one run to the
 * next, since run_pelk is given no folder here and makes a fresh one.
 */
#include "pelk_run.h"


TEST(OperatorCommands, FormsOfTheOperand) {
  REQUIRE_PELK();
  // Without an operand the selected images fold from left to right into one: 8, 2 and 3 under -pow
  // give (8^2)^3 = 262144, not 8^(2^3). A smaller image operand repeats over the target, so (1,2)
  // times a row of 2s gives 2,4,2. Halves round upwards: with step 10, 15 becomes 20 and -15
  // becomes -10.
  const struct {
    std::vector<std::string> args;
    // Probes include the image count @# where an argument may have run as an item of its own.
    // After -round, the text 2,3 fits no form, so 1.4 is rounded by the default step to 1 and 2,3
    // then creates a second image of height 3.
    const char *probe, *expected;
  } cases[] = {
      {{"-input", "3,1,1,1,x", "-add", "10"}, "@{0,(2,0)}", "12"},
      {{"-input", "2,1,1,1,x*200", "-input", "2,1,1,1,50+x*100", "-add", "10%"}, "@{0,(0,0)}/@{1,(0,0)}", "20/110"},
      {{"-input", "1,1,1,1,5", "-add", "-3"}, "@{0,(0,0)}", "2"},
      {{"-input", "2,2,1,1,5", "-input", "2,2,1,1,2", "-input", "2,2,1,1,1", "-sub"}, "@#/@{0,(0,0)}", "1/2"},
      {{"-input", "2,2,1,1,5", "-input", "2,2,1,1,2", "--sub[0,1]"}, "@#/@{2,(0,0)}/@{2,n}", "3/3/[image of '5'~]"},
      {{"-input", "2,2,1,1,3", "-add[0]", "[0]"}, "@{0,(1,1)}", "6"},
      {{"-input", "3,3,1,1,2", "-input", "1,1,1,1,4", "-mul[0]", "[1]"}, "@{0,w}/@{0,(2,2)}", "3/8"},
      {{"-input", "3,1,1,1,x", "-gt", "'x>1'"}, "@{0,(0,0)}/@{0,(2,0)}", "0/1"},
      {{"-input", "1,1,1,1,1", "-rol", "1.9"}, "@{0,(0,0)}", "2"},
      {{"-input", "3,1", "-sqrt", "4"}, "@#", "2"},
      {{"-input", "2,1,1,1,-x", "--abs[0]"}, "@#/@{1,(1,0)}/@{0,(1,0)}/@{1,n}", "2/1/-1/[image of '-x'~]"},
      {{"-input", "(14,15,-15)", "-round", "10"}, "@{0,(0,0)}/@{0,(1,0)}/@{0,(2,0)}", "10/20/-10"},
      {{"-input", "(19,-1)", "-round", "10,-1"}, "@{0,(0,0)}/@{0,(1,0)}", "10/-10"},
      {{"-input", "(1.4)", "-round", "2,3"}, "@#/@{0,(0,0)}/@{1,h}", "2/1/3"},
      {{"-input", "50,50", "-rand", "3,4"}, "{iM<=4&&im>=3}", "1"},
      // Texts that fit no operand form: the sequential form runs, the item runs next.
      {{"-input", "1,1,1,1,1", "-input", "1,1,1,1,2", "-add", "3,4"}, "@#/@{0,(0,0)}/@{1,w}x@{1,h}", "2/3/3x4"},
      {{"-input", "1,1,1,1,1", "-input", "1,1,1,1,2", "-input", "1", "-add[0,1]", "[0-1]"}, "@#/@{0,(0,0)}", "4/3"},
      {{"-input", "1,1,1,1,1", "-input", "1,1,1,1,2", "-input", "1", "-add[0,1]", "[0,1]"}, "@#/@{0,(0,0)}", "4/3"},
      {{"-input", "1,1,1,1,4", "--add[0]"}, "@#/@{1,(0,0)}", "2/4"},
      {{"-input", "2,1,1,1,8", "-input", "2,1,1,1,2", "-input", "2,1,1,1,3", "-pow"}, "@#/@{0,(1,0)}", "1/262144"},
      {{"-input", "3,3,1,1,2", "-input", "(1,2)", "-mul[0]", "[1]"}, "@{0,(0,0)},@{0,(1,0)},@{0,(2,0)}", "2,4,2"},
      {{"-input", "(1,0)", "-input", "(1,-1)", "-atan2[0]", "[1]"}, "@{0,(0,0)},@{0,(1,0)}", "0.7853981852531433,3.141592741012573"},
      {{"-input", "100,1,1,1,x*200/99", "-rand", "10%,90%"}, "{@{0,m}>=20&&@{0,M}<=180&&@{0,M}>100}", "1"},
      {{"-input", "(5,6)", "-input", "(7,9)", "-input", "50,50", "-rand[2]", "[0],[1]"}, "{@{2,m}>=5&&@{2,M}<=9}",
       "1"},
  };
  for (const auto &c : cases) {
    std::string shown;
    for (const std::string &a : c.args) shown += a + " ";
    EXPECT_EQ(echo_after(c.args, c.probe), c.expected) << shown;
  }
}

TEST(OperatorCommands, MessagesAndRefusals) {
  REQUIRE_PELK();
  PelkResult r = run_pelk({"-input", "2,2", "-eq", "'x>2'"});
  EXPECT_TRUE(r.has("Compute boolean equality between image [0] and expression 'x>2'.")) << r.err;
  r = run_pelk({"-input", "2,2", "-input", "2,2", "-mul", "3%"});
  EXPECT_TRUE(r.has("Multiply images [0,1] by 3%.")) << r.err;
  // A single image operand supplies both ends of the range: x+3*y over 2x2 pixels runs from 0 to
  // 1+3 = 4.
  r = run_pelk({"-input", "2,2,1,1,x+3*y", "-input", "20,20", "-rand[1]", "[0]"});
  EXPECT_TRUE(r.has("Fill image [1] with random values, in range [0,4] from image [0].")) << r.err;
  r = run_pelk({"-input", "2,2", "-round"});
  EXPECT_TRUE(r.has("Round values of image [0] by 1 and nearest rounding.")) << r.err;
  // Unfit text is refused here, not left to run as the next item as it is after -add.
  for (const char *command : {"-rand", "-atan2"}) {
    for (const char *argument : {"5", "0,1,2"}) {
      r = run_pelk({"-input", "2,2", command, argument});
      EXPECT_EQ(r.status, 255);
      EXPECT_TRUE(r.has(std::string("Command '") + command + "': Invalid argument '" + argument + "'.")) << r.err;
    }
  }
  r = run_pelk({"-input", "2,2", "-atan2"});
  EXPECT_TRUE(r.has("Command '-atan2': Invalid argument ''.")) << r.err;
  r = run_pelk({"-input", "2,2", "-input", "2,2", "-add", "10%"});
  EXPECT_TRUE(r.has("Add 10% to images [0,1].")) << r.err;
  r = run_pelk({"-input", "2,2", "-input", "2,2", "-rand", "[0-1]"});
  EXPECT_TRUE(r.has("Command '-rand': Invalid argument '[0-1]'.")) << r.err;
  r = run_pelk({"-input", "2,2", "-add", "[7]"});
  EXPECT_EQ(r.status, 255); // selection error of an operand beyond the list
}
