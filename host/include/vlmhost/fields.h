// Interlaced 4:2:0: the chroma of each field kept to itself.
//
// A 4:2:0 frame of interlaced video carries the chroma of its two fields
// apart (interlaced chroma siting): chroma rows alternate between the
// fields as the luma rows do, so chroma row 2j + f is row j of field f's
// own 4:2:0 chroma. Every writer and reader of interlaced 4:2:0 goes
// through here, so that a field never takes colour from the other one.
#ifndef VLMHOST_FIELDS_H
#define VLMHOST_FIELDS_H

#include "types.h"

namespace vlmhost {

// A frame (format 1 or 7) into a planar image (format 7) of the same size.
// A packed frame is subsampled field by field when `interlaced`, as one
// picture otherwise; a planar frame is copied as it is (its chroma is
// already laid out for the video it belongs to). False when the sizes
// differ or an image has no pixels.
VLMHOST_API bool frameToPlanar(const OpImage &frame, bool interlaced, OpImage *planar);

} // namespace vlmhost

#endif
