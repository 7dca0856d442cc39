// Build-time generator of the embedded asset table: reads the files named in the asset list
// from the pages folder, compresses each with Brotli and writes one C++ source holding the
// streams with their paths and content types, in path order.
//
// Usage: asset_gen <pages folder> <asset list> <output .cpp>
#include <brotli/encode.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Listed {
    std::string path;
    std::string source;  // the file it is read from; differs for a generated asset
};

struct Entry {
    std::string path;
    std::string type;
    std::string raw;
    std::string packed;
};

std::optional<std::string> content_type(const std::string& path) {
    struct Kind {
        const char* ext;
        const char* type;
    };
    static constexpr Kind kKinds[] = {
        {".html", "text/html; charset=utf-8"},     {".js", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},       {".svg", "image/svg+xml; charset=utf-8"},
        {".txt", "text/plain; charset=utf-8"},     {".json", "application/json; charset=utf-8"},
        {".png", "image/png"},                     {".woff2", "font/woff2"},
    };
    std::string ext = fs::path(path).extension().string();
    for (const auto& k : kKinds)
        if (ext == k.ext) return std::string(k.type);
    return std::nullopt;
}

bool read_file(const fs::path& file, std::string& out) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool compress(const std::string& raw, bool text, std::string& out) {
    size_t size = BrotliEncoderMaxCompressedSize(raw.size());
    if (size == 0) size = raw.size() + 1024;  // the bound is 0 only for inputs past its range
    out.resize(size);
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, text ? BROTLI_MODE_TEXT : BROTLI_MODE_GENERIC,
                               raw.size(), reinterpret_cast<const uint8_t*>(raw.data()), &size,
                               reinterpret_cast<uint8_t*>(out.data())))
        return false;
    out.resize(size);
    return true;
}

std::string trim(std::string s) {
    while (!s.empty() && (s.back() == '\r' || s.back() == ' ' || s.back() == '\t')) s.pop_back();
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    return s.substr(i);
}

// Reads the asset list: one absolute path per line, or "<path> < <source path>" for an asset
// generated from a source; blank lines and lines starting with '#' are skipped.
bool read_list(const fs::path& list, std::vector<Listed>& paths) {
    std::ifstream in(list);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        line = trim(line);
        if (line.empty() || line[0] == '#') continue;
        auto lt = line.find('<');
        if (lt == std::string::npos)
            paths.push_back({line, line});
        else
            paths.push_back({trim(line.substr(0, lt)), trim(line.substr(lt + 1))});
    }
    return true;
}

bool safe_path(const std::string& p) { return p.size() >= 2 && p[0] == '/' && p.find("..") == std::string::npos; }

// A generated stylesheet: the source with every line "/* @include <path> */" replaced by the
// file it names, so the pages load one stylesheet.
bool expand_includes(const fs::path& root, const std::string& source, std::string& out) {
    std::istringstream in(source);
    std::string line;
    out.clear();
    const std::string open = "/* @include ", close = " */";
    while (std::getline(in, line)) {
        std::string t = trim(line);
        if (t.starts_with(open) && t.ends_with(close) && t.size() > open.size() + close.size()) {
            std::string inc = t.substr(open.size(), t.size() - open.size() - close.size());
            std::string body;
            if (!safe_path(inc) || !read_file(root / inc.substr(1), body)) {
                std::cerr << "asset_gen: cannot include " << inc << "\n";
                return false;
            }
            out += body;
            if (!body.empty() && body.back() != '\n') out += '\n';
        } else {
            out += line;
            out += '\n';
        }
    }
    return true;
}

std::string c_string(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: asset_gen <pages folder> <asset list> <output .cpp>\n";
        return 2;
    }
    const fs::path root = argv[1];
    std::vector<Listed> paths;
    if (!read_list(argv[2], paths)) {
        std::cerr << "asset_gen: cannot read " << argv[2] << "\n";
        return 1;
    }
    auto by_path = [](const Listed& a, const Listed& b) { return a.path < b.path; };
    std::sort(paths.begin(), paths.end(), by_path);
    if (std::adjacent_find(paths.begin(), paths.end(), [](const Listed& a, const Listed& b) {
            return a.path == b.path;
        }) != paths.end()) {
        std::cerr << "asset_gen: a path is listed twice\n";
        return 1;
    }

    std::vector<Entry> entries;
    for (const auto& [p, src] : paths) {
        if (!safe_path(p) || !safe_path(src)) {
            std::cerr << "asset_gen: bad path " << p << " < " << src << "\n";
            return 1;
        }
        Entry e;
        e.path = p;
        auto type = content_type(p);
        if (!type) {
            std::cerr << "asset_gen: no content type for " << p << "\n";
            return 1;
        }
        e.type = *type;
        if (!read_file(root / src.substr(1), e.raw)) {
            std::cerr << "asset_gen: cannot read " << (root / src.substr(1)).string() << "\n";
            return 1;
        }
        if (src != p) {
            std::string expanded;
            if (!expand_includes(root, e.raw, expanded)) return 1;
            e.raw = std::move(expanded);
        }
        if (!compress(e.raw, e.type.find("charset") != std::string::npos, e.packed)) {
            std::cerr << "asset_gen: compression failed for " << p << "\n";
            return 1;
        }
        entries.push_back(std::move(e));
    }

    std::ostringstream out;
    out << "// Generated by config/asset_gen from renderer/; do not edit.\n"
           "#include \"config/assets.h\"\n\nnamespace zav {\nnamespace {\n\n";
    for (size_t i = 0; i < entries.size(); ++i) {
        const auto& e = entries[i];
        out << "// " << e.path << "\nconst unsigned char kData" << i << "[] = {";
        for (size_t j = 0; j < e.packed.size(); ++j) {
            if (j % 20 == 0) out << "\n   ";
            out << ' ' << static_cast<unsigned>(static_cast<unsigned char>(e.packed[j])) << ',';
        }
        out << "\n};\n\n";
    }
    out << "}  // namespace\n\nconst EmbeddedAsset kEmbeddedAssets[] = {\n";
    for (size_t i = 0; i < entries.size(); ++i) {
        const auto& e = entries[i];
        out << "    {" << c_string(e.path) << ", " << c_string(e.type) << ", kData" << i << ", sizeof(kData" << i
            << "), " << e.raw.size() << "},\n";
    }
    out << "};\n\nconst std::size_t kEmbeddedAssetCount = " << entries.size() << ";\n\n}  // namespace zav\n";

    // Written beside the target and renamed, so an interrupted run never leaves half a table.
    const fs::path target = argv[3];
    const fs::path temp = target.string() + ".tmp";
    {
        std::ofstream f(temp, std::ios::binary | std::ios::trunc);
        f << out.str();
        if (!f.flush()) {
            std::cerr << "asset_gen: cannot write " << temp.string() << "\n";
            return 1;
        }
    }
    std::error_code ec;
    fs::rename(temp, target, ec);
    if (ec) {
        std::cerr << "asset_gen: cannot rename to " << target.string() << ": " << ec.message() << "\n";
        return 1;
    }
    return 0;
}
