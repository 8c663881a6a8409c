// Byte-for-byte file copies that replace their target only once the copy is complete.
#include "ravo/core/exception.h"
#include "ravo/core/file.h"
#include "ravo/core/system.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace ravo {

namespace {

struct FdCloser {
  int fd = -1;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

// Writes all `n` bytes; false with errno set on failure.
bool write_all(int fd, const char *bytes, std::size_t n) {
  while (n) {
    const ssize_t done = ::write(fd, bytes, n);
    if (done < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += done;
    n -= (std::size_t)done;
  }
  return true;
}

// Copies every byte of `in` to `fd`; raises the read or write error of the file concerned.
void transfer(int in, const char *from, int fd, const char *to) {
  std::unique_ptr<char[]> chunk(new char[1 << 20]);
  for (;;) {
    const ssize_t got = ::read(in, chunk.get(), 1 << 20);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw RavoIOException("ravo::copy_file(): Failed to read file '%s' (%s).", from, std::strerror(errno));
    }
    if (!got) return;
    if (!write_all(fd, chunk.get(), (std::size_t)got))
      throw RavoIOException("ravo::copy_file(): Failed to write file '%s' (%s).", to, std::strerror(errno));
  }
}

} // namespace

void copy_file(const char *from, const char *to) {
  if (!from || !to) throw RavoArgumentException("ravo::copy_file(): Specified file name is (null).");
  FdCloser in{::open(from, O_RDONLY | O_CLOEXEC)};
  if (in.fd < 0) throw RavoIOException("ravo::fopen(): Failed to open file '%s' with mode '%s'.", from, "rb");
  struct stat source;
  if (::fstat(in.fd, &source) || S_ISDIR(source.st_mode))
    throw RavoIOException("ravo::copy_file(): Failed to read file '%s' (%s).", from, std::strerror(EISDIR));

  struct stat target;
  const bool exists = !::stat(to, &target);
  if (exists && !S_ISREG(target.st_mode)) {
    // A device or a pipe is written in place: it can not be replaced, and a short write shows.
    FdCloser out{::open(to, O_WRONLY | O_CLOEXEC)};
    if (out.fd < 0) throw RavoIOException("ravo::fopen(): Failed to open file '%s' with mode '%s'.", to, "wb");
    transfer(in.fd, from, out.fd, to);
    const int fd = out.fd;
    out.fd = -1;
    if (::close(fd)) throw RavoIOException("ravo::fclose(): Failed to close file '%s'.", to);
    return;
  }

  // A new file beside the file that a write to `to` would reach (through its links) replaces
  // it once complete, with the mode of the file it replaces or that of a newly created file.
  std::string path = to;
  if (exists)
    if (char *resolved = ::realpath(to, nullptr)) {
      path = resolved;
      std::free(resolved);
    }
  std::optional<ReplacementFile> staged;
  try {
    staged.emplace(path.c_str());
  } catch (const RavoIOException &) {
    throw RavoIOException("ravo::fopen(): Failed to open file '%s' with mode '%s'.", to, "wb");
  }
  FdCloser out{::open(staged->path().c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC)};
  if (out.fd < 0) throw RavoIOException("ravo::fopen(): Failed to open file '%s' with mode '%s'.", to, "wb");
  transfer(in.fd, from, out.fd, to);
  if (::fsync(out.fd) && errno != EINVAL && errno != EROFS)
    throw RavoIOException("ravo::copy_file(): Failed to write file '%s' (%s).", to, std::strerror(errno));
  const int fd = out.fd;
  out.fd = -1;
  if (::close(fd)) throw RavoIOException("ravo::fclose(): Failed to close file '%s'.", to);
  if (!staged->commit(exists ? (target.st_mode & 07777) : (0666 & ~file_creation_mask())))
    throw RavoIOException("ravo::copy_file(): Failed to replace file '%s' (%s).", to, std::strerror(errno));
}

} // namespace ravo
