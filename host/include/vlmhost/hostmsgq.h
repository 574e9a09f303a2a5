/* Message queues: fixed-size messages in arrival order. The requesters post
   their GUI messages into the queue given in their request record, and
   hgMsgQReceive reads them (hostgui.h). */
#ifndef VLMHOST_HOSTMSGQ_H
#define VLMHOST_HOSTMSGQ_H

#include "types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct MsgQueue MsgQueue;

/* A queue for `count` messages of `size` bytes each (the dialogs use
   msgQCreate(100, 44, 0)). Null on failure (count or size not positive). */
VLMHOST_API MsgQueue *msgQCreate(int count, int size, int flags);
/* Frees the queue; null is ignored. A requester still using it forgets it. */
VLMHOST_API void msgQDelete(MsgQueue *queue);
/* Appends a message of up to the queue's message size (shorter messages are
   padded with zeros). 0, or -1 when the queue is full or the call is bad. */
VLMHOST_API int msgQSend(MsgQueue *queue, const void *message, int size);
/* Takes the oldest message into buffer (at most `size` bytes are written).
   The message size, or 0 when the queue is empty, -1 on a bad call. */
VLMHOST_API int msgQReceive(MsgQueue *queue, void *buffer, int size);
/* Messages waiting. */
VLMHOST_API int msgQCount(const MsgQueue *queue);

#ifdef __cplusplus
}
#endif

#endif
