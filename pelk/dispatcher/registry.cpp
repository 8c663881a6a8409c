// The table of built-in commands: every family's commands, found by name without allocation.
#include "pelk/dispatcher/toolkit.h"

#include <cstring>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pelkd {

// Builds one index of commands from the family list, which is expanded twice: into declarations,
// then into the array that the constructor walks. The table is made at the first call of
// registry(), which C++ guarantees happens once even across threads, and is only read afterwards.
// Its keys are views of the names in the family tables, so those must outlive it.
#define PELK_FAMILY(id) extern const CommandFamily family_##id;
#include "pelk/dispatcher/families.def"
#undef PELK_FAMILY

namespace {

struct Registry {
  std::unordered_map<std::string_view, const Command *> by_name;
  std::vector<const Command *> all;
  const char *duplicate = nullptr;

  Registry() {
    const CommandFamily *const families[] = {
#define PELK_FAMILY(id) &family_##id,
#include "pelk/dispatcher/families.def"
#undef PELK_FAMILY
    };
    for (const CommandFamily *family : families)
      for (std::size_t k = 0; k < family->count; ++k) {
        const Command &c = family->commands[k];
        // emplace keeps the first command of a name; a later one still enters `all` but cannot be
        // found by name. Only the first clash is recorded.
        if (!by_name.emplace(c.name, &c).second && !duplicate) duplicate = c.name;
        all.push_back(&c);
      }
  }
};

const Registry &registry() {
  static const Registry table;
  return table;
}

} // namespace

const Command *find_builtin(const Run &r) {
  const Registry &table = registry();
  const char *text = r.command_text.buffer ? r.command_text.buffer : "";
  // A command without selection matches only the whole item; others match the name as written.
  auto it = table.by_name.find(std::string_view(text));
  if (it != table.by_name.end() && it->second->match == Match::item) return it->second;
  it = table.by_name.find(std::string_view(r.command_name));
  // An item that is more than the bare name fails the first lookup, and is refused here if its
  // name belongs to a whole-item command.
  if (it == table.by_name.end() || it->second->match == Match::item) return nullptr;
  if (it->second->match == Match::name_no_get && r.is_get) return nullptr;
  return it->second;
}

const Command *find_builtin_named(const char *full_name) {
  const Registry &table = registry();
  const auto it = table.by_name.find(std::string_view(full_name));
  return it == table.by_name.end() ? nullptr : it->second;
}

const Command *const *all_builtins(std::size_t &count) {
  const Registry &table = registry();
  count = table.all.size();
  return table.all.data();
}

const char *duplicate_builtin() { return registry().duplicate; }

} // namespace pelkd
