/* The host's scene list and storyboard.

   Scene list: AV records, each a range of clip-store frames with a unique id
   (never 0), a reference frame and a trimmed length. Storyboard: a sequence
   of entries, one per scene, each with an optional transition to the next
   entry and an optional long effect over the scene; transitions and long
   effects name an operator instance (OpHandle). Frames here are frames
   (two fields each); clip-store frame numbers are those of hcGetField's
   field numbers divided by two. */
#ifndef VLMHOST_HOSTSCENES_H
#define VLMHOST_HOSTSCENES_H

#include "types.h"
#include "operator.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct NslAVRecord NslAVRecord;         /* a scene of the scene list */
typedef struct NslSBScene NslSBScene;           /* a storyboard cursor */
typedef struct NslSBTransition NslSBTransition; /* a transition of the storyboard */
typedef struct NslSBLongFX NslSBLongFX;         /* a long effect of the storyboard */

/* Filled by nslSBGetSceneInfo. Every word is pointer-sized, so the fourth
   word ((uintptr_t *)info)[3] is the transition after the scene. */
typedef struct NslSBSceneInfo {
    NslAVRecord *scene;          /* word 0: the scene of this entry */
    uintptr_t startFrame;        /* word 1: first storyboard frame of the entry */
    uintptr_t length;            /* word 2: frames of the entry (the trimmed length) */
    NslSBTransition *transition; /* word 3: transition to the next entry, or null */
    NslSBLongFX *longFX;         /* word 4: long effect over the scene, or null */
    uintptr_t index;             /* word 5: 0-based entry number */
    uintptr_t reserved[2];
} NslSBSceneInfo;

/* ---- scene list ---- */
VLMHOST_API NslAVRecord *nslGetFirstScene(void);                       /* null when empty */
VLMHOST_API NslAVRecord *nslGetNextScene(const NslAVRecord *scene);    /* null at the end */
VLMHOST_API uint32_t nslAVRecordGetUniqueID(const NslAVRecord *scene); /* 0 for null */
/* Frame within the scene shown as its thumbnail, -1 when none. */
VLMHOST_API int nslAVRecordGetReferenceFrame(const NslAVRecord *scene);
/* Frames of the scene after trimming; 0 for null. */
VLMHOST_API int nslGetTrimmedAVRecordLength(const NslAVRecord *scene);
/* Clip-store frame number of frame `frame` (0-based) of the scene, -1 when
   the scene is null or the frame is outside 0 .. trimmed length - 1. */
VLMHOST_API int nslGetVideoFrameOffset(const NslAVRecord *scene, int frame);

/* ---- storyboard ---- */
VLMHOST_API NslSBScene *nslSBAllocScene(void); /* a cursor before the first entry */
VLMHOST_API void nslSBFreeScene(NslSBScene *cursor);
/* Move the cursor to the first entry; 0, or -1 when the storyboard is empty. */
VLMHOST_API int nslSBGetFirstScene(NslSBScene *cursor);
/* Move `to` to the entry after `from` (the same cursor may be given twice);
   0, or -1 when there is none (`to` is then unchanged). */
VLMHOST_API int nslSBGetNextScene(const NslSBScene *from, NslSBScene *to);
/* Fill the record for the cursor's entry; 0, or -1 when the cursor is on no
   entry (the record is then zeroed). */
VLMHOST_API int nslSBGetSceneInfo(const NslSBScene *cursor, NslSBSceneInfo *info);

VLMHOST_API OpHandle nslSBTransitionGetOperator(const NslSBTransition *transition);
/* Frames the transition lasts. */
VLMHOST_API int nslSBTransitionGetLength(const NslSBTransition *transition);
/* Clip-store frame number of side `side` (0 outgoing, 1 incoming) at frame
   `frame` of the transition; -1 on failure (null transition, bad side, frame
   outside the transition). The outgoing scene's last `length` frames meet the
   incoming scene's first `length` frames. */
VLMHOST_API int nslSBGetTransitionFrameOffset(const NslSBTransition *transition, int frame,
                                              int side);

/* The long effect's operator, its first storyboard frame and its length in
   frames. */
VLMHOST_API OpHandle nslSBLongFXGetOperator(const NslSBLongFX *longFX);
VLMHOST_API int nslSBLongFXGetAbsolutePos(const NslSBLongFX *longFX);
VLMHOST_API int nslSBLongFXGetLength(const NslSBLongFX *longFX);

/* The source of the storyboard's final picture at storyboard frame `frame`:
   mode 1 gives the clip-store field number of its first field (what
   hcGetField and the preview readers take), mode 0 its clip-store frame
   number. Inside a transition the incoming side is the final picture. -1
   outside the storyboard. */
VLMHOST_API int nslSBGetFinalFrame(int frame, int mode);

#ifdef __cplusplus
}
#endif

#endif
