// The variable store: buckets, visibility through the outer-variable counts, assignment,
// scopes, and the store of a -parallel job.
#include "pelk/interpreter/pelk.h"
#include "ravo/core/mutex.h"

#include <cstring>

namespace {
// Keeps variables in parallel lists of names and values, one pair per bucket, where a name and its
// value share a position. A name picks its bucket, which is then searched from the newest entry
// back to the limit of the current scope. Names with one leading underscore outlive scopes. Those
// with two live in lists shared with jobs, so set_variable holds this mutex around its search and
// its write.
constexpr unsigned variable_mutex = ravo::mutex_index::shared_variables;

void set_text(Ravo<char> &target, const char *text) {
  // The stored length counts the final zero, so "" keeps one byte while null leaves nothing
  // stored.
  if (!text) target.assign();
  else target.assign(text, (std::uint32_t)std::strlen(text) + 1, 1, 1, 1);
}
} // namespace

VariableLock::VariableLock(unsigned bucket) : locked_(bucket == 255) {
  if (locked_) ravo::lock_mutex(variable_mutex);
}
VariableLock::~VariableLock() {
  if (locked_) ravo::unlock_mutex(variable_mutex);
}

unsigned pelk::variable_bucket(const char *name) {
  if (!name) return 0;
  if (name[0] == '_') return name[1] == '_' ? 255 : 254;
  std::uint32_t sum = 0;
  // The signed cast fixes how bytes above 127 count, whatever the platform's char. For "xyz", 120
  // + 121 + 122 = 363, and 363 % 254 = 109.
  for (const char *s = name; *s; ++s) sum += (std::uint32_t)(std::int32_t)(signed char)*s;
  return sum % 254;
}

int pelk::find_variable(const char *name, unsigned bucket, const unsigned *outer_variable_counts) const {
  const RavoList<char> &names = *name_lists[bucket];
  const unsigned lower = bucket < 254 && outer_variable_counts ? outer_variable_counts[bucket] : 0;
  // With 5 entries and a limit of 3, positions 4 and 3 are tested, so the newest match hides older
  // ones. A signed index lets an empty list start at -1 and skip the loop.
  for (int i = (int)names.count - 1; i >= (int)lower; --i) {
    const Ravo<char> &entry = names[(unsigned)i];
    // Entries stored from a null name have no bytes and match nothing.
    if (entry.buffer && !std::strcmp(entry.buffer, name)) return i;
  }
  return -1;
}

const Ravo<char> *pelk::variable_value(const char *name, const unsigned *outer_variable_counts) const {
  const unsigned bucket = variable_bucket(name);
  const int position = find_variable(name, bucket, outer_variable_counts);
  return position < 0 ? nullptr : &(*value_lists[bucket])[(unsigned)position];
}

// Appends without searching or locking, so an older entry of the same name stays in the list,
// hidden behind the new one.
pelk &pelk::assign_variable(const char *name, const char *value) {
  const unsigned bucket = variable_bucket(name);
  RavoList<char> &names = *name_lists[bucket], &values = *value_lists[bucket];
  names.insert(Ravo<char>());
  set_text(names.back(), name);
  values.insert(Ravo<char>());
  set_text(values.back(), value);
  return *this;
}

pelk &pelk::set_variable(const char *name, const char *value, const unsigned *outer_variable_counts) {
  const unsigned bucket = variable_bucket(name);
  VariableLock lock(bucket);
  const int position = find_variable(name, bucket, outer_variable_counts);
  if (position >= 0) set_text((*value_lists[bucket])[(unsigned)position], value);
  else assign_variable(name, value);
  return *this;
}

void pelk::open_variable_scope(unsigned *counts) const {
  for (unsigned b = 0; b < 256; ++b) counts[b] = value_lists[b]->count;
}

void pelk::close_variable_scope(const unsigned *counts) {
  // Buckets 254 and 255 are left out, which is why underscore names survive the scope. Ranges are
  // inclusive: 7 entries with a count of 5 lose positions 5 and 6.
  for (unsigned b = 0; b < 254; ++b) {
    RavoList<char> &names = *name_lists[b], &values = *value_lists[b];
    if (names.count > counts[b]) names.remove(counts[b], names.count - 1);
    if (values.count > counts[b]) values.remove(counts[b], values.count - 1);
  }
}

void pelk::share_variables_from(const pelk &parent, const unsigned *parent_counts, unsigned *job_counts) {
  for (unsigned b = 0; b < 254; ++b) {
    variable_names[b].assign();
    variable_values[b].assign();
    name_lists[b] = &variable_names[b];
    value_lists[b] = &variable_values[b];
    job_counts[b] = 0;
  }
  variable_names[254] = *parent.name_lists[254];
  variable_values[254] = *parent.value_lists[254];
  name_lists[254] = &variable_names[254];
  value_lists[254] = &variable_values[254];
  job_counts[254] = parent_counts ? parent_counts[254] : 0;
  // Only the pointers are taken here, so the job writes into the parent's lists, and these must
  // outlive it.
  name_lists[255] = parent.name_lists[255];
  value_lists[255] = parent.value_lists[255];
  job_counts[255] = parent_counts ? parent_counts[255] : 0;
}
