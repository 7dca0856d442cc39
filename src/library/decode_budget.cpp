/*
 * Keeps one process-wide count of granted bytes under a mutex; constructing a share blocks until
 * its bytes fit, and destroying it gives back the same amount.
 */
#include "library/decode_budget.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace zav {
namespace {

class DecodeBudget {
public:
    std::uint64_t acquire(std::uint64_t bytes) {
        // Unclamped, a 300 MiB request could never pass the wait; cut to 256 MiB it passes once
        // m_used is 0.
        bytes = std::min(bytes, kDecodeBudgetBytes);
        std::unique_lock lock(m_mutex);
        m_free.wait(lock, [&] { return m_used + bytes <= kDecodeBudgetBytes; });
        m_used += bytes;
        // The caller must release this clamped amount, not the one it asked for, or m_used would
        // wrap below zero.
        return bytes;
    }
    void release(std::uint64_t bytes) {
        {
            std::lock_guard lock(m_mutex);
            m_used -= bytes;
        }
        // Waiters want different amounts, so all recheck: one release may admit several.
        m_free.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_free;
    std::uint64_t m_used = 0;
};

DecodeBudget& decode_budget() {
    static DecodeBudget budget;
    return budget;
}

}  // namespace

BudgetShare::BudgetShare(std::uint64_t bytes) : m_bytes(decode_budget().acquire(bytes)) {}

BudgetShare::~BudgetShare() { decode_budget().release(m_bytes); }

}  // namespace zav
