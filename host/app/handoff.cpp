/*
 * Passes frames through a bounded queue from the caller to one worker thread. mutex_ guards
 * queue_, closing_, failed_ and error_, and changed_ is notified after changes to them so that
 * each waiter tests its own condition again. Closing lets loop() drain the queue first, while a
 * failed delivery empties it and ends the thread.
 */
#include "handoff.h"

namespace vlmrender {

// A depth of 0 becomes 1, since push() would otherwise wait for room that never comes.
FrameHandOff::FrameHandOff(Deliver deliver, size_t depth)
    : deliver_(std::move(deliver)), depth_(depth < 1 ? 1 : depth) {
    thread_ = std::thread([this] { loop(); });
}

FrameHandOff::~FrameHandOff() {
    std::string ignored;
    finish(&ignored);
}

void FrameHandOff::loop() {
    for (;;) {
        std::pair<int, vlmhost::ImagePtr> next;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [&] { return !queue_.empty() || closing_; });
            if (queue_.empty() || failed_)
                return;
            next = std::move(queue_.front());
            queue_.pop_front();
        }
        changed_.notify_all(); // room for the next frame
        std::string why;
        // Runs without the lock, so push() can queue frames during a slow delivery.
        const bool ok = deliver_(next.first, *next.second, &why);
        if (!ok) {
            std::lock_guard<std::mutex> lock(mutex_);
            failed_ = true;
            error_ = why.empty() ? "a frame could not be delivered" : why;
            queue_.clear();
        }
        changed_.notify_all();
        if (!ok)
            return;
    }
}

bool FrameHandOff::push(int index, vlmhost::ImagePtr frame, std::string *error) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return queue_.size() < depth_ || failed_; });
    if (failed_) {
        *error = error_;
        return false;
    }
    queue_.emplace_back(index, std::move(frame));
    lock.unlock();
    changed_.notify_all();
    return true;
}

bool FrameHandOff::finish(std::string *error) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closing_ = true;
    }
    changed_.notify_all();
    // The destructor calls finish() again after an explicit call; the thread is then no longer
    // joinable.
    if (thread_.joinable())
        thread_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    if (failed_)
        *error = error_;
    return !failed_;
}

} // namespace vlmrender
