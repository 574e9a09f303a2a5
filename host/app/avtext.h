// libav* for vlmrender: error codes as text for its one-line messages, and
// owning pointers of the objects it opens, decodes and muxes with.
#ifndef VLMRENDER_AVTEXT_H
#define VLMRENDER_AVTEXT_H

extern "C" {
#include "avlib.h"

#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
}

#include <memory>
#include <string>

namespace vlmrender {

inline std::string avError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(code, text, sizeof text);
    return text;
}

// An opened input (avformat_open_input), a codec context, a frame, a packet.
struct FormatClose {
    void operator()(AVFormatContext *c) const { vlmav::av().avformat_close_input(&c); }
};
struct CodecFree {
    void operator()(AVCodecContext *c) const { vlmav::av().avcodec_free_context(&c); }
};
struct FrameFree {
    void operator()(AVFrame *f) const { av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket *p) const { vlmav::av().av_packet_free(&p); }
};
using FormatPtr = std::unique_ptr<AVFormatContext, FormatClose>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecFree>;
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;

} // namespace vlmrender

#endif
