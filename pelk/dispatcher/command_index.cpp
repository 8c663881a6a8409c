// The built-in commands of the language: which of them this build lacks, the topics that -h
// looks up, and the index of the general help, made from the registered commands.
#include "pelk/dispatcher/toolkit.h"

#include <cstring>

namespace pelkd {
namespace {

// Every built-in command of the language, in the order of the help index. A family makes its
// commands available by registering them (families.def); nothing here changes then.
const char *const language_command_table[] = {
    "-command", "-uncommand", "-if", "-elif", "-else", "-endif", "-repeat", "-done", "-do", "-while", "-break",
    "-continue", "-local", "-onfail", "-endlocal", "-return", "-quit", "-skip", "-check", "-check3d", "-noarg",
    "-parallel", "-mutex", "-exec", "-echo", "-warn", "-error", "-verbose", "-debug", "-status", "-progress",
    "-srand", "-pass", "-input", "-output", "-serialize", "-unserialize", "-endian", "-shared", "-remove", "-keep",
    "-move", "-reverse", "-name", "-select", "-display", "-display3d", "-print", "-plot", "-window", "-wait",
    "-cursor", "-camera", "-set", "-fill", "-normalize", "-cut", "-round", "-rand", "-threshold", "-equalize",
    "-histogram", "-cumulate", "-noise", "-label", "-map", "-index", "-add", "-sub", "-mul", "-div", "-mmul",
    "-mdiv", "-pow", "-mod", "-and", "-or", "-xor", "-bsl", "-bsr", "-rol", "-ror", "-min", "-max", "-atan2",
    "-eq", "-neq", "-gt", "-ge", "-lt", "-le", "-cos", "-sin", "-tan", "-acos", "-asin", "-atan", "-cosh", "-sinh",
    "-tanh", "-exp", "-log", "-log2", "-log10", "-sqrt", "-sqr", "-sign", "-sinc", "-abs", "-rgb2hsi", "-hsi2rgb",
    "-rgb2hsl", "-hsl2rgb", "-rgb2hsv", "-hsv2rgb", "-rgb2lab", "-lab2rgb", "-rgb2srgb", "-srgb2rgb", "-mse",
    "-eigen", "-invert", "-solve", "-svd", "-trisolve", "-sort", "-resize", "-crop", "-autocrop", "-append",
    "-split", "-mirror", "-shift", "-rotate", "-warp", "-permute", "-unroll", "-discard", "-rows", "-columns",
    "-slices", "-channels", "-blur", "-boxfilter", "-deriche", "-vanvliet", "-bilateral", "-guided", "-denoise",
    "-median", "-smooth", "-sharpen", "-convolve", "-correlate", "-erode", "-dilate", "-gradient", "-hessian",
    "-structuretensors", "-fft", "-ifft", "-distance", "-watershed", "-inpaint", "-displacement", "-dijkstra",
    "-point", "-line", "-polygon", "-ellipse", "-image", "-flood", "-text", "-graph", "-axes", "-quiver",
    "-plasma", "-mandelbrot", "-object3d", "-elevation3d", "-isoline3d", "-isosurface3d", "-streamline3d",
    "-sphere3d", "-add3d", "-sub3d", "-mul3d", "-div3d", "-rotate3d", "-reverse3d", "-color3d", "-opacity3d",
    "-primitives3d", "-texturize3d", "-split3d", "-focale3d", "-light3d", "-mode3d", "-moded3d", "-double3d",
    "-specl3d", "-specs3d", nullptr};

bool is_language_command(const char *full_name) {
  for (const char *const *c = language_command_table; *c; ++c)
    if (!std::strcmp(*c, full_name)) return true;
  return false;
}

// The command of the language that a registered name outside the language ("-endl", "-w0")
// runs: the first one registered with the same handler, or null.
const Command *aliased_command(const Command &alias) {
  if (is_language_command(alias.name)) return nullptr;
  for (const char *const *c = language_command_table; *c; ++c)
    if (const Command *const target = find_builtin_named(*c))
      if (target->run == alias.run) return target;
  return nullptr;
}

// The short form shown beside a command in the index: its shortcut, else its shortest alias.
const char *short_form(const Command &command) {
  if (const char *const s = shortcut_of(command.name)) return s;
  const char *shortest = nullptr;
  std::size_t count = 0;
  const Command *const *all = all_builtins(count);
  for (std::size_t k = 0; k < count; ++k)
    if (std::strlen(all[k]->name) < std::strlen(shortest ? shortest : command.name) &&
        aliased_command(*all[k]) == &command)
      shortest = all[k]->name;
  return shortest;
}

} // namespace

const char *const *language_commands() { return language_command_table; }

bool is_unbuilt_command(const char *full_name) {
  return is_language_command(full_name) && !find_builtin_named(full_name);
}

std::string help_topic(const char *name) {
  std::string full = name && name[0] == '-' ? name : std::string("-") + (name ? name : "");
  if (full.size() > 2 && full[1] == '-' && !shortcut_target(full.c_str())) full.erase(0, 1);  // "--blur"
  if (const char *const target = shortcut_target(full.c_str())) full = target;
  if (const Command *const command = find_builtin_named(full.c_str()))
    if (const Command *const target = aliased_command(*command)) full = target->name;
  return full.substr(1);
}

std::string command_index_text() {
  std::string text;
  for (const char *const *c = language_command_table; *c; ++c) {
    const Command *const command = find_builtin_named(*c);
    if (!command) continue;
    text += "#@pelk : ";
    text += command->name;
    if (const char *const s = short_form(*command)) text += std::string(" (") + s + ")";
    text += '\n';
  }
  return text;
}

} // namespace pelkd
