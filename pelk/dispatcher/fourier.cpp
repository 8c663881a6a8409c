// Fourier transform commands: -fft and -ifft, on the selected images taken two by two as
// (real part, imaginary part) pairs.
#include "pelk/dispatcher/toolkit.h"

#include <cstring>

namespace pelkd {
namespace {

// The argument is an axes text when it is a non-empty run of x, y and z.
bool is_axes_text(const char *text) {
  if (!*text) return false;
  for (const char *c = text; *c; ++c)
    if (*c != 'x' && *c != 'y' && *c != 'z') return false;
  return true;
}

// Transforms one pair held in a two-image list, over all axes or along each letter in turn.
void transform(RavoList<float> &pair, const char *axes, bool invert) {
  if (!axes) pair.FFT(invert);
  else
    for (const char *a = axes; *a; ++a) pair.FFT(*a, invert);
}

void run_fourier(Run &r, bool invert) {
  const char *const a = argument(r);
  const bool along = is_axes_text(a);
  const char *const axes = along ? a : nullptr;
  const unsigned n = selection_size(r);
  const char *const plural = n > 2 ? "s" : n ? "" : along ? "()." : " ().";
  if (along) {
    consume_argument(r);
    status(r, "Compute %sfourier transform of image%s along the '%s'-ax%cs with complex pair%s", invert ? "inverse " : "",
           selection_text(r), shorten80(a).c_str(), std::strlen(a) == 1 ? 'i' : 'e', plural);
  } else {
    status(r, "Compute %sfourier transform of image%s with complex pair%s", invert ? "inverse " : "", selection_text(r),
           plural);
  }
  for (unsigned k = 0; k < n; k += 2) {
    const unsigned real_index = r.selection[k];
    const bool has_imag = k + 1 < n;
    const unsigned imag_index = has_imag ? r.selection[k + 1] : 0;
    check_image_buffer(r, r.images[real_index]);
    if (has_imag) check_image_buffer(r, r.images[imag_index]);
    Ravo<char> name(r.names[real_index], false);
    mark_as_copy(name);
    const char end = k + 2 >= n ? '.' : ',';
    if (has_imag) status_suffix(r, " ([%u],[%u])%c", real_index, imag_index, end);
    else status_suffix(r, " ([%u],0)%c", real_index, end);

    RavoList<float> pair(2);
    if (r.is_get) {
      pair[0].assign(r.images[real_index]);
      if (has_imag) pair[1].assign(r.images[imag_index]);
      transform(pair, axes, invert);
      insert_image(r, pair[0], name.buffer ? name.buffer : "");
      insert_image(r, pair[1], name.buffer ? name.buffer : "");
      continue;
    }
    // In place the buffers move into the pair and back; a failed transform still gives them back
    // (its pair is left as it was), so no image is lost.
    swap_records(pair[0], r.images[real_index]);
    if (has_imag) swap_records(pair[1], r.images[imag_index]);
    struct GiveBack {
      Run &r;
      RavoList<float> &pair;
      unsigned real_index, imag_index;
      bool has_imag, done = false;
      ~GiveBack() {
        if (done) return;
        swap_records(pair[0], r.images[real_index]);
        if (has_imag) swap_records(pair[1], r.images[imag_index]);
      }
    } give_back{r, pair, real_index, imag_index, has_imag};
    transform(pair, axes, invert);
    give_back.done = true;
    swap_records(pair[0], r.images[real_index]);
    if (has_imag) {
      swap_records(pair[1], r.images[imag_index]);
      Ravo<char> &imag_name = r.names[imag_index];
      swap_records(imag_name, name);
    } else {
      insert_image(r, pair[1], name.buffer ? name.buffer : "", real_index + 1);
    }
  }
  release_images(r, false);
}

void run_fft(Run &r) { run_fourier(r, false); }
void run_ifft(Run &r) { run_fourier(r, true); }

const Command commands[] = {
    {"-fft", Match::name, run_fft},
    {"-ifft", Match::name, run_ifft},
};

} // namespace

extern const CommandFamily family_fourier{"fourier", commands, std::size(commands)};

} // namespace pelkd
