#include "config/context.h"

namespace zav {

// Placeholder until the configuration and asset table land.
Result<platform::AppConfig> generate_context() {
    platform::AppConfig c;
    c.product_name = "ZAV Duza";
    c.version = "0.1.1";
    c.identifier = "vn.zav.shot";
    c.find_asset = [](std::string_view) -> std::optional<platform::Asset> { return std::nullopt; };
    return c;
}

}  // namespace zav
