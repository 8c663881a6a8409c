// Interpolated reads of float images: multilinear and Catmull-Rom cubic, clamped or with an out
// value, through the library's one sampler.
#include "ravo/core/prefix.h"
#include "ravo/core/ravo.h"
#include "ravo/core/sampling.h"

namespace rs = ravo::sampling;

namespace {

// First value of slice z of channel c (the indices are the caller's, unchecked).
inline std::uint64_t plane_offset(const Ravo<float> &img, int z, int c) {
  // Values are stored x first, then y, z and channel. For a 10x5x4 image, slice 2 of channel 1
  // starts at (2 + 4 * 1) * 10 * 5 = 300. The 64-bit arithmetic keeps large images from wrapping,
  // but a negative index turns into a huge offset.
  return ((std::uint64_t)(std::uint32_t)z + (std::uint64_t)img.depth * (std::uint32_t)c) * img.width * img.height;
}
// Skips whole channels: in a 10x5x4 image, channel 2 starts at 2 * 200 = 400.
inline std::uint64_t volume_offset(const Ravo<float> &img, int c) {
  return (std::uint64_t)(std::uint32_t)c * img.width * img.height * img.depth;
}

} // namespace

// Interpolates within one plane; z and c are plain indices. The check covers an image without
// pixels, not the range of z and c, which the caller must keep valid.
template <typename T>
float Ravo<T>::linear_atXY(float fx, float fy, int z, int c) const
  RAVO_FLOAT_ONLY
{
  if (has_no_pixels())
    ravo::detail::throw_empty_instance("linear_atXY", width, height, depth, spectrum, buffer, is_shared, "float");
  return linear_atXY_unchecked(fx, fy, z, c);
}

// For callers that already know the image has pixels, such as loops over many positions. fx and fy
// may lie outside the plane, as the sampler clamps them.
template <typename T>
float Ravo<T>::linear_atXY_unchecked(float fx, float fy, int z, int c) const
  RAVO_FLOAT_ONLY
{
  return rs::linear_clamped_2d(buffer + plane_offset(*this, z, c), width, height, fx, fy);
}

// Interpolates along z as well, so just the channel is picked by index, and it must exist.
template <typename T>
float Ravo<T>::linear_atXYZ(float fx, float fy, float fz, int c) const
  RAVO_FLOAT_ONLY
{
  if (has_no_pixels())
    ravo::detail::throw_empty_instance("linear_atXYZ", width, height, depth, spectrum, buffer, is_shared, "float");
  return linear_atXYZ_unchecked(fx, fy, fz, c);
}

// The sampler receives the start of the channel and all three spatial sizes, because neighbouring
// slices take part in the result.
template <typename T>
float Ravo<T>::linear_atXYZ_unchecked(float fx, float fy, float fz, int c) const
  RAVO_FLOAT_ONLY
{
  return rs::linear_clamped_3d(buffer + volume_offset(*this, c), width, height, depth, fx, fy, fz);
}

template <typename T>
float Ravo<T>::linear_atXYZC(float fx, float fy, float fz, float fc) const
  RAVO_FLOAT_ONLY
{
  if (has_no_pixels())
    ravo::detail::throw_empty_instance("linear_atXYZC", width, height, depth, spectrum, buffer, is_shared, "float");
  // The channel is a coordinate here too, so the sampler gets the whole buffer without an offset.
  return rs::linear_clamped_4d(buffer, width, height, depth, spectrum, fx, fy, fz, fc);
}

// Positions outside the image blend towards or give `out_value` instead of being clamped. No check
// for an empty image is made at this level.
template <typename T>
float Ravo<T>::linear_atXYZC(float fx, float fy, float fz, float fc, const float &out_value) const
  RAVO_FLOAT_ONLY
{
  return rs::linear_free_4d(buffer, width, height, depth, spectrum, fx, fy, fz, fc, out_value);
}

// Cubic along x and y within a single plane; the image must have pixels, and z and c must be
// valid.
template <typename T>
float Ravo<T>::bicubic_atXY_unchecked(float fx, float fy, int z, int c) const
  RAVO_FLOAT_ONLY
{
  return rs::cubic_clamped_2d(buffer + plane_offset(*this, z, c), width, height, fx, fy);
}

// `out_value` concerns fx and fy alone. z and c select the plane by pointer offset before the
// sampler runs, so they must be in range.
template <typename T>
float Ravo<T>::bicubic_atXY(float fx, float fy, int z, int c, const float &out_value) const
  RAVO_FLOAT_ONLY
{
  return rs::cubic_free_2d(buffer + plane_offset(*this, z, c), width, height, fx, fy, out_value);
}

template <typename T>
float Ravo<T>::tricubic_atXYZ_unchecked(float fx, float fy, float fz, int c) const
  RAVO_FLOAT_ONLY
{
  return rs::cubic_clamped_3d(buffer + volume_offset(*this, c), width, height, depth, fx, fy, fz);
}

// As in the planar version, `out_value` doesn't cover the index: c must name an existing channel.
template <typename T>
float Ravo<T>::tricubic_atXYZ(float fx, float fy, float fz, int c, const float &out_value) const
  RAVO_FLOAT_ONLY
{
  return rs::cubic_free_3d(buffer + volume_offset(*this, c), width, height, depth, fx, fy, fz, out_value);
}

// The bodies are in this source file and limited to float, so each one is instantiated for float
// by hand; a new read needs a line here as well.
template float Ravo<float>::linear_atXY(float, float, int, int) const;
template float Ravo<float>::linear_atXY_unchecked(float, float, int, int) const;
template float Ravo<float>::linear_atXYZ(float, float, float, int) const;
template float Ravo<float>::linear_atXYZ_unchecked(float, float, float, int) const;
template float Ravo<float>::linear_atXYZC(float, float, float, float) const;
template float Ravo<float>::linear_atXYZC(float, float, float, float, const float &) const;
template float Ravo<float>::bicubic_atXY_unchecked(float, float, int, int) const;
template float Ravo<float>::bicubic_atXY(float, float, int, int, const float &) const;
template float Ravo<float>::tricubic_atXYZ_unchecked(float, float, float, int) const;
template float Ravo<float>::tricubic_atXYZ(float, float, float, int, const float &) const;
