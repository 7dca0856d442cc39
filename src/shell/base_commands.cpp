#include "shell/base_commands.h"

#include <mutex>

#include "base/log.h"
#include "platform/desktop_shell.h"
#include "shell/first_show.h"
#include "shell/i18n.h"
#include "shell/settings.h"

namespace zav {
namespace {

std::mutex g_args_mutex;
std::vector<std::string> g_args;

constexpr std::string_view kPagePrefix = "--page=";

Json name_list(std::span<const std::string_view> names) {
    Json list = Json::array();
    for (auto name : names) list.push_back(name);
    return list;
}

CommandResult core_info(platform::Framework& fw, const CommandCall&) {
    log_timed("giao dien: goi lenh dau tien (core_info)");
    const auto& config = fw.config();
    Json info = Json::object();
    info["name"] = config.product_name;
    info["version"] = config.version;
    info["identifier"] = config.identifier;
    info["dataDir"] = data_dir().string();
    info["accents"] = name_list(kAccents);
    info["themes"] = name_list(kThemes);
    auto page = start_page_from_args(command_line());
    info["startPage"] = page ? Json(*page) : Json();
    return info;
}

CommandResult ui_ready(platform::Framework& fw, const CommandCall&) {
    log_timed("giao dien: ui_ready (hien cua so)");
    start_show_when_fitted(fw);
    return Json();
}

CommandResult settings_get(platform::Framework&, const CommandCall&) {
    return JsonText{settings_to_json(get_settings())};
}

CommandResult settings_set(platform::Framework& fw, const CommandCall& call) {
    return JsonText{settings_to_json(apply_settings(fw, call.args.value("patch")))};
}

CommandResult i18n_get(platform::Framework&, const CommandCall& call) {
    auto wanted = call.args.opt_text("lang");
    const std::string lang = wanted && is_language_code(*wanted) ? *wanted : current_language();
    Json languages = Json::array();
    for (const auto& l : LANGUAGES) {
        Json entry = Json::object();
        entry["code"] = std::string(l.code);
        entry["name"] = std::string(l.name);
        languages.push_back(std::move(entry));
    }
    Json answer = Json::object();
    answer["lang"] = lang;
    answer["dict"] = i18n_dictionary(lang);
    answer["fallback"] = i18n_dictionary("vi");
    answer["languages"] = std::move(languages);
    return answer;
}

CommandResult win_action(platform::Framework& fw, const CommandCall& call) {
    auto win = fw.window(call.window_label);
    if (!win) return Json();
    const std::string action = call.args.text("action");
    if (action == "close") {
        win->close();
    } else if (action == "hide") {
        win->hide();
    } else if (action == "min") {
        win->minimize();
    } else if (action == "max") {
        // A state that cannot be read answers false, so the window is then maximised.
        if (win->is_maximized())
            win->unmaximize();
        else
            win->maximize();
    }
    return Json();
}

CommandResult open_data_dir(platform::Framework&, const CommandCall&) {
    // The folder goes to the desktop's default handler as a path, never through a shell line.
    if (auto opened = platform::open_path(data_dir()); !opened) log_error("khong mo duoc thu muc du lieu: " + opened.error());
    return Json();
}

CommandResult quit_app(platform::Framework& fw, const CommandCall&) {
    fw.request_exit(0);
    return Json();
}

}  // namespace

std::vector<std::pair<std::string_view, CommandBody>> base_command_bodies() {
    return {
        {"core_info", core_info},       {"ui_ready", ui_ready},     {"settings_get", settings_get},
        {"settings_set", settings_set}, {"i18n_get", i18n_get},     {"win_action", win_action},
        {"open_data_dir", open_data_dir}, {"quit_app", quit_app},
    };
}

void set_command_line(std::vector<std::string> args) {
    std::lock_guard lock(g_args_mutex);
    g_args = std::move(args);
}

std::vector<std::string> command_line() {
    std::lock_guard lock(g_args_mutex);
    return g_args;
}

std::optional<std::string> start_page_from_args(const std::vector<std::string>& args) {
    for (const auto& arg : args)
        if (std::string_view(arg).starts_with(kPagePrefix)) return arg.substr(kPagePrefix.size());
    return std::nullopt;
}

}  // namespace zav
