// Interlaced frames read field by field (the clip readers' side of fields.h).
#pragma once

#include "vlmhost/types.h"

#include <functional>
#include <string>

namespace vlmhost {

// Reads a frame into the image (format 1 or 7, its own size) one field at
// a time: readField(f, fieldImage) scales field f (0 even rows, 1 odd rows)
// into an image of the field's rows, and the fields land in their rows of
// `image`; in a format-7 image each field keeps its own chroma. False when
// a read fails (its text in *error) or memory runs out.
bool readFrameByFields(const std::function<bool(int, OpImage *)> &readField, OpImage *image,
                       std::string *error);

} // namespace vlmhost
