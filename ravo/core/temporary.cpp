// The temporary folder, random file names and exclusively created temporary files.
#include "ravo/core/clock.h"
#include "ravo/core/exception.h"
#include "ravo/core/mutex.h"
#include "ravo/core/system.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace ravo {

namespace {

// Names come from a generator of their own: drawing a name never reseeds ravo::rand, and two
// names drawn in one millisecond differ.  Guarded by the random-name mutex.
std::uint64_t name_state = 0;

// Callers must hold the random-name mutex, since the state is read and rewritten without any other
// protection. A state of zero means not yet seeded, so the seed is mixed from the process id and
// the clock at the first draw.
unsigned next_name_draw() {
  if (!name_state) name_state = ((std::uint64_t)getpid() << 32) ^ clock_ms() ^ 0x9E3779B97F4A7C15ULL;
  name_state = name_state * 6364136223846793005ULL + 1442695040888963407ULL;
  // The high bits are returned because the low bits of a generator modulo a power of two repeat
  // with short periods.
  return (unsigned)(name_state >> 33);
}

// Creates "<folder>/<prefix>XXXXXXXX<suffix>" exclusively; returns its path, or "" on failure.
std::string create_exclusively(const std::string &folder, const char *prefix, const char *suffix) {
  // Only a name that is already taken is worth another draw; any other error, such as a missing
  // folder, would recur, so it ends the search at once. An empty folder adds no '/', which keeps
  // the path relative to the current folder.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string path = folder.empty() ? std::string() : folder + "/";
    path += prefix ? prefix : "";
    path += random_filename();
    path += suffix ? suffix : "";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    if (errno != EEXIST) return std::string();
  }
  return std::string();
}

// Whether a new file can be created in the folder (the probe is removed again).
bool folder_accepts_files(const std::string &folder) {
  // Creating a real file tests what callers will do later, including permissions and a read-only
  // file system.
  const std::string probe = create_exclusively(folder, "", ".tmp");
  if (probe.empty()) return false;
  std::remove(probe.c_str());
  return true;
}

struct TemporaryFolder {
  bool searched = false, found = false;
  std::string path;
};

} // namespace

// Each character takes two draws, one for the set and one within it, so a given digit (1/3 * 1/10)
// is likelier than a given letter (1/3 * 1/26). The buffer belongs to the thread, so the name
// stays intact after the guard is released.
const char *random_filename() {
  thread_local char name[9];
  static const char *const letters[3] = {"0123456789", "abcdefghijklmnopqrstuvwxyz", "ABCDEFGHIJKLMNOPQRSTUVWXYZ"};
  static const unsigned sizes[3] = {10, 26, 26};
  MutexGuard guard(mutex_index::random_names);
  for (int i = 0; i < 8; ++i) {
    const unsigned kind = next_name_draw() % 3;
    name[i] = letters[kind][next_name_draw() % sizes[kind]];
  }
  name[8] = 0;
  return name;
}

const char *temporary_path() {
  // The cache is never destroyed and its path is fixed after the search, so the returned pointer
  // stays valid even during program exit.
  static TemporaryFolder *const cache = new TemporaryFolder;
  // This mutex is held while the probes take the random-name mutex; taking the two in the opposite
  // order elsewhere could deadlock.
  MutexGuard guard(mutex_index::paths);
  if (!cache->searched) {
    cache->searched = true;
    const char *candidate = nullptr;
    // The first variable that is set wins even if its folder is unusable: with TMPDIR unusable and
    // TEMP good, the search goes on to /tmp, not to TEMP.
    for (const char *variable : {"TMPDIR", "TEMP", "TMP"})
      if ((candidate = std::getenv(variable))) break;
    if (candidate && folder_accepts_files(candidate)) {
      cache->path = candidate;
      cache->found = true;
    } else if (folder_accepts_files("/tmp")) {
      cache->path = "/tmp";
      cache->found = true;
    } else if (folder_accepts_files("")) {
      cache->path.clear();
      cache->found = true;
    }
  }
  // A failed search is reported at every call, never taken for the current folder.
  if (!cache->found)
    throw RavoIOException("ravo::temporary_path(): Failed to locate path for writing temporary files.\n");
  return cache->path.c_str();
}

std::string create_temporary_file(const char *prefix, const char *suffix) {
  const std::string folder = temporary_path();
  const std::string path = create_exclusively(folder, prefix, suffix);
  if (path.empty())
    throw RavoIOException("ravo::create_temporary_file(): Failed to create a temporary file in '%s'.",
                          folder.empty() ? "." : folder.c_str());
  return path;
}

PrivateFolder::PrivateFolder() {
  const std::string folder = temporary_path();
  // The "." matters: an empty folder followed by "/pelk_" would name the root folder. mkdtemp
  // overwrites the X's in place, so the pattern must be writable.
  std::string pattern = (folder.empty() ? std::string(".") : folder) + "/pelk_XXXXXX";
  if (!mkdtemp(pattern.data()))
    throw RavoIOException("ravo::PrivateFolder(): Failed to create a temporary folder in '%s'.",
                          folder.empty() ? "." : folder.c_str());
  path_ = pattern;
}

PrivateFolder::~PrivateFolder() {
  std::error_code ignored;
  // The error_code form reports a failed removal instead of throwing, which would end the program
  // from a destructor.
  std::filesystem::remove_all(path_, ignored);
}

std::string PrivateFolder::name(const char *suffix) const {
  return path_ + "/" + random_filename() + (suffix ? suffix : "");
}

ReplacementFile::ReplacementFile(const char *target) : target_(target ? target : "") {
  const char *const slash = std::strrchr(target_.c_str(), '/');
  const std::string folder = slash ? target_.substr(0, (std::size_t)(slash - target_.c_str())) : std::string(".");
  const std::string base = slash ? std::string(slash + 1) : target_;
  // For "out/a.png" this gives "out/.pelk_XXXXXXXX_a.png". A target such as "/a.png" leaves an
  // empty folder, which must become "/" or the file would land in the current folder.
  path_ = create_exclusively(folder.empty() ? std::string("/") : folder, ".pelk_", ("_" + base).c_str());
  if (path_.empty())
    throw RavoIOException("ravo::ReplacementFile(): Failed to create a file beside '%s'.", target_.c_str());
}

ReplacementFile::~ReplacementFile() {
  if (!committed_) std::remove(path_.c_str());
}

// chmod ignores the creation mask, so it is applied here by hand: 0666 with mask 022 gives 0644.
bool ReplacementFile::commit() { return commit(0666 & ~file_creation_mask()); }

bool ReplacementFile::commit(mode_t mode) {
  // Permissions come first, so the target never appears with the 0600 of the exclusive creation.
  // On failure committed_ stays false and the destructor still removes the file.
  if (chmod(path_.c_str(), mode) || std::rename(path_.c_str(), target_.c_str())) return false;
  committed_ = true;
  return true;
}

mode_t file_creation_mask() {
  unsigned mask = 022;
  if (std::FILE *status = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, status))
      if (std::sscanf(line, "Umask: %o", &mask) == 1) break;
    std::fclose(status);
  }
  return (mode_t)mask;
}

bool is_nonempty_file(const std::string &path) {
  struct stat attributes;
  // stat follows symbolic links, so a link to a non-empty regular file counts; a path that cannot
  // be examined gives false.
  return !stat(path.c_str(), &attributes) && S_ISREG(attributes.st_mode) && attributes.st_size > 0;
}

std::string copy_standard_input(const char *suffix) {
  const std::string path = create_temporary_file("", suffix);
  std::FILE *const out = std::fopen(path.c_str(), "wb");
  bool ok = out != nullptr;
  char chunk[65536];
  for (std::size_t n; ok && (n = std::fread(chunk, 1, sizeof chunk, stdin)) > 0;) ok = std::fwrite(chunk, 1, n, out) == n;
  // Buffered data may only reach the disk at fclose, so its result decides success too.
  if (out && std::fclose(out)) ok = false;
  // fread ends the loop alike at end of input and on a read error; ferror tells them apart. Empty
  // input is no error and gives an empty file.
  if (!ok || std::ferror(stdin)) {
    std::remove(path.c_str());
    throw RavoIOException("ravo::copy_standard_input(): Failed to copy the standard input into '%s'.", path.c_str());
  }
  return path;
}

} // namespace ravo
