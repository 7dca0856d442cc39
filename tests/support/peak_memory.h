#pragma once
// Peak memory of a piece of work, for tests that show a big input is never held whole.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <optional>

namespace zav::test {

// The largest resident size of this process so far, in bytes.
inline std::uint64_t peak_rss() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return static_cast<std::uint64_t>(u.ru_maxrss) * 1024;
}

// What work adds to the peak, and the number it answers. It runs in a child, whose peak starts
// at its size at the fork, so that what this process held before is not counted. None when the
// child did not report (it crashed).
struct PeakGrowth {
    std::uint64_t bytes = 0;
    std::uint64_t answer = 0;
};
template <typename Work>
std::optional<PeakGrowth> peak_growth_in_child(Work work) {
    int out[2];
    if (::pipe(out) != 0) return std::nullopt;
    const pid_t child = ::fork();
    if (child < 0) return std::nullopt;
    if (child == 0) {
        ::close(out[0]);
        const std::uint64_t before = peak_rss();
        const std::uint64_t answer = work();
        const std::uint64_t report[2] = {peak_rss() - before, answer};
        (void)!::write(out[1], report, sizeof report);
        ::_exit(0);
    }
    ::close(out[1]);
    std::uint64_t report[2] = {0, 0};
    const bool read = ::read(out[0], report, sizeof report) == static_cast<ssize_t>(sizeof report);
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!read || !WIFEXITED(status)) return std::nullopt;
    return PeakGrowth{report[0], report[1]};
}

}  // namespace zav::test
