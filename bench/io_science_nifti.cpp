// Writing and reading a 512x512x256 float volume as a single NIfTI file, against plain
// fwrite/fread of the same bytes and against nibabel's load plus get_fdata (when installed), in
// one run; best of 5, printed with the ratios.
#include "ravo/core/ravo.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

double best_of(int runs, const std::function<void()> &f) {
  double best = 1e30;
  for (int k = 0; k < runs; ++k) {
    const auto start = std::chrono::steady_clock::now();
    f();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

} // namespace

int main() {
  const char *base = std::getenv("TMPDIR");
  const std::string dir = std::string(base && *base ? base : "/tmp");
  const std::string nii = dir + "/bench_volume_" + std::to_string(getpid()) + ".nii";
  const std::string raw = dir + "/bench_volume_" + std::to_string(getpid()) + ".raw";
  Ravo<float> volume(512, 512, 256, 1);
  for (std::uint64_t i = 0; i < volume.size(); ++i) volume.buffer[i] = (float)(i % 4093) * 0.25f;
  const std::size_t bytes = volume.size() * sizeof(float);
  std::unique_ptr<float[]> back(new float[volume.size()]);

  const double plain_write = best_of(5, [&] {
    std::FILE *f = std::fopen(raw.c_str(), "wb");
    std::fwrite(volume.buffer, 1, bytes, f);
    std::fclose(f);
  });
  const double pelk_write = best_of(5, [&] { volume.save_analyze(nii.c_str()); });
  const double plain_read = best_of(5, [&] {
    std::FILE *f = std::fopen(raw.c_str(), "rb");
    if (std::fread(back.get(), 1, bytes, f) != bytes) std::abort();
    std::fclose(f);
  });
  // What any reader pays in addition: a fresh buffer, whose pages are first touched by the read.
  const double fresh_read = best_of(5, [&] {
    std::unique_ptr<float[]> fresh(new float[volume.size()]);
    std::FILE *f = std::fopen(raw.c_str(), "rb");
    if (std::fread(fresh.get(), 1, bytes, f) != bytes) std::abort();
    std::fclose(f);
  });
  const double pelk_read = best_of(5, [&] {
    Ravo<float> img;
    img.load_analyze(nii.c_str());
  });
  std::printf("volume 512x512x256 float (%.0f MiB), best of 5, files in %s\n", bytes / 1048576.0, dir.c_str());
  std::printf("  write: pelk %.3f s, plain fwrite %.3f s, speed ratio %.2f (target >= 0.9)\n", pelk_write,
              plain_write, plain_write / pelk_write);
  std::printf("  read:  pelk %.3f s, plain fread %.3f s, speed ratio %.2f (target >= 0.9); plain fread into a fresh "
              "buffer %.3f s, ratio %.2f\n",
              pelk_read, plain_read, plain_read / pelk_read, fresh_read, fresh_read / pelk_read);

  // nibabel reads pelk's file as plain Analyze data only through a NIfTI header, so it is given
  // the same values as a NIfTI-1 file of its own making.
  const std::string script =
      "/usr/bin/python3 -c \"import timeit, numpy as np, nibabel as n\n"
      "a = np.fromfile('" + raw + "', dtype=np.float32).reshape((512, 512, 256), order='F')\n"
      "n.save(n.Nifti1Image(a, np.eye(4)), '" + nii + "')\n"
      "print(min(timeit.repeat(lambda: n.load('" + nii + "').get_fdata(), number=1, repeat=5)))\" 2>/dev/null";
  if (std::FILE *p = popen(script.c_str(), "r")) {
    double nib = 0;
    const bool ok = std::fscanf(p, "%lf", &nib) == 1;
    pclose(p);
    if (ok) {
      const double pelk_nib = best_of(5, [&] {
        Ravo<float> img;
        img.load_analyze(nii.c_str());
      });
      std::printf("  read of nibabel's NIfTI file: pelk %.3f s, nibabel load+get_fdata %.3f s, ratio %.2f\n",
                  pelk_nib, nib, nib / pelk_nib);
    } else {
      std::printf("  nibabel: not available\n");
    }
  }
  std::remove(nii.c_str());
  std::remove(raw.c_str());
  return 0;
}
