// Temporary files and external programs.
#pragma once
#include <string>
#include <sys/types.h>
#include <vector>

namespace ravo {

// Folder for temporary files ($TMPDIR, $TEMP, $TMP or /tmp, probed once), without a final '/';
// the empty text is the current folder.
const char *temporary_path();
// Eight random characters from 0-9, a-z, A-Z (per-thread buffer, valid until the next call).
const char *random_filename();
// Creates a new, empty file "<temporary_path>/<prefix><8 random characters><suffix>" exclusively
// and returns its path; the caller removes it.
std::string create_temporary_file(const char *prefix, const char *suffix);
// Copies the whole standard input into a new temporary file (as create_temporary_file) and
// returns its path, for readers that must seek in what they read; the caller removes it.
std::string copy_standard_input(const char *suffix);

// A private folder for the intermediate files of one conversion, made with mode 0700 under the
// temporary folder, so that no other user can predict, plant or read its files; removed with
// everything in it when the object goes, on every path.
class PrivateFolder {
public:
  PrivateFolder(); // raises RavoIOException when no folder can be made
  ~PrivateFolder();
  PrivateFolder(const PrivateFolder &) = delete;
  PrivateFolder &operator=(const PrivateFolder &) = delete;
  const std::string &path() const { return path_; }
  // "<folder>/<8 random characters><suffix>" (not created).
  std::string name(const char *suffix = "") const;

private:
  std::string path_;
};

// The output of a program or writer that replaces `target` only once it is complete: a new file
// beside the target (same folder, so the final rename is one step), created exclusively, whose
// name ends with the target's own name so that its extension still names the format.  commit()
// gives it the permissions of a new file (or `mode`) and renames it to the target, false with
// errno set when either step fails; otherwise the destructor removes it.
class ReplacementFile {
public:
  explicit ReplacementFile(const char *target); // raises RavoIOException when it cannot be made
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile &) = delete;
  ReplacementFile &operator=(const ReplacementFile &) = delete;
  const std::string &path() const { return path_; }
  bool commit();
  bool commit(mode_t mode);

private:
  std::string path_, target_;
  bool committed_ = false;
};

// The process's file-creation mask, read without changing it (umask() would, for a moment, for
// every thread); 022 when the kernel does not tell.
mode_t file_creation_mask();

// Whether `path` names a regular file that holds at least one byte.
bool is_nonempty_file(const std::string &path);

// Paths of external tools, searched once on PATH (never in the current folder); the bare name
// when not found.
const char *gzip_tool_path();
const char *gunzip_tool_path();
const char *dcraw_tool_path();
const char *imagemagick_tool_path();
const char *graphicsmagick_tool_path();
const char *medcon_tool_path();
const char *ffmpeg_tool_path();
// The folder of installed programs (no counterpart on Linux: a given path, or $PROGRAMFILES).
const char *installed_programs_path(const char *user_path = nullptr, bool reset = false);
// Short path names have no counterpart on Linux: the path is left as it is.
void to_short_path(char *path);
// Absolute path of `name` found on PATH (absolute PATH entries only), or the empty string.
std::string find_on_path(const char *name);

// A file name as one argument of an external tool: a relative name gets "./", so that no tool
// reads it as an option, a "format:" or "protocol:" prefix, a pipe ("|") or a list file ("@").
std::string tool_argument(const char *filename);
// Runs a program without a shell: argv[0] is looked up on PATH (absolute entries only) unless it
// holds a '/'.  Standard input/output come from/go to the named files when given, and standard
// output/error go to /dev/null when `quiet`.  Returns the exit status (128+signal when killed,
// 127 when the program cannot be started).
int run_program(const std::vector<std::string> &argv, const char *stdin_path = nullptr,
                const char *stdout_path = nullptr, bool quiet = true);
// Runs a command line through /bin/sh -c and returns its exit status (as run_program).
int run_command(const char *command_line);

} // namespace ravo
