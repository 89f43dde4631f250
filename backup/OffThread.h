#pragma once

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <future>
#include <thread>

namespace velk {

// Runs work on a thread of its own while the calling thread calls whileWaiting about every
// interval, so a window stays alive during a long library call; the work's order among the
// caller's other steps is unchanged, since the call returns only when the work has ended.
// What the work throws comes back here. When whileWaiting throws, stop is set (the work looks
// at it and ends soon), the work is waited for, and that exception goes on.
inline void runOffThread(const std::function<void()>& work,
                         const std::function<void()>& whileWaiting, std::atomic<bool>& stop,
                         std::chrono::milliseconds interval = std::chrono::milliseconds(20)) {
    std::packaged_task<void()> task(work);
    std::future<void> done = task.get_future();
    std::thread worker(std::move(task));
    try {
        while (done.wait_for(interval) != std::future_status::ready)
            if (whileWaiting)
                whileWaiting();
    } catch (...) {
        stop = true;
        worker.join();
        throw;
    }
    worker.join();
    done.get();
}

} // namespace velk
