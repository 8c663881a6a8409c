// Build-time packer: joins the command library's source texts into one char image, serializes
// it compressed, and writes the bytes as a C++ source file.
#include "ravo/core/ravo.h"

#include <cstdio>
#include <cstring>
#include <string>

// Reads all the source texts before it opens the output, so an unreadable library leaves an
// existing output file as it was. The texts are joined in command-line order.
int main(int argc, char **argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s output.cpp library.pelk...\n", argv[0]);
    return 1;
  }
  std::string text;
  for (int i = 2; i < argc; ++i) {
    std::FILE *const file = std::fopen(argv[i], "rb");
    if (!file) {
      std::fprintf(stderr, "pack_library: cannot read '%s'.\n", argv[i]);
      return 1;
    }
    char chunk[65536];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, n);
    std::fclose(file);
    // Ends each text with a newline, so the last line of one file cannot run into the first line
    // of the next.
    if (!text.empty() && text.back() != '\n') text += '\n';
  }
  try {
    // One row more than the text has bytes, for the closing zero: a text of 10 bytes gives 11
    // rows.
    Ravo<char> library(1, (std::uint32_t)text.size() + 1, 1, 1);
    std::memcpy(library.buffer, text.data(), text.size());
    library.buffer[text.size()] = 0;
    RavoList<char> list;
    list.insert(library);
    const Ravo<unsigned char> bytes = list.get_serialize(true);
    std::FILE *const out = std::fopen(argv[1], "wb");
    if (!out) {
      std::fprintf(stderr, "pack_library: cannot write '%s'.\n", argv[1]);
      return 1;
    }
    std::fprintf(out, "// Generated from pelk/cmdlib/*.pelk: the command library, serialized and compressed.\n");
    std::fprintf(out, "extern const unsigned char pelk_embedded_library[] = {");
    const std::uint64_t size = bytes.size();
    // Starts a new line at i = 0, 24, 48 and so on. The comma after the last value is allowed in
    // an initializer.
    for (std::uint64_t i = 0; i < size; ++i) std::fprintf(out, "%s%u,", i % 24 ? "" : "\n", (unsigned)bytes[i]);
    std::fprintf(out, "\n};\nextern const unsigned long pelk_embedded_library_size = %lluUL;\n",
                 (unsigned long long)size);
    // Buffered bytes may reach the disk only here, so a full disk can show up as a failed close.
    // The partial file is removed so that a build cannot pick it up.
    if (std::fclose(out)) {
      std::fprintf(stderr, "pack_library: failed to write '%s'.\n", argv[1]);
      std::remove(argv[1]);
      return 1;
    }
  } catch (RavoException &e) {
    std::fprintf(stderr, "pack_library: %s\n", e.what());
    std::remove(argv[1]);
    return 1;
  }
  return 0;
}
