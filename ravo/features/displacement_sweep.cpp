// Displacement sweeps: Gauss-Seidel updates of the field for the data term plus an isotropic or
// anisotropic (total-variation) smoothness term, in 2D and 3D, rows split over the threads.
#include "ravo/features/displacement.h"

#include <omp.h>

#include <atomic>
#include <cmath>
#include <cstdint>

namespace {

// Rows at the border of a thread's chunk are read by the neighbouring thread while it writes
// them: every access to the field is a relaxed atomic one (plain moves on x86-64).
inline float get(const float *p) { return std::atomic_ref<const float>(*p).load(std::memory_order_relaxed); }
inline void put(float *p, float v) { std::atomic_ref<float>(*p).store(v, std::memory_order_relaxed); }

// On failure the exchange loads the current total into `old`, so each retry adds `part` to a fresh
// value and no thread's share is lost. The order of the additions varies with the threads, so the
// last bits of the sum can too.
void add_energy(float &shared, float part) {
  std::atomic_ref<float> energy(shared);
  float old = energy.load(std::memory_order_relaxed);
  while (!energy.compare_exchange_weak(old, old + part, std::memory_order_relaxed)) {
  }
}

// Residual at p of the images warped by the field value u (2 or 3 components).
inline float residual(const ravo::features::SweepInputs &in, int x, int y, int z, const float *q, bool volume) {
  const Ravo<float> &S = in.source, &T = in.target;
  // Channels lie one after the other, so n is the step from a channel to the next. The first
  // factor is widened so that the product is formed in 64 bits.
  const std::uint64_t n = (std::uint64_t)S.width * S.height * S.depth;
  const std::uint64_t p = x + (std::uint64_t)S.width * (y + (std::uint64_t)S.height * z);
  const Ravo<float> &warped = in.is_backward ? S : T;
  float r = 0;
  for (std::uint32_t c = 0; c < S.spectrum; ++c) {
    const float moved = volume ? warped.linear_atXYZ_unchecked(q[0], q[1], q[2], (int)c)
                               : warped.linear_atXY_unchecked(q[0], q[1], 0, (int)c);
    // The sign follows the direction. With q = p - u the residual is S(q) - T(p), with q = p + u
    // it is S(p) - T(q); either way its derivative in u is minus the image gradient, so both
    // sweeps can add g * r as the descent step.
    r += in.is_backward ? moved - T.buffer[p + n * c] : S.buffer[p + n * c] - moved;
  }
  return r;
}

// With one thread the result is reproducible. With several, a row at a chunk border may see its
// neighbour row before or after that row's update, so runs can differ slightly.
float sweep_2d(Ravo<float> &U, const ravo::features::SweepInputs &in) {
  const int w = (int)U.width, h = (int)U.height;
  const std::uint64_t plane = (std::uint64_t)w * h;
  const float alpha = in.alpha, dt = in.dt;
  float energy = 0;
#pragma omp parallel num_threads(in.is_serial ? 1 : omp_get_max_threads())
  {
    float local = 0;
#pragma omp for schedule(static)
    for (int y = 0; y < h; ++y) {
      // Neighbour indices are clamped, so a border pixel stands in for its own missing neighbour
      // and no read leaves the plane.
      const int py = y > 0 ? y - 1 : 0, ny = y + 1 < h ? y + 1 : h - 1;
      for (int x = 0; x < w; ++x) {
        const int px = x > 0 ? x - 1 : 0, nx = x + 1 < w ? x + 1 : w - 1;
        float *const u[2] = {U.buffer, U.buffer + plane};
        const std::uint64_t p = x + (std::uint64_t)w * y;
        // Both components are read before either is written: q and the residual must belong to one
        // displacement for both values of k.
        const float u0 = get(u[0] + p), u1 = get(u[1] + p);
        const float q[2] = {in.is_backward ? x - u0 : x + u0, in.is_backward ? y - u1 : y + u1};
        const float r = residual(in, x, y, 0, q, false);
        float e = 0;
        for (int k = 0; k < 2; ++k) {
          float *const Uk = u[k];
          const float g = in.gradient[k].linear_atXY_unchecked(q[0], q[1], 0, 0);
          const float up = get(Uk + p);
          // The left and upper neighbours normally hold values from this sweep already, the right
          // and lower ones those of the previous sweep.
          const float unx = get(Uk + nx + (std::uint64_t)w * y), upx = get(Uk + px + (std::uint64_t)w * y);
          const float uny = get(Uk + x + (std::uint64_t)w * ny), upy = get(Uk + x + (std::uint64_t)w * py);
          const float ux = (unx - upx) / 2, uy = (uny - upy) / 2;
          if (!in.is_anisotropic) {
            // The smoothness term is the neighbour sum minus 4 times the pixel; that last part is
            // taken at the new value and so moves to the divisor, which keeps large steps from
            // overshooting. With up = 1, four neighbours at 2, g * r = 0 and alpha = dt = 0.5, the
            // result is (1 + 0.5 * 4) / 2 = 1.5.
            put(Uk + p, (up + dt * (g * r + alpha * (unx + upx + uny + upy))) / (1 + 4 * alpha * dt));
            e += ux * ux + uy * uy;
          } else {
            // The small constant keeps the divisions finite where the field is flat; there cx and
            // cy are 0 and only the data term acts.
            const float mag2 = ux * ux + uy * uy, mag = std::sqrt(mag2), den = mag2 * mag + 1e-5f;
            // Each second difference is weighted by the slope across it, so smoothing runs along
            // the level lines and spares the edges. For ux = 3, uy = 4: den is about 125, cx =
            // 0.128, cy = 0.072, and their sum is 1 / mag = 0.2.
            const float cx = uy * uy / den, cy = ux * ux / den;
            const float uxy = (get(Uk + nx + (std::uint64_t)w * ny) + get(Uk + px + (std::uint64_t)w * py) -
                               get(Uk + nx + (std::uint64_t)w * py) - get(Uk + px + (std::uint64_t)w * ny)) / 4;
            // K leaves out the centre pixel's share, -2 * (cx + cy) * up, which the divisor of the
            // next line accounts for. The two must change together.
            const float K = cx * (unx + upx) + cy * (uny + upy) - 2 * ux * uy / den * uxy;
            put(Uk + p, (up + dt * (g * r + alpha * K)) / (1 + 2 * alpha * dt * (cx + cy)));
            e += mag;
          }
        }
        // The slopes and the residual were taken before the pixel's own update, so the energy
        // describes the field as the sweep met it, not as it leaves it.
        local += r * r + alpha * e;
      }
    }
    add_energy(energy, local);
  }
  return energy;
}

float sweep_3d(Ravo<float> &U, const ravo::features::SweepInputs &in) {
  const int w = (int)U.width, h = (int)U.height, d = (int)U.depth;
  const std::uint64_t line = w, slice = (std::uint64_t)w * h, volume = slice * d;
  const float alpha = in.alpha, dt = in.dt;
  float energy = 0;
#pragma omp parallel num_threads(in.is_serial ? 1 : omp_get_max_threads())
  {
    float local = 0;
#pragma omp for schedule(static)
    // Rows of all slices form one loop, so the threads share the work evenly even when the volume
    // has few slices. With h = 4, row 9 is y = 1 of slice z = 2.
    for (std::int64_t row = 0; row < (std::int64_t)h * d; ++row) {
      const int y = (int)(row % h), z = (int)(row / h);
      const int py = y > 0 ? y - 1 : 0, ny = y + 1 < h ? y + 1 : h - 1;
      const int pz = z > 0 ? z - 1 : 0, nz = z + 1 < d ? z + 1 : d - 1;
      for (int x = 0; x < w; ++x) {
        const int px = x > 0 ? x - 1 : 0, nx = x + 1 < w ? x + 1 : w - 1;
        float *const u[3] = {U.buffer, U.buffer + volume, U.buffer + 2 * volume};
        // `line` and `slice` are 64-bit, which makes the whole offset 64-bit.
        const auto at = [&](int X, int Y, int Z) { return X + line * Y + slice * Z; };
        const std::uint64_t p = at(x, y, z);
        const float u0 = get(u[0] + p), u1 = get(u[1] + p), u2 = get(u[2] + p);
        const float q[3] = {in.is_backward ? x - u0 : x + u0, in.is_backward ? y - u1 : y + u1,
                            in.is_backward ? z - u2 : z + u2};
        const float r = residual(in, x, y, z, q, true);
        float e = 0;
        for (int k = 0; k < 3; ++k) {
          float *const Uk = u[k];
          const float g = in.gradient[k].linear_atXYZ_unchecked(q[0], q[1], q[2], 0);
          const float up = get(Uk + p);
          const float unx = get(Uk + at(nx, y, z)), upx = get(Uk + at(px, y, z));
          const float uny = get(Uk + at(x, ny, z)), upy = get(Uk + at(x, py, z));
          const float unz = get(Uk + at(x, y, nz)), upz = get(Uk + at(x, y, pz));
          const float ux = (unx - upx) / 2, uy = (uny - upy) / 2, uz = (unz - upz) / 2;
          if (!in.is_anisotropic) {
            // Same step as in 2D, with six neighbours and therefore 6 in the divisor.
            put(Uk + p, (up + dt * (g * r + alpha * (unx + upx + uny + upy + unz + upz))) / (1 + 6 * alpha * dt));
            e += ux * ux + uy * uy + uz * uz;
          } else {
            const float mag2 = ux * ux + uy * uy + uz * uz, mag = std::sqrt(mag2), den = mag2 * mag + 1e-5f;
            // Each weight holds the squared slopes of the other two axes. For slopes 1, 2, 2: den
            // is about 27, the weights are 8/27, 5/27 and 5/27, and they add up to 2 / mag.
            const float cx = (mag2 - ux * ux) / den, cy = (mag2 - uy * uy) / den, cz = (mag2 - uz * uz) / den;
            const float uxy = (get(Uk + at(nx, ny, z)) + get(Uk + at(px, py, z)) - get(Uk + at(nx, py, z)) -
                               get(Uk + at(px, ny, z))) / 4;
            const float uxz = (get(Uk + at(nx, y, nz)) + get(Uk + at(px, y, pz)) - get(Uk + at(nx, y, pz)) -
                               get(Uk + at(px, y, nz))) / 4;
            const float uyz = (get(Uk + at(x, ny, nz)) + get(Uk + at(x, py, pz)) - get(Uk + at(x, ny, pz)) -
                               get(Uk + at(x, py, nz))) / 4;
            const float K = cx * (unx + upx) + cy * (uny + upy) + cz * (unz + upz) - 2 * ux * uy / den * uxy -
                            2 * ux * uz / den * uxz - 2 * uy * uz / den * uyz;
            put(Uk + p, (up + dt * (g * r + alpha * K)) / (1 + 2 * alpha * dt * (cx + cy + cz)));
            e += mag;
          }
        }
        local += r * r + alpha * e;
      }
    }
    add_energy(energy, local);
  }
  return energy;
}

} // namespace

namespace ravo::features {

// The images must have the field's width, height and depth, because the sweeps use the field's
// coordinates to index them.
float displacement_sweep(Ravo<float> &field, const SweepInputs &in) {
  return field.depth > 1 ? sweep_3d(field, in) : sweep_2d(field, in);
}

} // namespace ravo::features
