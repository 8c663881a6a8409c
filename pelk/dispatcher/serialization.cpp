// -serialize, -unserialize: a list (and its names) held as one image of bytes; -endian.
#include "pelk/dispatcher/toolkit.h"

namespace pelkd {
namespace {
const Command commands[] = {{"-serialize-pending", Match::item, nullptr}};
} // namespace
extern const CommandFamily family_serialization{"serialization", commands, 0};
} // namespace pelkd
