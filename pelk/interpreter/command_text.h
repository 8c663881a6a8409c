// Reading a command file's text: a list file of chars or bytes, else the raw bytes.
#pragma once
#include <cstdio>
#include <string>

namespace pelk_files {

// Whether the stream holds a list file; its images' values joined into `text` when it does.
bool read_list_file_text(std::FILE *file, const char *filename, std::string &text);
// The whole stream as bytes, from its start.
std::string read_raw_text(std::FILE *file);
// The whole file named `path` as bytes; empty when it cannot be read.
std::string read_file_text(const char *path);

} // namespace pelk_files
