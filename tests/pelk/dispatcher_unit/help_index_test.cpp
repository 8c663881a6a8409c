// The help and the registry agree: every registered command has documentation, and every
// documented name is a registered command, a command of the language not built yet, or a
// command of the library itself.
#include "pelk/dispatcher/toolkit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <sstream>
#include <string>

namespace {

struct LibraryHelp {
  std::set<std::string> documented;  // names of the "#@pelk name :" lines
  std::set<std::string> defined;     // custom commands the library defines ("name :" lines)
};

LibraryHelp read_library_help() {
  const Ravo<char> &library = pelk::standard_library();
  std::istringstream text(std::string(library.buffer, strnlen(library.buffer, library.size())));
  LibraryHelp help;
  for (std::string line; std::getline(text, line);) {
    if (line.rfind("#@pelk ", 0) == 0) {
      const std::size_t end = line.find(" :", 7);
      if (end != std::string::npos && end > 7) help.documented.insert(line.substr(7, end - 7));
    } else if (!line.empty() && line[0] != '#' && line[0] != ' ') {
      const std::size_t end = line.find(" :");
      if (end != std::string::npos) help.defined.insert(line.substr(0, end));
    }
  }
  return help;
}

} // namespace

TEST(HelpIndex, EveryRegisteredCommandIsDocumented) {
  const LibraryHelp help = read_library_help();
  std::size_t count = 0;
  const pelkd::Command *const *all = pelkd::all_builtins(count);
  for (std::size_t k = 0; k < count; ++k)
    EXPECT_TRUE(help.documented.count(pelkd::help_topic(all[k]->name))) << all[k]->name << " has no help";
}

TEST(HelpIndex, EveryDocumentedNameExists) {
  const LibraryHelp help = read_library_help();
  ASSERT_GT(help.documented.size(), 100u);
  for (const std::string &name : help.documented) {
    const std::string command = "-" + name;
    EXPECT_TRUE(pelkd::find_builtin_named(command.c_str()) || pelkd::is_unbuilt_command(command.c_str()) ||
                help.defined.count(name))
        << name << " is documented but is no command";
  }
}

TEST(HelpIndex, TopicsAndUnbuiltCommands) {
  EXPECT_EQ(pelkd::help_topic("b"), "blur");
  EXPECT_EQ(pelkd::help_topic("-b"), "blur");
  EXPECT_EQ(pelkd::help_topic("--blur"), "blur");
  EXPECT_EQ(pelkd::help_topic("--"), "sub");
  EXPECT_EQ(pelkd::help_topic("--3d"), "sub3d");
  EXPECT_EQ(pelkd::help_topic("w3"), "window");
  EXPECT_EQ(pelkd::help_topic("greet"), "greet");
  EXPECT_FALSE(pelkd::is_unbuilt_command("-blur"));
  EXPECT_FALSE(pelkd::is_unbuilt_command("-quantize"));
  // Every command of the language is either registered or reported as not built.
  for (const char *const *c = pelkd::language_commands(); *c; ++c)
    EXPECT_NE(pelkd::find_builtin_named(*c) != nullptr, pelkd::is_unbuilt_command(*c)) << *c;
}
