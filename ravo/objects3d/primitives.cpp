// Conversion of the primitives of a Ravo3d vector into simpler ones: points at the vertices,
// edges as segments, or textured primitives as plain ones of one colour.
#include "ravo/core/ravo.h"
#include "ravo/objects3d/detail.h"

#include <initializer_list>
#include <utility>

namespace {

using ravo::objects3d_detail::checked_layout;

// The output lists, appended to as the inputs are converted.
struct Output {
  RavoList<unsigned int> &primitives;
  RavoList<float> &colors;
  RavoList<float> &opacities;
  void add(Ravo<unsigned int> &&primitive, Ravo<float> &&color, Ravo<float> &&opacity) {
    primitives.insert_moved_(primitive, primitives.count);
    colors.insert_moved_(color, colors.count);
    opacities.insert_moved_(opacity, opacities.count);
  }
  // A group of primitives that all take the input's colour and opacity: copies for all but the
  // last, which takes the images themselves.
  void add_group(Ravo<unsigned int> *group, unsigned n, Ravo<float> &color, Ravo<float> &opacity) {
    for (unsigned k = 0; k < n; ++k) {
      if (k + 1 < n) add(std::move(group[k]), Ravo<float>(color, false), Ravo<float>(opacity, false));
      else add(std::move(group[k]), std::move(color), std::move(opacity));
    }
  }
};

// A view becomes an image of its own holding the same values (the viewed buffer is untouched).
void detach(Ravo<float> &img) {
  if (!img.is_shared) return;
  Ravo<float> copy(img, false);
  img.assign();
  img = std::move(copy);
}

Ravo<unsigned int> make_primitive(std::initializer_list<unsigned> values) {
  Ravo<unsigned int> primitive(1, (std::uint32_t)values.size(), 1, 1);
  unsigned k = 0;
  for (unsigned v : values) primitive[k++] = v;
  return primitive;
}

// The S channel values at column min(tx, W-1), row min(ty, H-1) as a (1,S) column; a texture
// without values gives the default colour.
Ravo<float> texel_color(const Ravo<float> &texture, unsigned tx, unsigned ty) {
  if (texture.has_no_pixels()) return Ravo<float>(1, 3, 1, 1, 200.0f);
  const unsigned x = tx < texture.width - 1 ? tx : texture.width - 1, y = ty < texture.height - 1 ? ty : texture.height - 1;
  return texture.get_pixel_vector(x, y, 0);
}
// The opacity at column clamp(tx), row clamp(ty) read as signed values; no values give 1.
Ravo<float> texel_opacity(const Ravo<float> &opacity, unsigned tx, unsigned ty) {
  if (opacity.has_no_pixels()) return Ravo<float>(1, 1, 1, 1, 1.0f);
  const int W = (int)opacity.width, H = (int)opacity.height, sx = (int)tx, sy = (int)ty;
  const int x = sx < 0 ? 0 : sx >= W ? W - 1 : sx, y = sy < 0 ? 0 : sy >= H ? H - 1 : sy;
  return Ravo<float>(1, 1, 1, 1, opacity(x, y, 0, 0));
}
Ravo<float> centre_values(const Ravo<float> &img, float fallback) {
  if (img.has_no_pixels()) return Ravo<float>(1, fallback == 1 ? 1 : 3, 1, 1, fallback);
  return img.get_pixel_vector(img.width / 2, img.height / 2, 0);
}

} // namespace

template <typename T> Ravo<T> &Ravo<T>::convert_primitives_Ravo3d(unsigned int mode) {
  checked_layout(*this, "convert_primitives_Ravo3d");
  RavoList<unsigned int> primitives;
  RavoList<float> colors, opacities;
  Ravo3dtoobject3d(primitives, colors, opacities, false);
  const std::uint32_t P = primitives.count;
  Output out{primitives, colors, opacities};
  // Colours and opacities taken out but not handed to an output: later primitives may still view
  // them, so they live until the end.
  RavoList<float> taken;
  for (std::uint32_t p = 0; p < P; ++p) {
    Ravo<unsigned int> primitive(std::move(primitives[p]));
    Ravo<float> color(std::move(colors[p])), opacity(std::move(opacities[p]));
    // A view of an earlier primitive's texture becomes a copy of it: the owner has already been
    // handed to that primitive's output, which is alive until the end.
    detach(color);
    detach(opacity);
    const std::uint64_t s = primitive.has_no_pixels() ? 0 : primitive.size();
    const unsigned *const k = primitive.buffer;
    const bool rgb = !color.has_no_pixels() && color.size() == 3;
    const bool constant_opacity = !opacity.has_no_pixels() && opacity.size() == 1;
    Ravo<unsigned int> group[4];
    if (mode == 0) {
      if (s >= 2 && s <= 4) {
        for (unsigned j = 0; j < s; ++j) group[j] = make_primitive({k[j]});
        out.add_group(group, (unsigned)s, color, opacity);
      } else if (s == 5) {
        const std::uint32_t N = width;
        if (k[0] < N && k[1] < N)
          for (unsigned c = 0; c < 3; ++c) (*this)(k[0], c) = ((*this)(k[0], c) + (*this)(k[1], c)) * 0.5f;
        group[0] = make_primitive({k[0]});
        out.add_group(group, 1, color, opacity);
      } else if (s == 6 || s == 9 || s == 12) {
        const unsigned n = (unsigned)s / 3;
        for (unsigned j = 0; j < n; ++j) {
          const unsigned tx = k[n + 2 * j], ty = k[n + 2 * j + 1];
          out.add(make_primitive({k[j]}), texel_color(color, tx, ty),
                  constant_opacity ? Ravo<float>(opacity, false) : texel_opacity(opacity, tx, ty));
        }
      } else {
        out.add(std::move(primitive), std::move(color), std::move(opacity));
      }
    } else if (mode == 1) {
      if (s == 3 || s == 4) {
        for (unsigned j = 0; j < s; ++j) group[j] = make_primitive({k[j], k[(j + 1) % s]});
        out.add_group(group, (unsigned)s, color, opacity);
      } else if (s == 5) {
        primitive[2] = 1;
        out.add(std::move(primitive), std::move(color), std::move(opacity));
      } else if (s == 9 || s == 12) {
        const unsigned n = (unsigned)s / 3;
        const std::uint32_t first = out.colors.count;
        for (unsigned j = 0; j < n; ++j) {
          const unsigned a = j, b = (j + 1) % n;
          Ravo<unsigned int> segment =
              make_primitive({k[a], k[b], k[n + 2 * a], k[n + 2 * a + 1], k[n + 2 * b], k[n + 2 * b + 1]});
          Ravo<float> own_opacity(opacity, false);
          out.primitives.insert_moved_(segment, out.primitives.count);
          if (!j) out.colors.insert_moved_(color, out.colors.count);
          else {
            const Ravo<float> &texture = out.colors[first];
            Ravo<float> view(texture.buffer, texture.width, texture.height, texture.depth, texture.spectrum, true);
            out.colors.insert_moved_(view, out.colors.count);
          }
          out.opacities.insert_moved_(own_opacity, out.opacities.count);
        }
      } else {
        out.add(std::move(primitive), std::move(color), std::move(opacity));
      }
    } else {
      if (s == 1) {
        if (!rgb) {
          Ravo<float> centre = centre_values(color, 200);
          taken.insert_moved_(color, taken.count);
          color = std::move(centre);
        }
        if (!constant_opacity) {
          Ravo<float> centre = centre_values(opacity, 1);
          taken.insert_moved_(opacity, taken.count);
          opacity = std::move(centre);
        }
        out.add(std::move(primitive), std::move(color), std::move(opacity));
      } else if (s == 6 || s == 9 || s == 12) {
        const unsigned n = (unsigned)s / 3;
        Ravo<unsigned int> plain(1, n, 1, 1);
        for (unsigned j = 0; j < n; ++j) plain[j] = k[j];
        Ravo<float> new_opacity = constant_opacity ? std::move(opacity) : texel_opacity(opacity, k[n], k[n + 1]);
        out.add(std::move(plain), texel_color(color, k[n], k[n + 1]), std::move(new_opacity));
      } else {
        out.add(std::move(primitive), std::move(color), std::move(opacity));
      }
    }
    if (color.buffer) taken.insert_moved_(color, taken.count);
    if (opacity.buffer) taken.insert_moved_(opacity, taken.count);
  }
  if (P) {
    primitives.remove(0, P - 1);
    colors.remove(0, P - 1);
    opacities.remove(0, P - 1);
  }
  object3dtoRavo3d(primitives, colors, opacities, false);
  return *this;
}

template Ravo<float> &Ravo<float>::convert_primitives_Ravo3d(unsigned int);
