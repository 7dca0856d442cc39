#pragma once
// The one JSON type of the program: member order is kept as written, which the settings
// file and the library item payloads rely on.
#include <nlohmann/json.hpp>

namespace zav {
using Json = nlohmann::ordered_json;
}
