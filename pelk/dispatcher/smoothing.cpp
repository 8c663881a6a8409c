// Smoothing commands: -bilateral, -guided, -denoise, -smooth and -structuretensors.
#include "pelk/dispatcher/toolkit.h"

#include <cstdio>
#include <string>

namespace pelkd {
namespace {

// -bilateral [guide],std_s[%],std_r[%][,sampling_s,sampling_r] or std_s[%],std_r[%][,...].
void run_bilateral(Run &r) {
  const char *const a = argument(r);
  char guide_text[256], spatial_text[256], range_text[256];
  float sigma_s = 0, sigma_r = 0, sampling_s = 0, sampling_r = 0;
  bool spatial_percent = false, range_percent = false;
  // Turns the stored texts into numbers and checks their ranges; it must run after a read has
  // filled both texts. The >= tests also refuse NaN, since comparisons with NaN are false.
  const auto accepted = [&] {
    return read_coordinate(spatial_text, sigma_s, spatial_percent) && read_coordinate(range_text, sigma_r, range_percent) &&
           sigma_s >= 0 && sigma_r >= 0 && sampling_s >= 0 && sampling_r >= 0;
  };
  // A guide of -1 means none. The forms with a guide are tried first, and whatever they refuse
  // goes on to the plain forms.
  int guide = -1;
  if (read_exactly(a, PELKD_REFERENCE "," PELKD_NUMBER_TEXT "," PELKD_NUMBER_TEXT, guide_text, spatial_text,
                   range_text) ||
      read_exactly(a, PELKD_REFERENCE "," PELKD_NUMBER_TEXT "," PELKD_NUMBER_TEXT ",%f,%f", guide_text, spatial_text,
                   range_text, &sampling_s, &sampling_r)) {
    guide = reference_index(r, guide_text);
    // A valid reference followed by bad numbers is treated like no reference, so the plain forms
    // get a try before the argument is reported.
    if (guide >= 0 && !accepted()) guide = -1;
  }
  if (guide < 0) {
    // The attempt with a guide may have stored sampling values, and the short plain form does not
    // overwrite them, so they return to 0.
    sampling_s = sampling_r = 0;
    if (!(read_exactly(a, PELKD_NUMBER_TEXT "," PELKD_NUMBER_TEXT, spatial_text, range_text) ||
          read_exactly(a, PELKD_NUMBER_TEXT "," PELKD_NUMBER_TEXT ",%f,%f", spatial_text, range_text, &sampling_s,
                       &sampling_r)) ||
        !accepted())
      invalid_argument(r);
  }
  if (guide >= 0)
    status(r,
           "Apply joint bilateral filter on image%s, with guide image [%u],  standard deviations (%g%s,%g%s) and "
           "sampling (%g,%g).",
           selection_text(r), (unsigned)guide, sigma_s, percent_mark(spatial_percent), sigma_r,
           percent_mark(range_percent), sampling_s, sampling_r);
  else
    status(r, "Apply bilateral filter on image%s, with standard deviations (%g%s,%g%s) and sampling (%g,%g).",
           selection_text(r), sigma_s, percent_mark(spatial_percent), sigma_r, percent_mark(range_percent), sampling_s,
           sampling_r);
  // Fetched once before the loop. If the guide is itself selected, referenced_image gives a copy,
  // so filtering that image does not change the guide for the images after it.
  const Ravo<float> guide_image = guide >= 0 ? referenced_image(r, (unsigned)guide) : Ravo<float>();
  // A percentage is handed to the filter as a negative number: 5% becomes -5. The sign is flipped
  // after the message, which therefore shows the value as typed, and after the range test, which
  // would refuse it.
  if (spatial_percent) sigma_s = -sigma_s;
  if (range_percent) sigma_r = -sigma_r;
  for_each_selected(r, [&](Ravo<float> &img, unsigned) {
    // Without a guide, the image is its own guide.
    img.blur_bilateral(guide >= 0 ? guide_image : img, sigma_s, sigma_r, sampling_s, sampling_r);
  });
  consume_argument(r);
}

// -guided [guide],radius[%],regularization or radius[%],regularization.
void run_guided(Run &r) {
  const char *const a = argument(r);
  char guide_text[256], radius_text[256], regularization_text[256];
  float radius = 0, regularization = 0;
  bool percent = false;
  // The radius may be a percentage; the regularization is a plain number with no percent flag.
  // Neither may be negative or NaN.
  const auto accepted = [&] {
    return read_coordinate(radius_text, radius, percent) && read_exactly(regularization_text, "%f", &regularization) &&
           radius >= 0 && regularization >= 0;
  };
  int guide = -1;
  if (read_exactly(a, PELKD_REFERENCE "," PELKD_NUMBER_TEXT "," PELKD_NUMBER_TEXT, guide_text, radius_text,
                   regularization_text)) {
    guide = reference_index(r, guide_text);
    if (guide >= 0 && !accepted()) guide = -1;
  }
  // The order of the tests matters: accepted reads radius_text and regularization_text, so it runs
  // only once the format has filled them. The code below relies on invalid_argument not returning.
  if (guide < 0 &&
      (!read_exactly(a, PELKD_NUMBER_TEXT "," PELKD_NUMBER_TEXT, radius_text, regularization_text) || !accepted()))
    invalid_argument(r);
  if (guide >= 0)
    status(r, "Apply guided filter on image%s, with guide image [%u],  radius %g%s and regularization %g.",
           selection_text(r), (unsigned)guide, radius, percent_mark(percent), regularization);
  else
    status(r, "Apply guided filter on image%s, with radius %g%s and regularization %g.", selection_text(r), radius,
           percent_mark(percent), regularization);
  const Ravo<float> guide_image = guide >= 0 ? referenced_image(r, (unsigned)guide) : Ravo<float>();
  // Same convention as in run_bilateral: a radius of 3% goes to the filter as -3, once the message
  // has been printed.
  if (percent) radius = -radius;
  for_each_selected(r, [&](Ravo<float> &img, unsigned) {
    img.blur_guided(guide >= 0 ? guide_image : img, radius, regularization);
  });
  consume_argument(r);
}

// A rounded size as the unsigned count the library takes (saturated far beyond any image).
std::uint32_t size_count(float rounded) { return rounded >= 4294967295.f ? 0xFFFFFFFFU : (std::uint32_t)rounded; }

// -denoise std_s,_std_p,_patch_size,_lookup_size,_smoothness,_fast_approx.
void run_denoise(Run &r) {
  const char *const a = argument(r);
  // Values left out at the end keep these defaults: "20,15" sets sigma_s and sigma_p and leaves
  // patch 5, lookup 6, smoothness 1 and fast 0.
  float sigma_s = 10, sigma_p = 10, patch = 5, lookup = 6, smoothness = 1;
  unsigned fast = 0;
  // The forms run from short to long. A failed try may have stored leading values, but a longer
  // form stores the same positions again, so the one that matches decides.
  const bool read = read_exactly(a, "%f", &sigma_s) || read_exactly(a, "%f,%f", &sigma_s, &sigma_p) ||
                    read_exactly(a, "%f,%f,%f", &sigma_s, &sigma_p, &patch) ||
                    read_exactly(a, "%f,%f,%f,%f", &sigma_s, &sigma_p, &patch, &lookup) ||
                    read_exactly(a, "%f,%f,%f,%f,%f", &sigma_s, &sigma_p, &patch, &lookup, &smoothness) ||
                    read_exactly(a, "%f,%f,%f,%f,%f,%u", &sigma_s, &sigma_p, &patch, &lookup, &smoothness, &fast);
  // Written as !(x >= 0) rather than x < 0 so that NaN is refused too: NaN >= 0 is false, and so
  // is NaN < 0.
  if (!read || !(sigma_s >= 0) || !(sigma_p >= 0) || !(patch >= 0) || !(lookup >= 0) || fast > 1) invalid_argument(r);
  // Rounded before the message so that it shows the sizes in use: a patch of 4.6 is reported and
  // applied as 5x5.
  patch = (float)ravo::round_value(patch);
  lookup = (float)ravo::round_value(lookup);
  status(r, "Denoise image%s using %gx%g patchs, with standard deviations %lg,%g, lookup size %g and smoothness %g.",
         selection_text(r), patch, patch, (double)sigma_s, sigma_p, lookup, smoothness);
  // The limit in size_count, as a float, is 4294967296. The largest float below it is 4294967040,
  // which fits 32 bits, so the cast stays in range; larger values saturate. The test above has
  // already excluded negative sizes.
  const std::uint32_t patch_size = size_count(patch), lookup_size = size_count(lookup);
  for_each_selected(r, [&](Ravo<float> &img, unsigned) {
    img.denoise_patch(sigma_s, sigma_p, patch_size, lookup_size, smoothness, fast != 0);
  });
  consume_argument(r);
}

// Any number above 1 gives the last name; run_smooth admits 0 to 2 only.
const char *interpolation_name(unsigned interpolation) {
  return interpolation == 0 ? "nearest-neighbor" : interpolation == 1 ? "linear" : "runge-kutta";
}

// -smooth amplitude,_sharpness,_anisotropy,_alpha,_sigma,_dl,_da,_precision,_interpolation,_fast
// or [field],_amplitude,_dl,_da,_precision,_interpolation,_fast.
void run_smooth(Run &r) {
  const char *const a = argument(r);
  float amplitude = 0, sharpness = 0.7f, anisotropy = 0.3f, alpha = 0.6f, sigma = 1.1f, dl = 0.8f, da = 30,
        precision = 2;
  unsigned interpolation = 0, fast = 1;
  // The positions of the numeric form, in the order typed, so that the formats below can share one
  // list of targets.
  float *const s[8] = {&amplitude, &sharpness, &anisotropy, &alpha, &sigma, &dl, &da, &precision};
  const bool read =
      read_exactly(a, "%f", s[0]) || read_exactly(a, "%f,%f", s[0], s[1]) ||
      read_exactly(a, "%f,%f,%f", s[0], s[1], s[2]) || read_exactly(a, "%f,%f,%f,%f", s[0], s[1], s[2], s[3]) ||
      read_exactly(a, "%f,%f,%f,%f,%f", s[0], s[1], s[2], s[3], s[4]) ||
      read_exactly(a, "%f,%f,%f,%f,%f,%f", s[0], s[1], s[2], s[3], s[4], s[5]) ||
      read_exactly(a, "%f,%f,%f,%f,%f,%f,%f", s[0], s[1], s[2], s[3], s[4], s[5], s[6]) ||
      read_exactly(a, "%f,%f,%f,%f,%f,%f,%f,%f", s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7]) ||
      read_exactly(a, "%f,%f,%f,%f,%f,%f,%f,%f,%u", s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7], &interpolation) ||
      read_exactly(a, "%f,%f,%f,%f,%f,%f,%f,%f,%u,%u", s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7], &interpolation,
                   &fast);
  // The limits that both forms of the command share. They are evaluated on the values of the
  // numeric form here and again on those of the field form further down.
  const bool common = amplitude >= 0 && dl > 0 && da >= 0 && precision > 0 && interpolation <= 2 && fast <= 1;
  // If the text is not numeric or a value is out of range, control falls through to the form with
  // a tensor field, which reports the argument if it does not fit either.
  if (read && common && sharpness >= 0 && anisotropy >= 0 && anisotropy <= 1) {
    // With da = 0 the message speaks of iterations: an amplitude of 3.7 is shown as 3, and dl is
    // shown as dt. The filter still gets the amplitude as typed.
    if (da > 0)
      status(r,
             "Smooth image%s anisotropically, with amplitude %g, sharpness %g, anisotropy %g, alpha %g, sigma %g, "
             "dl %g, da %g, precision %g, %s interpolation and fast approximation %s.",
             selection_text(r), amplitude, sharpness, anisotropy, alpha, sigma, dl, da, precision,
             interpolation_name(interpolation), fast ? "enabled" : "disabled");
    else
      status(r,
             "Smooth image%s anisotropically, with %d iterations, sharpness %g, anisotropy %g, alpha %g, sigma %g "
             "and dt %g.",
             selection_text(r), ravo::truncate_to_int32(amplitude), sharpness, anisotropy, alpha, sigma, dl);
    for_each_selected(r, [&](Ravo<float> &img, unsigned) {
      img.blur_anisotropic(amplitude, sharpness, anisotropy, alpha, sigma, dl, da, precision, interpolation,
                           fast != 0);
    });
    consume_argument(r);
    return;
  }

  char field_text[256], end = 0, extra = 0;
  // The numeric form may have overwritten these before it was refused, so the defaults are set
  // again. Sharpness, anisotropy, alpha and sigma are not reset because the field form does not
  // use them.
  amplitude = 0;
  dl = 0.8f;
  da = 30;
  precision = 2;
  interpolation = 0;
  fast = 1;
  // The first test takes a bare reference such as "[2]": two conversions mean that the closing
  // bracket was read and nothing followed it. The amplitude then stays 0.
  const bool field_read =
      (std::sscanf(a, PELKD_OPEN_REFERENCE "%c%c", field_text, &end, &extra) == 2 && end == ']') ||
      read_exactly(a, PELKD_REFERENCE ",%f", field_text, &amplitude) ||
      read_exactly(a, PELKD_REFERENCE ",%f,%f", field_text, &amplitude, &dl) ||
      read_exactly(a, PELKD_REFERENCE ",%f,%f,%f", field_text, &amplitude, &dl, &da) ||
      read_exactly(a, PELKD_REFERENCE ",%f,%f,%f,%f", field_text, &amplitude, &dl, &da, &precision) ||
      read_exactly(a, PELKD_REFERENCE ",%f,%f,%f,%f,%u", field_text, &amplitude, &dl, &da, &precision,
                   &interpolation) ||
      read_exactly(a, PELKD_REFERENCE ",%f,%f,%f,%f,%u,%u", field_text, &amplitude, &dl, &da, &precision,
                   &interpolation, &fast);
  if (!field_read) invalid_argument(r);
  const int field = reference_index(r, field_text);
  // field is -1 when the text does not select exactly one image. The limits are negated as a
  // group, so a NaN fails them as well.
  if (field < 0 || !(amplitude >= 0 && dl > 0 && da >= 0 && precision > 0 && interpolation <= 2 && fast <= 1))
    invalid_argument(r);
  // As with the guides above, a field that is also among the selected images is copied before the
  // loop starts to change them.
  const Ravo<float> tensors = referenced_image(r, (unsigned)field);
  if (da > 0)
    status(r,
           "Smooth image%s anisotropically, with tensor field [%u], amplitude %g, dl %g, da %g, precision %g, %s "
           "interpolation and fast approximation %s.",
           selection_text(r), (unsigned)field, amplitude, dl, da, precision, interpolation_name(interpolation),
           fast ? "enabled" : "disabled");
  else
    status(r, "Smooth image%s anisotropically, with tensor field [%u], %d iterations and dt %g.", selection_text(r),
           (unsigned)field, ravo::truncate_to_int32(amplitude), dl);
  for_each_selected(r, [&](Ravo<float> &img, unsigned) {
    img.blur_anisotropic(tensors, amplitude, dl, da, precision, interpolation, fast != 0);
  });
  consume_argument(r);
}

// -structuretensors _scheme: an item that is no scheme is left for the next command.
void run_structuretensors(Run &r) {
  const char *const a = argument(r);
  unsigned scheme = 2;
  const bool given = read_exactly(a, "%u", &scheme) && scheme <= 2;
  // A number above 2 has been stored by now, for example by "3". It goes back to 2, because names
  // has entries for 0 to 2 only.
  if (!given) scheme = 2;
  static const char *const names[] = {"centered", "forward-backward1", "forward-backward2"};
  status(r, "Compute structure tensor field of image%s, with %s scheme.", selection_text(r), names[scheme]);
  for_each_selected(r, [&](Ravo<float> &img, unsigned) { img.structuretensors(scheme); });
  if (given) consume_argument(r);
}

const Command commands[] = {
    {"-bilateral", Match::name, run_bilateral},
    {"-guided", Match::name, run_guided},
    {"-denoise", Match::name, run_denoise},
    {"-smooth", Match::name, run_smooth},
    {"-structuretensors", Match::name, run_structuretensors},
};

} // namespace

extern const CommandFamily family_smoothing{"smoothing", commands, std::size(commands)};

} // namespace pelkd
