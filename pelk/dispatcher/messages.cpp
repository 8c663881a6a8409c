// Message and setting commands: -echo, -warn, verbosity, debug, status, progress, random seed,
// -noarg, -pass and the 3D rendering settings.
#include "pelk/dispatcher/internal.h"

#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>

#include "ravo/core/random.h"

namespace pelkd {
namespace {

const Ravo<unsigned> *scope_selection(const Run &r) { return r.is_selection ? &r.selection : nullptr; }

void run_echo(Run &r) {
  if (messages_on(r.p)) {
    std::string text = argument(r);
    unescape_backslashes(text.data());
    message(r, scope_selection(r), "%s", text.c_str());
  }
  consume_argument(r);
}

void run_warn(Run &r) {
  std::string text = argument(r);
  unescape_backslashes(text.data());
  warning(r, scope_selection(r), "%s", text.c_str());
  consume_argument(r);
}

void run_verbose(Run &r) {
  pelk &p = r.p;
  const char *raw = r.argument_text;
  const char *a = (!std::strcmp(raw, "-") || !std::strcmp(raw, "+")) ? raw : argument(r);
  if (!std::strcmp(a, "-")) message(r, nullptr, "Decrement verbosity level (set to %d).", p.verbosity_level);
  else if (!std::strcmp(a, "+")) {
    if (p.verbosity_level > 0) message(r, nullptr, "Increment verbosity level (set to %d).", p.verbosity_level);
  } else if (r.previous_verbosity >= 0 && p.verbosity_level >= 0)
    message(r, nullptr, "Set verbosity level to %d.", p.verbosity_level);
  consume_argument(r);
}

void run_debug(Run &r) { r.p.debug_mode = true; }

void run_status(Run &r) {
  const char *a = argument(r);
  status(r, "Set status to '%s'.", shorten80(a).c_str());
  r.p.status_text = text_image(a);
  consume_argument(r);
}

void run_progress(Run &r) {
  const char *a = argument(r);
  double value = 0;
  if (!read_number(a, value)) invalid_argument(r, "progress", a);
  if (value < 0) {
    value = -1;
    status(r, "Disable progress indice.");
  } else {
    if (value > 100) value = 100;
    status(r, "Set progress indice to %g%%.", value);
  }
  if (r.p.progress_target) *r.p.progress_target = (float)value;
  consume_argument(r);
}

void seed_generator(unsigned seed) { ravo::srand(seed); }

void run_srand(Run &r) {
  const char *a = argument(r);
  double value = 0;
  if (read_number(a, value)) {
    const unsigned seed = ravo::truncate_to_uint32(ravo::round_value(value));
    status(r, "Set random generator seed to %u.", seed);
    seed_generator(seed);
    consume_argument(r);
    return;
  }
  status(r, "Set random generator seed to random.");
  timeval now;
  gettimeofday(&now, nullptr);
  std::tm local;
  const std::time_t seconds = now.tv_sec;
  localtime_r(&seconds, &local);
  const unsigned ms = (unsigned)local.tm_hour * 3600000U + (unsigned)local.tm_min * 60000U +
                      (unsigned)local.tm_sec * 1000U + (unsigned)(now.tv_usec / 1000);
  seed_generator((unsigned)getpid() + ms);
}

void run_noarg(Run &r) {
  status(r, "Discard command arguments.");
  if (r.noarg_flag) *r.noarg_flag = true;
}

void run_pass(Run &r) {
  const char *a = argument(r);
  unsigned mode = 2;
  bool consumed = false;
  unsigned value = 0;
  if (read_exactly(a, "%u", &value) && value <= 2) {
    mode = value;
    consumed = true;
  }
  if (!r.is_selection) {
    // Without a selection, every image of the parent context.
    const unsigned count = r.parent_images.count;
    r.selection.assign(count ? 1U : 0U, count);
    for (unsigned i = 0; i < count; ++i) r.selection[i] = i;
  }
  const unsigned n = selection_size(r);
  static const char *const mode_text[] = {"in non-shared state", "in shared state", "using adaptive state"};
  const Ravo<char> described = describe_selection(r, r.selection, r.parent_names, 1);
  status(r, "Insert image%s from parent context %s%s.", described.buffer ? described.buffer : "", mode_text[mode],
         n > 1 ? "s" : "");
  for (unsigned k = 0; k < n; ++k) {
    const unsigned i = r.selection[k];
    const Ravo<float> &source = r.parent_images[i];
    if (!is_vacated(source)) {
      check_parent_image_buffer(r, source);
      r.images.insert(source, ~0U, mode != 0);
      Ravo<char> name(r.parent_names[i], false);
      mark_as_copy(name);
      r.names.insert(Ravo<char>());
      swap_records(r.names.back(), name);
      continue;
    }
    unsigned found = ~0U;
    for (unsigned j = 0; j < r.images.count; ++j)
      if (r.images[j].buffer == source.buffer) {
        found = j;
        break;
      }
    if (found == ~0U)
      error(r, "pass",
            "Command '-pass': Unreferenced image [%d] from parent context (has been re-allocated in current context or "
            "reserved by another thread).",
            (int)i);
    // insert() may move the list's records: copy what is needed first.
    check_image_buffer(r, r.images[found]);
    Ravo<float> view(r.images[found], true);
    r.images.insert(view, ~0U, mode == 1);
    Ravo<char> name(r.names[found], false);
    mark_as_copy(name);
    r.names.insert(Ravo<char>());
    swap_records(r.names.back(), name);
  }
  release_images(r, false);
  if (consumed) consume_argument(r);
}

// ---------------------------------------------------------------------------------------------
// 3D rendering settings: a valid argument is consumed, otherwise the default is set and the
// item runs next.

const char *rendering_mode_name(int mode) {
  static const char *const names[] = {"bounding-box", "pointwise", "linear", "flat", "flat-shaded", "Gouraud-shaded",
                                      "Phong-shaded"};
  return mode >= -1 && mode <= 5 ? names[mode + 1] : "";
}

void run_focale3d(Run &r) {
  double value = 0;
  if (read_number(argument(r), value)) consume_argument(r);
  else value = 700;
  r.p.settings3d.focale = (float)value;
  status(r, "Set 3d focale to %g.", value);
}

void specular_setting(Run &r, float &field, double fallback, const char *format) {
  double value = 0;
  if (read_number(argument(r), value) && value >= 0) consume_argument(r);
  else value = fallback;
  field = (float)value;
  status(r, format, value);
}
void run_specl3d(Run &r) {
  specular_setting(r, r.p.settings3d.specular_lightness, 0.15, "Set lightness of 3d specular light to %g.");
}
void run_specs3d(Run &r) {
  specular_setting(r, r.p.settings3d.specular_shininess, 0.8, "Set shininess of 3d specular light to %g.");
}

void mode_setting(Run &r, int &field, int fallback, const char *format) {
  int value = 0;
  if (read_exactly(argument(r), "%d", &value) && value >= -1 && value <= 5) consume_argument(r);
  else value = fallback;
  field = value;
  status(r, format, rendering_mode_name(value));
}
void run_mode3d(Run &r) { mode_setting(r, r.p.settings3d.mode, 4, "Set static 3d rendering mode to %s."); }
void run_moded3d(Run &r) { mode_setting(r, r.p.settings3d.dynamic_mode, -1, "Set dynamic 3d rendering mode to %s."); }

void run_double3d(Run &r) {
  const char *a = argument(r);
  if ((a[0] == '0' || a[0] == '1') && !a[1]) {
    r.p.settings3d.double_sided = a[0] == '1';
    consume_argument(r);
  } else r.p.settings3d.double_sided = true;
  status(r, "%s double-sided mode for 3d rendering.", r.p.settings3d.double_sided ? "Enable" : "Disable");
}

void run_light3d(Run &r) {
  pelk &p = r.p;
  const char *a = argument(r);
  float x = 0, y = 0, z = 0;
  if (read_exactly(a, "%f,%f,%f", &x, &y, &z)) {
    status(r, "Set 3d light position to (%g,%g,%g).", x, y, z);
    p.settings3d.light_position[0] = x;
    p.settings3d.light_position[1] = y;
    p.settings3d.light_position[2] = z;
    consume_argument(r);
    return;
  }
  char sel[256], end = 0, extra = 0;
  if (std::sscanf(a, PELKD_OPEN_REFERENCE "%c%c", sel, &end, &extra) == 2 && end == ']') {
    if (const int found = reference_index(r, sel); found >= 0) {
      const unsigned index = (unsigned)found;
      status(r, "Set 3d light texture from image [%u].", index);
      Ravo<float> &img = r.images[index];
      check_image_buffer(r, img);
      Ravo<unsigned char> texture;
      texture.assign(img.width, img.height, img.depth, img.spectrum);
      for (std::uint64_t k = 0; k < img.size(); ++k) {
        const float v = img.buffer[k];
        texture.buffer[k] = v == v ? (unsigned char)(std::int64_t)v : 0;
      }
      p.settings3d.light_texture = std::move(texture);
      consume_argument(r);
      return;
    }
  }
  status(r, "Reset 3d light to default.");
  p.settings3d.light_texture.assign();
  p.settings3d.light_position[0] = 0;
  p.settings3d.light_position[1] = 0;
  p.settings3d.light_position[2] = -5e8f;
}

const Command commands[] = {
    {"-echo", Match::name_no_get, run_echo, Selects::scope},
    {"-warn", Match::name_no_get, run_warn, Selects::scope},
    {"-verbose", Match::item, run_verbose},
    {"-debug", Match::item, run_debug},
    {"-status", Match::item, run_status},
    {"-progress", Match::item, run_progress},
    {"-srand", Match::item, run_srand},
    {"-noarg", Match::item, run_noarg},
    {"-pass", Match::name, run_pass, Selects::parent_images},
    {"-focale3d", Match::item, run_focale3d},
    {"-specl3d", Match::item, run_specl3d},
    {"-specs3d", Match::item, run_specs3d},
    {"-mode3d", Match::item, run_mode3d},
    {"-moded3d", Match::item, run_moded3d},
    {"-double3d", Match::item, run_double3d},
    {"-light3d", Match::item, run_light3d},
};

} // namespace

extern const CommandFamily family_messages{"messages and settings", commands, std::size(commands)};

} // namespace pelkd
