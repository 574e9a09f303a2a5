/* Resources: string sets and image sets by name. The project's set is
   "voluma": English texts for every string id the effects use and small
   generated icons for its image ids. The host's GUI image set comes from
   hgGetGuiResource (hostgui.h) and is read with resGetImage too. */
#ifndef VLMHOST_HOSTRES_H
#define VLMHOST_HOSTRES_H

#include "types.h"
#include "hostgui.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ResStringSet ResStringSet;
typedef struct ResImageSet ResImageSet;

/* Null for an unknown set name (logged). Every load gives a new set. */
VLMHOST_API ResStringSet *resLoadStrings(const char *name);
VLMHOST_API ResImageSet *resLoadImages(const char *name);
/* The text of a string id. An unknown id gives an empty text (never null)
   and logs a warning. */
VLMHOST_API const char16_t *resGetString(ResStringSet *set, int id);
/* The image of an id; set is a ResImageSet from resLoadImages or the set
   from hgGetGuiResource. Null for an unknown id. */
VLMHOST_API const HgImage *resGetImage(void *set, int id);
VLMHOST_API void resFreeStrings(ResStringSet *set);
VLMHOST_API void resFreeImages(ResImageSet *set);

/* The ids a set holds, ascending: writes up to capacity ids, returns how
   many the set has. */
VLMHOST_API int resListStrings(const ResStringSet *set, int *ids, int capacity);
VLMHOST_API int resListImages(const void *set, int *ids, int capacity);

#ifdef __cplusplus
}
#endif

#endif
