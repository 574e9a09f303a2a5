// The video codecs vlmrender writes: which encoder of libavcodec each one
// takes, the containers that hold it, its options (preset, quality, bit
// rate, profile) and its pixel format, and the conversion of the frames to
// that pixel format through libswscale.
#ifndef VLMRENDER_CODECS_H
#define VLMRENDER_CODECS_H

#include "vlmhost/types.h"

#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

struct SwsContext;

namespace vlmrender {

struct CodecInfo {
    const char *name;        // "h264": what --codec takes
    const char *title;       // "H.264": in messages
    const char *aliases;     // other names for it, space-separated ("libx264 avc")
    const char *encoder;     // libavcodec's encoder
    const char *description; // one line for 'vlmrender codecs'
    const char *containers;  // extensions that hold it, space-separated, the first preferred
    bool quality;            // takes --preset, --crf and -b:v
    int defaultCrf;          // with quality
    const char *profiles;    // --profile values, space-separated; empty: none
    const char *defaultProfile;
};

const std::vector<CodecInfo> &videoCodecs();
// By name or alias (any case); null when unknown.
const CodecInfo *findCodec(const std::string &name);
// Whether this libavcodec has the codec's encoder (libx265 is optional).
bool codecAvailable(const CodecInfo &codec);
// Whether the container of extension `ext` ("mp4") holds the codec.
bool containerHolds(const CodecInfo &codec, const std::string &ext);

// The codec options of a video file.
struct CodecOptions {
    std::string preset;  // --preset: x264/x265 speed ("medium"); empty: medium
    int crf = -1;        // --crf: quality 0 (best) ... 51; -1: the codec's default
    int64_t bitrate = 0; // -b:v in bits a second (instead of --crf); 0: none
    std::string profile; // --profile: ProRes proxy, lt, standard, hq, 4444, 4444xq
};

// "8M", "2500k", "4000000": bits a second; false when it is none.
bool parseBitrate(const std::string &text, int64_t *bitsPerSecond);
// Checks the options against the codec and the container; false with a
// message naming the option or the output.
bool checkCodecOptions(const CodecInfo &codec, const std::string &ext, const CodecOptions &options,
                       const std::string &path, std::string *error);

// Sets the encoder context's pixel format, tag and options (*opts) for the
// codec; the caller has set size, rate and field order.
void configureEncoder(const CodecInfo &codec, const CodecOptions &options, const std::string &ext,
                      bool interlaced, bool bottomFirst, AVCodecContext *context,
                      AVDictionary **opts);

// Converts frames (format 1 or 7) into AVFrames of another pixel format
// than 8-bit 4:2:0 through libswscale; interlaced frames field by field.
class FrameConverter {
  public:
    FrameConverter() = default;
    ~FrameConverter();
    FrameConverter(const FrameConverter &) = delete;
    FrameConverter &operator=(const FrameConverter &) = delete;
    // False when libswscale has no such conversion.
    bool convert(const OpImage &frame, bool interlaced, AVFrame *out);

  private:
    SwsContext *context_ = nullptr;
    int sourceFormat_ = -1, outFormat_ = -1, width_ = 0, height_ = 0;
    std::vector<uint8_t> planes_; // a packed frame as 8-bit 4:4:4 planes
};

// Lines for 'vlmrender codecs'.
std::string describeCodecs();

} // namespace vlmrender

#endif
