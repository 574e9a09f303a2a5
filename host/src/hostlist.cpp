// The host's intrusive doubly linked lists.
#include "vlmhost/hostlist.h"

extern "C" {

VLMHOST_API void hlstInit(HostList *list) {
    if (!list)
        return;
    list->head = nullptr;
    list->tail = nullptr;
    list->count = 0;
    list->reserved = 0;
}

VLMHOST_API void hlstAddTail(HostList *list, HostNode *node) {
    if (!list || !node)
        return;
    node->next = nullptr;
    node->prev = list->tail;
    if (list->tail)
        list->tail->next = node;
    else
        list->head = node;
    list->tail = node;
    ++list->count;
}

VLMHOST_API void hlstAddTailData(HostList *list, HostNode *node, uintptr_t data) {
    if (!list || !node)
        return;
    node->data = data;
    hlstAddTail(list, node);
}

VLMHOST_API HostNode *hlstFirst(const HostList *list) {
    return list ? list->head : nullptr;
}

VLMHOST_API HostNode *hlstNext(const HostNode *node) {
    return node ? node->next : nullptr;
}

VLMHOST_API HostNode *hlstLast(const HostList *list) {
    return list ? list->tail : nullptr;
}

VLMHOST_API HostNode *hlstNth(const HostList *list, int position) {
    if (!list || position < 1)
        return nullptr;
    HostNode *node = list->head;
    for (int i = 1; node && i < position; ++i)
        node = node->next;
    return node;
}

VLMHOST_API int hlstCount(const HostList *list) {
    return list ? static_cast<int>(list->count) : 0;
}

VLMHOST_API void hlstRemove(HostList *list, HostNode *node) {
    if (!list || !node)
        return;
    // Only a node of this list is unlinked; anything else is left alone.
    bool member = false;
    if (node->prev)
        member = node->prev->next == node;
    else
        member = list->head == node;
    if (!member)
        return;
    if (node->prev)
        node->prev->next = node->next;
    else
        list->head = node->next;
    if (node->next)
        node->next->prev = node->prev;
    else
        list->tail = node->prev;
    node->next = nullptr;
    node->prev = nullptr;
    if (list->count)
        --list->count;
}
}
