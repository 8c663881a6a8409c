// An isosurface of about 100k triangles rendered into 1024x1024 with a depth buffer, flat (mode 2)
// and Gouraud-shaded (mode 4), untextured and textured (a 256x256 texture on every triangle, in
// modes 2 to 5), against the same visible triangles drawn with the 2D drawing's flat triangles
// alone (no depth buffer, no sort, no lighting) in the same run.  Prints the time split across the
// render stages (projection, visibility, lighting, sort and rasterisation).
#include "ravo/core/ravo.h"
#include "ravo/render3d/detail.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>

namespace {

constexpr unsigned W = 1024, H = 1024;

struct Object {
  Ravo<float> vertices;
  RavoList<unsigned int> primitives;
  Object() {
    vertices = Ravo<float>::isosurface3d(primitives, "x^2+y^2+z^2+0.3*sin(4*x)*cos(4*y)", 1.f, -1.5f, -1.5f, -1.5f, 1.5f, 1.5f, 1.5f, 150, 150, 150);
    vertices *= 300.f;
  }
};
const Object &object() {
  static const Object o;
  return o;
}

// The same triangles textured: texture coordinates from the vertices' x and y, and every colour
// entry a shared view of one texture (float for mode 2, unsigned char for the shaded modes).
struct TexturedObject {
  RavoList<unsigned int> primitives;
  Ravo<float> ftexture;
  Ravo<unsigned char> utexture;
  RavoList<float> fcolours;
  RavoList<unsigned char> ucolours;
  TexturedObject() : ftexture(256, 256, 1, 3), utexture(256, 256, 1, 3) {
    for (unsigned c = 0; c < 3; ++c)
      for (unsigned y = 0; y < 256; ++y)
        for (unsigned x = 0; x < 256; ++x)
          ftexture(x, y, 0, c) = (float)((((x >> 4) + (y >> 4)) & 1) ? 60 + 60 * c : 230 - 50 * c);
    for (unsigned i = 0; i < utexture.size(); ++i) utexture[i] = (unsigned char)ftexture[i];
    const Object &o = object();
    const unsigned N = o.vertices.width;
    const float *x = o.vertices.buffer, *y = x + N;
    auto coordinate = [](float v) { return (unsigned)std::lround((v + 450.f) * 255.f / 900.f); };
    primitives.assign(o.primitives.count);
    for (unsigned l = 0; l < o.primitives.count; ++l) {
      const unsigned *v = o.primitives[l].buffer;
      Ravo<unsigned int> &p = primitives[l];
      p.assign(1, 9, 1, 1);
      for (unsigned j = 0; j < 3; ++j) {
        p[j] = v[j];
        p[3 + 2 * j] = coordinate(x[v[j]]);
        p[4 + 2 * j] = coordinate(y[v[j]]);
      }
      fcolours.insert(ftexture, ~0U, true);
      ucolours.insert(utexture, ~0U, true);
    }
  }
};
const TexturedObject &textured_object() {
  static const TexturedObject o;
  return o;
}

template <typename tc> void render(Ravo<float> &img, unsigned mode) {
  const Object &o = object();
  Ravo<float> zbuffer(W, H, 1, 1, 0.f);
  img.draw_object3d(zbuffer, W / 2.f, H / 2.f, 0, o.vertices, o.primitives, RavoList<tc>(), RavoList<float>(), mode,
                    true, 700, 0, 0, -5e8f, 0.15f, 0.8f, 1);
}

void BM_Render_Flat(benchmark::State &state) {
  Ravo<float> img(W, H, 1, 3, 0.f);
  for (auto _ : state) render<float>(img, 2);
  state.counters["triangles"] = object().primitives.count;
}
void BM_Render_Gouraud(benchmark::State &state) {
  Ravo<float> img(W, H, 1, 3, 0.f);
  for (auto _ : state) render<unsigned char>(img, 4);
}
// Untextured flat-shaded and Phong-shaded, beside the textured figures of the same modes.
void BM_Render_Shaded(benchmark::State &state) {
  Ravo<float> img(W, H, 1, 3, 0.f);
  for (auto _ : state) render<unsigned char>(img, (unsigned)state.range(0));
  state.SetLabel(state.range(0) == 3 ? "flat-shaded" : "phong");
}

template <typename tc> void render_textured(Ravo<float> &img, unsigned mode, const RavoList<tc> &colours) {
  Ravo<float> zbuffer(W, H, 1, 1, 0.f);
  img.draw_object3d(zbuffer, W / 2.f, H / 2.f, 0, object().vertices, textured_object().primitives, colours,
                    RavoList<float>(), mode, true, 700, 0, 0, -5e8f, 0.15f, 0.8f, 1);
}
// Textured in modes 2 (float texture) and 3 to 5 (unsigned char texture).
void BM_Render_Textured(benchmark::State &state) {
  const unsigned mode = (unsigned)state.range(0);
  const TexturedObject &t = textured_object();
  Ravo<float> img(W, H, 1, 3, 0.f);
  for (auto _ : state) {
    if (mode == 2) render_textured(img, mode, t.fcolours);
    else render_textured(img, mode, t.ucolours);
  }
  state.SetLabel(mode == 2 ? "flat" : mode == 3 ? "flat-shaded" : mode == 4 ? "gouraud" : "phong");
}

// The reference: every triangle projected and drawn with the 2D flat triangle, in list order.
void BM_Reference_Draw2dFlat(benchmark::State &state) {
  const Object &o = object();
  Ravo<float> img(W, H, 1, 3, 0.f);
  const float colour[3] = {200, 200, 200};
  for (auto _ : state) {
    const unsigned N = o.vertices.width;
    const float *x = o.vertices.buffer, *y = x + N, *z = y + N;
    for (unsigned l = 0; l < o.primitives.count; ++l) {
      const unsigned *v = o.primitives[l].buffer;
      int p[6];
      for (unsigned j = 0; j < 3; ++j) {
        const float q = z[v[j]] + 700;
        p[2 * j] = (int)(W / 2.f + x[v[j]] * 700 / q);
        p[2 * j + 1] = (int)(H / 2.f + y[v[j]] * 700 / q);
      }
      img.draw_triangle(p[0], p[1], p[2], p[3], p[4], p[5], colour, 1.f);
    }
  }
}

BENCHMARK(BM_Render_Flat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Render_Gouraud)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Render_Shaded)->Arg(3)->Arg(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Render_Textured)->DenseRange(2, 5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Reference_Draw2dFlat)->Unit(benchmark::kMillisecond);

// The stages of one Gouraud render, timed one by one (best of 5).
void BM_Stages(benchmark::State &state) {
  for (auto _ : state) {
    using namespace ravo::render3d;
    const Object &o = object();
    const unsigned N = o.vertices.width, P = o.primitives.count;
    double best[5] = {1e9, 1e9, 1e9, 1e9, 1e9};
    for (int run = 0; run < 5; ++run) {
      using clock = std::chrono::steady_clock;
      const auto t0 = clock::now();
      Ravo<float> projected(N, 2, 1, 1), img(W, H, 1, 3, 0.f);
      project_perspective(o.vertices, projected, W / 2.f, H / 2.f, 0, 700, true);
      const auto t1 = clock::now();
      Ravo<unsigned int> visible(P, 1, 1, 1, ~0U);
      Ravo<float> depths(P, 1, 1, 1);
      find_visible_primitives(img, o.vertices, o.primitives, projected, visible, depths, W / 2.f, H / 2.f, 0, 700,
                              700, 1.5f - 700, true, true);
      const auto t2 = clock::now();
      unsigned V = 0;
      for (unsigned l = 0; l < P; ++l)
        if (visible[l] != ~0U) visible[V] = visible[l], depths[V++] = depths[l];
      Ravo<float> normals(N, 3, 1, 1, 0.f), brightness(N, 1, 1, 1);
      const float light[3] = {0, 0, -5e8f};
      compute_vertex_normals(o.vertices, o.primitives, visible, V, normals, true);
      compute_vertex_brightness(o.vertices, normals, brightness, W / 2.f, H / 2.f, 0, light,
                                SpecularCurve(0.15f, 0.8f), true);
      const auto t3 = clock::now();
      Ravo<float> kept(depths.buffer, V, 1, 1, 1, false);
      Ravo<unsigned int> permutations;
      kept.sort(permutations, false);
      const auto t4 = clock::now();
      render<unsigned char>(img, 4);
      const auto t5 = clock::now();
      const double ms[5] = {std::chrono::duration<double, std::milli>(t1 - t0).count(),
                            std::chrono::duration<double, std::milli>(t2 - t1).count(),
                            std::chrono::duration<double, std::milli>(t3 - t2).count(),
                            std::chrono::duration<double, std::milli>(t4 - t3).count(),
                            std::chrono::duration<double, std::milli>(t5 - t4).count()};
      for (int k = 0; k < 5; ++k) best[k] = std::min(best[k], ms[k]);
    }
    std::printf("\nGouraud render of %u triangles (%u vertices) at %ux%u, best of 5:\n", P, N, W, H);
    std::printf("  projection %.2f ms, visibility %.2f ms, lighting %.2f ms, depth sort %.2f ms\n", best[0], best[1],
                best[2], best[3]);
    std::printf("  whole render %.2f ms, of which rasterisation about %.2f ms\n", best[4],
                best[4] - best[0] - best[1] - best[2] - best[3]);
  }
}
BENCHMARK(BM_Stages)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
