// The program entry: builds the interpreter, imports the user's command files, answers the
// help options, or joins the arguments into one command line and runs it.
#include "pelk/dispatcher/toolkit.h"
#include "pelk/interpreter/command_text.h"
#include "pelk/interpreter/pelk.h"
#include "ravo/io_external/network.h"

#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <string>
#include <unistd.h>

namespace {

// Scripts recurse deeply: the interpreter runs on a thread with a large stack.
constexpr std::size_t interpreter_stack_size = 512UL << 20;

// Text written between double quotes inside a command line that the program builds: a double
// quote of the text is held as its escape byte, so that it cannot close the quoting.
std::string quoted_safe(const std::string &text) {
  std::string out;
  for (const char c : text) out += c == '"' ? pelk_escape::double_quote : c;
  return out;
}

std::string format_line(const char *format, const std::string &a = "", const std::string &b = "",
                        const std::string &c = "", const std::string &d = "", const std::string &e = "") {
  const int n = std::snprintf(nullptr, 0, format, a.c_str(), b.c_str(), c.c_str(), d.c_str(), e.c_str());
  std::string out((std::size_t)(n > 0 ? n : 0), 0);
  std::snprintf(out.data(), out.size() + 1, format, a.c_str(), b.c_str(), c.c_str(), d.c_str(), e.c_str());
  return out;
}

Ravo<float> text_as_floats(const std::string &text) {
  Ravo<float> image(1, (std::uint32_t)text.size() + 1, 1, 1);
  for (std::size_t i = 0; i < text.size(); ++i) image[i] = (float)text[i];
  image[text.size()] = 0;
  return image;
}

Ravo<float> library_as_floats() {
  const Ravo<char> &library = pelk::standard_library();
  Ravo<float> image(1, (std::uint32_t)library.size(), 1, 1);
  for (std::uint64_t i = 0; i < library.size(); ++i) image[i] = (float)library[i];
  return image;
}

bool ends_with_pelk(const char *name) {
  const char *const dot = std::strrchr(name, '.');
  return dot && !strcasecmp(dot + 1, "pelk");
}

bool starts_with_documentation_mark(const std::string &text) {
  char c = 0;
  return std::sscanf(text.c_str(), " #@pel%c", &c) == 1 && c == 'k';
}

struct Arguments {
  int argc;
  char **argv;
  int status;
};

// Runs a command line on a fresh interpreter holding the built-in library text as its only
// image; errors end nothing more.
bool run_fresh(const std::string &command_line) {
  try {
    RavoList<float> images;
    RavoList<char> names;
    images.insert(library_as_floats());
    pelk interpreter(command_line.c_str(), images, names, nullptr, true, nullptr, nullptr);
    return true;
  } catch (...) {
    return false;
  }
}

[[noreturn]] void help_mode(pelk &interpreter, bool general, const char *target, int argc, char **argv,
                            const std::string &update_text, const std::string &user_text) {
  RavoList<float> images;
  RavoList<char> names;
  if (general) {
    if (!update_text.empty()) images.insert(text_as_floats(update_text));
    else images.insert(library_as_floats());
    // The index lists the commands this build registers, after the usage lines of the library.
    images.insert(text_as_floats(pelkd::command_index_text()));
  } else {
    if (!user_text.empty()) images.insert(text_as_floats(user_text));
    if (!update_text.empty()) images.insert(text_as_floats(update_text));
    images.insert(library_as_floats());
  }
  for (int i = 1; i < argc; ++i) {
    const char *name = nullptr;
    if ((!std::strcmp(argv[i], "-m") || !std::strcmp(argv[i], "-command")) && i + 1 < argc) name = argv[++i];
    else if (ends_with_pelk(argv[i])) name = argv[i];
    if (!name) continue;
    // Command files are downloaded over https only; a failed download skips the argument.
    std::string downloaded;
    if (!strncasecmp(name, "http://", 7)) continue;
    char local[256] = {0};
    if (!strncasecmp(name, "https://", 8)) {
      try {
        ravo::SilenceGuard silence;
        ravo::load_network(name, local);
      } catch (RavoException &) {
        continue;
      }
      downloaded = local;
      name = local;
    }
    std::FILE *const file = std::fopen(name, "rb");
    if (file) {
      std::string text;
      if (!pelk_files::read_list_file_text(file, name, text)) text = pelk_files::read_raw_text(file);
      images.insert(text_as_floats(text), 0);
      // The text image already ends with its zero; the newline follows it as in the library.
      images.insert(Ravo<float>(1, 1, 1, 1, 10.0f), 1);
      std::fclose(file);
    }
    if (!downloaded.empty()) std::remove(downloaded.c_str());
  }
  ravo::message_stream(stdout);
  interpreter.verbosity_level = -1;
  const std::string command_line =
      general ? std::string("-v - -l -help \"\" -onfail -endl -q")
              : format_line("-v - -l -help \"%s\",1 -onfail -endl -q", quoted_safe(pelkd::help_topic(target)));
  try {
    interpreter.run_commands(command_line.c_str(), images, names);
  } catch (...) {
    run_fresh(command_line);
  }
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(0);
}

int run_program(int argc, char **argv) {
  pelk interpreter;
  interpreter.import_commands("cli_start : ");
  // The user's command files: $APPDATA/<name>, else $HOME/.<name>.
  std::string update_path, user_path, update_text, user_text;
  bool update_failed = false, user_failed = false;
  const char *const appdata = std::getenv("APPDATA");
  const char *const home = std::getenv("HOME");
  const char *const folder = appdata ? appdata : home;
  if (folder) {
    const char *const dot = appdata ? "" : ".";
    update_path = format_line("%s/%scli_update1620.pelk", folder, dot);
    user_path = format_line("%s/%spelk", folder, dot);
    interpreter.verbosity_level = -1;
    update_text = pelk_files::read_file_text(update_path.c_str());
    try {
      interpreter.import_commands(update_text.c_str());
    } catch (pelk_exception &) {
      update_failed = true;
      update_text.clear();
    }
    if (!update_text.empty() && !starts_with_documentation_mark(update_text)) update_text.clear();
    user_text = pelk_files::read_file_text(user_path.c_str());
    try {
      interpreter.import_commands(user_text.c_str(), user_path.c_str());
    } catch (pelk_exception &) {
      user_failed = true;
      user_text.clear();
    }
  }
  static const char *const help_options[] = {"-h", "--h", "-help", "--help"};
  for (const char *const option : help_options)
    if (const char *const target = ravo::command_line_option(option, argc, argv)) {
      // The option itself comes back when it is the last argument: the general help.
      int first = 0;
      while (std::strcmp(argv[first], option)) ++first;
      help_mode(interpreter, first == argc - 1, target, argc, argv, update_text, user_text);
    }
  update_text.clear();
  user_text.clear();
  ravo::message_stream(ravo::command_line_option("-debug", argc, argv) ? stdout : stderr);
  std::string line;
  std::size_t start_at = 0;
  if (argc <= 1) {
    interpreter.verbosity_level = -1;
    line = "-l[] -cli_noarg -onfail -endl";
  } else {
    interpreter.verbosity_level = 0;
    for (int i = 1; i < argc; ++i) {
      const std::string argument = argv[i];
      if (i > 1) line += ' ';
      // An argument without a blank is written as it is, its double quotes keeping their meaning;
      // one with a blank is wrapped in double quotes, and a double quote inside it is held as its
      // escape byte, so that it cannot end the wrapping and split the argument.
      if (argument.empty()) line += "\"\"";
      else if (argument.find(' ') != std::string::npos) line += '"' + quoted_safe(argument) + '"';
      else line += argument;
      if (i == 2 && (!std::strcmp(argv[1], "-v") || !std::strcmp(argv[1], "-verbose"))) start_at = line.size() + 1;
    }
    if (start_at > line.size()) {
      line += ' ';
      start_at = line.size();
    }
  }
  std::string start_items;
  if (update_failed)
    start_items += format_line("-warn \"File '%s' is not a valid PELK command file.\" ", quoted_safe(update_path));
  if (user_failed)
    start_items += format_line("-warn \"File '%s' is not a valid PELK command file.\" ", quoted_safe(user_path));
  start_items += "-cli_start ";
  line.insert(start_at, start_items);
  RavoList<float> images;
  RavoList<char> names;
  try {
    interpreter.run_commands(line.c_str(), images, names);
  } catch (pelk_exception &e) {
    std::FILE *const stream = ravo::message_stream();
    std::fprintf(stream, "\n[pelk] %s%s%s%s", "", "", e.what(), "");
    if (e.command.buffer && *e.command.buffer) {
      std::fprintf(stream, "\n[pelk] Command '-%s' has the following description: \n", e.command.buffer);
      std::fflush(stream);
      const std::string description = format_line(
          "-v - -l[] -i raw:\"%s\",char -m \"%s\" -onfail -rm -endl -l[] -i raw:\"%s\",char -m \"%s\" -onfail -rm "
          "-endl -rv -help \"%s\",0 -q",
          quoted_safe(update_path), quoted_safe(update_path), quoted_safe(user_path), quoted_safe(user_path),
          quoted_safe(pelkd::help_topic(e.command.buffer)));
      if (!run_fresh(description))
        run_fresh(format_line("-v - -help \"%s\",1 -q", quoted_safe(pelkd::help_topic(e.command.buffer))));
    } else {
      std::fprintf(stream, "\n\n");
      std::fflush(stream);
    }
    return -1;
  }
  return 0;
}

void *interpreter_thread(void *data) {
  Arguments &arguments = *static_cast<Arguments *>(data);
  try {
    arguments.status = run_program(arguments.argc, arguments.argv);
  } catch (pelk_exception &e) {
    std::fprintf(ravo::message_stream(), "\n[pelk] %s\n\n", e.what());
    arguments.status = -1;
  } catch (std::exception &e) {
    // Library and allocation errors outside any run still end with a message and status -1.
    std::fprintf(ravo::message_stream(), "\n[pelk] %s\n\n", e.what());
    arguments.status = -1;
  } catch (...) {
    std::fprintf(ravo::message_stream(), "\n[pelk] Unexpected error.\n\n");
    arguments.status = -1;
  }
  std::fflush(ravo::message_stream());
  return nullptr;
}

} // namespace

namespace ravo {
const char *command_line_option(const char *name, int argc, const char *const *argv) {
  if (!name || argc <= 0 || !argv) return nullptr;
  for (int i = 0; i < argc; ++i)
    if (argv[i] && !std::strcmp(argv[i], name)) return i + 1 < argc ? argv[i + 1] : argv[i];
  return nullptr;
}
} // namespace ravo

int main(int argc, char **argv) {
  std::setlocale(LC_NUMERIC, "C");
  // A write beyond the file-size limit then fails like any other write (and is reported as
  // such) instead of ending the process.
  std::signal(SIGXFSZ, SIG_IGN);
  Arguments arguments{argc, argv, -1};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, interpreter_stack_size);
  pthread_t thread;
  if (pthread_create(&thread, &attributes, interpreter_thread, &arguments)) interpreter_thread(&arguments);
  else pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
  return arguments.status;
}
