#pragma once
// Placement of the main window and its first show: sized and centred on the monitor under the
// pointer, hidden until its page is ready. Also the one-time creation of the configured windows
// that the framework does not create at start (the floating bar), off the start-up path.
//
// The waiting happens on plain threads of this module (the warm-up thread, one show-when-fitted
// thread per ui_ready, the creation thread); none of them holds a lock while it waits.
#include <atomic>
#include <chrono>
#include <functional>
#include <string_view>

#include "platform/framework.h"
#include "shell/placement.h"

namespace zav {

inline constexpr std::chrono::milliseconds kWarmupDelay{4000};
inline constexpr int kFitRounds = 75;
inline constexpr std::chrono::milliseconds kFitRoundWait{20};
inline constexpr std::chrono::milliseconds kFitSettleWait{40};

// True when the program started hidden (--hidden or the setting start_hidden). Any thread.
std::atomic<bool>& start_hidden_flag();

// Where the placement reads the pointer and the monitors. The default reads the desktop model
// (platform/desktop.h); tests put in a fixed desktop. Any thread, before the placement.
using PlacementProbe = std::function<PlacementDesktop()>;
void set_placement_probe(PlacementProbe probe);

// Sizes and centres "main" on the work area of the monitor under the pointer; does nothing
// when there is no such window, no configuration entry "main" or no monitor. The window stays
// hidden. Main thread.
void size_and_center_main(platform::Framework& fw);

// Starts the warm-up thread with the start-hidden decision as it stands in start_hidden_flag.
// Main thread, once.
void start_warmup_thread(platform::Framework& fw);
// The same with the decision and the delay given: after the delay, shows main unless the start
// is hidden or main was shown already, then starts the creation of the configured windows.
void start_warmup_thread(platform::Framework& fw, bool start_hidden, std::chrono::milliseconds delay = kWarmupDelay);

// Starts a plain thread running show_when_fitted and returns at once (ui_ready). Any thread.
void start_show_when_fitted(platform::Framework& fw);

// Unless the start is hidden or main was shown already: waits up to 75 × 20 ms for main's
// content to fit (then 40 ms more), logs the time-out, and shows main. Then starts the creation
// of the configured windows. Blocks; any thread but the main one.
void show_when_fitted(platform::Framework& fw);

// Starts the creation thread the first time it is called; later calls do nothing. Any thread.
void start_config_windows(platform::Framework& fw);

// A failed or timed-out creation of a configured window is tried this often in all, this long
// apart, so that one slow moment of the main loop never loses the window for the whole run.
inline constexpr int kCreateAttempts = 3;
inline constexpr std::chrono::milliseconds kCreateRetryWait{1000};

// Test only: the wait between two attempts (kCreateRetryWait unless set). Any thread.
void set_create_retry_wait_for_test(std::chrono::milliseconds wait);

// Creates, in configuration order, each configured window that is not created at start and
// does not exist yet, at its logical size times the primary monitor's scale; logs each success
// (timed) and each window that every attempt failed to build (once, with the last error), trying
// a failed one again up to kCreateAttempts in all. Any thread.
void create_config_windows(platform::Framework& fw);

// Starts, on the task pool, the creation of the configured window `label` when no window of
// that label exists and no creation of it is already under way; returns at once. The window's
// page asks for its state when it loads, so nothing sent before it exists is lost. Any thread.
void ensure_config_window(platform::Framework& fw, std::string_view label);

// Wakes the waiting threads of this module so they end without acting (the exit), and waits
// up to timeout for every one of them to end; false when some still run. Any thread.
bool stop_first_show_threads(std::chrono::milliseconds timeout);

// Test only: waits up to timeout for the threads of this module to end (false when some still
// run), then clears the stop request and the once-flag of start_config_windows.
bool reset_first_show_for_test(std::chrono::milliseconds timeout);

}  // namespace zav
