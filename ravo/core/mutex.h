// The table of 32 process-wide recursive library mutexes, and a guard that holds one.
#pragma once
#include <array>
#include <mutex>

namespace ravo {

using MutexTable = std::array<std::recursive_mutex, 32>;

// What each index guards.
namespace mutex_index {
constexpr unsigned verbosity = 0;           // the verbosity mode
constexpr unsigned message_stream = 1;      // the message stream
constexpr unsigned keep_pace = 3;           // the pacing clock
constexpr unsigned byte_size_text = 5;      // the byte-size text buffer
constexpr unsigned random_names = 6;        // random file names
constexpr unsigned paths = 7;               // the temporary folder and the tool paths
constexpr unsigned colour_tables = 8;       // the colour tables
constexpr unsigned video_tables = 9;        // the video tables
constexpr unsigned light_texture = 10;      // the light texture
constexpr unsigned font_cache = 11;         // the font cache
constexpr unsigned fft = 12;                // FFT plans and calls
constexpr unsigned console = 29;            // the interpreter's console lines
constexpr unsigned shared_variables = 30;   // shared ("__x") variables
constexpr unsigned exec = 31;               // -exec
} // namespace mutex_index

// Created, all 32 together, on first use; never destroyed.
MutexTable &mutex_table();
void lock_mutex(unsigned index);
int unlock_mutex(unsigned index);

// Holds library mutex `index` for its lifetime, so every exit path releases it.
class MutexGuard {
public:
  explicit MutexGuard(unsigned index) : index_(index) { lock_mutex(index_); }
  ~MutexGuard() { unlock_mutex(index_); }
  MutexGuard(const MutexGuard &) = delete;
  MutexGuard &operator=(const MutexGuard &) = delete;

private:
  unsigned index_;
};

} // namespace ravo
