// The program entry through the real binary: joining arguments, start items, command files,
// exit status, error reports and substitutions of state and text.
#include "run_pelk.h"

#include <gtest/gtest.h>

using pelk_test::contains;
using pelk_test::run;
using pelk_test::TempDir;

namespace {

// Runs the real binary with argument lists and checks its exit status and both output streams.
// Each test owns a fresh folder that is passed as APPDATA, so a test that needs user commands
// writes a file named pelk there before its first run. Each call starts a new process, so
// variables do not carry over from one call to the next. Where only the text of one message
// matters, echoed() cuts it out of standard error; otherwise the tests search the whole stream.
struct Entry : ::testing::Test {
  TempDir home;
  pelk_test::Result pelk(const std::vector<std::string> &args) { return run(args, home.path); }
  // The message of the first "[pelk]-N<scope>/ message" line that is no start, end or
  // assignment message; "" when there is none.
  static std::string echoed(const std::string &err) {
    std::size_t start = 0;
    while (start <= err.size()) {
      std::size_t end = err.find('\n', start);
      if (end == std::string::npos) end = err.size();
      const std::string line = err.substr(start, end - start);
      // Moved on before the checks, so that continue cannot read the same line again; after the
      // last line start is err.size() + 1 and the loop ends.
      start = end + 1;
      // rfind with position 0 returns 0, which counts as false, only when the line begins with the
      // prefix, so the first operand skips lines without it.
      if (line.rfind("[pelk]-", 0) || contains(line, "PELK interpreter") || contains(line, "Set local variable") ||
          contains(line, "Set global variable"))
        continue;
      // The first "/ " closes the scope, so "[pelk]-0./ hello" gives "hello" and a later "/ "
      // stays part of the message.
      const std::size_t at = line.find("/ ");
      if (at != std::string::npos) return line.substr(at + 2);
    }
    return "";
  }
};

} // namespace

TEST_F(Entry, RunsAndExitsWithZero) {
  const auto r = pelk({"-echo", "hello"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(echoed(r.err), "hello");
  EXPECT_EQ(r.out, "");
}

TEST_F(Entry, ArgumentsStayOneItemEach) {
  // A blank keeps the argument whole: it is wrapped in double quotes, and a double quote inside
  // it cannot close the wrapping.
  EXPECT_EQ(echoed(pelk({"-echo", "a b"}).err), "a b");
  // If the inner quote closed the wrapping, -echo would start a second command and the first
  // message would be cut short.
  EXPECT_EQ(echoed(pelk({"-echo", "x\" -echo \"injected"}).err), "x\" -echo \"injected");
  const auto r = pelk({"-echo", "", "-echo", "second"});
  // Were the empty argument dropped, the first -echo would take the following -echo as its text.
  EXPECT_FALSE(contains(r.err, "[pelk]-0./ -echo")) << r.err;
  EXPECT_TRUE(contains(r.err, "[pelk]-0./ second")) << r.err;
}

TEST_F(Entry, QuotedArgumentsAreNotSubstituted) {
  EXPECT_EQ(echoed(pelk({"-echo", "{1+1} $x"}).err), "{1+1} $x");
  EXPECT_EQ(echoed(pelk({"-echo", "{1+1}"}).err), "2");
}

TEST_F(Entry, ErrorsExitWith255AndPrintTheMessage) {
  const auto r = pelk({"-echo", "{}"});
  EXPECT_EQ(r.status, 255);
  EXPECT_TRUE(contains(r.err, "*** Error *** Item substitution '{}': empty braces.")) << r.err;
  EXPECT_TRUE(contains(r.err, "\n[pelk] *** Error in ./ *** Item substitution '{}': empty braces.\n\n")) << r.err;
}

TEST_F(Entry, QuotesOfAnArgumentWithoutBlankKeepTheirMeaning) {
  // Written as it is, such an argument is split like the rest of the command line.
  for (const char *argument : {"\"unclosed", "say\"hi"}) {
    const auto r = pelk({"-echo", argument});
    EXPECT_EQ(r.status, 255) << argument;
    EXPECT_TRUE(contains(r.err, "Double quotes are not closed")) << r.err;
  }
  EXPECT_EQ(echoed(pelk({"-echo", "\"{1+1}\""}).err), "{1+1}") << "quoted text is not substituted";
  // Quoted parts that touch join into one item.
  EXPECT_EQ(echoed(pelk({"-echo", "\"a\"\"b\""}).err), "ab");
}

TEST_F(Entry, DebugSendsMessagesToStandardOutput) {
  const auto r = pelk({"-debug", "-echo", "hello"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(contains(r.out, "hello")) << r.out;
  EXPECT_FALSE(contains(r.err, "hello"));
}

TEST_F(Entry, VerbosityPairStaysInFront) {
  const auto r = pelk({"-v", "-", "-echo", "quiet"});
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(contains(r.err, "quiet")) << r.err;
}

TEST_F(Entry, UserFileDefinesCommands) {
  pelk_test::write_file(home.file("pelk"), "#@pelk greet : -greet\ngreet : -echo hello_from_user_file\n");
  EXPECT_EQ(echoed(pelk({"-greet"}).err), "hello_from_user_file");
}

TEST_F(Entry, InvalidUserFileGivesAWarning) {
  // An indented line can only continue a definition, and here none precedes it; the file is
  // refused with a warning while the command line still runs.
  pelk_test::write_file(home.file("pelk"), "  no definition here\n");
  const auto r = pelk({"-echo", "after"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(contains(r.err, "*** Warning *** File '" + home.file("pelk") + "' is not a valid PELK command file."))
      << r.err;
  EXPECT_TRUE(contains(r.err, "after"));
}

TEST_F(Entry, UserCliStartRunsFirst) {
  pelk_test::write_file(home.file("pelk"), "cli_start : -echo started_by_user\n");
  const auto r = pelk({"-echo", "then"});
  EXPECT_LT(r.err.find("started_by_user"), r.err.find("then")) << r.err;
}

TEST_F(Entry, TextAndStateSubstitutions) {
  // Pairs of a written item and its echoed text, run without images. Inner braces go first: {3*4}
  // gives 12, then {2+12} gives 14. Single quotes turn text into character codes and backquotes
  // turn codes into text. An item that starts and ends with a quote is one text, so {'a'=='b'}
  // lists the codes of a'=='b, whereas {foo'=='foo} compares two texts. Unclosed braces stay as
  // written.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"{2+{3*4}}", "14"},
      {"{pi}", "3.141592653589793"},
      {"{_pi}", "3.14159"},
      {"{'foo'}", "102,111,111"},
      {"{'a'=='b'}", "97,39,61,61,39,98"},
      {"{foo'=='foo}", "1"},
      {"{foo'!='FOO}", "1"},
      {"{foo'!='foo}", "0"},
      {"{`102,111,111`}", "foo"},
      {"{`102;111,111`}", "fo"},
      {"{''}", ""},
      {"{w}x{h}x{d}x{s}", "0x0x0x0"},
      {"{1+1", "{1+1"},
      {"${x", "${x"},
      {"$1 $ $-", "$1 $ $-"},
      {"${1}", "$1"},
      {"[$undefined_variable_xyz]", "[]"},
      {"@.", "1620"},
      {"@#", "0"},
      {"@!", "0"},
      {"@{!}", "0"},
      {"@/", "1"},
      {"@{/}", "./"},
      {"@>", "0"},
      {"@{>}", ""},
      {"@^", "0"},
      {"@nothing_here", "@nothing_here"},
  };
  for (const auto &[item, expected] : cases) {
    const auto r = pelk({"-echo", item});
    EXPECT_EQ(r.status, 0) << item << "\n" << r.err;
    EXPECT_EQ(echoed(r.err), expected) << item;
  }
}

TEST_F(Entry, VariablesAndLoops) {
  EXPECT_EQ(echoed(pelk({"a=5", "-echo", "[$a]"}).err), "[5]");
  // In the third of five rounds $> is 2 and $< is 2, the rounds still to come; @{>} lists the
  // running loop indices and @> counts the loops.
  EXPECT_EQ(echoed(pelk({"-repeat", "5", "-if", "{$>==2}", "-echo", "$>,$<,@{>},@>", "-endif", "-done"}).err),
            "2,2,2,1");
  // The condition holds once, with the outer index at 1 and the inner at 3, so @{>} gives 1,3 and
  // @{>,-1} picks the innermost 3.
  EXPECT_EQ(echoed(pelk({"-repeat", "2", "-repeat", "4", "-if", "{$>==3&&@{>,0}==1}", "-echo", "@{>},@{>,-1}",
                         "-endif", "-done", "-done"})
                       .err),
            "1,3,3");
  const auto r = pelk({"-echo", "$>"});
  EXPECT_EQ(r.status, 255);
  EXPECT_TRUE(contains(r.err, "Item substitution '$>': There is no loop currently running.")) << r.err;
}

TEST_F(Entry, BackquoteAndExpressionErrors) {
  auto r = pelk({"-echo", "{`1,x`}"});
  EXPECT_EQ(r.status, 255);
  EXPECT_TRUE(contains(r.err, "Item substitution '{`value1,..,valueN`}': Invalid sequence of filling values '1,x'."))
      << r.err;
  r = pelk({"-echo", "{1+}"});
  EXPECT_EQ(r.status, 255);
  EXPECT_TRUE(contains(r.err, "Item substitution '{expression}': ")) << r.err;
}

TEST_F(Entry, StatusSubstitutionRunsACommandLine) {
  // A blank inside an argument quotes it, so the command lines are written in a command file.
  pelk_test::write_file(home.file("pelk"), "t1 : -echo R[@{-status\\ 5}]\n"
                                           "t2 : -echo R@{x=1\\ _y=2}[$x][$_y]\n"
                                           "t3 : -l -echo @{-error\\ x} -onfail -endl -echo R@{/}\n");
  const auto r1 = pelk({"-t1"});
  EXPECT_TRUE(contains(r1.err, "/ R[5]")) << r1.err;
  // Local variables of the substituted line are gone afterwards; globals stay.
  const auto r2 = pelk({"-t2"});
  // x is local to the substituted line and reads as empty here, while the underscore makes _y
  // global.
  EXPECT_TRUE(contains(r2.err, "/ R[][2]")) << r2.err;
  // A failing substituted line leaves no scope entry behind for the -onfail that recovers.
  const auto r3 = pelk({"-t3"});
  // A leftover scope entry would lengthen the path ./t3/ printed here.
  EXPECT_TRUE(contains(r3.err, "/ R./t3/")) << r3.err;
}

TEST_F(Entry, DeepNestingIsAnErrorNotACrash) {
  // The braces are balanced, so the depth of 50000 is the only reason to refuse the item.
  const std::string item = std::string(50000, '{') + "1" + std::string(50000, '}');
  const auto r = pelk({"-echo", item});
  EXPECT_EQ(r.status, 255);
  EXPECT_TRUE(contains(r.err, "Too many nested substitutions")) << r.err.substr(0, 300);
}

TEST_F(Entry, NoArgumentsPrintsAHint) {
  const auto r = pelk({});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(contains(r.err, "pelk -h")) << r.err;
}
