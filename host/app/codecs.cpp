/*
 * Keeps a table of video codecs that name lookup, option checks, help text and encoder setup all
 * read, and converts rendered images to the encoder's pixel format. Options should pass
 * checkCodecOptions before configureEncoder, which reports no errors and falls back to defaults.
 * The encoder context must already carry its frame rate at that point, since the keyframe distance
 * is derived from it. The converter keeps its swscale context and plane buffer from one frame to
 * the next, and rebuilds the context only when the formats or the size change.
 */
#include "codecs.h"

#include "avlib.h"

extern "C" {
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstring>
#include <sstream>

namespace vlmrender {

namespace {

std::string lower(std::string s) {
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // bytes above 127 give where char is signed.
    for (char &c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Matches whole words only, case included; an empty word is never found.
bool inList(const char *list, const std::string &word) {
    std::istringstream words(list);
    std::string w;
    while (words >> w)
        if (w == word)
            return true;
    return false;
}

// The separator goes between words only, so a caller that wants dots puts the first one in itself:
// "mov mkv" with " or ." gives "mov or .mkv".
std::string listed(const char *list, const char *separator) {
    std::istringstream words(list);
    std::string w, out;
    while (words >> w)
        out += (out.empty() ? "" : separator) + w;
    return out;
}

const char *const kPresets =
    "ultrafast superfast veryfast faster fast medium slow slower veryslow placebo";

// prores_ks's profiles in its own numbering.
int proresProfile(const std::string &name) {
    // The position in this array is the profile number, so the order must not change.
    const char *const names[] = {"proxy", "lt", "standard", "hq", "4444", "4444xq"};
    for (int i = 0; i < 6; ++i)
        if (name == names[i])
            return i;
    return 3;
}

} // namespace

// The table is built once and lives until the program ends, so pointers to its entries stay valid.
// A default CRF of -1 goes with codecs that take no quality setting, and an empty profile list
// means there is nothing to choose.
const std::vector<CodecInfo> &videoCodecs() {
    static const std::vector<CodecInfo> codecs = {
        {"h264", "H.264", "libx264 avc x264", "libx264", "H.264, 8-bit 4:2:0 (plays everywhere)",
         "mp4 mov mkv", true, 18, "", ""},
        {"h265", "H.265", "hevc libx265 x265", "libx265",
         "H.265/HEVC, 8-bit 4:2:0 (tagged hvc1 in MP4 and MOV)", "mp4 mov mkv", true, 20, "", ""},
        {"prores", "ProRes", "prores_ks", "prores_ks",
         "ProRes, 10-bit 4:2:2 (4:4:4 for 4444 and 4444xq), for editing", "mov mkv", false, -1,
         "proxy lt standard hq 4444 4444xq", "hq"},
        {"ffv1", "FFV1", "", "ffv1", "FFV1 version 3, lossless 8-bit 4:2:0, for archives",
         "mkv mov", false, -1, "", ""},
    };
    return codecs;
}

const CodecInfo *findCodec(const std::string &name) {
    const std::string n = lower(name);
    for (const CodecInfo &c : videoCodecs())
        if (n == c.name || inList(c.aliases, n))
            return &c;
    return nullptr;
}

// Also false when the libraries could not be loaded, so it can be called without loading them
// first.
bool codecAvailable(const CodecInfo &codec) {
    const vlmav::Library *av = vlmav::load();
    return av != nullptr && av->avcodec_find_encoder_by_name(codec.encoder) != nullptr;
}

bool containerHolds(const CodecInfo &codec, const std::string &ext) {
    return inList(codec.containers, ext);
}

// Reads a number with an optional k or m in either case: "2.5M" leaves "m" after the number and
// gives 2500000. A bare "8" is refused as below 10000.
bool parseBitrate(const std::string &text, int64_t *bitsPerSecond) {
    if (text.empty())
        return false;
    char *end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    double scale = 1;
    const std::string unit = lower(end ? end : "");
    if (unit == "k")
        scale = 1e3;
    else if (unit == "m")
        scale = 1e6;
    else if (!unit.empty() || end == text.c_str())
        return false;
    const double bits = v * scale;
    // The finite test is needed for NaN, which strtod accepts as text and which would pass both
    // comparisons.
    if (!std::isfinite(bits) || bits < 10000 || bits > 2e9)
        return false;
    *bitsPerSecond = static_cast<int64_t>(bits);
    return true;
}

bool checkCodecOptions(const CodecInfo &codec, const std::string &ext, const CodecOptions &options,
                       const std::string &path, std::string *error) {
    if (!containerHolds(codec, ext)) {
        *error = "output " + path + ": a ." + ext + " file cannot hold " + codec.title + " (use ." +
                 listed(codec.containers, " or .") + ")";
        return false;
    }
    // A CRF below 0 and a bit rate of 0 mean not given; CRF 0 is a real choice and is refused here
    // like any other.
    if (!codec.quality && (options.crf >= 0 || options.bitrate > 0 || !options.preset.empty())) {
        *error = std::string("--crf, --preset and -b:v: ") + codec.title +
                 (std::strcmp(codec.name, "ffv1") == 0 ? " is lossless and takes no quality setting"
                                                       : " takes --profile instead");
        return false;
    }
    if (options.crf >= 0 && options.bitrate > 0) {
        *error = "--crf and -b:v: give a quality or a bit rate, not both";
        return false;
    }
    if (options.crf > 51) {
        *error = "--crf " + std::to_string(options.crf) + ": use 0 (best) ... 51";
        return false;
    }
    if (!options.preset.empty() && !inList(kPresets, options.preset)) {
        *error = "--preset " + options.preset + ": use " + listed(kPresets, ", ");
        return false;
    }
    if (!options.profile.empty() && !*codec.profiles) {
        *error = std::string("--profile: ") + codec.title + " has no profiles to choose";
        return false;
    }
    if (!options.profile.empty() && !inList(codec.profiles, options.profile)) {
        *error = "--profile " + options.profile + ": " + codec.title + " has " +
                 listed(codec.profiles, ", ");
        return false;
    }
    // The one check that needs libavcodec comes last, so mistakes in the options are reported
    // first.
    if (!codecAvailable(codec)) {
        *error = "output " + path + ": this libavcodec has no " + codec.encoder + " encoder for " +
                 codec.title + " (see 'vlmrender codecs')";
        return false;
    }
    return true;
}

void configureEncoder(const CodecInfo &codec, const CodecOptions &options, const std::string &ext,
                      bool interlaced, bool bottomFirst, AVCodecContext *e, AVDictionary **opts) {
    const std::string name = codec.name;
    const AVRational rate = e->framerate;
    e->pix_fmt = AV_PIX_FMT_YUV420P;
    if (name == "h264" || name == "h265") {
        // A keyframe at least every two seconds, rounded down: 30000/1001 gives 60000 / 1001 = 59
        // frames. The max avoids dividing by zero when the rate is unset.
        e->gop_size = 2 * rate.num / std::max(1, rate.den);
        av_dict_set(opts, "preset", options.preset.empty() ? "medium" : options.preset.c_str(), 0);
        if (options.bitrate > 0) {
            e->bit_rate = options.bitrate;
            // The peak is one and a half times the target and the buffer holds two seconds of it:
            // 8000000 gives 12000000 and 16000000. The buffer size is an int, so the doubled rate
            // is capped; 2e9, the most parseBitrate lets through, would overflow it.
            e->rc_max_rate = options.bitrate * 3 / 2;
            e->rc_buffer_size = static_cast<int>(std::min<int64_t>(options.bitrate * 2, INT32_MAX));
        } else {
            av_dict_set_int(opts, "crf", options.crf >= 0 ? options.crf : codec.defaultCrf, 0);
        }
    }
    // The flags turn on interlaced coding, while the x264 parameters say which field comes first.
    if (name == "h264" && interlaced) {
        e->flags |= AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME;
        av_dict_set(opts, "x264-params", bottomFirst ? "bff=1:pic-struct=1" : "tff=1:pic-struct=1",
                    0);
    }
    if (name == "h265") {
        // Frames as they are (x265 codes no interlaced pictures); the
        // container carries the field order. Quiet: failures come back
        // through libavcodec.
        av_dict_set(opts, "x265-params", "log-level=error", 0);
        if (ext == "mp4" || ext == "mov")
            e->codec_tag = MKTAG('h', 'v', 'c', '1');
    }
    if (name == "prores") {
        const int profile =
            proresProfile(options.profile.empty() ? codec.defaultProfile : options.profile);
        // Profiles 4 and 5 are 4444 and 4444xq, which carry full chroma; the lower ones are 4:2:2.
        e->pix_fmt = profile >= 4 ? AV_PIX_FMT_YUV444P10LE : AV_PIX_FMT_YUV422P10LE;
        e->profile = profile;
        av_dict_set_int(opts, "profile", profile, 0);
        av_dict_set(opts, "vendor", "apl0", 0); // as the makers' own files say
        if (interlaced)
            e->flags |= AV_CODEC_FLAG_INTERLACED_DCT;
    }
    if (name == "ffv1") {
        // Level selects the FFV1 version. With a GOP of 1 each frame decodes on its own, and the
        // slice checksums let a decoder detect damage.
        e->level = 3;
        e->gop_size = 1;
        av_dict_set(opts, "slicecrc", "1", 0);
        av_dict_set(opts, "slices", "4", 0);
    }
}

FrameConverter::~FrameConverter() {
    sws_freeContext(context_);
}

// The caller sets the format of `out` and allocates its planes at the size of `frame`, as no
// scaling takes place. False for an image format other than the two handled here, or when swscale
// fails.
bool FrameConverter::convert(const OpImage &frame, bool interlaced, AVFrame *out) {
    const int w = frame.width, h = frame.height;
    const uint8_t *src[4] = {};
    int srcStride[4] = {};
    AVPixelFormat srcFormat;
    if (frame.format == OPIMAGE_YUVA) {
        // One word a pixel, Y << 24 | U << 16 | V << 8 | A: three planes.
        srcFormat = AV_PIX_FMT_YUV444P;
        const size_t n = static_cast<size_t>(w) * h;
        planes_.resize(3 * n);
        for (int y = 0; y < h; ++y) {
            const uint8_t *row = frame.planes[0] + static_cast<size_t>(y) * frame.bytesPerRow;
            for (int x = 0; x < w; ++x) {
                uint32_t v;
                // Copying the word avoids an unaligned read. 0x80402010 gives Y 0x80, U 0x40 and V
                // 0x20; the lowest byte, alpha, is dropped.
                std::memcpy(&v, row + 4 * x, 4);
                const size_t at = static_cast<size_t>(y) * w + x;
                planes_[at] = static_cast<uint8_t>(v >> 24);
                planes_[n + at] = static_cast<uint8_t>(v >> 16);
                planes_[2 * n + at] = static_cast<uint8_t>(v >> 8);
            }
        }
        for (int p = 0; p < 3; ++p) {
            src[p] = planes_.data() + p * n;
            srcStride[p] = w;
        }
    } else if (frame.format == OPIMAGE_YUV420) {
        srcFormat = AV_PIX_FMT_YUV420P;
        src[0] = frame.planes[0];
        srcStride[0] = frame.bytesPerRow;
        for (int p = 1; p <= 2; ++p) {
            src[p] = frame.planes[p];
            srcStride[p] = w / 2;
        }
    } else {
        return false;
    }
    // 4:2:0 of interlaced video keeps each field's chroma apart (fields.h):
    // every field is a picture of its own; 4:4:4 has nothing to mix.
    const bool byField = interlaced && srcFormat == AV_PIX_FMT_YUV420P && h % 4 == 0;
    // A height divisible by 4 gives each field an even number of rows, as 4:2:0 needs: 1080 rows
    // make two fields of 540, each with 270 chroma rows. Other heights are converted as whole
    // frames.
    const int pictureHeight = byField ? h / 2 : h;
    // The height compared is that of the picture handed to swscale, so a change between field and
    // frame conversion also rebuilds the context.
    if (!context_ || sourceFormat_ != srcFormat || outFormat_ != out->format || width_ != w ||
        height_ != pictureHeight) {
        sws_freeContext(context_);
        context_ = sws_getContext(
            w, pictureHeight, srcFormat, w, pictureHeight, static_cast<AVPixelFormat>(out->format),
            SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
        sourceFormat_ = srcFormat;
        outFormat_ = out->format;
        width_ = w;
        height_ = pictureHeight;
        if (!context_)
            return false;
    }
    if (!byField)
        return sws_scale(context_, src, srcStride, 0, h, out->data, out->linesize) == h;
    // Splitting the output by rows needs chroma at full height, so a 4:2:0 output is refused on
    // this path.
    const AVPixFmtDescriptor *d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(out->format));
    if (!d || d->log2_chroma_h != 0)
        return false;
    for (int field = 0; field < 2; ++field) {
        const uint8_t *fs[4] = {};
        int fsStride[4] = {};
        uint8_t *fd[4] = {};
        int fdStride[4] = {};
        for (int p = 0; p < 3; ++p) {
            // Field 1 starts one row down and both fields step over two rows: with a stride of
            // 1920, field 1 begins at byte 1920 and advances by 3840.
            fs[p] = src[p] + static_cast<ptrdiff_t>(field) * srcStride[p];
            fsStride[p] = 2 * srcStride[p];
            // The output has full chroma rows (4:2:2 or 4:4:4): each field
            // takes every other row of every plane.
            fd[p] = out->data[p] + static_cast<ptrdiff_t>(field) * out->linesize[p];
            fdStride[p] = 2 * out->linesize[p];
        }
        if (sws_scale(context_, fs, fsStride, 0, pictureHeight, fd, fdStride) != pictureHeight)
            return false;
    }
    return true;
}

std::string describeCodecs() {
    std::string out = "codec    encoder     here  containers      options\n";
    for (const CodecInfo &c : videoCodecs()) {
        char line[512];
        std::string options;
        // These branches mirror checkCodecOptions: quality settings, else profiles, else nothing
        // to set.
        if (c.quality)
            options = "--preset, --crf (default " + std::to_string(c.defaultCrf) + ") or -b:v";
        else if (*c.profiles)
            options =
                "--profile " + listed(c.profiles, "|") + " (default " + c.defaultProfile + ")";
        else
            options = "none (lossless)";
        std::snprintf(line, sizeof line, "%-8s %-11s %-5s %-15s %s\n", c.name, c.encoder,
                      codecAvailable(c) ? "yes" : "no", ("." + listed(c.containers, " .")).c_str(),
                      options.c_str());
        out += line;
        out += std::string("         ") + c.description + "\n";
    }
    out += "\nDefaults by extension: .mp4 and .mov H.264, .mkv FFV1. -c:v NAME is --codec NAME.\n";
    return out;
}

} // namespace vlmrender
