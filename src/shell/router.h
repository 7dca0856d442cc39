#pragma once
// The IPC router: maps a command name to one of the program's 26 commands, reads the command's
// typed arguments and runs its body, either at once on the event-loop thread (the eight base
// commands) or as a task on the framework's pool (all others). Every call it accepts is answered
// exactly once, also when the body throws.
//
// The bodies of the commands live in the modules that own them; each module registers its
// bodies once at start with set_command_body, so the router never has to know them. The base
// commands are registered by the router itself.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "platform/framework.h"

namespace zav {

// Returns false for an unknown name (the framework then answers its not-found error). Called by
// the framework on the main thread; uses the process-wide framework (platform::framework()).
bool invoke_router(platform::IpcRequest request, platform::ResponderPtr responder);

enum class CommandMode { Sync, Task };
enum class ArgType { Text, Boolean, Float32, Int32, Int64, Any };

struct ArgSpec {
    std::string_view name;
    ArgType type;
    bool optional = false;
};

// One row of the command table.
struct CommandSpec {
    std::string_view name;
    CommandMode mode;
    bool raw_body = false;  // the body is raw bytes with headers (ed_export), not JSON arguments
    std::span<const ArgSpec> args;
};

// The 26 commands, in the table's order.
std::span<const CommandSpec> command_table();
// The row of that exact name (byte for byte), or nullptr.
const CommandSpec* find_command(std::string_view name);

// The arguments of one call after extraction: only declared arguments, each of its declared
// type; an optional argument that was missing or null is absent. The getters answer the
// default value for an absent or undeclared name.
class CommandArgs {
public:
    CommandArgs() = default;
    explicit CommandArgs(Json values) : m_values(std::move(values)) {}
    bool has(std::string_view name) const;
    std::string text(std::string_view name) const;
    std::optional<std::string> opt_text(std::string_view name) const;
    bool boolean(std::string_view name) const;
    float f32(std::string_view name) const;
    std::int32_t i32(std::string_view name) const;  // 0 when absent
    std::int64_t i64(std::string_view name) const;
    Json value(std::string_view name) const;  // null when absent
    const Json& all() const { return m_values; }

private:
    Json m_values = Json::object();
};

// Everything a body gets about its call.
struct CommandCall {
    std::string command;
    std::string window_label;  // the web view that made the call
    CommandArgs args;
    bool raw_body = false;                       // the request carried application/octet-stream
    std::string body;                            // raw bytes (ed_export only; empty otherwise)
    std::map<std::string, std::string> headers;  // lower-case names (ed_export only)
};

// Raw bytes answered as application/octet-stream (ed_load).
struct RawBytes {
    std::string bytes;
};
// JSON text that the body has already written in its own layout (the settings record keeps
// its float in shortest form); answered as it is.
struct JsonText {
    std::string text;
};
using CommandValue = std::variant<Json, RawBytes, JsonText>;
// A body answers a value or one error text (a short code or a message).
using CommandResult = Result<CommandValue>;
// Runs on the event-loop thread for a sync command, on a pool thread for a task command. May
// throw: the router turns an exception into an error answer.
using CommandBody = std::function<CommandResult(platform::Framework& fw, const CommandCall& call)>;

// Registers (or replaces) the body of a command of the table and returns the previous body
// (empty when there was none). Returns an empty body and changes nothing for a name that is
// not in the table. Any thread; meant for start-up, before pages call.
CommandBody set_command_body(std::string_view name, CommandBody body);

// Reads the arguments of a call for a command, as the router does before the body runs: the
// request must carry a JSON object (an empty body or null counts as no arguments), or raw
// bytes for a raw-body command. Fails with the argument error text, which names the argument
// and the command. Any thread.
Result<CommandCall> extract_call(const CommandSpec& spec, const platform::IpcRequest& request);

// The error answered when a command's body is not registered.
std::string unsupported_text(std::string_view command);

}  // namespace zav
