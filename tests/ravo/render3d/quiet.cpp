// Library errors of the drawing tests are expected: keep them off the console.
#include "ravo/core/ravo.h"

namespace {
const bool quiet = (ravo::verbosity_mode(0u), true);
}
