#pragma once
// The autostart service: an XDG autostart entry <config dir>/autostart/<identifier>.desktop
// whose Exec line starts this program with the configured arguments. Any thread.
#include <filesystem>
#include <string>
#include <vector>

#include "platform/framework.h"

namespace zav::platform::gtk {

class XdgAutostart final : public Autostart {
public:
    // config_dir: $XDG_CONFIG_HOME (or its default); exe: the program's absolute path.
    XdgAutostart(std::string name, std::string identifier, std::filesystem::path exe, std::vector<std::string> args,
                 std::filesystem::path config_dir);
    Status enable() override;
    Status disable() override;
    Result<bool> is_enabled() override;
    // False when the entry's Exec line is not the one this program would write (the binary
    // has moved since the entry was made).
    bool names_this_program() override;
    std::filesystem::path entry_path() const;
    // The full text of the entry that enable() writes.
    Result<std::string> entry_text() const;

private:
    std::string m_name;
    std::string m_identifier;
    std::filesystem::path m_exe;
    std::vector<std::string> m_args;
    std::filesystem::path m_config_dir;
};

// One argument quoted for an Exec key by the Desktop Entry rules: arguments holding reserved
// characters are put in double quotes with ", `, $ and \ escaped. Fails on control characters,
// which an Exec line cannot carry.
Result<std::string> quote_exec_argument(std::string_view arg);
// The Exec value: quoted arguments joined by spaces, then escaped as a desktop-entry string
// (\ doubled) with % doubled so no argument reads as a field code.
Result<std::string> exec_line(const std::vector<std::string>& argv);

}  // namespace zav::platform::gtk
