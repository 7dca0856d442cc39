#pragma once
// File helpers shared by the native tests: fresh temporary folders and whole-file reads/writes.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "base/log.h"

namespace zav::test {

// A new empty folder under the test temporary directory, named after `name`.
inline std::filesystem::path fresh_dir(const std::string& name) {
    std::string tmpl = (std::filesystem::path(::testing::TempDir()) / (name + "-XXXXXX")).string();
    const char* made = ::mkdtemp(tmpl.data());
    return made ? std::filesystem::path(made) : std::filesystem::path(tmpl);
}

inline std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_file(const std::filesystem::path& p, std::string_view bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The data directory of this test binary, with its "logs" folder. The slot is filled once per
// process: a test that finds it filled by an earlier suite uses that folder.
inline std::filesystem::path shared_data_dir() {
    static const bool ready = [] {
        set_data_dir(fresh_dir("zav-data"));
        std::filesystem::create_directories(data_dir() / "logs");
        return true;
    }();
    (void)ready;
    return data_dir();
}

}  // namespace zav::test
