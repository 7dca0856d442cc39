/*
 * Checks the command router from both ends: the lookup table and argument extraction called
 * directly, and whole requests sent through a fake framework. A request names a command; the
 * router finds its entry, turns the body into typed arguments and runs the command body, on the
 * loop thread for Sync entries and on the task pool for Task entries, and a recording responder
 * keeps the answer. Command bodies sit in a process-wide table, so tests swap in their own for one
 * scope and must let running tasks finish before that scope ends. Bodies on the pool share state
 * with the test through atomics or a mutex.
 */
#include "shell/router.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <thread>

#include "support/fake_framework.h"

namespace zav {
namespace {

using test::FakeFramework;
using test::RecordingResponder;
using namespace std::chrono_literals;

// Puts a body in place for one test and the previous one back afterwards.
class BodyOverride {
public:
    // The parameter has been moved from by the time the constructor body runs, so the table is
    // addressed through m_name. The same name is needed again in the destructor.
    BodyOverride(std::string name, CommandBody body) : m_name(std::move(name)) {
        m_previous = set_command_body(m_name, std::move(body));
    }
    // Runs at scope end, also when an ASSERT returns early from the test. Tests that capture
    // locals by reference declare them before the override, so the body leaves the table while
    // those locals still exist.
    ~BodyOverride() { set_command_body(m_name, std::move(m_previous)); }

private:
    std::string m_name;
    CommandBody m_previous;
};

// A body that answers the arguments it was given, so the extraction can be seen from outside.
CommandResult echo_args(platform::Framework&, const CommandCall& call) { return call.args.all(); }

class RouterTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so the global framework pointer has to be set
    // again each time; otherwise it would still refer to the previous test's destroyed fw.
    void SetUp() override {
        platform::set_framework(&fw);
        fw.add_window("main");
        fw.set_invoke_handler(invoke_router);
    }

    // Sends a request as the framework would, returning the answer.
    test::RecordingResponderPtr send(platform::IpcRequest req) {
        // The name is copied before the request is moved into the router, because the fallback
        // below needs it. A false return from invoke_router means it did not take the call, and
        // the not-found answer is given here.
        auto responder = std::make_shared<RecordingResponder>();
        std::string name = req.command;
        if (!invoke_router(std::move(req), responder)) responder->error(platform::not_found_text(name));
        return responder;
    }

    // As a fixture member it outlives the overrides and locals of a test body, and its count of
    // spawned tasks belongs to one test alone.
    FakeFramework fw;
};

// The two sets hold 8 and 18 names, which add up to the 26 entries expected. A new command or a
// changed mode must be entered here too, or the test fails.
TEST_F(RouterTest, TableHoldsTheTwentySixCommandsWithTheirModes) {
    const std::set<std::string_view> sync = {"core_info",  "ui_ready",      "settings_get", "settings_set",
                                             "i18n_get",   "win_action",    "open_data_dir", "quit_app"};
    const std::set<std::string_view> task = {"shot_start", "shot_info", "key_set",   "key_pause", "bar_state",
                                             "bar_fit",    "bar_act",   "lib_list",  "lib_act",   "dir_open",
                                             "dir_pick",   "ed_load",   "ed_info",   "ed_ready",  "ed_dirty",
                                             "ed_close",   "ed_export", "test_do"};
    ASSERT_EQ(command_table().size(), 26u);
    for (const auto& spec : command_table()) {
        if (sync.contains(spec.name))
            EXPECT_EQ(spec.mode, CommandMode::Sync) << spec.name;
        else if (task.contains(spec.name))
            EXPECT_EQ(spec.mode, CommandMode::Task) << spec.name;
        else
            ADD_FAILURE() << "unexpected command " << spec.name;
        // The raw flag is checked in both directions: ed_export must have it and no other entry
        // may.
        EXPECT_EQ(spec.raw_body, spec.name == "ed_export") << spec.name;
    }
}

// Near misses differ from a real name by case, by a leading or trailing blank, by a newline or by
// one missing letter, so any trimming or case folding in the lookup would show up.
TEST_F(RouterTest, NamesAreMatchedExactly) {
    struct Case {
        std::string name;
        bool known;
    };
    const Case cases[] = {
        {"core_info", true},   {"Core_info", false}, {"CORE_INFO", false}, {"core_info ", false},
        {" core_info", false}, {"core_inf", false},  {"", false},          {"lib_list", true},
        {"lib_list\n", false}, {"test_do", true},    {"Test_do", false},   {"ed_export", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(find_command(c.name) != nullptr, c.known) << '"' << c.name << '"';
        // Only the unknown names are invoked; the known ones are just looked up, so no real
        // command body runs here. That is also why the task count below must stay at zero.
        if (!c.known) {
            auto answer = fw.invoke(c.name);
            ASSERT_TRUE(answer->wait());
            EXPECT_EQ(answer->text(), platform::not_found_text(c.name));
        }
    }
    EXPECT_EQ(fw.tasks_spawned(), 0u);
}

TEST_F(RouterTest, ArgumentsAreExtractedByTheirDeclaredTypes) {
    struct Case {
        const char* command;
        Json args;
        std::optional<Json> extracted;  // none: an argument error naming `arg`
        const char* arg = "";
    };
    // The numbers sit at the edges of their types. 9007199254740993 is 2^53 + 1, which a double
    // cannot hold, so it survives only if it is read as an integer; 18446744073709551615 is 2^64 -
    // 1, too big for a signed 64-bit value. 2147483648 and -2147483649 lie one step outside the
    // 32-bit range. In the shot_start case the undeclared "extra" is dropped without an error.
    const Case cases[] = {
        // settings_set: patch is any JSON value, but required.
        {"settings_set", {{"patch", {{"theme", "light"}}}}, Json{{"patch", {{"theme", "light"}}}}},
        {"settings_set", {{"patch", nullptr}}, Json{{"patch", nullptr}}},
        {"settings_set", {{"patch", 5}}, Json{{"patch", 5}}},
        {"settings_set", Json::object(), std::nullopt, "patch"},
        // i18n_get: an optional text; null and missing are absent.
        {"i18n_get", Json::object(), Json::object()},
        {"i18n_get", {{"lang", nullptr}}, Json::object()},
        {"i18n_get", {{"lang", "en"}}, Json{{"lang", "en"}}},
        {"i18n_get", {{"lang", 5}}, std::nullopt, "lang"},
        // Required texts and booleans: no null, no other type.
        {"win_action", {{"action", nullptr}}, std::nullopt, "action"},
        {"win_action", {{"action", true}}, std::nullopt, "action"},
        {"shot_start", {{"kind", "region"}, {"extra", 1}}, Json{{"kind", "region"}}},
        {"key_set", {{"id", "region"}}, std::nullopt, "accel"},
        {"key_pause", {{"on", 1}}, std::nullopt, "on"},
        {"key_pause", {{"on", false}}, Json{{"on", false}}},
        // lib_act: a 64-bit integer; digits in a text or a fraction are refused.
        {"lib_act", {{"id", "42"}, {"act", "copy"}}, std::nullopt, "id"},
        {"lib_act", {{"id", 4.5}, {"act", "copy"}}, std::nullopt, "id"},
        {"lib_act", {{"id", 9007199254740993LL}, {"act", "copy"}}, Json{{"id", 9007199254740993LL}, {"act", "copy"}}},
        {"lib_act", {{"id", 18446744073709551615ULL}, {"act", "copy"}}, std::nullopt, "id"},
        // bar_fit: numbers read as 32-bit floats.
        {"bar_fit", {{"w", 420}, {"h", 56.5}}, Json{{"w", 420.0}, {"h", 56.5}}},
        {"bar_fit", {{"w", "420"}, {"h", 56}}, std::nullopt, "w"},
        // test_do: x and y 32-bit integers, optional; id an optional text.
        {"test_do", {{"act", "px"}}, Json{{"act", "px"}}},
        {"test_do", {{"act", "px"}, {"x", nullptr}, {"y", -5}, {"id", nullptr}}, Json{{"act", "px"}, {"y", -5}}},
        {"test_do", {{"act", "px"}, {"x", 2147483648LL}}, std::nullopt, "x"},
        {"test_do", {{"act", "px"}, {"x", -2147483649LL}}, std::nullopt, "x"},
        {"test_do", {{"act", "px"}, {"x", 1.5}}, std::nullopt, "x"},
        {"test_do", {{"x", 1}}, std::nullopt, "act"},
    };
    for (const auto& c : cases) {
        // Every case runs with the echo body in place of the real one, so the answer is the
        // extracted arguments themselves and the command has no effect of its own.
        BodyOverride body(c.command, echo_args);
        auto answer = fw.invoke(c.command, c.args);
        ASSERT_TRUE(answer->wait()) << c.command << ' ' << c.args.dump();
        if (c.extracted) {
            EXPECT_FALSE(answer->is_error()) << c.command << ' ' << c.args.dump() << ": " << answer->text();
            EXPECT_EQ(answer->json(), *c.extracted) << c.command << ' ' << c.args.dump();
        } else {
            ASSERT_TRUE(answer->is_error()) << c.command << ' ' << c.args.dump();
            // An argument error has to name both the command and the offending argument, so a
            // refusal for some other reason does not pass.
            EXPECT_NE(answer->text().find(c.command), std::string::npos) << answer->text();
            EXPECT_NE(answer->text().find(c.arg), std::string::npos) << answer->text();
        }
        // An answer can arrive before its task has fully ended. Waiting here lets the task finish
        // before the override is taken away at the end of the round.
        fw.wait_tasks();
    }
}

// 0.1 must come back as the nearest float, and 1e39, beyond the float maximum of about 3.4e38,
// becomes infinity instead of an argument error.
TEST_F(RouterTest, FloatArgumentsAreRoundedToThirtyTwoBits) {
    platform::IpcRequest req;
    req.command = "bar_fit";
    req.content_type = "application/json";
    req.body = R"({"w": 0.1, "h": 1e39})";
    // Extraction is called directly, with no body and no answer in between, so the values are
    // compared as the floats a command would read.
    auto call = extract_call(*find_command("bar_fit"), req);
    ASSERT_TRUE(call) << call.error();
    EXPECT_EQ(call->args.f32("w"), 0.1f);
    EXPECT_EQ(call->args.f32("h"), std::numeric_limits<float>::infinity());
}

TEST_F(RouterTest, BodyShapesAndContentTypesAreChecked) {
    // Atomic because both commands are Task commands: their bodies count on a pool thread while
    // the test reads the value.
    std::atomic<int> runs{0};
    BodyOverride body("shot_info", [&](platform::Framework&, const CommandCall&) -> CommandResult {
        ++runs;
        return Json();
    });
    // Reports what a raw command gets to see: the untouched body, the headers and the calling
    // window. The lookup with at() throws if the header is absent, so the loop sets x-w on every
    // request.
    BodyOverride raw("ed_export", [&](platform::Framework&, const CommandCall& call) -> CommandResult {
        ++runs;
        return Json{{"bytes", call.body.size()}, {"w", call.headers.at("x-w")}, {"label", call.window_label}};
    });
    struct Case {
        const char* command;
        const char* content_type;
        std::string body;
        bool ok;
    };
    // An empty body and a JSON null both count as no arguments, and a missing content type is
    // accepted. A wrong content type is refused even when the body is empty. The binary body is
    // built with an explicit length of 3, since its first byte is NUL and would otherwise end the
    // string.
    const Case cases[] = {
        {"shot_info", "application/json", "{}", true},
        {"shot_info", "application/json; charset=utf-8", "{\"x\":1}", true},
        {"shot_info", "application/json", "", true},
        {"shot_info", "", "", true},
        {"shot_info", "application/json", "null", true},
        {"shot_info", "application/json", "{not json", false},
        {"shot_info", "application/json", "[1,2]", false},
        {"shot_info", "text/plain", "{}", false},
        {"shot_info", "application/octet-stream", "", false},
        {"ed_export", "application/octet-stream", std::string("\0\1\2", 3), true},
        {"ed_export", "application/json", "{}", true},  // the command refuses it with "body"
    };
    for (const auto& c : cases) {
        platform::IpcRequest req;
        req.command = c.command;
        req.window_label = "editor-3";
        req.content_type = c.content_type;
        req.body = c.body;
        req.headers["x-w"] = "12";
        const int before = runs.load();
        auto answer = send(req);
        ASSERT_TRUE(answer->wait()) << c.command << ' ' << c.content_type << ' ' << c.body;
        fw.wait_tasks();
        EXPECT_EQ(!answer->is_error(), c.ok) << c.command << ' ' << c.content_type << ' ' << c.body << ": "
                                             << answer->text();
        // Comparing the growth of the counter, not its total, gives each case its own check: one
        // run for a good call, none for a refused one.
        EXPECT_EQ(runs.load() - before, c.ok ? 1 : 0) << "the body runs only after a good extraction";
        // The command is a C string, so it is wrapped in a string_view below to compare text and
        // not pointers. Only the binary ed_export case has its reported values checked; a count of
        // 3 shows that the NUL byte did not cut the body short.
        if (!c.ok) {
            EXPECT_NE(answer->text().find(c.command), std::string::npos) << answer->text();
        } else if (std::string_view(c.command) == "ed_export" && c.content_type == "application/octet-stream") {
            EXPECT_EQ(answer->json(), (Json{{"bytes", 3}, {"w", "12"}, {"label", "editor-3"}}));
        }
    }
}

// Bodies nested deeper than the limit are refused before anything copies or walks them; the
// router answers the next call as usual.
TEST_F(RouterTest, DeeplyNestedBodiesAreRefusedAsBadArguments) {
    std::atomic<int> runs{0};
    BodyOverride body("settings_set", [&](platform::Framework& fw, const CommandCall& call) -> CommandResult {
        ++runs;
        return echo_args(fw, call);
    });
    auto arrays = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    // Each level wraps the next in a member "a" around a final 1, so a depth of 2 gives
    // {"a":{"a":1}}.
    auto objects = [](int depth) {
        std::string text;
        for (int i = 0; i < depth; ++i) text += "{\"a\":";
        return text + "1" + std::string(depth, '}');
    };
    // With the call's object as level one, 63 arrays reach exactly 64 levels and pass, while 64
    // arrays make 65 and fail. The last case hides the excess in the undeclared "x" beside a good
    // patch, so the limit covers the whole body and not just the declared arguments.
    struct Case {
        const char* name;
        std::string body;
        bool ok;
    };
    // The call's own object is the first level, "patch" holds the rest.
    const Case cases[] = {
        {"arrays 20000 deep", "{\"patch\":" + arrays(20000) + "}", false},
        {"objects 20000 deep", "{\"patch\":" + objects(20000) + "}", false},
        {"unclosed 40000 deep", "{\"patch\":" + std::string(40000, '['), false},
        {"64 levels", "{\"patch\":" + arrays(63) + "}", true},
        {"65 levels", "{\"patch\":" + arrays(64) + "}", false},
        {"65 levels beside a sound member", "{\"patch\":{\"theme\":\"light\"},\"x\":" + arrays(64) + "}", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::IpcRequest req;
        req.command = "settings_set";
        req.window_label = "main";
        req.content_type = "application/json";
        req.body = c.body;
        // Read afresh each round, because the follow-up call at the end of a round runs the body
        // as well.
        const int before = runs.load();
        auto answer = send(req);
        ASSERT_TRUE(answer->wait());
        // The text is cut to 200 characters because an accepted or refused body may be echoed at
        // great length in a failure message.
        EXPECT_EQ(!answer->is_error(), c.ok) << answer->text().substr(0, 200);
        EXPECT_EQ(runs.load() - before, c.ok ? 1 : 0);
        if (!c.ok) EXPECT_NE(answer->text().find("command settings_set: invalid arguments"), std::string::npos)
            << answer->text();
        // Still answering afterwards.
        auto next = fw.invoke("settings_set", {{"patch", {{"theme", "light"}}}});
        ASSERT_TRUE(next->wait());
        EXPECT_EQ(next->json(), (Json{{"patch", {{"theme", "light"}}}}));
    }
}

// A regression net for the argument reader: thousands of seeded mutations of sound calls, for
// every command, must each end in a call holding exactly its declared arguments or in an error
// naming the command. Run under the sanitizers this also finds any read out of bounds.
TEST_F(RouterTest, MutatedBodiesEndInACallOrAnArgumentError) {
    const std::vector<std::string> seeds = {
        R"({"patch":{"theme":"light","app":{"keys":{"region":"Ctrl+A"},"list":[1,2.5,null,true]}}})",
        R"({"lang":"en"})",
        R"({"id":9007199254740993,"act":"copy"})",
        R"({"w":420,"h":56.5})",
        R"({"act":"px","x":-5,"y":2147483647,"id":"a\u00e9\ud83d\ude00"})",
        R"({"kind":"region","on":false,"accel":"Ctrl+Shift+Digit1"})",
        "null",
        "",
    };
    // The alphabet contains a NUL, so its length comes from sizeof, less one for the terminator.
    // The bytes above 0x7f are picked singly and so tend to produce broken UTF-8.
    static constexpr char kAlphabet[] = "{}[]\":,\\0123456789-+.eEtrunlfas \t\n\x00\xff\xc3\xa9u";
    const std::string alphabet(kAlphabet, sizeof kAlphabet - 1);
    // A fixed seed makes a failing run repeatable with the same standard library.
    std::mt19937 rng(16);
    // Gives an index from 0 to n - 1. n must be at least 1, as n - 1 would wrap round for zero.
    auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    int calls = 0, errors = 0;
    for (int round = 0; round < 4000; ++round) {
        std::string body = seeds[pick(seeds.size())];
        const int edits = 1 + static_cast<int>(pick(6));
        for (int e = 0; e < edits; ++e) {
            // The position may equal the body's size, which appends for the inserting edits. The
            // edits that need an existing character check for that end position first; for the
            // slice copy, this also keeps pick from being called with zero.
            const std::size_t at = body.empty() ? 0 : pick(body.size() + 1);
            switch (pick(5)) {
                case 0: body.insert(at, 1, alphabet[pick(alphabet.size())]); break;
                case 1: if (at < body.size()) body.erase(at, 1); break;
                case 2: if (at < body.size()) body[at] = alphabet[pick(alphabet.size())]; break;
                // Inserts 1 to 200 opening brackets of one kind, enough to pass the nesting limit
                // of 64 in a single edit.
                case 3: body.insert(at, std::string(1 + pick(200), "[{"[pick(2)])); break;
                // Repeats a slice of 1 character up to the whole remaining tail, which can double
                // members or split tokens.
                default: if (at < body.size()) body.insert(at, body.substr(at, pick(body.size() - at) + 1)); break;
            }
        }
        const CommandSpec& spec = command_table()[pick(command_table().size())];
        platform::IpcRequest req;
        req.command = std::string(spec.name);
        // About one call in eight carries a content type that JSON commands refuse, so that error
        // path is mixed in with the damaged bodies.
        req.content_type = pick(8) == 0 ? "text/plain" : "application/json";
        req.body = body;
        // No command body runs here: only the extraction is exercised, so real commands cannot act
        // on mutated input.
        auto call = extract_call(spec, req);
        if (!call) {
            ++errors;
            ASSERT_NE(call.error().find(spec.name), std::string::npos) << call.error();
            continue;
        }
        ++calls;
        // A raw command accepts its body as it is, so the checks on declared arguments below do
        // not apply to it.
        if (spec.raw_body) continue;
        // The result is checked both ways: every argument present must be declared, and further
        // down every argument that is not optional must be present.
        for (auto it = call->args.all().begin(); it != call->args.all().end(); ++it) {
            const bool declared = std::any_of(spec.args.begin(), spec.args.end(),
                                              [&](const ArgSpec& a) { return a.name == it.key(); });
            ASSERT_TRUE(declared) << spec.name << ' ' << it.key();
        }
        for (const auto& a : spec.args) ASSERT_TRUE(a.optional || call->args.has(a.name)) << spec.name << ' ' << a.name;
    }
    // Both ends are reached, or the net catches nothing.
    EXPECT_GT(calls, 100);
    EXPECT_GT(errors, 100);
}

// The answer is read right after invoke returns, with no wait. Had the router handed the call to
// the pool, the responder could still be of kind None and the task count would not be zero.
TEST_F(RouterTest, SyncCommandsAnswerOnTheLoopThreadBeforeReturning) {
    std::atomic<bool> on_main{false};
    BodyOverride body("settings_get", [&](platform::Framework& f, const CommandCall&) -> CommandResult {
        on_main = f.on_main_thread();
        return Json("ok");
    });
    auto answer = fw.invoke("settings_get");
    // Already answered: no waiting.
    EXPECT_EQ(answer->kind(), RecordingResponder::Kind::Json);
    EXPECT_EQ(answer->json(), "ok");
    EXPECT_TRUE(on_main);
    EXPECT_EQ(fw.tasks_spawned(), 0u);
}

TEST_F(RouterTest, TaskCommandsRunOnThePoolWithTheCallingWindow) {
    std::mutex m;
    // Starts out true, so the check for false at the end passes only if the body really ran and
    // stored its own finding.
    bool on_main = true;
    std::string label;
    BodyOverride body("ed_info", [&](platform::Framework& f, const CommandCall& call) -> CommandResult {
        std::lock_guard lock(m);
        on_main = f.on_main_thread();
        label = call.window_label;
        return Json{{"item", nullptr}};
    });
    auto answer = fw.invoke("ed_info", Json::object(), "editor-7");
    ASSERT_TRUE(answer->wait());
    EXPECT_EQ(answer->json(), (Json{{"item", nullptr}}));
    // The body wrote these values on another thread, so they are read under the same mutex.
    std::lock_guard lock(m);
    EXPECT_FALSE(on_main);
    EXPECT_EQ(label, "editor-7");
    EXPECT_EQ(fw.tasks_spawned(), 1u);
}

TEST_F(RouterTest, RawBytesAnswerAsBytes) {
    BodyOverride body("ed_load", [](platform::Framework&, const CommandCall&) -> CommandResult {
        // The explicit length keeps the NUL in the middle; it and the 0xff byte would be lost or
        // altered if the answer were treated as text.
        return RawBytes{std::string("\x01\x00\xff", 3)};
    });
    auto answer = fw.invoke("ed_load", Json::object(), "editor-1");
    ASSERT_TRUE(answer->wait());
    EXPECT_EQ(answer->kind(), RecordingResponder::Kind::Bytes);
    EXPECT_EQ(answer->text(), std::string("\x01\x00\xff", 3));
}

TEST_F(RouterTest, ABlockedTaskHoldsUpNoOtherCommand) {
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    BodyOverride blocker("dir_pick", [&](platform::Framework&, const CommandCall&) -> CommandResult {
        std::unique_lock lock(m);
        // The predicate covers a release that comes before the wait begins, as well as spurious
        // wake-ups.
        cv.wait(lock, [&] { return release; });
        return Json();
    });
    BodyOverride other("lib_list", [](platform::Framework&, const CommandCall&) -> CommandResult {
        return Json::array();
    });
    auto blocked = fw.invoke("dir_pick");
    auto listed = fw.invoke("lib_list");
    auto info = fw.invoke("core_info");
    // One Task command and one Sync command must both answer while dir_pick is stuck. These are
    // EXPECT checks on purpose of order: an ASSERT would return before the release below, leaving
    // the blocked body waiting on a mutex and condition variable that go out of scope.
    EXPECT_TRUE(listed->wait(2s));
    EXPECT_TRUE(info->wait(2s));
    EXPECT_FALSE(info->is_error()) << info->text();
    EXPECT_EQ(blocked->kind(), RecordingResponder::Kind::None);
    {
        // The flag changes under the mutex, so the blocked body cannot check it, miss the
        // notification and then sleep for good.
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();
    EXPECT_TRUE(blocked->wait());
}

// Covers three ways to fail: a standard exception on the pool, a thrown int on the loop thread,
// which a handler for std::exception alone would not catch, and an ordinary returned error.
TEST_F(RouterTest, AThrowingOrFailingBodyAnswersOnce) {
    BodyOverride task_body("bar_act", [](platform::Framework&, const CommandCall&) -> CommandResult {
        throw std::runtime_error("boom");
    });
    BodyOverride sync_body("quit_app", [](platform::Framework&, const CommandCall&) -> CommandResult {
        throw 42;
    });
    BodyOverride failing("shot_start", [](platform::Framework&, const CommandCall&) -> CommandResult {
        return fail("small");
    });
    auto task = fw.invoke("bar_act", {{"act", "copy"}});
    auto sync = fw.invoke("quit_app");
    auto failed = fw.invoke("shot_start", {{"kind", "region"}});
    ASSERT_TRUE(task->wait());
    ASSERT_TRUE(sync->wait());
    ASSERT_TRUE(failed->wait());
    // All tasks are finished before the answers are counted, so a late second answer would be
    // seen.
    fw.wait_tasks();
    EXPECT_TRUE(task->is_error());
    // An exception's answer carries both its message and the command name, whereas an error
    // returned by the body is passed on word for word, as the exact match on "small" shows.
    EXPECT_NE(task->text().find("boom"), std::string::npos) << task->text();
    EXPECT_NE(task->text().find("bar_act"), std::string::npos) << task->text();
    EXPECT_TRUE(sync->is_error());
    EXPECT_EQ(failed->text(), "small");
    EXPECT_EQ(task->answer_count(), 1);
    EXPECT_EQ(sync->answer_count(), 1);
    EXPECT_EQ(failed->answer_count(), 1);
}

TEST_F(RouterTest, AnUnregisteredBodyAnswersItsOwnError) {
    // An empty body leaves the name in the table with nothing to run, so the answer differs from
    // the one for an unknown command.
    BodyOverride none("key_pause", CommandBody{});
    auto answer = fw.invoke("key_pause", {{"on", true}});
    ASSERT_TRUE(answer->wait());
    // Checked against the helper and against the literal, so a change of wording in the helper is
    // noticed too.
    EXPECT_EQ(answer->text(), unsupported_text("key_pause"));
    EXPECT_EQ(answer->text(), "chua ho tro: key_pause");
    // An unknown name cannot be registered.
    EXPECT_FALSE(set_command_body("no_such_command", echo_args));
    EXPECT_FALSE(find_command("no_such_command"));
}

}  // namespace
}  // namespace zav
