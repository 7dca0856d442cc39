#pragma once
// What the thumbnail workers may hold at once for decoding, shared by all of them so that a
// folder of huge pictures never multiplies a single picture's cost by the worker count. Any
// thread; a share that does not fit waits until enough is given back.
#include <cstdint>

namespace zav {

inline constexpr std::uint64_t kDecodeBudgetBytes = std::uint64_t(256) << 20;

// A share of the budget, held until it goes out of scope. One need larger than the whole
// budget takes all of it, and so runs alone.
class BudgetShare {
public:
    explicit BudgetShare(std::uint64_t bytes);
    ~BudgetShare();
    BudgetShare(const BudgetShare&) = delete;
    BudgetShare& operator=(const BudgetShare&) = delete;

private:
    std::uint64_t m_bytes;
};

}  // namespace zav
