// JPEG files to RGBA, C style: libjpeg reports errors by longjmp.
#include "jpegread.h"

#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

namespace vlmhost {

namespace {

// Decodes a JPEG stream to one malloc'd RGBA buffer, with libjpeg's errors turned into a false
// return and a reason. decodeJpegRgba hands libjpeg the manager inside a JpegFailure, and the two
// callbacks cast that pointer back to reach the jump buffer and the message, so manager must stay
// the first member. Sizes are checked between reading the header and allocating.
struct JpegFailure {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    bool damageFails;
    char message[JMSG_LENGTH_MAX];
};

// libjpeg requires that error_exit does not return.
void jpegFail(j_common_ptr info) {
    auto *f = reinterpret_cast<JpegFailure *>(info->err);
    (*info->err->format_message)(info, f->message);
    std::longjmp(f->jump, 1);
}

// Negative levels are warnings of corrupt data; trace messages are dropped.
void jpegMessage(j_common_ptr info, int level) {
    auto *f = reinterpret_cast<JpegFailure *>(info->err);
    if (level < 0 && f->damageFails) // damaged data: the picture would be wrong
        jpegFail(info);
}

} // namespace

bool decodeJpegRgba(FILE *file, const JpegLimits &limits, unsigned char **pixels, int *width,
                    int *height, char *why, size_t whyLen) {
    jpeg_decompress_struct info;
    JpegFailure failure;
    // Zeroed so that the failure branch can destroy the object even if its creation fails.
    std::memset(&info, 0, sizeof info);
    info.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = jpegFail;
    failure.manager.emit_message = jpegMessage;
    failure.damageFails = limits.damageFails;
    failure.message[0] = 0;
    *pixels = nullptr;
    // volatile because it changes after setjmp; otherwise its value would be indeterminate after a
    // longjmp.
    unsigned char *volatile buffer = nullptr;
    if (setjmp(failure.jump)) {
        std::snprintf(why, whyLen, "the JPEG picture is damaged (%s)", failure.message);
        jpeg_destroy_decompress(&info);
        std::free(buffer);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    if (info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK) {
        std::snprintf(why, whyLen, "CMYK JPEG pictures are not supported");
        jpeg_destroy_decompress(&info);
        return false;
    }
    const bool sideTooLarge =
        limits.maxSide > 0 && (info.image_width > static_cast<unsigned>(limits.maxSide) ||
                               info.image_height > static_cast<unsigned>(limits.maxSide));
    // A maxPixels of 0 refuses every picture, so callers must set it.
    if (info.image_width == 0 || info.image_height == 0 || sideTooLarge ||
        static_cast<int64_t>(info.image_width) * info.image_height > limits.maxPixels) {
        std::snprintf(why, whyLen, "the picture size %ux%u is not supported", info.image_width,
                      info.image_height);
        jpeg_destroy_decompress(&info);
        return false;
    }
    // Must follow jpeg_read_header, which sets the default colour space, and precede
    // jpeg_start_decompress.
    info.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&info);
    const size_t rowBytes = static_cast<size_t>(info.output_width) * 4;
    buffer = static_cast<unsigned char *>(std::malloc(rowBytes * info.output_height));
    if (!buffer) {
        std::snprintf(why, whyLen, "out of memory for the picture");
        jpeg_destroy_decompress(&info);
        return false;
    }
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = buffer + rowBytes * info.output_scanline;
        jpeg_read_scanlines(&info, &row, 1);
    }
    // This can still fail, so the results are set after it and the failure branch keeps ownership
    // of the buffer.
    jpeg_finish_decompress(&info);
    *width = static_cast<int>(info.output_width);
    *height = static_cast<int>(info.output_height);
    jpeg_destroy_decompress(&info);
    *pixels = buffer;
    return true;
}

} // namespace vlmhost
