/* Records shared by the host's libraries, the renderer and the plug-ins. */
#ifndef VLMHOST_TYPES_H
#define VLMHOST_TYPES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VLMHOST_API __attribute__((visibility("default")))

/* Image formats. */
enum {
    OPIMAGE_YUVA = 1,   /* one word per pixel: Y << 24 | U << 16 | V << 8 | A */
    OPIMAGE_YUV420 = 7, /* planar: Y at width x height, U and V at half size */
    OPIMAGE_EMPTY = 99  /* a record without pixels */
};

typedef struct OpImage {
    uint8_t *planes[3]; /* format 1: planes[0]; format 7: Y, U, V */
    uint16_t width, height;
    uint16_t fieldInfo[4];
    uint16_t aspect;     /* pixel aspect in thousandths */
    uint16_t format;     /* 1 packed YUVA, 7 planar YUV 4:2:0, 99 empty */
    int32_t bytesPerRow; /* of planes[0] */
    int32_t xOffset, yOffset;
} OpImage;

/* Intrusive doubly linked lists: every element begins with a HostNode. */
typedef struct HostNode {
    struct HostNode *next;
    struct HostNode *prev;
    uintptr_t data;
} HostNode;

typedef struct HostList {
    HostNode *head;
    HostNode *tail;
    uintptr_t count;
    uintptr_t reserved;
} HostList;

#ifdef __cplusplus
}
#endif

#endif
