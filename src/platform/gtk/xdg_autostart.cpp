#include "platform/gtk/xdg_autostart.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>
#include <system_error>

#include "base/atomic_file.h"
#include "base/error_text.h"
#include "base/regular_file.h"

namespace zav::platform::gtk {
namespace {
// An entry is a few lines; anything much larger under its name is not one.
constexpr std::size_t kMaxEntryBytes = 64 * 1024;
}  // namespace

Result<std::string> quote_exec_argument(std::string_view arg) {
    constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
    bool needs_quotes = arg.empty();
    for (char c : arg) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return fail("tham so khoi dong co ky tu dieu khien");
        if (kReserved.find(c) != std::string_view::npos) needs_quotes = true;
    }
    if (!needs_quotes) return std::string(arg);
    std::string out = "\"";
    for (char c : arg) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

Result<std::string> exec_line(const std::vector<std::string>& argv) {
    std::string joined;
    for (const auto& a : argv) {
        auto q = quote_exec_argument(a);
        if (!q) return q;
        if (!joined.empty()) joined += ' ';
        joined += *q;
    }
    std::string out;
    for (char c : joined) {
        if (c == '\\') out += "\\\\";
        else if (c == '%') out += "%%";
        else out += c;
    }
    return out;
}

XdgAutostart::XdgAutostart(std::string name, std::string identifier, std::filesystem::path exe,
                           std::vector<std::string> args, std::filesystem::path config_dir)
    : m_name(std::move(name)),
      m_identifier(std::move(identifier)),
      m_exe(std::move(exe)),
      m_args(std::move(args)),
      m_config_dir(std::move(config_dir)) {}

std::filesystem::path XdgAutostart::entry_path() const {
    return m_config_dir / "autostart" / (m_identifier + ".desktop");
}

Result<std::string> XdgAutostart::entry_text() const {
    std::vector<std::string> argv{m_exe.string()};
    argv.insert(argv.end(), m_args.begin(), m_args.end());
    auto exec = exec_line(argv);
    if (!exec) return exec;
    std::string name;
    for (char c : m_name) name += (c == '\n' || c == '\r') ? ' ' : c;
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Version=1.0\n"
           "Name=" + name + "\n"
           "Exec=" + *exec + "\n"
           "Terminal=false\n"
           "StartupWMClass=" + m_identifier + "\n"
           "X-GNOME-Autostart-enabled=true\n";
}

Status XdgAutostart::enable() {
    auto text = entry_text();
    if (!text) return fail(text.error());
    const auto path = entry_path();
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return fail("khong tao duoc thu muc autostart: " + ec.message());
    // Written beside and renamed over, so a session start never reads half an entry; the
    // temporary file is made anew, so nothing planted under its name blocks or is written through.
    auto tmp = path;
    tmp += ".tmp";
    auto written = write_file_atomically(path, tmp, *text, Durability::File);
    if (!written) return fail("khong ghi duoc " + path_error(written.error().file, written.error().err));
    return {};
}

bool XdgAutostart::names_this_program() {
    struct stat st {};
    if (::lstat(entry_path().c_str(), &st) != 0 && errno == ENOENT) return true;  // nothing there to compare
    // Read on the main loop at start: a FIFO or a huge file under the entry's name must not
    // block it. What cannot be read as an entry is not this program's, and gets rewritten.
    auto text = read_regular_file(entry_path(), kMaxEntryBytes, Links::Follow);
    if (!text) return false;
    std::istringstream in(*text);
    std::vector<std::string> argv{m_exe.string()};
    argv.insert(argv.end(), m_args.begin(), m_args.end());
    auto exec = exec_line(argv);
    if (!exec) return true;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.starts_with("Exec=")) return line.substr(5) == *exec;
    }
    return false;
}

Status XdgAutostart::disable() {
    std::error_code ec;
    std::filesystem::remove(entry_path(), ec);
    if (ec) return fail("khong xoa duoc " + entry_path().string() + ": " + ec.message());
    return {};
}

Result<bool> XdgAutostart::is_enabled() {
    std::error_code ec;
    const bool exists = std::filesystem::exists(entry_path(), ec);
    if (ec) return fail(ec.message());
    return exists;
}

}  // namespace zav::platform::gtk
