// A frame hand-off: finished frames go to a thread that converts and
// delivers them (to the writer, or to the parent's pipe) in order, while
// the caller renders the next one.
#ifndef VLMRENDER_HANDOFF_H
#define VLMRENDER_HANDOFF_H

#include "vlmhost/session.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace vlmrender {

class FrameHandOff {
  public:
    // Called on the hand-off's thread for every frame, in the order given;
    // false with *error stops the hand-off.
    using Deliver = std::function<bool(int index, const OpImage &frame, std::string *error)>;

    // At most `depth` frames wait beside the one being delivered.
    explicit FrameHandOff(Deliver deliver, size_t depth = 2);
    // Waits for the frames given (as finish does) when finish was not called.
    ~FrameHandOff();
    FrameHandOff(const FrameHandOff &) = delete;
    FrameHandOff &operator=(const FrameHandOff &) = delete;

    // Queues a frame, waiting while `depth` wait already; false with the
    // delivery's error once a delivery failed (the frame is dropped).
    bool push(int index, vlmhost::ImagePtr frame, std::string *error);
    // Delivers what is queued and ends the thread; false with the error of
    // the delivery that failed.
    bool finish(std::string *error);

  private:
    void loop();

    Deliver deliver_;
    size_t depth_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::pair<int, vlmhost::ImagePtr>> queue_;
    bool closing_ = false, failed_ = false;
    std::string error_;
    std::thread thread_;
};

} // namespace vlmrender

#endif
