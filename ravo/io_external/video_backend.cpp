// Loading of the video back end module on first use.
#include "ravo/io_external/video_backend.h"

#include <dlfcn.h>
#include <mutex>
#include <string>
#include <unistd.h>

namespace ravo {

namespace {

// The module lies beside the program (or where the build put it); it is never unloaded.
const pelk_video_backend *load_backend() {
  std::string candidates[2];
#ifdef PELK_VIDEO_MODULE
  candidates[0] = PELK_VIDEO_MODULE;
#endif
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    std::string folder(self, (std::size_t)n);
    folder.resize(folder.rfind('/') + 1);
    candidates[1] = folder + "libpelk_video.so";
  }
  for (const std::string &path : candidates) {
    if (path.empty()) continue;
    if (void *module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
      using entry_point = const pelk_video_backend *(*)();
      if (auto entry = reinterpret_cast<entry_point>(dlsym(module, "pelk_video_backend_table"))) return entry();
    }
  }
  return nullptr;
}

} // namespace

const pelk_video_backend *video_backend() {
  static std::once_flag once;
  static const pelk_video_backend *backend = nullptr;
  std::call_once(once, [] { backend = load_backend(); });
  return backend;
}

} // namespace ravo
