// Downloads over http and https into temporary files.
#pragma once

namespace ravo {

// Downloads url into a new temporary file whose name (at most 255 characters) is written into
// filename_local (256 characters); returns filename_local.  The caller removes the file.
char *load_network(const char *url, char *filename_local);

} // namespace ravo
