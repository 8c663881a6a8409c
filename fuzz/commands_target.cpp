// libFuzzer target: the bytes given by the fuzzer as a command file, imported by the interpreter.
#include "pelk/interpreter/pelk.h"
#include "ravo/core/exception.h"
#include "ravo/core/messages.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size > (1U << 16)) return 0;
  // A fresh interpreter (without the command library) for each input.
  pelk interpreter;
  const std::string text((const char *)data, size);
  ravo::SilenceGuard quiet;
  try {
    interpreter.import_commands(text.c_str());
  } catch (const RavoException &) {
  } catch (const pelk_exception &) {
  }
  return 0;
}
