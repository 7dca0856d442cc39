/*
 * Turns shortcut text into a key code, an X keysym and one numeric id, scales window definitions
 * from logical to physical pixels, and holds the process-wide framework pointer. Parsing splits
 * the text at each plus sign, maps the leading parts to modifier bits and hands the last part to
 * the key lookup, then packs both results into the id. Letter case and aliases are settled before
 * the id is built, so different spellings of one combination compare equal. The framework pointer
 * is the only state that changes here; everything else works on its arguments and constant tables.
 */
#include "platform/framework.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cmath>
#include <limits>

namespace zav::platform {
namespace {
// Not owned: nothing here deletes the object, so whoever sets it must keep it alive while other
// threads may still use it.
std::atomic<Framework*> g_framework{nullptr};

// The cast to unsigned char matters: passing tolower a negative char, as UTF-8 bytes can be, is
// undefined.
std::string lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

struct NamedKey {
    const char* code;    // keyboard event code
    // Output only, never matched against the input: "Prior" is refused, while "Return" works
    // because it is also an alias.
    const char* keysym;  // X keysym name
    const char* alias;   // another accepted spelling, or nullptr
};

// Keys beyond letters, digits and F1..F24. The order gives part of the combination id, so new
// keys go at the end.
constexpr std::array<NamedKey, 44> kNamedKeys{{
    {"PrintScreen", "Print", "Print"},  {"Space", "space", nullptr},
    {"Enter", "Return", "Return"},      {"Escape", "Escape", "Esc"},
    {"Tab", "Tab", nullptr},            {"Backspace", "BackSpace", nullptr},
    {"Delete", "Delete", "Del"},        {"Insert", "Insert", nullptr},
    {"Home", "Home", nullptr},          {"End", "End", nullptr},
    {"PageUp", "Prior", nullptr},       {"PageDown", "Next", nullptr},
    {"ArrowUp", "Up", "Up"},            {"ArrowDown", "Down", "Down"},
    {"ArrowLeft", "Left", "Left"},      {"ArrowRight", "Right", "Right"},
    {"Minus", "minus", "-"},            {"Equal", "equal", "="},
    {"BracketLeft", "bracketleft", "["}, {"BracketRight", "bracketright", "]"},
    {"Backslash", "backslash", "\\"},   {"Semicolon", "semicolon", ";"},
    {"Quote", "apostrophe", "'"},       {"Backquote", "grave", "`"},
    {"Comma", "comma", ","},            {"Period", "period", "."},
    {"Slash", "slash", "/"},            {"Pause", "Pause", nullptr},
    {"ScrollLock", "Scroll_Lock", nullptr}, {"NumpadAdd", "KP_Add", nullptr},
    {"NumpadSubtract", "KP_Subtract", nullptr}, {"NumpadMultiply", "KP_Multiply", nullptr},
    {"NumpadDivide", "KP_Divide", nullptr}, {"NumpadDecimal", "KP_Decimal", nullptr},
    {"NumpadEnter", "KP_Enter", nullptr}, {"ContextMenu", "Menu", "Menu"},
    {"CapsLock", "Caps_Lock", nullptr}, {"NumLock", "Num_Lock", nullptr},
    {"MediaPlayPause", "XF86AudioPlay", nullptr}, {"MediaStop", "XF86AudioStop", nullptr},
    {"MediaTrackNext", "XF86AudioNext", nullptr}, {"MediaTrackPrevious", "XF86AudioPrev", nullptr},
    {"AudioVolumeUp", "XF86AudioRaiseVolume", nullptr}, {"AudioVolumeDown", "XF86AudioLowerVolume", nullptr},
}};

// Key index space: 0-25 letters, 26-35 digits, 36-45 numpad digits, 100-123 F1..F24,
// 200+ the named keys.
bool parse_key(std::string_view text, Accelerator& out, std::uint32_t& index) {
    // Writes out and index only when it returns true. The fixed-length forms come first and the
    // table is searched last.
    const std::string l = lower(text);
    // Expects c already in lower case: "C" and "KeyC" both give code "KeyC", keysym "c" and index
    // 2.
    auto letter = [&](char c) {
        out.code = std::string("Key") + static_cast<char>(std::toupper(c));
        out.keysym = std::string(1, c);
        index = static_cast<std::uint32_t>(c - 'a');
        return true;
    };
    auto digit = [&](char c) {
        out.code = std::string("Digit") + c;
        out.keysym = std::string(1, c);
        index = 26u + static_cast<std::uint32_t>(c - '0');
        return true;
    };
    if (l.size() == 1 && l[0] >= 'a' && l[0] <= 'z') return letter(l[0]);
    if (l.size() == 1 && l[0] >= '0' && l[0] <= '9') return digit(l[0]);
    if (l.size() == 4 && l.starts_with("key") && l[3] >= 'a' && l[3] <= 'z') return letter(l[3]);
    if (l.size() == 6 && l.starts_with("digit") && l[5] >= '0' && l[5] <= '9') return digit(l[5]);
    // Numpad digits have their own range, so "Numpad7" (43) and "7" (33) are different shortcuts.
    if (l.size() == 7 && l.starts_with("numpad") && l[6] >= '0' && l[6] <= '9') {
        out.code = std::string("Numpad") + l[6];
        out.keysym = std::string("KP_") + l[6];
        index = 36u + static_cast<std::uint32_t>(l[6] - '0');
        return true;
    }
    // At most two digits reach stoi, so it cannot overflow. "F12" gives 111; "F0", "F25" and "F05"
    // are refused. A lone "f" was already taken as a letter.
    if (l.size() >= 2 && l.size() <= 3 && l[0] == 'f' &&
        std::all_of(l.begin() + 1, l.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        int n = std::stoi(l.substr(1));
        if (n < 1 || n > 24 || l[1] == '0') return false;
        out.code = "F" + std::to_string(n);
        out.keysym = out.code;
        index = 99u + static_cast<std::uint32_t>(n);
        return true;
    }
    for (std::size_t i = 0; i < kNamedKeys.size(); ++i) {
        const auto& k = kNamedKeys[i];
        if (l == lower(k.code) || (k.alias && l == lower(k.alias))) {
            out.code = k.code;
            out.keysym = k.keysym;
            index = 200u + static_cast<std::uint32_t>(i);
            return true;
        }
    }
    return false;
}

// Returns 0 for an unknown name, which the caller treats as an error. "CmdOrCtrl" means Ctrl here,
// but "Cmd" alone means Super.
std::uint32_t modifier_bit(std::string_view text) {
    const std::string l = lower(text);
    if (l == "ctrl" || l == "control" || l == "cmdorctrl" || l == "commandorcontrol") return kModCtrl;
    if (l == "alt" || l == "option") return kModAlt;
    if (l == "shift") return kModShift;
    if (l == "super" || l == "meta" || l == "cmd" || l == "command" || l == "win") return kModSuper;
    return 0;
}
}  // namespace

// Acquire pairs with the release in set_framework, so a thread that sees the pointer also sees the
// writes made before it was stored.
Framework* framework() { return g_framework.load(std::memory_order_acquire); }
void set_framework(Framework* fw) { g_framework.store(fw, std::memory_order_release); }

void show_offscreen(std::string_view label) {
    auto* fw = framework();
    if (!fw) return;
    auto win = fw->window(label);
    if (!win) return;
    win->set_skip_taskbar(true);
    win->show_at_without_focus(-20000, -20000);
}

WindowDef physical_def(const WindowDef& logical, double scale) {
    // Written as a negated comparison so that NaN also falls back to 1; isfinite catches infinity.
    if (!(scale > 0) || !std::isfinite(scale)) scale = 1.0;
    auto px = [scale](int v) {
        const double p = std::round(double(v) * scale);
        // Clamped while still a double, because converting an out-of-range double to int is
        // undefined. For example, 801 at 1.25 is 1001.25 and becomes 1001; a minimum of 0 stays 0.
        return int(std::clamp(p, double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max())));
    };
    WindowDef out = logical;
    out.width = px(logical.width);
    out.height = px(logical.height);
    out.min_width = px(logical.min_width);
    out.min_height = px(logical.min_height);
    if (logical.x) out.x = px(*logical.x);
    if (logical.y) out.y = px(*logical.y);
    return out;
}

std::string not_found_text(std::string_view command) {
    std::string text = "command ";
    text += command;
    text += " not found";
    return text;
}

Result<Accelerator> parse_accelerator(std::string_view accel) {
    if (accel.empty()) return fail("phim tat rong");
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t plus = accel.find('+', start);
        // Runs at least once, so parts is never empty. A trailing plus, as in "Ctrl+", leaves an
        // empty last part, reported below as a missing key. Spaces are not trimmed.
        parts.push_back(accel.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start));
        if (plus == std::string_view::npos) break;
        start = plus + 1;
    }
    Accelerator out;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        const std::uint32_t bit = modifier_bit(parts[i]);
        if (bit == 0) return fail("phim bo tro khong hop le: " + std::string(parts[i]));
        // Combining with OR makes order and repeats irrelevant.
        out.modifiers |= bit;
    }
    const std::string_view key = parts.back();
    if (key.empty()) return fail("phim tat thieu phim chinh: " + std::string(accel));
    std::uint32_t index = 0;
    if (!parse_key(key, out, index)) return fail("phim khong hop le: " + std::string(key));
    // The largest index is 243, well below 16 bits, so it never runs into the modifiers.
    // "Ctrl+Shift+Digit1" has modifiers 5 and index 27, giving 327707.
    out.id = (out.modifiers << 16) | index;
    return out;
}

}  // namespace zav::platform
