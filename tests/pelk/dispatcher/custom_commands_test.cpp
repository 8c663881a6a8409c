// Custom commands end to end: argument substitution, consumption, variable scopes, definitions.
#include "pelk_run.h"

namespace {
std::vector<std::string> echoed(const PelkResult &r) {
  std::vector<std::string> out;
  std::istringstream lines(r.err);
  for (std::string line; std::getline(lines, line);) {
    // "[pelk]-N<scope> <message>": keep the messages that begin with the marker.
    const std::size_t at = line.find(' ');
    // The scope path of these commands has no spaces, so the first space ends the prefix at any
    // depth: "[pelk]-0./fn/ ~in:2" gives "in:2".
    if (line.rfind("[pelk]", 0) == 0 && at != std::string::npos && line.compare(at + 1, 1, "~") == 0)
      out.push_back(line.substr(at + 2));
  }
  return out;
}
using Texts = std::vector<std::string>;
// Puts the definition in front of the items, so the command exists before it is called: {"-fn",
// "a"} becomes -command, the definition, -fn, a. The items are taken by value, and the insertion
// changes only this copy.
PelkResult call(const std::string &definition, std::vector<std::string> items) {
  items.insert(items.begin(), {"-command", definition});
  return run_pelk(items);
}
} // namespace

TEST(CustomCommands, ArgumentForms) {
  REQUIRE_PELK();
  struct Case {
    const char *body;
    const char *arguments;
    const char *printed;
  };
  // An empty argument in the middle counts, so "a,,c" has 3, but a trailing one does not, so "a,"
  // has 1. A default such as ${2=5} also fills the slot, which raises $# from 1 to 2 for the rest
  // of the item. In ${3=$#} the count is read before the slot is filled, giving 2. Negative
  // indices count from the end, and ${^0} leaves out the command name.
  const Case cases[] = {
      {"-echo ~$1", "a,,c", "a"},
      {"-echo ~$#", "a,,c", "3"},
      {"-echo ~$#", "a,", "1"},
      {"-echo ~$-1", "a,b,c", "c"},
      {"-echo ~${-2}", "a,b,c", "b"},
      {"-echo ~${2=5}:$#", "a", "5:2"},
      {"-echo ~${2=$1}", "a", "a"},
      {"-echo ~${3=$#}", "a,b", "2"},
      {"-echo ~$*", "a,b", "a,b"},
      {"-echo ~${1-2}", "a,b,c", "a,b"},
      {"-echo ~${^0}", "a,b", "a,b"},
      {"-echo ~$\"*\"", "a,b", "a,b"},  // quoted arguments, then unquoted by the splitter
  };
  for (const Case &c : cases) {
    // Each body gets a fresh run, so a default assigned in one case cannot reach the next.
    const PelkResult r = call(std::string("fn : ") + c.body, {"-fn", c.arguments});
    EXPECT_EQ(r.status, 0) << c.body << "\n" << r.err;
    EXPECT_EQ(echoed(r), Texts{c.printed}) << c.body << "\n" << r.err;
  }
}

TEST(CustomCommands, NamedArgumentVariables) {
  REQUIRE_PELK();
  // The $=a form copies the arguments to numbered variables, with the command's own name at index
  // 0.
  const PelkResult r = call("fn : $=a -echo ~$a0/$a1/$a2", {"-fn", "x,y"});
  EXPECT_EQ(echoed(r), Texts{"fn/x/y"}) << r.err;
}

TEST(CustomCommands, UndefinedArgumentErrors) {
  REQUIRE_PELK();
  // The empty second argument is counted among the 3 but has no value, so using it without a
  // default is an error.
  const PelkResult r = call("fn : -echo $2", {"-fn", "a,,c"});
  EXPECT_EQ(r.status, 255);
  EXPECT_TRUE(r.has("Command '-fn': Undefined argument '$2', in expression '$2' (for 3 arguments specified).")) << r.err;
  // The count in the message changes its wording too: "1 argument" here, "3 arguments" above.
  const PelkResult one = call("fn : -echo ${4}", {"-fn", "a"});
  EXPECT_TRUE(one.has("Undefined argument '$4', in expression '${4}' (for 1 argument specified).")) << one.err;
  // The error names the inner $3 that failed, while the quoted expression is the whole ${2=$3}.
  const PelkResult dflt = call("fn : -echo ${2=$3}", {"-fn", "a"});
  EXPECT_TRUE(dflt.has("Undefined argument '$3', in expression '${2=$3}' (for 1 argument specified).")) << dflt.err;
  // A range checks each of its arguments: the second of "a,," is empty, so ${1-2} fails on $2, and
  // this message carries no count.
  const PelkResult subset = call("fn : -echo ${1-2}", {"-fn", "a,,"});
  EXPECT_TRUE(subset.has("Undefined argument '$2', in expression '${1-2}'.")) << subset.err;
}

TEST(CustomCommands, TheArgumentItemIsConsumedOnlyWhenUsed) {
  REQUIRE_PELK();
  // $0 and $? do not consume the next item, which then runs as an item of its own.
  const PelkResult zero = call("fn : -echo ~$0", {"-fn", "-echo", "~next"});
  EXPECT_EQ(echoed(zero), (Texts{"fn", "next"})) << zero.err;
  // The quotes keep the text in one item, since $? expands to words containing a space.
  const PelkResult sel = call("fn : -echo \"~sel$?\"", {"-fn", "-echo", "~next"});
  EXPECT_EQ(echoed(sel), (Texts{"sel []", "next"})) << sel.err;
  // Using $1 takes "-echo" as the argument and prints it. The -noarg then hands the item back, so
  // it runs as a command and prints "next".
  const PelkResult noarg = call("fn : -echo ~$1 -noarg", {"-fn", "-echo", "~next"});
  EXPECT_EQ(echoed(noarg), (Texts{"-echo", "next"})) << noarg.err;
  EXPECT_TRUE(noarg.has("Discard command arguments.")) << noarg.err;
}

TEST(CustomCommands, LocalVariablesVanishGlobalsStay) {
  REQUIRE_PELK();
  // The assignment to x inside fn hides the outer x only until the call ends, so "out" shows 1
  // again. The leading underscore makes _g global, and its 3 survives.
  const PelkResult r = call("fn : x=2 _g=3 -echo ~in:$x", {"x=1", "-fn", "-echo", "~out:$x:$_g"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(echoed(r), (Texts{"in:2", "out:1:3"})) << r.err;
  EXPECT_TRUE(r.has("Set local variable x='1'.")) << r.err;
  EXPECT_TRUE(r.has("Set global variable _g='3'.")) << r.err;
  // An empty value still defines the variable, so $a expands to nothing instead of staying as
  // written.
  const PelkResult empty = run_pelk({"a=", "-echo", "~[$a]"});
  EXPECT_EQ(echoed(empty), Texts{"[]"}) << empty.err;
}

TEST(CustomCommands, AnErrorInsideLeavesTheScopeAsItWas) {
  REQUIRE_PELK();
  // The three paths checked below follow the unwinding: *local/fn at the error, *local in the
  // branch, and the root after -endlocal. An fn entry left behind would show in the last two.
  const PelkResult r = call("fn : -error inner", {"-local", "-fn", "-onfail", "-echo", "~recovered", "-endlocal",
                                                 "-echo", "~top"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.has("[pelk]-0./*local/fn/ *** Error *** inner")) << r.err;
  EXPECT_TRUE(r.has("[pelk]-0./*local/ ~recovered")) << r.err;
  EXPECT_TRUE(r.has("[pelk]-0./ ~top")) << r.err;
}

TEST(CustomCommands, ManyCallsInALoop) {
  REQUIRE_PELK();
  // The counter has to be a global, since a local one would vanish after each call and never reach
  // 2000. The -v 0 comes before the final -echo, whose line is the only one this test reads.
  const PelkResult r = call("inc : _n={$_n+1}", {"-v", "-", "_n=0", "-repeat", "2000", "-inc", "-done", "-v", "0",
                                                 "-echo", "~$_n"});
  EXPECT_EQ(echoed(r), Texts{"2000"}) << r.err;
}

TEST(CommandDefinitions, CommandAndUncommand) {
  REQUIRE_PELK();
  // Definitions of one name stack up: the newer foo runs first, and removing it uncovers the older
  // one. The unknown bar is not an error; it only keeps the count at 1 found.
  const PelkResult r = run_pelk({"-command", "foo : -echo ~old", "-command", "foo : -echo ~new", "-foo",
                                 "-uncommand", "foo,bar", "-foo", "-uncommand", "*"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(echoed(r), (Texts{"new", "old"})) << r.err;
  // The expected text stops before the total, so the check does not depend on how many other
  // commands are defined.
  EXPECT_TRUE(r.has("Import custom commands from expression 'foo : -echo ~old' (added 1 command, total ")) << r.err;
  EXPECT_TRUE(r.has("Discard last definition of custom commands 'foo,bar' (1 found, ")) << r.err;
  EXPECT_TRUE(r.has("Discard definitions of all custom commmands (")) << r.err;
}

TEST(CommandDefinitions, ImportFromAFile) {
  REQUIRE_PELK();
  const std::string dir = make_temp_folder();
  { std::ofstream(dir + "/defs.pelk") << "hello : -echo ~from-file\n"; }
  // The leading 0 in the argument selects the import without debug info, and the rest is a file
  // name resolved in dir.
  const PelkResult r = run_pelk({"-command", "0,defs.pelk", "-hello"}, dir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.has("Import custom commands from file 'defs.pelk' without debug info (added 1 command")) << r.err;
  EXPECT_EQ(echoed(r), Texts{"from-file"}) << r.err;
  std::filesystem::remove_all(dir);
}

TEST(CommandDefinitions, PlainHttpAddressesAreRefused) {
  REQUIRE_PELK();
  // The upper-case scheme must still be recognised as a URL; a case-sensitive comparison would
  // treat the text as a file name. A loopback address keeps the test off outside networks.
  const PelkResult r = run_pelk({"-command", "HTTP://127.0.0.1:9/defs.pelk"});
  EXPECT_EQ(r.status, 255);
  EXPECT_TRUE(r.has("Import custom commands from URL 'HTTP://127.0.0.1:9/defs.pelk'")) << r.err;
  EXPECT_TRUE(r.has("Command '-command': Unable to reach custom commands file 'HTTP://127.0.0.1:9/defs.pelk' from "
                    "network.")) << r.err;
}
