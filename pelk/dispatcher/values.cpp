// Value commands: linear algebra and statistics (-solve, -trisolve, -invert, -eigen, -svd, -mse,
// -sort), colour spaces, value ranges (-cut, -normalize, -threshold, -equalize, -histogram,
// -cumulate) and palettes, noise, fill and set. This file holds the family's table, its argument
// helpers and the colour conversions; the other sections live in values_<section>.cpp.
#include "pelk/dispatcher/values.h"
#include "ravo/core/text.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace pelkd {
namespace values {

int reference_of(Run &r, const char *text, const char *command) {
  char inner[256] = {}, end = 0;
  if (!(std::sscanf(text, "[%255[a-zA-Z0-9_.%+-]%c%c", inner, &end, &end) == 2 && end == ']')) return -1;
  Ravo<char> no_label;
  const Ravo<unsigned> s = parse_selection(r, inner, r.images.count, r.names, command, true, false, no_label);
  return !s.has_no_pixels() && s.size() == 1 ? (int)s[0] : -1;
}

double percent_of(const Ravo<float> &img, double value, bool percent) {
  if (!percent) return value;
  return img.has_no_pixels() ? 0 : percent_value(img, value);
}

// A number, or a number followed by "%".
bool read_value(const char *text, double &value, bool &percent) {
  char sign = 0;
  percent = false;
  if (read_exactly(text, "%lf", &value)) return true;
  if (read_exactly(text, "%lf%c", &value, &sign) && sign == '%') return percent = true;
  return false;
}

} // namespace values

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
  on_each(r, [c](Ravo<float> &img) { c->convert(img); });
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
