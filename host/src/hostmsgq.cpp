// Message queues of fixed-size messages.
#include <cstring>

#include "gui_state.h"
#include "vlmhost/hostmsgq.h"
#include "vlmhost/logger.h"

namespace {
// Bounded first-in, first-out queues whose messages have a size fixed at creation. msgQCreate
// enters the new queue in the shared gui state, and the other calls look their pointer up there
// before they read through it, so an unknown pointer is refused. Messages are copied in and out,
// so callers keep their own buffers.
const char *const kSource = "src\\hostmsgq";
}

extern "C" {

VLMHOST_API MsgQueue *msgQCreate(int count, int size, int flags) {
    (void)flags;
    if (count <= 0 || size <= 0 || count > 100000 || size > 65536) {
        gui::log(LOG_LEVEL_ERROR, __LINE__, kSource,
                 "msgQCreate: bad queue size " + std::to_string(count) + " x " +
                     std::to_string(size));
        return nullptr;
    }
    auto *queue = new (std::nothrow) MsgQueue;
    if (!queue)
        return nullptr;
    queue->capacity = count;
    queue->size = size;
    gui::state().queues.insert(queue);
    return queue;
}

VLMHOST_API void msgQDelete(MsgQueue *queue) {
    if (!queue || !gui::validQueue(queue))
        return;
    auto &st = gui::state();
    // Requesters that use this queue go back to their own before it is freed; otherwise they would
    // hold a dangling pointer.
    for (auto &req : st.stack)
        if (req->queue == queue)
            req->queue = &req->ownQueue;
    st.queues.erase(queue);
    delete queue;
}

VLMHOST_API int msgQSend(MsgQueue *queue, const void *message, int size) {
    if (!queue || !message || size < 0 || !gui::validQueue(queue))
        return -1;
    if (static_cast<int>(queue->messages.size()) >= queue->capacity) {
        gui::log(LOG_LEVEL_WARNING, __LINE__, kSource, "msgQSend: queue full, message dropped");
        return -1;
    }
    // Short messages are padded with zeros and long ones cut: 4 bytes sent to a queue of size 16
    // are stored with 12 zeros after them.
    std::vector<uint8_t> bytes(static_cast<size_t>(queue->size), 0);
    std::memcpy(bytes.data(), message, static_cast<size_t>(std::min(size, queue->size)));
    queue->messages.push_back(std::move(bytes));
    return 0;
}

VLMHOST_API int msgQReceive(MsgQueue *queue, void *buffer, int size) {
    if (!queue || !buffer || size < 0 || !gui::validQueue(queue))
        return -1;
    if (queue->messages.empty())
        return 0;
    const std::vector<uint8_t> &front = queue->messages.front();
    // A smaller buffer gets the start of the message and the rest is lost with the pop; the return
    // value is still the full message size.
    std::memcpy(buffer, front.data(), static_cast<size_t>(std::min<int>(size, queue->size)));
    queue->messages.pop_front();
    return queue->size;
}

VLMHOST_API int msgQCount(const MsgQueue *queue) {
    if (!queue || !gui::validQueue(queue))
        return 0;
    return static_cast<int>(queue->messages.size());
}

} // extern "C"

namespace gui {
bool validQueue(const MsgQueue *queue) {
    const State &st = state();
    if (st.queues.count(queue))
        return true;
    for (const auto &req : st.stack)
        if (&req->ownQueue == queue)
            return true;
    return false;
}
} // namespace gui
