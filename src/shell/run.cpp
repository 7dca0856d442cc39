/*
 * Records the start instant, writes one line to stderr and returns 1.
 */
#include "shell/run.h"

#include <cstdio>

#include "shell/log.h"

namespace zav {

int run(int, char**) {
    record_start_instant();
    std::fputs("khong chay duoc app: not built yet\n", stderr);
    return 1;
}

}  // namespace zav
