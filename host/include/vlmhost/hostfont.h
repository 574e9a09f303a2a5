#ifndef VLMHOST_HOSTFONT_H
#define VLMHOST_HOSTFONT_H

#include "types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* faceId is the address of a face name (zero-terminated char16_t text, a
   fontconfig family name with optional style, e.g. "DejaVu Serif:bold");
   null or an empty name means the default face "DAVID". fontconfig picks
   the best match (a name it does not know falls back to what it
   substitutes, DejaVu Sans here, with a warning naming both once per name)
   and FreeType opens it. Writes an FT_Face
   into *face; -1 (logged) on failure. Faces are cached by the file and face
   index they resolve to and counted: every successful obtain needs one
   ftspReleaseFace. The caller may size the face; it is shared with other
   holders of the same face. */
VLMHOST_API int ftspObtainFace(intptr_t faceId, void **face);
/* A face for one character (a Unicode code point) that the named face may
   lack: the face fontconfig ranks first for the name among the installed
   faces whose outlines have the character (the named face itself when it
   has it). 0 with *face set (give it back with ftspReleaseFace); 1 when no
   installed face with outlines has the character (*face null, nothing
   logged); -1 (logged) on failure. */
VLMHOST_API int ftspObtainFaceForChar(intptr_t faceId, uint32_t code, void **face);
/* Gives a face back; unknown faces and null are ignored. Faces nobody
   holds stay cached (at most 8) for the next obtain. */
VLMHOST_API void ftspReleaseFace(void *face);
/* Number of holders of a face (0 for an idle or unknown face). */
VLMHOST_API int vlmhostFontHolders(void *face);
/* Closes every idle cached face. */
VLMHOST_API void vlmhostFontCacheTrim(void);

#ifdef __cplusplus
}
#endif

#endif
