#pragma once
// The work of the start-up thread that set-up starts last: register the global hotkeys, then
// recover recordings left unfinished by an earlier run. Both run on that plain thread.
namespace zav {

void register_hotkeys_at_start();
void recover_recordings_at_start();

}  // namespace zav
