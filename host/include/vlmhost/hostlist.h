/* Host lists. The host exports these by ordinal; the ordinal of each is
   given beside it. */
#ifndef VLMHOST_HOSTLIST_H
#define VLMHOST_HOSTLIST_H

#include "types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Chains nodes embedded in larger records: HgPopupEntry starts with its HostNode, so a node's
   address is also its entry's address, and the caller allocates and frees those entries. */
VLMHOST_API void hlstInit(HostList *list);                                     /* 16 */
VLMHOST_API void hlstAddTail(HostList *list, HostNode *node);                  /* 10 */
VLMHOST_API void hlstAddTailData(HostList *list, HostNode *node, uintptr_t d); /* 11 */
VLMHOST_API HostNode *hlstFirst(const HostList *list);                         /* 1 */
/* Finds the successor from the node alone, so a loop that frees entries must fetch it before
   freeing the current one. */
VLMHOST_API HostNode *hlstNext(const HostNode *node);                          /* 5 */
VLMHOST_API HostNode *hlstLast(const HostList *list);                          /* 3 */
VLMHOST_API HostNode *hlstNth(const HostList *list, int position);             /* 6, 1-based */
VLMHOST_API int hlstCount(const HostList *list);                               /* 8 */
VLMHOST_API void hlstRemove(HostList *list, HostNode *node);                   /* 13 */

#ifdef __cplusplus
}
#endif

#endif
