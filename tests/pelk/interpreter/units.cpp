// Interpreter services tested directly: splitting, selections, names, variables, command files.
#include "pelk/interpreter/pelk.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Calls the interpreter object directly, without starting a process. Small helpers turn its Ravo
// and RavoList results into standard containers or plain text that can be compared, and the
// fixture gives each test a new interpreter with its messages turned down. The tests of variables
// and command files depend on their order of calls: a scope hides the locals stored before it
// until it is closed, and a later import takes precedence over an earlier one.
std::vector<std::string> split(pelk &p, const char *text) {
  std::vector<std::string> out;
  for (const Ravo<char> &item : p.split_command_line(text)) out.emplace_back(item.buffer);
  return out;
}

// Parses a selection for n images and copies the resulting indices. With the default empty name
// list, a word in the text is an undefined label and makes the parser throw.
std::vector<unsigned> select(pelk &p, const char *text, unsigned n, const RavoList<char> &names = RavoList<char>()) {
  std::vector<unsigned> out;
  const Ravo<unsigned int> s = p.parse_selection(text, n, names, "-test", true);
  if (!s.has_no_pixels())
    for (std::uint64_t i = 0; i < s.size(); ++i) out.push_back(s[i]);
  return out;
}

// The message of a selection error, without the "*** Error in ./ *** " status prefix.
std::string selection_error(pelk &p, const char *text, unsigned n, const RavoList<char> &names = RavoList<char>()) {
  try {
    p.parse_selection(text, n, names, "-test", true);
  } catch (pelk_exception &e) {
    const std::string m = e.what();
    // The text begins with "*** " without a blank in front, so the first " *** " is the one that
    // closes the prefix; its 5 characters are skipped.
    const std::size_t at = m.find(" *** ");
    return at == std::string::npos ? m : m.substr(at + 5);
  }
  // Reached when nothing was thrown; the empty text then fails the comparison with the expected
  // message.
  return "";
}

RavoList<char> name_list(std::initializer_list<const char *> names) {
  RavoList<char> list;
  // The length includes the terminating zero, so that the stored name can be read as a C string.
  for (const char *n : names) list.insert(Ravo<char>(n, (std::uint32_t)std::strlen(n) + 1, 1, 1, 1));
  return list;
}

struct Quiet : ::testing::Test {
  pelk p;
  void SetUp() override { p.verbosity_level = -1; }
};

} // namespace

TEST_F(Quiet, SplitsAtBlanksQuotesAndEscapes) {
  using V = std::vector<std::string>;
  EXPECT_EQ(split(p, "   "), V{});
  EXPECT_EQ(split(p, "  a  b  "), (V{"a", "b"}));
  EXPECT_EQ(split(p, "a \"b c\" d"), (V{"a", "b c", "d"}));
  EXPECT_EQ(split(p, "a\"b c\"d"), (V{"ab cd"}));
  // An empty quoted item is kept between other items but dropped at the end of the line, as the
  // next check shows.
  EXPECT_EQ(split(p, "a \"\" b"), (V{"a", "", "b"}));
  EXPECT_EQ(split(p, "a \"\""), (V{"a"}));
  EXPECT_EQ(split(p, "x\\ "), (V{"x "}));
  // An escaped or quoted $ becomes the code 0x17, which sets it apart from the plain $ of $c. The
  // literals here are split because a following "a" or "b" would be read as another hex digit.
  EXPECT_EQ(split(p, "\\$a \"$b\" $c"), (V{"\x17" "a", "\x17" "b", "$c"}));
  EXPECT_EQ(split(p, "\\n \\"), (V{"\\n", "\\"}));
  // Braces, comma and @ inside quotes get codes of their own in the same way: { is 0x18, } is
  // 0x19, the comma 0x1a and @ 0x1d.
  EXPECT_EQ(split(p, "\"{a,b}@\""), (V{"\x18" "a\x1a" "b\x19\x1d"}));
  EXPECT_EQ(split(p, "\x01" "1a,2 -echo"), (V{"\x01" "1a,2", "-echo"}));
  // Outside quotes a tag that starts with 0x01 is an item of its own; inside quotes it is removed
  // up to and including its blank.
  EXPECT_EQ(split(p, "\"a \x01" "5 b\""), (V{"a b"}));
  std::vector<std::string> items = split(p, "\"a,b $c\"");
  // Works in place on the item and turns the codes back into the characters they stand for.
  restore_escaped_characters(items[0].data());
  EXPECT_EQ(items[0], "a,b $c");
}

TEST_F(Quiet, UnclosedQuoteIsAnErrorWithoutCommandName) {
  try {
    p.split_command_line("-echo \"abc");
    FAIL();
  } catch (pelk_exception &e) {
    // The line is still being split, so no command can be blamed and the name is empty, not null.
    EXPECT_STREQ(e.command_name(), "");
    EXPECT_NE(std::strstr(e.what(), "Invalid command line: Double quotes are not closed, in expression '-echo \"abc'."),
              nullptr);
  }
}

TEST_F(Quiet, SelectionForms) {
  using V = std::vector<unsigned>;
  EXPECT_EQ(select(p, "-1", 5), V{4});
  // The second bound is -1, the last index, so with 5 images the range runs from 0 to 4.
  EXPECT_EQ(select(p, "0--1", 5), (V{0, 1, 2, 3, 4}));
  EXPECT_EQ(select(p, "25%-75%", 5), (V{1, 2, 3}));
  EXPECT_EQ(select(p, "-25%", 5), V{3});
  EXPECT_EQ(select(p, "0-4:2", 5), (V{0, 2, 4}));
  // Bounds in the wrong order are accepted, and the result is still ascending.
  EXPECT_EQ(select(p, "3-1", 5), (V{1, 2, 3}));
  EXPECT_EQ(select(p, "^0", 5), (V{1, 2, 3, 4}));
  // ^ inverts what follows it; with nothing behind it, the inverse of nothing is everything.
  EXPECT_EQ(select(p, "^", 5), (V{0, 1, 2, 3, 4}));
  EXPECT_EQ(select(p, "", 5), V{});
  // A null text selects all images, unlike the empty text above, which selects none.
  EXPECT_EQ(select(p, nullptr, 3), (V{0, 1, 2}));
  // Indices named twice appear once.
  EXPECT_EQ(select(p, "1,1,3", 5), (V{1, 3}));
  EXPECT_EQ(select(p, "^,", 5), (V{0, 1, 2, 3, 4}));
  const RavoList<char> names = name_list({"x", "a", "y", "a", "z"});
  // A name selects all images that carry it, here 1 and 3.
  EXPECT_EQ(select(p, "a", 5, names), (V{1, 3}));
  Ravo<char> label;
  // This call also passes a label to fill. No image is named "b", yet that is no error here: the
  // text comes back in label and the selection holds 4, the last index.
  const Ravo<unsigned int> s = p.parse_selection("b", 5, names, "-input", true, true, label);
  EXPECT_STREQ(label.buffer, "b");
  EXPECT_EQ(s[0], 4U);
}

TEST_F(Quiet, SelectionErrors) {
  // With 5 images the valid indices run from -5, the first image, to 4, the last.
  EXPECT_EQ(selection_error(p, "5", 5),
            "Command '-test': Invalid selection [5] (contains starting indice '5', not in range -5...4).");
  EXPECT_EQ(selection_error(p, "-6", 5),
            "Command '-test': Invalid selection [-6] (contains starting indice '-6', not in range -5...4).");
  // Each bound is checked by itself, and the message tells which one is out of range.
  EXPECT_EQ(selection_error(p, "1-7", 5),
            "Command '-test': Invalid selection [1-7] (contains ending indice '7', not in range -5...4).");
  EXPECT_EQ(selection_error(p, "0:0", 5), "Command '-test': Invalid selection [0:0] (syntax error after colon ':').");
  EXPECT_EQ(selection_error(p, "0:x", 5), "Command '-test': Invalid selection [0:x] (syntax error after colon ':').");
  // A step that rounds to 0 would never advance.
  EXPECT_EQ(selection_error(p, "0-4:0.3", 5),
            "Command '-test': Invalid selection [0-4:0.3] (syntax error after colon ':').");
  EXPECT_EQ(selection_error(p, "foo", 5), "Command '-test': Invalid selection [foo] (undefined label 'foo').");
  EXPECT_EQ(selection_error(p, "1+", 5), "Command '-test': Invalid selection [1+].");
}

TEST_F(Quiet, DescribesSelections) {
  Ravo<unsigned int> ten(1, 10, 1, 1);
  for (unsigned i = 0; i < 10; ++i) ten[i] = i;
  const RavoList<char> none;
  // More than seven indices would make a long message, so ten are cut to the first three and the
  // last three; the seven below are still written in full.
  EXPECT_STREQ(p.describe_selection(ten, none, 1).buffer, "s [0,1,2,(...),7,8,9]");
  // The fifth argument fills the single value with 3.
  Ravo<unsigned int> one(1, 1, 1, 1, 3U);
  EXPECT_STREQ(p.describe_selection(one, none, 0).buffer, " 3");
  EXPECT_STREQ(p.describe_selection(Ravo<unsigned int>(), none, 1).buffer, " []");
  Ravo<unsigned int> seven(1, 7, 1, 1);
  for (unsigned i = 0; i < 7; ++i) seven[i] = i;
  EXPECT_STREQ(p.describe_selection(seven, none, 1).buffer, "s [0,1,2,3,4,5,6]");
  Ravo<unsigned int> two(1, 2, 1, 1);
  two[0] = 0;
  two[1] = 1;
  // The last argument picks the style: 0 gives bare indices, 1 puts them in brackets, and 2 lists
  // the image names without their folders.
  EXPECT_STREQ(p.describe_selection(two, name_list({"a/b.png", "c.jpg"}), 2).buffer, "b.png, c.jpg");
}

TEST(Names, CopyMark) {
  // The mark goes in front of the last extension, or before the closing bracket of a bracketed
  // name. The last dot counts even when it belongs to a folder, hence photos~.old/img.
  const std::vector<std::pair<const char *, const char *>> cases = {
      {"image.png", "image~.png"}, {"image~.png", "image~.png"}, {"image", "image~"},
      {"image~", "image~"},        {"[unnamed]", "[unnamed~]"},  {"[unnamed~]", "[unnamed~]"},
      {"archive.tar.gz", "archive.tar~.gz"}, {"photos.old/img", "photos~.old/img"}, {"name.", "name.~"},
      {".", ".~"},                 {".png", "~.png"},            {"", "~"}};
  for (const auto &[name, marked] : cases) {
    const Ravo<char> text(name, (std::uint32_t)std::strlen(name) + 1, 1, 1, 1);
    EXPECT_STREQ(get_mark_as_copy(text).buffer, marked) << name;
    // Marking twice changes nothing (a name ending with a dot gains the extension "~" first).
    if (name[0] && name[std::strlen(name) - 1] != '.') {
      EXPECT_STREQ(get_mark_as_copy(get_mark_as_copy(text)).buffer, marked) << name;
    }
  }
  EXPECT_STREQ(get_mark_as_copy(Ravo<char>()).buffer, "~");
  EXPECT_STREQ(file_name_part("C:\\images/a.png"), "a.png");
  EXPECT_STREQ(file_name_part("dir/sub\\b.png"), "b.png");
  // A name enclosed in brackets is a title and not a path, so its slash does not cut it; without
  // the closing bracket, as in the next check, it does.
  EXPECT_STREQ(file_name_part("[Plot of 'x/y']"), "[Plot of 'x/y']");
  EXPECT_STREQ(file_name_part("[a/b"), "b");
  EXPECT_STREQ(file_name_part("plain"), "plain");
  EXPECT_EQ(file_name_part(nullptr), nullptr);
}

TEST_F(Quiet, VariablesBucketsAndScopes) {
  // Both names fall into the same bucket, so the lookups below work only if the names themselves
  // are compared.
  EXPECT_EQ(pelk::variable_bucket("ab"), pelk::variable_bucket("ba"));
  // Names with one leading underscore share bucket 254 and those with two share 255, apart from
  // the local ones.
  EXPECT_EQ(pelk::variable_bucket("_x"), 254U);
  EXPECT_EQ(pelk::variable_bucket("__x"), 255U);
  unsigned root[256] = {0};
  p.set_variable("ab", "1", root);
  p.set_variable("ba", "2", root);
  EXPECT_STREQ(p.variable_value("ab", root)->buffer, "1");
  EXPECT_STREQ(p.variable_value("ba", root)->buffer, "2");
  EXPECT_STREQ(p.variable_value("_pelk_prerelease", root)->buffer, "tovu_stable_20150417");
  unsigned scope[256];
  // Fills the array, which needs no initial values. Locals stored earlier, such as ab, are hidden
  // from lookups through it.
  p.open_variable_scope(scope);
  EXPECT_EQ(p.variable_value("ab", scope), nullptr);
  p.set_variable("ab", "inner", scope);
  p.set_variable("_g", "global", scope);
  EXPECT_STREQ(p.variable_value("ab", scope)->buffer, "inner");
  // Drops the inner ab, so the root sees its own value 1 again, while the global _g outlives the
  // scope in which it was set.
  p.close_variable_scope(scope);
  EXPECT_STREQ(p.variable_value("ab", root)->buffer, "1");
  EXPECT_STREQ(p.variable_value("_g", root)->buffer, "global");
  p.assign_variable("twice", "a");
  p.assign_variable("twice", "b");
  EXPECT_STREQ(p.variable_value("twice", root)->buffer, "b");
  p.assign_variable(nullptr, nullptr);  // stored without bytes: lookups must not trip on it
  EXPECT_EQ(p.variable_value("", root), nullptr);
}

TEST(Exceptions, CopiesOwnTheirTexts) {
  const pelk_exception a(nullptr, "message");
  EXPECT_STREQ(a.command_name(), "");
  const pelk_exception b(a);
  EXPECT_STREQ(b.what(), "message");
  // Different addresses show that the copy has a buffer of its own and does not depend on the
  // original staying alive.
  EXPECT_NE(a.message.buffer, b.message.buffer);
  // Codes 23 to 29 in order, followed by an ordinary letter. 27 has no character to return to and
  // stays 0x1b; the x is untouched.
  char text[] = {23, 24, 25, 26, 27, 28, 29, 'x', 0};
  EXPECT_STREQ(restore_escaped_characters(text), "${},\x1b\"@x");
}

TEST(CommandFiles, ArgumentReferences) {
  EXPECT_TRUE(body_references_arguments("-echo $1"));
  EXPECT_TRUE(body_references_arguments("${2=0}"));
  EXPECT_TRUE(body_references_arguments("$*"));
  EXPECT_TRUE(body_references_arguments("$-1"));
  EXPECT_TRUE(body_references_arguments("${-2}"));
  // $0 and named variables do not count as arguments, with or without braces.
  EXPECT_FALSE(body_references_arguments("$0 ${name} $a"));
}

TEST_F(Quiet, ImportsDefinitionsInOrder) {
  // A backslash at a line end joins the next line, and an indented line continues the body before
  // it. 9x cannot be a command name because it starts with a digit, so that line is also added to
  // bar. Comment lines and the text from " #" on are dropped.
  p.import_commands("foo : -echo a \\\n b\nbar:x\n  continued\n9x : y\n# comment\nbaz : a #b\nfoo : second");
  const unsigned bucket = pelk::command_bucket("foo");
  unsigned found = ~0U;
  // Stops at the first match; the second foo of the same text must come after the first.
  for (unsigned i = 0; i < p.command_names[bucket].count; ++i)
    if (!std::strcmp(p.command_names[bucket][i].buffer, "foo")) {
      found = i;
      break;
    }
  ASSERT_NE(found, ~0U);
  EXPECT_STREQ(p.command_bodies[bucket][found].buffer, "-echo a b");
  const unsigned bar = pelk::command_bucket("bar");
  EXPECT_STREQ(p.command_bodies[bar][0].buffer, "x continued 9x : y");
  const unsigned baz = pelk::command_bucket("baz");
  EXPECT_STREQ(p.command_bodies[baz][0].buffer, "a");
  p.import_commands("foo : newer");
  // A later import is placed in front, so entry 0 is now the newer definition.
  EXPECT_STREQ(p.command_bodies[bucket][0].buffer, "newer");
  EXPECT_THROW(p.import_commands("\n  orphan line\n"), pelk_exception);
}

TEST_F(Quiet, DebugTagsOfFileImports) {
  // Empties the list of known files, so that first.pelk gets number 0 and second.pelk number 1.
  p.command_files.assign();
  p.import_commands("a1 : x\n\n\n\n\n\n\n\n\nb1 : y", "first.pelk");
  EXPECT_STREQ(p.command_bodies[pelk::command_bucket("b1")][0].buffer, "\x01" "a y");
  p.import_commands("\n\n\n\n\n\n\n\n\nc1 : z", "second.pelk");
  EXPECT_STREQ(p.command_bodies[pelk::command_bucket("c1")][0].buffer, "\x01" "a,1 z");
}

TEST_F(Quiet, StandardLibraryIsDecodedOnce) {
  const Ravo<char> &first = pelk::standard_library();
  const Ravo<char> &second = pelk::standard_library();
  EXPECT_EQ(first.buffer, second.buffer);
  ASSERT_FALSE(first.has_no_pixels());
  // The text must end with a zero, because the searches below read it as a C string.
  EXPECT_EQ(first.buffer[first.size() - 1], 0);
  EXPECT_NE(std::strstr(first.buffer, "cli_start"), nullptr);
  EXPECT_NE(std::strstr(first.buffer, "#@pelk blur"), nullptr);
}

TEST_F(Quiet, JobInterpreterCopiesCommandsAndSharesVariables) {
  p.import_commands("only_in_parent : -echo x");
  unsigned parent_counts[256] = {0};
  p.set_variable("_global", "g", parent_counts);
  p.set_variable("__shared", "s", parent_counts);
  p.set_variable("local", "l", parent_counts);
  p.settings3d.focale = 123;
  p.settings3d.light_position[2] = 9;
  p.settings3d.mode = 2;
  unsigned job_counts[256];
  // Builds a job interpreter from its parent. The constructor fills job_counts, through which the
  // variables of the job are then read and set; the number 3 shows up in its scope name.
  pelk job(p, parent_counts, job_counts, 3);
  EXPECT_STREQ(job.scope_stack.back().buffer, "*thread3");
  EXPECT_EQ(job.settings3d.focale, 123.0f);
  EXPECT_EQ(job.settings3d.light_position[2], 9.0f);
  EXPECT_EQ(job.settings3d.mode, 2);
  const unsigned bucket = pelk::command_bucket("only_in_parent");
  EXPECT_STREQ(job.command_names[bucket][0].buffer, "only_in_parent");
  EXPECT_STREQ(job.variable_value("_global", job_counts)->buffer, "g");
  // Locals of the parent are not visible in the job, unlike its globals.
  EXPECT_EQ(job.variable_value("local", job_counts), nullptr);
  // A name with two underscores is shared, so this change reaches the parent. With one underscore
  // the job has only a copy, and the parent keeps "g".
  job.set_variable("__shared", "from job", job_counts);
  job.set_variable("_global", "changed in job", job_counts);
  EXPECT_STREQ(p.variable_value("__shared", parent_counts)->buffer, "from job");
  EXPECT_STREQ(p.variable_value("_global", parent_counts)->buffer, "g");
}
