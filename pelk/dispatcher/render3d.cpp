// 3D object drawing: -object3d renders a Ravo3d object of the list into the selected images.
#include "pelk/dispatcher/toolkit.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace pelkd {
namespace {

// Draws a 3D object held in one image into each selected image. The argument is matched against
// patterns of growing length, and what it leaves out keeps a fixed default or comes from the
// interpreter's 3D settings. The object is then converted to vertices, primitives, colours and
// opacities, with a colour type chosen by the render mode, and one shared lambda draws it.
#define POSITION_ PELKD_REFERENCE "," PELKD_NUMBER_TEXT "," PELKD_NUMBER_TEXT

const char *const mode_words[] = {"dot", "wireframe", "flat", "flat-shaded", "gouraud-shaded", "phong-shaded"};

// The object converted to its list form, with the colour type of the render mode.
template <typename tc> struct Object {
  Ravo<float> vertices;
  RavoList<unsigned int> primitives;
  RavoList<tc> colors;
  RavoList<float> opacities;
};

// Converts a deep copy of `object`; a conversion error on an invalid object becomes the
// command's invalid-object error.
template <typename tc>
void convert(Run &r, const Ravo<float> &object, unsigned index, const char *argument_text, Object<tc> &out) {
  // The conversion rewrites the vertices in place, so it must not work on the referenced image's
  // own pixels.
  out.vertices.assign(object, false);
  try {
    out.vertices.Ravo3dtoobject3d(out.primitives, out.colors, out.opacities, false);
  } catch (const RavoException &) {
    char reason[1024] = {};
    // The check runs only after a failure. An object that passes it failed for another reason, and
    // the original exception goes on; otherwise `reason` completes the message.
    if (object.check_Ravo3d(true, reason)) throw;
    error(r, nullptr, "Command '-object3d': Invalid 3d object [%u], specified in argument '%s' (%s).", index,
          shorten80(argument_text).c_str(), reason);
  }
}

void run_object3d(Run &r) {
  const char *const a = argument(r);
  const pelk_settings3d &settings = r.p.settings3d;
  char ref[256] = {}, xs[256] = {}, ys[256] = {}, end = 0;
  float z = 0, opacity = 1, focale = settings.focale, lx = settings.light_position[0], ly = settings.light_position[1],
        lz = settings.light_position[2], lightness = settings.specular_lightness, shininess = settings.specular_shininess;
  // A negative mode in the settings becomes 0 (dot); cast directly, it would wrap to a huge value
  // and fail the range test below.
  unsigned mode = settings.mode < 0 ? 0U : (unsigned)settings.mode, double_sided = settings.double_sided ? 1 : 0,
           zbuffer_on = 1;
  bool read = false, has_x = false, has_y = false;
  // After the reference come 0 to 8, 11 or 13 values: the light position is given as all three
  // coordinates, and lightness and shininess only as a pair. The longer patterns store into the
  // same variables in the same order, so they overwrite whatever a failed shorter attempt left
  // there.
  if (read_exactly(a, PELKD_OPEN_REFERENCE "%c", ref, &end) && end == ']')
    read = true;
  else if (read_exactly(a, PELKD_REFERENCE "," PELKD_NUMBER_TEXT, ref, xs))
    read = has_x = true;
  else if (read_exactly(a, POSITION_, ref, xs, ys) || read_exactly(a, POSITION_ ",%f", ref, xs, ys, &z) ||
           read_exactly(a, POSITION_ ",%f,%f", ref, xs, ys, &z, &opacity) ||
           read_exactly(a, POSITION_ ",%f,%f,%u", ref, xs, ys, &z, &opacity, &mode) ||
           read_exactly(a, POSITION_ ",%f,%f,%u,%u", ref, xs, ys, &z, &opacity, &mode, &double_sided) ||
           read_exactly(a, POSITION_ ",%f,%f,%u,%u,%u", ref, xs, ys, &z, &opacity, &mode, &double_sided,
                        &zbuffer_on) ||
           read_exactly(a, POSITION_ ",%f,%f,%u,%u,%u,%f", ref, xs, ys, &z, &opacity, &mode, &double_sided,
                        &zbuffer_on, &focale) ||
           read_exactly(a, POSITION_ ",%f,%f,%u,%u,%u,%f,%f,%f,%f", ref, xs, ys, &z, &opacity, &mode, &double_sided,
                        &zbuffer_on, &focale, &lx, &ly, &lz) ||
           read_exactly(a, POSITION_ ",%f,%f,%u,%u,%u,%f,%f,%f,%f,%f,%f", ref, xs, ys, &z, &opacity, &mode,
                        &double_sided, &zbuffer_on, &focale, &lx, &ly, &lz, &lightness, &shininess))
    read = has_x = has_y = true;
  if (!read) invalid_argument(r);
  const int index = image_reference(r, (std::string("[") + ref + "]").c_str());
  float x = 0, y = 0;
  bool x_percent = false, y_percent = false;
  // The index is tested before its casts to unsigned, and the limit on mode keeps mode_words in
  // range. Coordinates not given stay 0.
  if (index < 0 || (has_x && !read_coordinate(xs, x, x_percent)) || (has_y && !read_coordinate(ys, y, y_percent)) ||
      mode > 5 || zbuffer_on > 1 || double_sided > 1)
    invalid_argument(r);

  const Ravo<float> object = referenced_image(r, (unsigned)index);
  status(r,
         "Draw 3d object [%u] at (%g%s,%g%s,%g) on image%s, with opacity %g, %s rendering, %s-sided mode, "
         "%sz-buffer, focale %g, 3d light at (%g,%g,%g) and specular properties (%g,%g)",
         (unsigned)index, x, percent_mark(x_percent), y, percent_mark(y_percent), z, selection_text(r), opacity,
         mode_words[mode], double_sided ? "double" : "simple", zbuffer_on ? "" : "no ", focale, lx, ly, lz, lightness,
         shininess);

  const auto render = [&](auto &obj) {
    // Scaled once, before the loop over images: inside it, an opacity of 0.5 would reach the
    // second image as 0.25. Shared entries use pixels owned elsewhere, so scaling them could apply
    // the factor twice.
    for (unsigned k = 0; k < obj.opacities.count; ++k)
      if (!obj.opacities[k].is_shared) obj.opacities[k] *= opacity;
    for_each_selected(r, [&](Ravo<float> &img, unsigned) {
      // Percentages are resolved per image, against the last pixel: 50% of a width of 101 gives
      // 50.
      const float X = x_percent ? (float)(img.width - 1) * x / 100 : x;
      const float Y = y_percent ? (float)(img.height - 1) * y / 100 : y;
      // Each image gets a zeroed buffer of its own size, so no depths carry over from the previous
      // one; it stays empty when the z-buffer is off.
      Ravo<float> zbuffer;
      if (zbuffer_on) zbuffer.assign(img.width, img.height, 1, 1, 0.f);
      img.draw_object3d(zbuffer, X, Y, z, obj.vertices, obj.primitives, obj.colors, obj.opacities, mode,
                        double_sided != 0, focale, lx, ly, lz, lightness, shininess, 1.f);
    });
  };
  if (mode <= 2) {
    Object<float> obj;
    convert(r, object, (unsigned)index, a, obj);
    render(obj);
  } else {
    Object<unsigned char> obj;
    convert(r, object, (unsigned)index, a, obj);
    // The light texture goes in as one more entry after the object's own colours, so it must
    // follow the conversion. It is shared, not copied: the settings keep its pixels, which must
    // last until render returns.
    if (!settings.light_texture.has_no_pixels()) obj.colors.insert(settings.light_texture, obj.colors.count, true);
    render(obj);
  }
  consume_argument(r);
}

#undef POSITION_

const Command commands[] = {
    {"-object3d", Match::name, run_object3d},
};

} // namespace
extern const CommandFamily family_render3d{"render3d", commands, std::size(commands)};
} // namespace pelkd
