/*
 * Takes a named call from a web view to its body and back to an answer. The fixed table supplies
 * the mode and the declared arguments; a Sync command runs at once on the calling thread, a Task
 * command through the framework's pool, and both go through the same steps: extract the arguments,
 * copy the body out of the body table, run it, send the result. The body table is shared between
 * threads and has its own lock. A body must be registered before its command is called, or the
 * call gets the unsupported error.
 */
#include "shell/router.h"

#include <fmt/format.h>

#include <array>
#include <cctype>
#include <cmath>
#include <exception>
#include <limits>
#include <mutex>
#include <unordered_map>

#include "base/log.h"
#include "shell/base_commands.h"

namespace zav {
namespace {

using enum ArgType;

// Argument lists that the command table refers to by span, so they need static storage. A third
// value of true makes an argument optional.
constexpr std::array<ArgSpec, 1> kPatch{{{"patch", Any}}};
constexpr std::array<ArgSpec, 1> kLang{{{"lang", Text, true}}};
constexpr std::array<ArgSpec, 1> kAction{{{"action", Text}}};
constexpr std::array<ArgSpec, 1> kKind{{{"kind", Text}}};
constexpr std::array<ArgSpec, 2> kKeySet{{{"id", Text}, {"accel", Text}}};
constexpr std::array<ArgSpec, 1> kOn{{{"on", Boolean}}};
constexpr std::array<ArgSpec, 2> kBarFit{{{"w", Float32}, {"h", Float32}}};
constexpr std::array<ArgSpec, 1> kAct{{{"act", Text}}};
constexpr std::array<ArgSpec, 2> kLibAct{{{"id", Int64}, {"act", Text}}};
constexpr std::array<ArgSpec, 4> kTestDo{{{"act", Text}, {"x", Int32, true}, {"y", Int32, true}, {"id", Text, true}}};

using enum CommandMode;

// The span in a row points at the constants above, and find_command hands out pointers into this
// array, which tasks keep while they run.
const std::array<CommandSpec, 26> kCommands{{
    {"core_info", Sync, false, {}},
    {"ui_ready", Sync, false, {}},
    {"settings_get", Sync, false, {}},
    {"settings_set", Sync, false, kPatch},
    {"i18n_get", Sync, false, kLang},
    {"win_action", Sync, false, kAction},
    {"open_data_dir", Sync, false, {}},
    {"quit_app", Sync, false, {}},
    {"shot_start", Task, false, kKind},
    {"shot_info", Task, false, {}},
    {"key_set", Task, false, kKeySet},
    {"key_pause", Task, false, kOn},
    {"bar_state", Task, false, {}},
    {"bar_fit", Task, false, kBarFit},
    {"bar_act", Task, false, kAct},
    {"lib_list", Task, false, {}},
    {"lib_act", Task, false, kLibAct},
    {"dir_open", Task, false, {}},
    {"dir_pick", Task, false, {}},
    {"ed_load", Task, false, {}},
    {"ed_info", Task, false, {}},
    {"ed_ready", Task, false, {}},
    {"ed_dirty", Task, false, kOn},
    {"ed_close", Task, false, {}},
    {"ed_export", Task, true, {}},
    {"test_do", Task, false, kTestDo},
}};

// Bodies by command name. The base commands are there from the start; the other modules add
// theirs at start-up.
struct BodyTable {
    std::mutex mutex;
    std::unordered_map<std::string, CommandBody> bodies;
};

// The initializer runs once, on first use, even when several threads arrive together.
// base_command_bodies must not reach this table itself, because that would re-enter the
// initialization.
BodyTable& body_table() {
    static BodyTable* table = [] {
        auto* t = new BodyTable;  // never destroyed: pool threads may still look up at exit
        for (auto& [name, body] : base_command_bodies()) t->bodies.emplace(std::string(name), std::move(body));
        return t;
    }();
    return *table;
}

// Returns a copy, so the body runs after the lock is released: a slow body does not hold up other
// lookups, and a body may call set_command_body without deadlock. An unregistered name gives an
// empty function, which the caller must test.
CommandBody body_of(std::string_view name) {
    auto& table = body_table();
    std::lock_guard lock(table.mutex);
    auto it = table.bodies.find(std::string(name));
    return it == table.bodies.end() ? CommandBody{} : it->second;
}

std::string_view type_word(ArgType type) {
    switch (type) {
        case Text: return "a text";
        case Boolean: return "a boolean";
        case Float32: return "a number";
        case Int32: return "a 32-bit integer";
        case Int64: return "a 64-bit integer";
        case Any: return "a JSON value";
    }
    return "a value";
}

// The media type of a Content-Type value, without parameters, in lower case.
std::string media_type(std::string_view content_type) {
    // Without a semicolon semi is npos and substr takes the whole value. " Application/JSON ;
    // charset=utf-8" becomes "application/json".
    auto semi = content_type.find(';');
    std::string_view type = content_type.substr(0, semi);
    while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.remove_suffix(1);
    while (!type.empty() && (type.front() == ' ' || type.front() == '\t')) type.remove_prefix(1);
    std::string out(type);
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool is_blank(std::string_view text) {
    return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// The nearest 32-bit float; beyond the float range an infinity (a plain cast would be undefined).
float to_f32(double d) {
    if (d > double(std::numeric_limits<float>::max())) return std::numeric_limits<float>::infinity();
    if (d < -double(std::numeric_limits<float>::max())) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(d);
}

// Converts one present, non-null value to its declared type; nullopt when it does not fit.
std::optional<Json> convert(const Json& v, ArgType type) {
    switch (type) {
        case Text:
            if (v.is_string()) return v;
            break;
        case Boolean:
            if (v.is_boolean()) return v;
            break;
        case Float32:
            // Integers fit as well. The value is rounded to float here, so 1e39 becomes infinity
            // rather than an error.
            if (v.is_number()) return Json(to_f32(v.get<double>()));
            break;
        case Int32:
            // The parser stores non-negative integers as unsigned and negative ones as signed, so
            // each kind gets its own range check. 2147483647 passes, 2147483648 falls through to
            // nullopt, and 1.0 is refused because it is a floating-point number.
            if (v.is_number_unsigned()) {
                if (v.get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<std::int32_t>::max()))
                    return Json(static_cast<std::int32_t>(v.get<std::uint64_t>()));
            } else if (v.is_number_integer()) {
                auto n = v.get<std::int64_t>();
                if (n >= std::numeric_limits<std::int32_t>::min() && n <= std::numeric_limits<std::int32_t>::max())
                    return Json(static_cast<std::int32_t>(n));
            }
            break;
        case Int64:
            if (v.is_number_unsigned()) {
                // Compared as unsigned before the cast: 9223372036854775808 would otherwise turn
                // negative.
                if (v.get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<std::int64_t>::max()))
                    return Json(static_cast<std::int64_t>(v.get<std::uint64_t>()));
            } else if (v.is_number_integer()) {
                return Json(v.get<std::int64_t>());
            }
            break;
        case Any: return v;
    }
    return std::nullopt;
}

// Picks the reply form from the alternative the body returned: bytes and ready-made JSON text are
// moved out unchanged, a Json value is serialized compactly. The replace handler puts U+FFFD in
// place of invalid UTF-8, where the default handler would throw.
void answer(platform::Responder& responder, CommandResult result) {
    if (!result) {
        responder.error(std::move(result.error()));
        return;
    }
    if (auto* raw = std::get_if<RawBytes>(&*result))
        responder.ok_bytes(std::move(raw->bytes));
    else if (auto* text = std::get_if<JsonText>(&*result))
        responder.ok_json(std::move(text->text));
    else
        responder.ok_json(std::get<Json>(*result).dump(-1, ' ', false, Json::error_handler_t::replace));
}

// Extracts, runs and answers one call; nothing escapes it.
void run_command(platform::Framework& fw, const CommandSpec& spec, const platform::IpcRequest& request,
                 platform::Responder& responder) noexcept {
    try {
        auto call = extract_call(spec, request);
        if (!call) {
            responder.error(std::move(call.error()));
            return;
        }
        auto body = body_of(spec.name);
        if (!body) {
            responder.error(unsupported_text(spec.name));
            return;
        }
        answer(responder, body(fw, *call));
    } catch (const std::exception& e) {
        std::string text = fmt::format("lenh {} loi: {}", spec.name, e.what());
        log_error(text);
        responder.error(std::move(text));
    } catch (...) {
        std::string text = fmt::format("lenh {} loi", spec.name);
        log_error(text);
        responder.error(std::move(text));
    }
}

}  // namespace

std::span<const CommandSpec> command_table() { return kCommands; }

const CommandSpec* find_command(std::string_view name) {
    for (const auto& spec : kCommands)
        if (spec.name == name) return &spec;
    return nullptr;
}

bool CommandArgs::has(std::string_view name) const { return m_values.contains(name); }

std::string CommandArgs::text(std::string_view name) const {
    auto it = m_values.find(name);
    return it != m_values.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Tells an absent argument apart from an empty text, which text() does not.
std::optional<std::string> CommandArgs::opt_text(std::string_view name) const {
    auto it = m_values.find(name);
    if (it == m_values.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

bool CommandArgs::boolean(std::string_view name) const {
    auto it = m_values.find(name);
    return it != m_values.end() && it->is_boolean() && it->get<bool>();
}

float CommandArgs::f32(std::string_view name) const {
    auto it = m_values.find(name);
    return it != m_values.end() && it->is_number() ? to_f32(it->get<double>()) : 0.0f;
}

std::int32_t CommandArgs::i32(std::string_view name) const {
    auto it = m_values.find(name);
    // No range check here: extract_call has already fitted a declared Int32. For an argument
    // declared Int64 a larger value would be cut to its low 32 bits, so read that with i64.
    return it != m_values.end() && it->is_number_integer() ? static_cast<std::int32_t>(it->get<std::int64_t>()) : 0;
}

std::int64_t CommandArgs::i64(std::string_view name) const {
    auto it = m_values.find(name);
    return it != m_values.end() && it->is_number_integer() ? it->get<std::int64_t>() : 0;
}

Json CommandArgs::value(std::string_view name) const {
    auto it = m_values.find(name);
    // A null result can mean absent or, for an argument of type Any, a null that was sent; has()
    // tells them apart.
    return it == m_values.end() ? Json() : *it;
}

std::string unsupported_text(std::string_view command) { return fmt::format("chua ho tro: {}", command); }

// Checks in a fixed order, and the first failure decides the error text: content type, JSON depth
// and syntax, top-level shape, then the arguments in declared order. For key_set, {"id":"a"} fails
// with "command key_set: missing required argument accel". Arguments the command does not declare
// are ignored.
Result<CommandCall> extract_call(const CommandSpec& spec, const platform::IpcRequest& request) {
    CommandCall call;
    call.command = std::string(spec.name);
    call.window_label = request.window_label;
    const std::string type = media_type(request.content_type);

    if (spec.raw_body) {
        // The command itself refuses a body that is not raw bytes, with its own error.
        call.raw_body = type == "application/octet-stream";
        if (call.raw_body) call.body = request.body;
        call.headers = request.headers;
        return call;
    }

    // A call without arguments may come with an empty body and no content type; anything that
    // is sent must be a JSON object.
    Json args = Json::object();
    if (!is_blank(request.body)) {
        if (type != "application/json")
            return fail(fmt::format("command {}: invalid arguments: expected application/json, got \"{}\"",
                                    spec.name, request.content_type));
        auto parsed = parse_json(request.body);
        // Excess depth is told from bad syntax by comparing the error text with kJsonTooDeepText,
        // so this test must stand before the general one.
        if (!parsed && parsed.error() == kJsonTooDeepText)
            return fail(fmt::format("command {}: invalid arguments: the body nests deeper than {} levels",
                                    spec.name, kMaxJsonDepth));
        if (!parsed)
            return fail(fmt::format("command {}: invalid arguments: the body is not valid JSON", spec.name));
        if (!parsed->is_null()) {
            if (!parsed->is_object())
                return fail(fmt::format("command {}: invalid arguments: expected a JSON object", spec.name));
            args = std::move(*parsed);
        }
    } else if (type == "application/octet-stream") {
        // Reached only with a blank body; with another media type, or none, a blank body counts as
        // a call without arguments.
        return fail(fmt::format("command {}: invalid arguments: expected application/json", spec.name));
    }

    Json values = Json::object();
    for (const auto& arg : spec.args) {
        auto it = args.find(arg.name);
        if (it == args.end()) {
            if (arg.optional) continue;
            return fail(fmt::format("command {}: missing required argument {}", spec.name, arg.name));
        }
        // An optional null is absent; a required null fits only an argument of any JSON value.
        if (it->is_null() && arg.optional) continue;
        // patch is required and declared Any, so {"patch":null} reaches the body as null, while {}
        // fails above as missing.
        auto value = convert(*it, arg.type);
        if (!value)
            return fail(fmt::format("command {}: invalid argument {}: expected {}", spec.name, arg.name,
                                    type_word(arg.type)));
        values[std::string(arg.name)] = std::move(*value);
    }
    call.args = CommandArgs(std::move(values));
    return call;
}

CommandBody set_command_body(std::string_view name, CommandBody body) {
    if (!find_command(name)) return {};
    auto& table = body_table();
    std::lock_guard lock(table.mutex);
    // Creates an empty entry when none exists, so the exchange then returns an empty body. Storing
    // an empty body makes the command answer as unsupported again.
    auto& slot = table.bodies[std::string(name)];
    return std::exchange(slot, std::move(body));
}

bool invoke_router(platform::IpcRequest request, platform::ResponderPtr responder) {
    const CommandSpec* spec = find_command(request.command);
    if (!spec) return false;
    platform::Framework* fw = platform::framework();
    if (!fw || !responder) {
        if (responder) responder->error(fmt::format("lenh {} loi: ung dung chua san sang", spec->name));
        // Still true here: the name is known, so the framework must not add its own not-found
        // answer.
        return true;
    }
    if (spec->mode == CommandMode::Sync) {
        run_command(*fw, *spec, request, *responder);
        return true;
    }
    try {
        // The request moves into the task because the task may outlive this call, while the
        // responder pointer is copied so that the catch below can still answer. spec points into
        // the static table and stays valid.
        fw->spawn_task([fw, spec, request = std::move(request), responder]() mutable noexcept {
            run_command(*fw, *spec, request, *responder);
        });
    } catch (const std::exception& e) {
        // The task never started, so its answer must come from here.
        std::string text = fmt::format("lenh {} loi: {}", spec->name, e.what());
        log_error(text);
        responder->error(std::move(text));
    }
    return true;
}

}  // namespace zav
