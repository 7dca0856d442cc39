/*
 * Passes the monitor to the process-wide desktop and returns its answer.
 */
#include "capture/countdown.h"

#include "platform/desktop.h"

namespace zav {

bool show_countdown(const MonitorInfo& monitor) { return platform::desktop().show_countdown(monitor); }

}  // namespace zav
