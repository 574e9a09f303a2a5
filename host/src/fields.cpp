// Interlaced 4:2:0: packed frames subsampled field by field (see fields.h).
#include "vlmhost/fields.h"

#include "fields_internal.h"
#include "hostopcommon_planes.h"
#include "vlmhost/hostopcommon.h"

#include <algorithm>
#include <cstring>

namespace vlmhost {

namespace {

// Byte offsets of the channels in a packed pixel (Y << 24 | U << 16 | V << 8 | A).
constexpr int kY = 3, kU = 2, kV = 1;

const uint8_t *packedRow(const OpImage &im, int y) {
    return im.planes[0] + static_cast<ptrdiff_t>(y) * im.bytesPerRow;
}

} // namespace

bool frameToPlanar(const OpImage &frame, bool interlaced, OpImage *planar) {
    if (!planar || !imageIsUsable(&frame) || !imageIsUsable(planar) ||
        planar->format != OPIMAGE_YUV420 || frame.width != planar->width ||
        frame.height != planar->height)
        return false;
    const int w = frame.width, h = frame.height;
    const int cw = w / 2, ch = h / 2;
    if (frame.format == OPIMAGE_YUV420) {
        for (int y = 0; y < h; ++y)
            std::memcpy(planar->planes[0] + static_cast<ptrdiff_t>(y) * planar->bytesPerRow,
                        frame.planes[0] + static_cast<ptrdiff_t>(y) * frame.bytesPerRow,
                        static_cast<size_t>(w));
        const size_t c = static_cast<size_t>(cw) * ch;
        std::memcpy(planar->planes[1], frame.planes[1], c);
        std::memcpy(planar->planes[2], frame.planes[2], c);
        return true;
    }
    for (int y = 0; y < h; ++y) {
        const uint8_t *in = packedRow(frame, y);
        uint8_t *out = planar->planes[0] + static_cast<ptrdiff_t>(y) * planar->bytesPerRow;
        for (int x = 0; x < w; ++x)
            out[x] = in[4 * x + kY];
    }
    // A frame of one chroma row has room for one field's chroma only.
    const bool byFields = interlaced && ch > 1;
    for (int r = 0; r < ch; ++r) {
        // The two luma rows chroma row r stands for: within its field, or
        // next to each other in a progressive picture.
        int a = 2 * r, b = 2 * r + 1;
        if (byFields) {
            a = 4 * (r >> 1) + (r & 1);
            b = a + 2 < h ? a + 2 : a;
        }
        const uint8_t *s0 = packedRow(frame, a), *s1 = packedRow(frame, b);
        uint8_t *u = planar->planes[1] + static_cast<ptrdiff_t>(r) * cw;
        uint8_t *v = planar->planes[2] + static_cast<ptrdiff_t>(r) * cw;
        for (int i = 0; i < cw; ++i) {
            const int p = 8 * i, q = 8 * i + 4;
            u[i] =
                static_cast<uint8_t>((s0[p + kU] + s0[q + kU] + s1[p + kU] + s1[q + kU] + 2) / 4);
            v[i] =
                static_cast<uint8_t>((s0[p + kV] + s0[q + kV] + s1[p + kV] + s1[q + kV] + 2) / 4);
        }
    }
    return true;
}

bool readFrameByFields(const std::function<bool(int, OpImage *)> &readField, OpImage *image,
                       std::string *error) {
    if (!imageIsUsable(image)) {
        if (error)
            *error = "the image to read into has no pixels or an unknown format";
        return false;
    }
    const int w = image->width, h = image->height;
    if (image->format == OPIMAGE_YUV420 && h % 4 == 0) {
        // Each field as a planar picture of its own, its rows and chroma
        // rows woven into the frame's.
        const int cw = w / 2, fieldChromaRows = h / 4;
        for (int f = 0; f < 2; ++f) {
            OpImage *field = opAllocImage(w, h / 2, OPIMAGE_YUV420, 0);
            if (!field) {
                if (error)
                    *error = "out of memory for a field";
                return false;
            }
            field->aspect = image->aspect;
            std::memcpy(field->fieldInfo, image->fieldInfo, sizeof field->fieldInfo);
            const bool ok = readField(f, field);
            if (ok) {
                for (int y = 0; y < h / 2; ++y)
                    std::memcpy(image->planes[0] +
                                    static_cast<ptrdiff_t>(2 * y + f) * image->bytesPerRow,
                                field->planes[0] + static_cast<ptrdiff_t>(y) * field->bytesPerRow,
                                static_cast<size_t>(w));
                for (int p = 1; p <= 2; ++p)
                    for (int y = 0; y < fieldChromaRows; ++y)
                        std::memcpy(image->planes[p] + static_cast<ptrdiff_t>(2 * y + f) * cw,
                                    field->planes[p] + static_cast<ptrdiff_t>(y) * cw,
                                    static_cast<size_t>(cw));
            }
            opFreeImage(field);
            if (!ok)
                return false;
        }
        return true;
    }
    if (image->format == OPIMAGE_YUV420) {
        // Fields of an odd number of chroma rows: through a packed frame,
        // subsampled field by field.
        OpImage *packed = opAllocImage(w, h, OPIMAGE_YUVA, 0);
        if (!packed) {
            if (error)
                *error = "out of memory for a frame";
            return false;
        }
        packed->aspect = image->aspect;
        std::memcpy(packed->fieldInfo, image->fieldInfo, sizeof packed->fieldInfo);
        const bool ok =
            readFrameByFields(readField, packed, error) && frameToPlanar(*packed, true, image);
        opFreeImage(packed);
        return ok;
    }
    for (int f = 0; f < 2; ++f) {
        const int rows = (image->height - f + 1) / 2;
        if (rows < 1)
            continue; // a picture of one row has no second field
        OpImage view = *image;
        view.planes[0] = image->planes[0] + static_cast<ptrdiff_t>(f) * image->bytesPerRow;
        view.height = static_cast<uint16_t>(rows);
        view.bytesPerRow = image->bytesPerRow * 2;
        if (!readField(f, &view))
            return false;
    }
    return true;
}

} // namespace vlmhost
