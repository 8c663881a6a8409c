// Value commands: linear algebra and statistics (-solve, -trisolve, -invert, -eigen, -svd, -mse,
// -sort), colour spaces, value ranges (-cut, -normalize, -threshold, -equalize, -histogram,
// -cumulate) and palettes, noise, fill and set. This file holds the family's table and the colour
// conversions; the other sections live in values_<section>.cpp.
#include "pelk/dispatcher/values.h"
#include "ravo/core/text.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace pelkd {

namespace {
using namespace values;

// -------------------------------------------------------------------------------------------------
// Colour spaces.

struct ColourCommand {
  const char *name, *message;
  void (*convert)(Ravo<float> &);
};

// Transfer functions of sRGB, on every value of any number of channels.
void rgb_to_srgb(Ravo<float> &img) { img.get_rgb2srgb().transfer_to(img); }
void srgb_to_rgb(Ravo<float> &img) { img.get_srgb2rgb().transfer_to(img); }

const ColourCommand colour_commands[] = {
    {"-rgb2hsi", "Convert image%s from RGB to HSI color bases.", [](Ravo<float> &i) { i.RGBtoHSI(); }},
    {"-rgb2hsl", "Convert image%s from RGB to HSL color bases.", [](Ravo<float> &i) { i.RGBtoHSL(); }},
    {"-rgb2hsv", "Convert image%s from RGB to HSV color bases.", [](Ravo<float> &i) { i.RGBtoHSV(); }},
    {"-rgb2lab", "Convert image%s from RGB to Lab color bases.", [](Ravo<float> &i) { i.rgb2lab(); }},
    {"-rgb2srgb", "Convert image%s from RGB to sRGB color bases.", rgb_to_srgb},
    {"-hsi2rgb", "Convert image%s from HSI to RGB color bases.", [](Ravo<float> &i) { i.HSItoRGB(); }},
    {"-hsl2rgb", "Convert image%s from HSL to RGB color bases.", [](Ravo<float> &i) { i.HSLtoRGB(); }},
    {"-hsv2rgb", "Convert image%s from HSV to RGB color bases.", [](Ravo<float> &i) { i.HSVtoRGB(); }},
    {"-lab2rgb", "Convert image%s from Lab to RGB color bases.", [](Ravo<float> &i) { i.lab2rgb(); }},
    {"-srgb2rgb", "Convert image%s from sRGB to RGB color bases.", srgb_to_rgb},
};

void run_colour(Run &r) {
  const ColourCommand *const c = &descriptor_of<ColourCommand>(r);
  status(r, c->message, selection_text(r));
  for_each_selected(r, [c](Ravo<float> &img) { c->convert(img); });
}

const Command other_commands[] = {
    {"-solve", Match::name, run_solve},         {"-trisolve", Match::name, run_trisolve},
    {"-invert", Match::name, run_invert},       {"-eigen", Match::name, run_eigen},
    {"-svd", Match::name, run_svd},             {"-mse", Match::name, run_mse},
    {"-sort", Match::name, run_sort},           {"-cut", Match::name, run_cut},
    {"-normalize", Match::name, run_normalize}, {"-threshold", Match::name, run_threshold},
    {"-equalize", Match::name, run_equalize},   {"-histogram", Match::name, run_histogram},
    {"-cumulate", Match::name, run_cumulate},   {"-index", Match::name, run_index},
    {"-map", Match::name, run_map},             {"-noise", Match::name, run_noise},
    {"-fill", Match::name, run_fill},           {"-set", Match::name, run_set},
};

// The colour conversions pass their entry to the shared handler.
std::vector<Command> command_rows() {
  std::vector<Command> rows(std::begin(other_commands), std::end(other_commands));
  append_rows(rows, colour_commands, Match::name, run_colour);
  return rows;
}
const std::vector<Command> commands = command_rows();

} // namespace

extern const CommandFamily family_values{"values", commands.data(), commands.size()};

} // namespace pelkd
