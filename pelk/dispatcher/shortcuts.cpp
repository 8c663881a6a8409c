// Short forms of built-in commands: one or two characters, and short forms of the 3D commands.
#include "pelk/dispatcher/internal.h"

#include <cstring>

namespace pelkd {
namespace {

// Both names include the leading dash and are string literals, so pointers handed out from the
// tables stay valid for the whole run.
struct Shortcut {
  const char *short_name;
  const char *full_name;
  bool whole_item;  // commands without selection: the whole item is replaced, and only when it
                    // has neither a selection nor the get form
};

// The tables are split by the length of the short name, and find_shortcut looks in one of them
// only. An entry placed in the wrong table would not be found from its short name.
const Shortcut one_character[] = {
    {"-%", "-mod", false},     {"-&", "-and", false},     {"-*", "-mul", false},      {"-+", "-add", false},
    {"--", "-sub", false},     {"-/", "-div", false},     {"-<", "-lt", false},       {"-=", "-set", false},
    {"->", "-gt", false},      {"-^", "-pow", false},     {"-a", "-append", false},   {"-b", "-blur", false},
    {"-c", "-cut", false},     {"-d", "-display", false}, {"-e", "-echo", false},     {"-f", "-fill", false},
    {"-g", "-gradient", false}, {"-i", "-input", false},  {"-j", "-image", false},    {"-k", "-keep", false},
    {"-l", "-local", false},   {"-m", "-command", true},  {"-n", "-normalize", false}, {"-o", "-output", false},
    {"-p", "-print", false},   {"-q", "-quit", true},     {"-r", "-resize", false},   {"-s", "-split", false},
    {"-t", "-text", false},    {"-u", "-status", true},   {"-v", "-verbose", true},   {"-w", "-window", false},
    {"-x", "-exec", true},     {"-y", "-unroll", false},  {"-z", "-crop", false},     {"-|", "-or", false},
};
const Shortcut two_characters[] = {
    {"-sh", "-shared", false}, {"-mv", "-move", false}, {"-nm", "-name", false}, {"-rm", "-remove", false},
    {"-rv", "-reverse", false}, {"-<<", "-bsl", false}, {"->>", "-bsr", false}, {"-==", "-eq", false},
    {"->=", "-ge", false},     {"-<=", "-le", false},   {"-//", "-mdiv", false}, {"-**", "-mmul", false},
    {"-!=", "-neq", false},
};
const Shortcut three_characters_3d[] = {
    {"-*3d", "-mul3d", false},     {"-+3d", "-add3d", false},        {"--3d", "-sub3d", false},
    {"-/3d", "-div3d", false},     {"-d3d", "-display3d", false},    {"-f3d", "-focale3d", true},
    {"-j3d", "-object3d", false},  {"-l3d", "-light3d", true},       {"-m3d", "-mode3d", true},
    {"-o3d", "-opacity3d", false}, {"-p3d", "-primitives3d", false}, {"-r3d", "-rotate3d", false},
    {"-s3d", "-split3d", false},   {"-t3d", "-texturize3d", false},
};
const Shortcut four_characters_3d[] = {
    {"-db3d", "-double3d", true}, {"-md3d", "-moded3d", true}, {"-rv3d", "-reverse3d", false},
    {"-sl3d", "-specl3d", true},  {"-ss3d", "-specs3d", true},
};

template <std::size_t N> const Shortcut *find(const Shortcut (&table)[N], const char *name) {
  for (const Shortcut &s : table)
    if (!std::strcmp(s.short_name, name)) return &s;
  return nullptr;
}

// The entry of a short name (with its dash), chosen by its length, or null.
const Shortcut *find_shortcut(const char *name) {
  // The length counts the dash: "-b" has 2, "-rm" has 3, "-*3d" has 4 and "-rv3d" has 5. The two
  // longer lengths must also end in "3d", so a full name such as "-add" is turned away without a
  // search.
  const std::size_t len = std::strlen(name);
  if (len == 2) return find(one_character, name);
  if (len == 3) return find(two_characters, name);
  if (len == 4 && name[2] == '3' && name[3] == 'd') return find(three_characters_3d, name);
  if (len == 5 && name[3] == '3' && name[4] == 'd') return find(four_characters_3d, name);
  return nullptr;
}

// The reverse search, by full name; when a table lists a full name twice, the earlier entry wins.
template <std::size_t N> const char *short_name_in(const Shortcut (&table)[N], const char *full_name) {
  for (const Shortcut &s : table)
    if (!std::strcmp(s.full_name, full_name)) return s.short_name;
  return nullptr;
}

} // namespace

// The answer ignores whole_item, so it also covers short forms that apply_shortcuts may decline to
// replace.
const char *shortcut_target(const char *short_name) {
  const Shortcut *const s = find_shortcut(short_name);
  return s ? s->full_name : nullptr;
}

// Expects the full name with its dash and tries the tables from short to long: "-sub" gives "--"
// and "-sub3d" gives "--3d". A command without a short form gives null.
const char *shortcut_of(const char *full_name) {
  for (const char *found : {short_name_in(one_character, full_name), short_name_in(two_characters, full_name),
                            short_name_in(three_characters_3d, full_name),
                            short_name_in(four_characters_3d, full_name)})
    if (found) return found;
  return nullptr;
}

// Rewrites the command held in r in place. A name that is no short form leaves r unchanged, so
// full names pass through.
void apply_shortcuts(Run &r) {
  const Shortcut *const s = find_shortcut(r.command_name);
  if (!s) return;
  if (!s->whole_item) {
    // The copy has no bound, so command_name must have room for the longest full name in the
    // tables plus its terminator. The selection and get flags in r are kept.
    std::strcpy(r.command_name, s->full_name);
    return;
  }
  // With a selection or the get form, a whole-item shortcut is not replaced and the short name
  // stays as typed.
  if (r.is_selection || r.is_get) return;
  // Here command_text changes while command_name still holds the short form.
  r.command_text = text_image(s->full_name);
}

} // namespace pelkd
