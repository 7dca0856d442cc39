#pragma once
// Error convention shared by every module: a failed call carries one text, either a short
// code ("gone", "small", ...), a Vietnamese message, or a system text in "msg (0x%08X)" form.
#include <expected>
#include <string>

namespace zav {

template <typename T>
using Result = std::expected<T, std::string>;

// Shorthand for returning a failure: `return fail("CSDL chua mo");`
inline std::unexpected<std::string> fail(std::string text) { return std::unexpected<std::string>(std::move(text)); }

// A call that succeeds with no value.
using Status = Result<void>;

}  // namespace zav
