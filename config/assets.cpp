/*
 * Serves embedded files by binary search and Brotli decoding; the search holds only while the
 * generated table stays sorted by path in byte order, as asset_gen writes it.
 */
#include "config/assets.h"

#include <brotli/decode.h>

#include <algorithm>

#include "base/log.h"

namespace zav {

namespace {

const EmbeddedAsset* lookup(std::string_view path) {
    const EmbeddedAsset* begin = kEmbeddedAssets;
    const EmbeddedAsset* end = kEmbeddedAssets + kEmbeddedAssetCount;
    const EmbeddedAsset* it =
        std::lower_bound(begin, end, path, [](const EmbeddedAsset& a, std::string_view p) { return a.path < p; });
    // The search stops at the first path not below the wanted one, which on a miss is a neighbour
    // or the end: with only "/b.js" stored, "/a.js" lands on it.
    return it != end && it->path == path ? it : nullptr;
}

}  // namespace

std::optional<platform::Asset> find_asset(std::string_view path) {
    const EmbeddedAsset* a = lookup(path);
    if (!a) return std::nullopt;
    platform::Asset out;
    out.content_type = std::string(a->content_type);
    out.bytes.resize(a->raw_size);
    // Goes in as the room in dst and comes back as the bytes written, so a short stream is caught
    // too.
    size_t decoded = a->raw_size;
    auto* dst = reinterpret_cast<uint8_t*>(out.bytes.data());
    if (BrotliDecoderDecompress(a->size, a->data, &decoded, dst) != BROTLI_DECODER_RESULT_SUCCESS ||
        decoded != a->raw_size) {
        log_error("tai nguyen hong: " + std::string(path));
        return std::nullopt;
    }
    return out;
}

std::vector<std::string_view> asset_paths() {
    std::vector<std::string_view> out;
    out.reserve(kEmbeddedAssetCount);
    for (std::size_t i = 0; i < kEmbeddedAssetCount; ++i) out.push_back(kEmbeddedAssets[i].path);
    return out;
}

}  // namespace zav
