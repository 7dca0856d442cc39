#pragma once
// The page assets embedded at build time from renderer/, each stored Brotli-compressed.
// Every function here may be called from any thread.
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/framework.h"

namespace zav {

// One entry of the generated table (config/asset_gen writes it).
struct EmbeddedAsset {
    std::string_view path;          // absolute, e.g. "/core/core.js"
    std::string_view content_type;  // "; charset=utf-8" on text types
    const unsigned char* data;      // Brotli stream
    std::size_t size;               // bytes of the stream
    std::size_t raw_size;           // bytes once decompressed
};

// The generated table, in path order.
extern const EmbeddedAsset kEmbeddedAssets[];
extern const std::size_t kEmbeddedAssetCount;

// Decompresses the asset at `path` (starting with '/'). None for an unknown path, and for a
// stream that does not decode to its recorded size (which a broken build would cause).
std::optional<platform::Asset> find_asset(std::string_view path);

// Every embedded path, in table order.
std::vector<std::string_view> asset_paths();

}  // namespace zav
