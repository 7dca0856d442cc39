#pragma once
// Data directory slot and the text log (logs/app.log, rotated to app.log.1 past 1 MiB).
// Every function here may be called from any thread.
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

namespace zav {

// Fills the data directory slot once; later calls keep the first value. Returns false when the
// slot was already filled.
bool set_data_dir(const std::filesystem::path& dir);

// The data directory, or "." while the slot is empty. Always a copy.
std::filesystem::path data_dir();

// Empties the slot so a test can choose its own folder. Tests only.
void reset_data_dir_for_test();
std::filesystem::path data_dir_join(std::string_view name);

// Appends "<local time> [<level>] <message>\n" to logs/app.log. Never fails, never throws.
void log_line(std::string_view level, std::string_view message) noexcept;
inline void log_info(std::string_view message) { log_line("INFO", message); }
inline void log_error(std::string_view message) { log_line("LOI", message); }

// Writes "[+<ms>ms] <message>" at level "DO", ms counted from the start instant.
void log_timed(std::string_view message);

// The process start instant; recorded by the run routine before any other thread exists.
void record_start_instant();
std::chrono::steady_clock::time_point start_instant();

// Whole milliseconds between two instants, as log_timed counts them (exposed for tests).
unsigned long long elapsed_ms(std::chrono::steady_clock::duration d);

// Formats one log line without writing it (exposed for tests).
std::string format_log_line(std::string_view level, std::string_view message, std::time_t now);

inline constexpr std::uintmax_t kLogRotateBytes = 1'048'576;

}  // namespace zav
