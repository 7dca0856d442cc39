#pragma once
// The capture flow: one request to capture (a region, a window, a screen, or a recording)
// turned into one complete run on a thread of its own. For a shot the run hides what must not
// be in the picture, optionally counts down, grabs the screen, lets the user pick on the frozen
// copy, crops, keeps the result as the current shot (capture/shot_state.h), fills the bar,
// copies and saves as the settings ask, and reports failures in the bar and the log. For a
// recording it hands its thread to the recording session.
//
// Threads: flow_start may be called from any thread (command tasks, the hotkey handler, the
// test command) and returns at once. run_capture_flow blocks its caller for the whole run and
// never runs on the main loop. The window helpers may be called from any thread but the main
// loop; they reach the windows through posts with a time-out only.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "base/captured_image.h"
#include "base/rect.h"
#include "base/result.h"
#include "platform/framework.h"

namespace zav {

// How long hide_main_window waits for the main loop before it gives up (and hides nothing).
inline constexpr std::chrono::milliseconds kHideMainWait{1000};

// Accepts or drops a capture request and returns at once. A "record" request while a recording
// runs sets that recording's stop flag instead. Otherwise, while another flow runs the request
// is dropped without a report; else a new capture thread runs run_capture_flow. The thread keeps
// a reference to fw, which must outlive the run (the process's framework does).
void flow_start(platform::Framework& fw, std::string kind, bool from_main_page);

// The body of the capture thread; clears the busy flag when it ends. Never throws.
void run_capture_flow(platform::Framework& fw, const std::string& kind, bool from_main_page);

// True while a capture flow runs (it is cleared early once a recording has started).
bool capture_busy();
void set_capture_busy(bool on);

// Capture threads started and not yet ended.
int running_capture_flows();
// Waits until no capture thread runs; false when that did not happen in time. Tests only.
bool wait_capture_flows_idle(std::chrono::milliseconds timeout);

// Hides the window "main" when it exists, is visible and is not minimised; answers whether it
// did. Never hides in test mode. When the main loop does not answer within kHideMainWait the
// window is left alone and false is answered, so that nothing stays hidden unrestored.
bool hide_main_window(platform::Framework& fw);

// The body of hide_main_window for any label, without the test-mode rule: hides the window on
// the main loop when it is visible and not minimised, waiting at most `wait`. A call that the
// main loop runs only after the wait has given up hides nothing.
bool hide_visible_window(platform::Framework& fw, std::string_view label, std::chrono::milliseconds wait);

// Shows the window "main" again without activating it (minimised when asked). Posted; returns
// at once. Nothing happens when there is no such window.
void restore_main_window(platform::Framework& fw, bool minimised);

// Waits for hidden windows to leave the screen before a grab: 120 ms, nothing in test mode.
void settle_screen();

// The shot of a pick: the part of the copy inside picked, as a new image at that part's corner.
// None when the two do not overlap (the run then ends like a cancel).
std::optional<ImagePtr> crop_shot(const CapturedImage& copy, const Rect& picked);

}  // namespace zav
