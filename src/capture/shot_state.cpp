#include "capture/shot_state.h"

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>

namespace zav {
namespace {

// One save of one shot. It lives in the slot beside the image, and with every caller that
// waits for it, so a discard during the save does not strand the waiters.
struct SaveJob {
    bool done = false;
    Result<LibraryItem> result = fail("");
};

struct ShotSlot {
    ImagePtr image;  // null: empty
    std::optional<LibraryItem> item;
    std::shared_ptr<SaveJob> job;  // the running or last finished save of this image
};

std::mutex g_shot_mutex;
std::condition_variable g_save_done;  // signalled under g_shot_mutex when any job ends
ShotSlot g_shot;

std::mutex g_rect_mutex;
Rect g_last_rect;

Result<LibraryItem> run_saver(const ShotSaver& saver, const CapturedImage& image) {
    try {
        return saver(image);
    } catch (const std::exception& e) {
        return fail(e.what());
    } catch (...) {
        return fail("loi khong ro");
    }
}

}  // namespace

std::optional<ShotSnapshot> current_shot() {
    std::lock_guard lock(g_shot_mutex);
    if (!g_shot.image) return std::nullopt;
    return ShotSnapshot{g_shot.image, g_shot.item};
}

void set_current_shot(ImagePtr image) {
    ShotSlot old;
    {
        std::lock_guard lock(g_shot_mutex);
        old = std::exchange(g_shot, ShotSlot{std::move(image), std::nullopt, nullptr});
    }
    // The old image's last reference may go here, outside the lock.
}

void clear_current_shot() { set_current_shot(nullptr); }

bool current_shot_holds(const ImagePtr& image) {
    std::lock_guard lock(g_shot_mutex);
    return image && g_shot.image == image;
}

Rect last_capture_rect() {
    std::lock_guard lock(g_rect_mutex);
    return g_last_rect;
}

void set_last_capture_rect(const Rect& rect) {
    std::lock_guard lock(g_rect_mutex);
    g_last_rect = rect;
}

ShotSave save_shot_once(const ImagePtr& image, const ShotSaver& saver) {
    if (!image) return {fail("vung rong"), false, false};
    std::shared_ptr<SaveJob> job;
    {
        std::unique_lock lock(g_shot_mutex);
        if (g_shot.image != image) {
            lock.unlock();
            return {run_saver(saver, *image), true, false};
        }
        if (g_shot.item) return {*g_shot.item, false, true};
        if (g_shot.job && (!g_shot.job->done || g_shot.job->result)) {
            auto running = g_shot.job;
            g_save_done.wait(lock, [&] { return running->done; });
            const bool stored = g_shot.image == image && g_shot.item.has_value();
            return {running->result, false, stored};
        }
        job = std::make_shared<SaveJob>();
        g_shot.job = job;
    }

    Result<LibraryItem> result = run_saver(saver, *image);

    bool stored = false;
    {
        std::lock_guard lock(g_shot_mutex);
        if (result && g_shot.image == image) {
            g_shot.item = *result;
            stored = true;
        }
        job->done = true;
        job->result = result;
    }
    g_save_done.notify_all();
    return {std::move(result), true, stored};
}

void reset_shot_state_for_test() {
    clear_current_shot();
    set_last_capture_rect(Rect{});
}

}  // namespace zav
