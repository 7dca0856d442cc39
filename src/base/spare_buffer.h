#pragma once
// One big buffer kept for the next user that needs the same size: a fresh buffer of tens of MB
// costs its page faults on every shot. Any thread.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace zav {

class SpareBuffer {
public:
    // The kept buffer when it has exactly `bytes` bytes (it is no longer kept), else an empty one.
    std::vector<std::uint8_t> take(std::size_t bytes) {
        std::lock_guard lock(m_mutex);
        if (m_buffer.size() != bytes) return {};
        return std::move(m_buffer);
    }

    // Keeps `buffer` in place of the one kept before.
    void keep(std::vector<std::uint8_t> buffer) {
        std::lock_guard lock(m_mutex);
        m_buffer = std::move(buffer);
    }

private:
    std::mutex m_mutex;
    std::vector<std::uint8_t> m_buffer;
};

}  // namespace zav
