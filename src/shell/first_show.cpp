#include "shell/first_show.h"

namespace zav {

std::atomic<bool>& start_hidden_flag() {
    static std::atomic<bool> flag{false};
    return flag;
}

// Placeholders until placement and the first show land.
void size_and_center_main(platform::Framework&) {}
void start_warmup_thread(platform::Framework&) {}

}  // namespace zav
