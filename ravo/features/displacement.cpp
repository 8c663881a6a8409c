// Dense displacement field between two images: a variational energy (data term plus smoothness)
// minimised coarse to fine over a pyramid of scales by sweeps with an adaptive step.
#include "ravo/core/prefix.h"
#include "ravo/core/ravo.h"
#include "ravo/features/detail.h"
#include "ravo/features/displacement.h"
#include "ravo/filtering/gradient.h"

#include <cmath>
#include <cstdint>

using namespace ravo::features;

namespace {

struct Scale {
  float factor;
  std::uint32_t width, height, depth;
  // Set from the truncated sizes, before they are raised to 1.
  bool skipped;
};

// Scale s: the sizes divided by 1.5^s, truncated; skipped when every axis that counts is below 5.
Scale scale_of(int s, std::uint32_t W, std::uint32_t H, std::uint32_t D, bool volume) {
  Scale scale;
  scale.factor = (float)std::pow(1.5, s);
  const auto divided = [&](std::uint32_t size) {
    const float v = (float)size / scale.factor;
    // Sizes below one pixel become 0 here and are raised to 1 only after the skip test.
    return v >= 1 ? (std::uint32_t)v : 0U;
  };
  scale.width = divided(W);
  scale.height = divided(H);
  scale.depth = divided(D);
  // For a 64x48 image, s = 6 divides by about 11.39 and gives 5x4, which is kept because one axis
  // still reaches 5; s = 7 gives 3x2 and is skipped.
  scale.skipped = scale.width < 5 && scale.height < 5 && (!volume || scale.depth < 5);
  if (!scale.width) scale.width = 1;
  if (!scale.height) scale.height = 1;
  if (!scale.depth) scale.depth = 1;
  return scale;
}

// Pins the field at the constraints' positions (scaled to the field) to their displacements
// divided by the scale factor; positions outside the field are passed over.
void impose(Ravo<float> &U, const Ravo<float> &constraints, std::uint32_t W, std::uint32_t H, std::uint32_t D,
            float factor, bool volume) {
  if (!constraints.buffer) return;
  // Each column of the constraints is one point: the first rows hold its position and the
  // following rows, as many again, its displacement.
  const unsigned axes = volume ? 3 : 2;
  const std::uint32_t sizes[3] = {W, H, D}, field_sizes[3] = {U.width, U.height, U.depth};
  for (std::uint32_t j = 0; j < constraints.width; ++j) {
    std::uint32_t position[3] = {0, 0, 0};
    bool inside = true;
    for (unsigned a = 0; a < axes; ++a) {
      // Positions are given in full-size pixels: x = 30 in a width of 90 lands on 40 * 30 / 90,
      // truncated to 13, in a field 40 wide.
      const std::int32_t p =
          ravo::truncate_to_int32((float)field_sizes[a] * constraints(j, a) / (float)sizes[a]);
      inside = inside && p >= 0 && (std::uint32_t)p < field_sizes[a];
      // A negative p wraps to a huge value here, but inside is already false then and the position
      // is never used.
      position[a] = (std::uint32_t)p;
    }
    if (!inside) continue;
    for (unsigned k = 0; k < axes; ++k)
      U(position[0], position[1], position[2], k) = constraints(j, axes + k) / factor;
  }
}

// The image resized to the scale by moving average, then brought to [0, 1].
Ravo<float> normalised(const Ravo<float> &img, const Scale &scale, float minimum, float range) {
  Ravo<float> scaled = img.get_resize((int)scale.width, (int)scale.height, (int)scale.depth, -100, 2);
  // Minimum and range come from the full-size image, so every scale is normalised in the same way.
  scaled -= minimum;
  scaled /= range;
  return scaled;
}

} // namespace

// Estimates the field at the coarsest usable scale first, then enlarges it as the starting point
// of the next finer one, down to full size. The result has two channels, or three for volumes. It
// is empty when no scale can be used.
template <typename T>
Ravo<T> Ravo<T>::get_displacement(const Ravo<T> &source, float smoothness, float precision, std::uint32_t nb_scales,
                                  std::uint32_t iteration_max, bool is_backward, const Ravo<T> &constraints) const
  RAVO_FLOAT_ONLY {
  if (has_no_pixels() || !source.buffer) return Ravo<T>(*this, false);
  if (source.width != width || source.height != height || source.depth != depth || source.spectrum != spectrum)
    throw RavoArgumentException(RAVO_IMAGE_PREFIX "displacement(): Instance and source image (%u,%u,%u,%u,%p) have "
                                                  "different dimensions.",
                                RAVO_IMAGE_ARGS(*this), source.width, source.height, source.depth, source.spectrum,
                                (void *)source.buffer);
  if (precision < 0)
    throw RavoArgumentException(RAVO_IMAGE_PREFIX "displacement(): Invalid specified precision %g (should be >=0)",
                                RAVO_IMAGE_ARGS(*this), precision);
  const bool volume = depth > 1;
  // The automatic scale count stays signed: images smaller than 9 pixels give none.
  int scales = (int)nb_scales;
  if (!nb_scales) {
    std::uint32_t n = width < height ? width : height;
    if (volume && depth < n) n = depth;
    // Counts the steps of 1.5 that bring the smallest side down to about 8 pixels: for 512 it is
    // ln 64 / ln 1.5 = 10.26, rounded up to 11.
    scales = (int)std::ceil(std::log(n * 0.125) / 0.4054651081081644);
  } else if (nb_scales > 0x7FFFFFFFU) scales = 0x7FFFFFFF;
  // Precision is an exponent: 3 means that a scale stops once the energy falls by less than 0.001
  // per pixel.
  const float threshold = (float)std::pow(10.0, -(double)precision);
  float source_min = 0, instance_min = 0;
  const float source_max = source.max_min(source_min), instance_max = max_min(instance_min);
  // A constant image gets the range 1, so that normalising it does not divide by zero.
  const float source_range = source_max == source_min ? 1 : source_max - source_min;
  const float instance_range = instance_max == instance_min ? 1 : instance_max - instance_min;
  if (constraints.buffer && constraints.height != (volume ? 6U : 4U))
    throw RavoArgumentException(RAVO_IMAGE_PREFIX "displacement(): Invalid specified constraints image "
                                                  "(%u,%u,%u,%u,%p)  (should be a Nx4 or Nx6 image).",
                                RAVO_IMAGE_ARGS(*this), constraints.width, constraints.height, constraints.depth,
                                constraints.spectrum, (void *)constraints.buffer);
  // Scales beyond the first one that is skipped are all skipped (the sizes only shrink).
  int first = scales - 1;
  for (int s = 0; s < first; ++s)
    if (scale_of(s, width, height, depth, volume).skipped) {
      // If even scale 0 is skipped, this gives -1 and the main loop does not run.
      first = s - 1;
      break;
    }
  const bool is_serial = volume ? (std::uint64_t)depth * height < 8 || width < 16 : height < 8 || width < 16;
  const unsigned axes = volume ? 3 : 2;
  Ravo<T> U;
  for (int s = first; s >= 0; --s) {
    const Scale scale = scale_of(s, width, height, depth, volume);
    // Still needed, because the search above stops before testing the last scale itself.
    if (scale.skipped) continue;
    const Ravo<T> S = normalised(source, scale, source_min, source_range);
    const Ravo<T> Tn = normalised(*this, scale, instance_min, instance_range);
    if (U.has_no_pixels()) U.assign(scale.width, scale.height, scale.depth, axes, 0.f);
    else {
      // Displacements are measured in pixels of their own scale, and the next one is 1.5 times
      // finer, so a shift of 2 pixels becomes 3. The values must grow together with the size of
      // the field.
      U *= 1.5f;
      U.resize((int)scale.width, (int)scale.height, (int)scale.depth, (int)axes, 3, 0);
    }
    // Resizing blends neighbouring vectors, so the constraints are set again before the first
    // sweep.
    impose(U, constraints, width, height, depth, scale.factor, volume);
    RavoList<T> G(axes);
    for (unsigned k = 0; k < axes; ++k) G[k].assign(S.width, S.height, S.depth, S.spectrum);
    // The gradient belongs to the image that the direction selects: the source when backward,
    // otherwise this instance.
    if (volume) ravo::filtering::gradient_3d(is_backward ? S : Tn, 3, G);
    else ravo::filtering::gradient_2d(is_backward ? S : Tn, 3, G);
    // With no iterations allowed the field is still resized and pinned at every scale, but never
    // swept.
    if (!iteration_max) continue;
    // Small scales sweep on one thread too: a team costs more than their work.
    const bool small_scale = (std::uint64_t)scale.width * scale.height * scale.depth < 16384;
    // A negative smoothness is passed as its magnitude, with the sign kept in a separate flag.
    const SweepInputs inputs{S, Tn, G, is_backward, smoothness >= 0 ? smoothness : -smoothness, 2, smoothness < 0,
                             is_serial || small_scale};
    // A fresh copy for each scale, so that halvings of dt do not carry over to the next one.
    SweepInputs step = inputs;
    // Starting from a huge energy makes the first change strongly negative, so the first sweep
    // neither ends the loop nor halves the step.
    float previous_energy = unreached;
    const float pixels = (float)scale.width * (float)scale.height * (float)scale.depth;
    for (std::uint32_t counter = 0;;) {
      const float energy = displacement_sweep(U, step);
      // The sweep may have moved the pinned vectors, so they are restored before the next sweep
      // reads them.
      impose(U, constraints, width, height, depth, scale.factor, volume);
      // Dividing by the pixel count lets one threshold serve all scales.
      const float dE = (energy - previous_energy) / pixels;
      // Only a small decrease counts as convergence. A rise in energy halves the step and
      // continues from the field just computed, which is not rolled back.
      if (dE <= 0 && -dE < threshold) break;
      if (dE > 0) step.dt /= 2;
      if (++counter == iteration_max) break;
      previous_energy = energy;
    }
  }
  return U;
}

template Ravo<float> Ravo<float>::get_displacement(const Ravo<float> &, float, float, std::uint32_t, std::uint32_t,
                                                   bool, const Ravo<float> &) const;
