// Video files through libavformat and libavcodec. The video stream is
// indexed packet by packet when the file is opened (the sorted presentation
// times number the frames), decoded on demand with a few recent frames kept,
// and each picture is converted with libswscale to planar 4:2:0 at its own
// size (field by field when the video is interlaced), turned upright as the
// stream's display matrix says, and placed into the image by hostscale.
#include "hostclip_av.h"

#include "avlib.h"

#include "fields_internal.h"
#include "hostopcommon_planes.h"
#include "hostscale.h"
#include "vlmhost/hostcolour.h"
#include "vlmhost/hostopcommon.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <vector>

namespace {

using vlmhost::Clip;
using vlmhost::ColourTags;

constexpr int kMaxFrames = 10000000;
constexpr int kCachedFrames = 8;
// Decoding forward up to this many frames is preferred to seeking.
constexpr int kForwardWindow = 48;

std::string avError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(code, text, sizeof text);
    return text;
}

// The libraries' own messages would repeat what the clip reports in one
// line; an error a decoder logs while it decodes marks the picture damaged
// (some decoders conceal damage and say so only in their log).
thread_local const void *g_watched = nullptr;
thread_local bool g_decoderError = false;

void logCallback(void *context, int level, const char *, va_list) {
    if (level <= AV_LOG_ERROR && context && context == g_watched)
        g_decoderError = true;
}

void quietLibraries() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(logCallback); });
}

// Watches the decoder's log for the time it lives.
class DecoderWatch {
  public:
    explicit DecoderWatch(const AVCodecContext *dec) {
        g_watched = dec;
        g_decoderError = false;
    }
    ~DecoderWatch() { g_watched = nullptr; }
    bool errorSeen() const { return g_decoderError; }
};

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
struct SwsFree {
    void operator()(SwsContext *s) const { sws_freeContext(s); }
};
using FormatPtr = std::unique_ptr<AVFormatContext, FormatClose>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecFree>;
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;

bool isFullRange(const AVFrame *f) {
    switch (f->format) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUVJ440P:
    case AV_PIX_FMT_YUVJ411P:
        return true;
    default:
        return f->color_range == AVCOL_RANGE_JPEG;
    }
}

class AvClip final : public Clip {
  public:
    explicit AvClip(std::string name) : name_(std::move(name)) {}
    ~AvClip() override { sws_freeContext(sws_); }

    bool open(std::string &why) {
        if (!openStreams(why))
            return false;
        if (!index(why))
            return false;
        // Back to the start for decoding: opened afresh, which every
        // container allows.
        if (!openStreams(why))
            return false;
        const AVFrame *first = nullptr;
        std::string error;
        if (!decodeTo(0, &first, &error)) {
            why = error;
            return false;
        }
        // The field order in time: as the pictures are coded where the
        // first one is interlaced, else as the container says (TB and BT
        // name the stored order first, the shown one second).
        const AVCodecParameters *par = fmt_->streams[stream_]->codecpar;
        if (first->interlaced_frame) {
            interlaced_ = true;
            topFirst_ = first->top_field_first != 0;
        } else {
            switch (par->field_order) {
            case AV_FIELD_TT:
            case AV_FIELD_BT:
                interlaced_ = true;
                topFirst_ = true;
                break;
            case AV_FIELD_BB:
            case AV_FIELD_TB:
                interlaced_ = true;
                topFirst_ = false;
                break;
            default:
                break;
            }
        }
        if (turn_ != vlmhost::Turn::None) { // rows turned are no fields
            interlaced_ = false;
            topFirst_ = true;
        }
        return true;
    }

    const std::string &name() const override { return name_; }
    int frameCount() const override { return count_; }
    int width() const override { return width_; }
    int height() const override { return height_; }
    int fpsNum() const override { return fpsNum_; }
    int fpsDen() const override { return fpsDen_; }
    bool interlaced() const override { return interlaced_; }
    bool topFieldFirst() const override { return topFirst_; }
    int sarNum() const override { return sarNum_; }
    int sarDen() const override { return sarDen_; }
    int rotation() const override { return degrees_; }
    bool mirrored() const override {
        using vlmhost::Turn;
        return turn_ == Turn::Transpose || turn_ == Turn::Antitranspose || turn_ == Turn::MirrorX ||
               turn_ == Turn::MirrorY;
    }
    double frameTime(int n) const override {
        if (noTimes_ || n < 0 || n >= count_)
            return Clip::frameTime(n);
        return static_cast<double>(times_[static_cast<size_t>(n)] - times_.front()) * timeBase_;
    }
    double duration() const override {
        if (noTimes_)
            return Clip::duration();
        // The last frame lasts as long as the one before it.
        const double last = frameTime(count_ - 1);
        return count_ > 1 ? last + last - frameTime(count_ - 2)
                          : static_cast<double>(fpsDen_) / fpsNum_;
    }
    bool variableRate() const override { return variableRate_; }

    ColourTags colourTags() const override { return colour_; }

    bool readFrame(int n, OpImage *image, std::string *error) override {
        if (interlaced_ && height_ > 1) {
            std::string why;
            const bool ok = vlmhost::readFrameByFields(
                [&](int field, OpImage *rows) { return read(n, field, rows, error); }, image, &why);
            if (!ok && !why.empty() && error)
                *error = name_ + ": " + why;
            return ok;
        }
        return read(n, -1, image, error);
    }
    bool readField(int n, int field, OpImage *image, std::string *error) override {
        return read(n, field & 1, image, error);
    }

  private:
    bool read(int n, int field, OpImage *image, std::string *error) {
        std::string why;
        const AVFrame *frame = nullptr;
        bool ok = false;
        try {
            if (!vlmhost::imageIsUsable(image))
                why = "the image to read into has no pixels or an unknown format";
            else if (n < 0 || n >= count_)
                why = "no frame " + std::to_string(n) + " (the clip has " + std::to_string(count_) +
                      ")";
            else
                ok = decodeTo(n, &frame, &why) && upright(n, frame, &why) &&
                     vlmhost::placePicture(picture_, field, fit(), image, &why);
        } catch (const std::bad_alloc &) {
            why = "out of memory";
            ok = false;
        }
        if (!ok && error)
            *error = name_ + ": " + why;
        return ok;
    }

    // Why libavformat could not open the file: empty, damaged (its start
    // is of a kind libavformat knows by content) or of no known kind.
    std::string whyNotOpened(int code) const {
        std::vector<uint8_t> head(4096 + AVPROBE_PADDING_SIZE, 0);
        size_t got = 0;
        if (FILE *f = std::fopen(name_.c_str(), "rb")) {
            got = std::fread(head.data(), 1, 4096, f);
            std::fclose(f);
        }
        if (got == 0)
            return "the file is empty";
        AVProbeData probe{};
        probe.filename = ""; // the content decides, not the name
        probe.buf = head.data();
        probe.buf_size = static_cast<int>(got);
        int score = 0;
        const AVInputFormat *kind = vlmav::av().av_probe_input_format3(&probe, 1, &score);
        if (kind && score > AVPROBE_SCORE_EXTENSION)
            return std::string("damaged: it starts as ") +
                   (kind->long_name ? kind->long_name : kind->name) + " but cannot be read (" +
                   avError(code) + ")";
        return "unknown kind of input: not a video file (" + avError(code) +
               "), a .y4m file, a .png or .jpg picture, or pattern:NAME";
    }

    // Opens the container and the decoder of its video stream.
    bool openStreams(std::string &why) {
        dec_.reset();
        fmt_.reset();
        AVFormatContext *raw = nullptr;
        int r = vlmav::av().avformat_open_input(&raw, name_.c_str(), nullptr, nullptr);
        if (r < 0) {
            why = whyNotOpened(r);
            return false;
        }
        fmt_.reset(raw);
        if (std::strcmp(fmt_->iformat->name, "tty") == 0) {
            why = "unknown kind of input: text, not a video file";
            return false;
        }
        r = vlmav::av().avformat_find_stream_info(fmt_.get(), nullptr);
        if (r < 0) {
            why = "damaged: its streams cannot be read (" + avError(r) + ")";
            return false;
        }
        const AVCodec *codec = nullptr;
        r = vlmav::av().av_find_best_stream(fmt_.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
        if (r == AVERROR_STREAM_NOT_FOUND) {
            // Streams of no known kind are what is left of a damaged header.
            bool known = false;
            for (unsigned i = 0; i < fmt_->nb_streams; ++i)
                known = known || (fmt_->streams[i]->codecpar->codec_type != AVMEDIA_TYPE_UNKNOWN &&
                                  fmt_->streams[i]->codecpar->codec_id != AV_CODEC_ID_NONE);
            why = known ? "has no video stream" : "damaged: none of its streams can be read";
            return false;
        }
        if (r < 0 || !codec) {
            std::string name = "unknown";
            for (unsigned i = 0; i < fmt_->nb_streams; ++i)
                if (fmt_->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
                    name = vlmav::av().avcodec_get_name(fmt_->streams[i]->codecpar->codec_id);
                    break;
                }
            why = "its video (" + name + ") cannot be decoded here";
            return false;
        }
        stream_ = r;
        const AVStream *st = fmt_->streams[stream_];
        const AVCodecParameters *par = st->codecpar;
        if (par->width <= 0 || par->height <= 0 || par->width > 65535 || par->height > 65535 ||
            static_cast<int64_t>(par->width) * par->height > 64LL * 1024 * 1024) {
            why = "its video stream gives no usable picture size (" + std::to_string(par->width) +
                  "x" + std::to_string(par->height) + ")";
            return false;
        }
        width_ = par->width;
        height_ = par->height;
        colour_.matrix = par->color_space;
        colour_.primaries = par->color_primaries;
        colour_.transfer = par->color_trc;
        colour_.range = par->color_range;
        AVRational rate = st->avg_frame_rate;
        if (rate.num <= 0 || rate.den <= 0)
            rate = st->r_frame_rate;
        if (rate.num <= 0 || rate.den <= 0)
            rate = AVRational{25, 1};
        fpsNum_ = rate.num;
        fpsDen_ = rate.den;
        AVRational sar =
            st->sample_aspect_ratio.num > 0 ? st->sample_aspect_ratio : par->sample_aspect_ratio;
        if (sar.num > 0 && sar.den > 0) {
            sarNum_ = sar.num;
            sarDen_ = sar.den;
        }
        // A display matrix turns the picture: the clip is the upright one.
        size_t matrixSize = 0;
        const uint8_t *matrix =
            vlmav::av().av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, &matrixSize);
        turn_ = vlmhost::Turn::None;
        degrees_ = 0;
        if (matrix && matrixSize >= 9 * sizeof(int32_t)) {
            int32_t m[9];
            std::memcpy(m, matrix, sizeof m);
            turn_ = vlmhost::turnOfMatrix(m, &degrees_);
        }
        if (vlmhost::turnSwapsSides(turn_)) {
            std::swap(width_, height_);
            std::swap(sarNum_, sarDen_);
        }
        CodecPtr dec(vlmav::av().avcodec_alloc_context3(codec));
        if (!dec)
            throw std::bad_alloc();
        r = vlmav::av().avcodec_parameters_to_context(dec.get(), par);
        if (r >= 0) {
            // A damaged picture is an error, not something to conceal.
            dec->err_recognition = AV_EF_CRCCHECK | AV_EF_BITSTREAM | AV_EF_BUFFER | AV_EF_EXPLODE;
            dec->thread_count = 1;
            r = vlmav::av().avcodec_open2(dec.get(), codec, nullptr);
        }
        if (r < 0) {
            why = std::string("its video (") + codec->name + ") cannot be decoded (" + avError(r) +
                  ")";
            return false;
        }
        dec_ = std::move(dec);
        draining_ = false;
        lastOut_ = -1;
        tolerateBelow_ = -1;
        return true;
    }

    // Reads every packet of the video stream once.
    bool index(std::string &why) {
        PacketPtr pkt(vlmav::av().av_packet_alloc());
        if (!pkt)
            throw std::bad_alloc();
        std::vector<int64_t> times, keys;
        bool noTimes = false;
        int r;
        while ((r = vlmav::av().av_read_frame(fmt_.get(), pkt.get())) >= 0) {
            if (pkt->stream_index == stream_) {
                const int64_t t = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
                if (t == AV_NOPTS_VALUE)
                    noTimes = true;
                times.push_back(t);
                if (pkt->flags & AV_PKT_FLAG_KEY)
                    keys.push_back(t);
                if (times.size() > static_cast<size_t>(kMaxFrames)) {
                    vlmav::av().av_packet_unref(pkt.get());
                    why = "more than " + std::to_string(kMaxFrames) + " frames";
                    return false;
                }
            }
            vlmav::av().av_packet_unref(pkt.get());
        }
        const int count = static_cast<int>(times.size());
        if (r != AVERROR_EOF) {
            why = "damaged: the file cannot be read after frame " + std::to_string(count) + " (" +
                  avError(r) + ")";
            return false;
        }
        if (count == 0) {
            why = "its video stream holds no frames";
            return false;
        }
        const AVStream *st = fmt_->streams[stream_];
        std::sort(times.begin(), times.end());
        if (!noTimes && std::adjacent_find(times.begin(), times.end()) != times.end())
            noTimes = true; // repeated times number nothing
        noTimes_ = noTimes;
        count_ = count;
        if (!noTimes_) {
            times_ = std::move(times);
            std::sort(keys.begin(), keys.end());
            keys_ = std::move(keys);
            timeBase_ = av_q2d(st->time_base);
            // An uneven pace: a frame a quarter of a frame off the rate's.
            const double period = static_cast<double>(fpsDen_) / fpsNum_;
            for (int k = 0; k < count_ && !variableRate_; ++k)
                variableRate_ = std::fabs(frameTime(k) - k * period) > period / 4;
        }
        // What the container promises: a count of frames, or a duration,
        // which frames of an even pace fill at the rate and frames of an
        // uneven pace by their times.
        int64_t promised = st->nb_frames;
        double seconds = 0;
        if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
            seconds = static_cast<double>(st->duration) * av_q2d(st->time_base);
        else if (fmt_->duration != AV_NOPTS_VALUE && fmt_->duration > 0)
            seconds = static_cast<double>(fmt_->duration) / AV_TIME_BASE;
        if (promised <= 0 && variableRate_) {
            // Durations round; two frames more are not missing frames.
            if (seconds > duration() + 2 * duration() / count) {
                char text[160];
                std::snprintf(text, sizeof text,
                              "ends early: its frames last %.2f s of the %.2f s its header gives",
                              duration(), seconds);
                why = text;
                return false;
            }
            return true;
        }
        if (promised <= 0 && seconds > 0)
            promised = static_cast<int64_t>(std::llround(seconds * fpsNum_ / fpsDen_));
        // Durations round; a frame more is not a missing frame.
        const int64_t slack = st->nb_frames > 0 ? 0 : 1;
        if (promised > count + slack) {
            why = "ends early: it holds " + std::to_string(count) + " frames of the " +
                  std::to_string(promised) + " its header gives";
            return false;
        }
        return true;
    }

    // The frame number of a presentation time; -1 when it is none of them.
    int indexOf(int64_t t) const {
        if (noTimes_ || t == AV_NOPTS_VALUE)
            return -1;
        const auto it = std::lower_bound(times_.begin(), times_.end(), t);
        return it != times_.end() && *it == t ? static_cast<int>(it - times_.begin()) : -1;
    }

    const AVFrame *cached(int n) const {
        for (const auto &[k, f] : cache_)
            if (k == n)
                return f.get();
        return nullptr;
    }

    // Positions the decoder so that frame n comes out on the way.
    bool seekTo(int n, std::string *why) {
        cache_.clear();
        int64_t key = AV_NOPTS_VALUE;
        if (!noTimes_) {
            const auto it = std::upper_bound(keys_.begin(), keys_.end(), times_[n]);
            if (it != keys_.begin())
                key = *(it - 1);
        }
        if (key == AV_NOPTS_VALUE || key == times_.front() ||
            vlmav::av().av_seek_frame(fmt_.get(), stream_, key, AVSEEK_FLAG_BACKWARD) < 0) {
            if (!openStreams(*why))
                return false;
        } else {
            vlmav::av().avcodec_flush_buffers(dec_.get());
            draining_ = false;
            lastOut_ = indexOf(key) - 1;
        }
        // Pictures before the one wanted may lack their references after a seek.
        tolerateBelow_ = n;
        return true;
    }

    enum class Got { Frame, End, Error };

    // The next decoded picture and its frame number.
    Got receive(AVFrame *frame, int *number, std::string *why) {
        PacketPtr pkt(vlmav::av().av_packet_alloc());
        if (!pkt)
            throw std::bad_alloc();
        while (true) {
            DecoderWatch watchReceive(dec_.get());
            int r = vlmav::av().avcodec_receive_frame(dec_.get(), frame);
            if (r == 0 && watchReceive.errorSeen())
                frame->decode_error_flags |= FF_DECODE_ERROR_INVALID_BITSTREAM;
            if (r == 0) {
                int k = indexOf(frame->best_effort_timestamp);
                if (k < 0)
                    k = lastOut_ + 1;
                const bool damaged =
                    frame->decode_error_flags != 0 || (frame->flags & AV_FRAME_FLAG_CORRUPT);
                lastOut_ = k;
                if (damaged && k >= tolerateBelow_) {
                    damagedAt_ = k;
                    *why = "frame " + std::to_string(k) + " is damaged (it does not decode whole)";
                    return Got::Error;
                }
                if (damaged) {
                    av_frame_unref(frame);
                    continue;
                }
                *number = k;
                return Got::Frame;
            }
            if (r == AVERROR_EOF)
                return Got::End;
            if (r != AVERROR(EAGAIN)) {
                damagedAt_ = lastOut_ + 1;
                *why = "frame " + std::to_string(lastOut_ + 1) + " is damaged (" + avError(r) + ")";
                return Got::Error;
            }
            if (draining_)
                return Got::End;
            r = vlmav::av().av_read_frame(fmt_.get(), pkt.get());
            if (r == AVERROR_EOF) {
                draining_ = true;
                vlmav::av().avcodec_send_packet(dec_.get(), nullptr);
                continue;
            }
            if (r < 0) {
                *why = "the file cannot be read after frame " + std::to_string(lastOut_) + " (" +
                       avError(r) + ")";
                return Got::Error;
            }
            if (pkt->stream_index != stream_) {
                vlmav::av().av_packet_unref(pkt.get());
                continue;
            }
            const int64_t t = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
            int k = indexOf(t);
            if (k < 0)
                k = lastOut_ + 1;
            DecoderWatch watchSend(dec_.get());
            r = vlmav::av().avcodec_send_packet(dec_.get(), pkt.get());
            vlmav::av().av_packet_unref(pkt.get());
            if (r >= 0 && watchSend.errorSeen())
                r = AVERROR_INVALIDDATA;
            if (r < 0 && r != AVERROR(EAGAIN) && k >= tolerateBelow_) {
                damagedAt_ = k;
                *why = "frame " + std::to_string(k) + " is damaged (" + avError(r) + ")";
                return Got::Error;
            }
        }
    }

    bool decodeTo(int n, const AVFrame **out, std::string *why) {
        if (decodeForward(n, out, why))
            return true;
        // Damage on the way to frame n is no reason to fail when a key
        // picture after the damage leads to it.
        if (damagedAt_ < 0 || damagedAt_ >= n || noTimes_)
            return false;
        const auto key = std::upper_bound(keys_.begin(), keys_.end(), times_[n]);
        if (key == keys_.begin() || indexOf(*(key - 1)) <= damagedAt_)
            return false;
        if (!seekTo(n, why))
            return false;
        return decodeForward(n, out, why);
    }

    bool decodeForward(int n, const AVFrame **out, std::string *why) {
        damagedAt_ = -1;
        if (const AVFrame *f = cached(n)) {
            *out = f;
            return true;
        }
        if (lastOut_ >= n || n - lastOut_ > kForwardWindow || draining_) {
            if (!seekTo(n, why))
                return false;
        }
        while (true) {
            FramePtr frame(av_frame_alloc());
            if (!frame)
                throw std::bad_alloc();
            int k = -1;
            const Got got = receive(frame.get(), &k, why);
            if (got == Got::Error)
                return false;
            if (got == Got::End) {
                *why = "ends early: frame " + std::to_string(n) +
                       " cannot be decoded (the pictures stop after frame " +
                       std::to_string(lastOut_) + ")";
                return false;
            }
            if (k < n - kCachedFrames)
                continue;
            cache_.emplace_back(k, std::move(frame));
            if (cache_.size() > static_cast<size_t>(kCachedFrames))
                cache_.pop_front();
            if (k == n) {
                *out = cache_.back().second.get();
                return true;
            }
            if (k > n) {
                *why = "frame " + std::to_string(n) + " is missing from the decoded pictures";
                return false;
            }
        }
    }

    // picture_ becomes frame n as planar 4:2:0 at its own size, upright;
    // an interlaced picture is converted field by field.
    bool upright(int n, const AVFrame *f, std::string *why) {
        if (pictureOf_ == n) // held in out_ or turned_
            return true;
        pictureOf_ = -1;
        const int sw = f->width, sh = f->height;
        const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f->format));
        if (!desc || (desc->flags & AV_PIX_FMT_FLAG_HWACCEL) || sw < 1 || sh < 1) {
            *why = "the decoded pictures have a form that cannot be converted";
            return false;
        }
        const int cw = (sw + 1) / 2, ch = (sh + 1) / 2;
        vlmhost::PlanarRef planes;
        const bool inFrame = f->format == AV_PIX_FMT_YUV420P && !isFullRange(f);
        if (inFrame) {
            planes = vlmhost::PlanarRef{vlmhost::PlaneRef{f->data[0], sw, sh, f->linesize[0], 1},
                                        vlmhost::PlaneRef{f->data[1], cw, ch, f->linesize[1], 1},
                                        vlmhost::PlaneRef{f->data[2], cw, ch, f->linesize[2], 1}};
        } else {
            out_.resize(static_cast<size_t>(sw) * sh + 2 * static_cast<size_t>(cw) * ch);
            uint8_t *y = out_.data(), *u = y + static_cast<size_t>(sw) * sh,
                    *v = u + static_cast<size_t>(cw) * ch;
            const int step = interlaced_ && sh >= 4 ? 2 : 1;
            for (int first = 0; first < step; ++first)
                if (!convertRows(f, desc, first, step, y, u, v, why))
                    return false;
            planes = vlmhost::PlanarRef{vlmhost::PlaneRef{y, sw, sh, sw, 1},
                                        vlmhost::PlaneRef{u, cw, ch, cw, 1},
                                        vlmhost::PlaneRef{v, cw, ch, cw, 1}};
        }
        int w = sw, h = sh;
        if (turn_ != vlmhost::Turn::None) {
            vlmhost::turnPicture(planes, sw, sh, turn_, turned_, &planes);
            if (vlmhost::turnSwapsSides(turn_))
                std::swap(w, h);
        }
        picture_ = vlmhost::SourcePicture{};
        picture_.planar = planes;
        picture_.width = w;
        picture_.height = h;
        picture_.interlaced = interlaced_;
        picture_.sarNum = sarNum_;
        picture_.sarDen = sarDen_;
        // The decoder's own planes are seen in place and not kept.
        pictureOf_ = inFrame && turn_ == vlmhost::Turn::None ? -1 : n;
        return true;
    }

    // Rows first, first + step, ... of the picture into the same rows of
    // planar 4:2:0 at the picture's size (the chroma rows of 4:2:0 alternate
    // between the fields as the luma rows do).
    bool convertRows(const AVFrame *f, const AVPixFmtDescriptor *desc, int first, int step,
                     uint8_t *y, uint8_t *u, uint8_t *v, std::string *why) {
        const int sw = f->width, sh = f->height;
        const int rows = (sh - first + step - 1) / step;
        const uint8_t *src[4] = {nullptr, nullptr, nullptr, nullptr};
        int srcStride[4] = {0, 0, 0, 0};
        for (int i = 0; i < 4 && f->data[i]; ++i) {
            src[i] = f->data[i];
            srcStride[i] = f->linesize[i];
            if (i == 1 && (desc->flags & AV_PIX_FMT_FLAG_PAL))
                continue; // the palette
            const bool chroma = (i == 1 || i == 2) && !(desc->flags & AV_PIX_FMT_FLAG_RGB);
            const int planeRows = chroma ? AV_CEIL_RSHIFT(sh, desc->log2_chroma_h) : sh;
            if (planeRows > 1)
                src[i] += static_cast<ptrdiff_t>(first) * f->linesize[i];
            srcStride[i] = f->linesize[i] * step;
        }
        const int cw = (sw + 1) / 2, ch = (sh + 1) / 2;
        sws_ = sws_getCachedContext(sws_, sw, rows, static_cast<AVPixelFormat>(f->format), sw, rows,
                                    AV_PIX_FMT_YUV420P, SWS_BICUBIC | SWS_ACCURATE_RND, nullptr,
                                    nullptr, nullptr);
        if (!sws_) {
            *why = std::string("pictures of ") + desc->name + " cannot be converted";
            return false;
        }
        // Video keeps its own words; RGB pictures cross the RGB edge and take
        // the output's matrix (hostcolour.h).
        const int *coefficients = sws_getCoefficients(SWS_CS_DEFAULT);
        const int *toWords =
            (desc->flags & AV_PIX_FMT_FLAG_RGB)
                ? sws_getCoefficients(colourMatrix() == COLOUR_BT709 ? SWS_CS_ITU709
                                                                     : SWS_CS_ITU601)
                : coefficients;
        sws_setColorspaceDetails(sws_, coefficients, isFullRange(f) ? 1 : 0, toWords, 0, 0, 1 << 16,
                                 1 << 16);
        const int cfirst = ch > 1 ? first : 0;
        uint8_t *dst[4] = {y + static_cast<ptrdiff_t>(first) * sw,
                           u + static_cast<ptrdiff_t>(cfirst) * cw,
                           v + static_cast<ptrdiff_t>(cfirst) * cw, nullptr};
        int dstStride[4] = {sw * step, cw * step, cw * step, 0};
        // The last field of a picture whose chroma rows do not split evenly
        // is one chroma row short: converted into a spare row.
        const int fieldChroma = (rows + 1) / 2, have = (ch - cfirst + step - 1) / step;
        if (fieldChroma > have) {
            spare_.resize(static_cast<size_t>(cw) * 2 * static_cast<size_t>(step) * fieldChroma);
            uint8_t *su = spare_.data(), *sv = su + spare_.size() / 2;
            dst[1] = su;
            dst[2] = sv;
            if (sws_scale(sws_, src, srcStride, 0, rows, dst, dstStride) <= 0) {
                *why = "a picture cannot be converted";
                return false;
            }
            for (int k = 0; k < have; ++k) {
                std::memcpy(u + static_cast<ptrdiff_t>(cfirst + k * step) * cw,
                            su + static_cast<ptrdiff_t>(k) * cw * step, static_cast<size_t>(cw));
                std::memcpy(v + static_cast<ptrdiff_t>(cfirst + k * step) * cw,
                            sv + static_cast<ptrdiff_t>(k) * cw * step, static_cast<size_t>(cw));
            }
            return true;
        }
        if (sws_scale(sws_, src, srcStride, 0, rows, dst, dstStride) <= 0) {
            *why = "a picture cannot be converted";
            return false;
        }
        return true;
    }

    std::string name_;
    FormatPtr fmt_;
    CodecPtr dec_;
    int stream_ = -1;
    int count_ = 0, width_ = 0, height_ = 0;
    int fpsNum_ = 25, fpsDen_ = 1, sarNum_ = 0, sarDen_ = 0;
    bool interlaced_ = false, topFirst_ = true;
    ColourTags colour_;
    bool noTimes_ = false;
    std::vector<int64_t> times_, keys_; // sorted presentation times; those of key pictures
    double timeBase_ = 0;               // seconds of a unit of those times
    bool variableRate_ = false;
    bool draining_ = false;
    int lastOut_ = -1;       // frame number of the last picture the decoder gave
    int tolerateBelow_ = -1; // after a seek: damage before this frame is skipped
    int damagedAt_ = -1;     // the damaged frame of the last failed decoding
    std::deque<std::pair<int, FramePtr>> cache_;
    SwsContext *sws_ = nullptr;
    std::vector<uint8_t> out_, spare_, turned_;
    vlmhost::Turn turn_ = vlmhost::Turn::None;
    int degrees_ = 0;
    vlmhost::SourcePicture picture_; // the last picture read; kept for frame pictureOf_
    int pictureOf_ = -1;
};

} // namespace

namespace vlmhost {

bool isNumberedName(const std::string &path) {
    // Without the video libraries no name numbers a sequence they could read.
    const vlmav::Library *av = vlmav::load();
    return av != nullptr && av->av_filename_number_test(path.c_str()) != 0;
}

bool numberedPicturesExist(const std::string &path, std::string *first, std::string *last) {
    char name[4096];
    for (int k = 0; k < 5; ++k) {
        if (vlmav::av().av_get_frame_filename(name, sizeof name, path.c_str(), k) < 0)
            return false;
        if (k == 0)
            *first = name;
        *last = name;
        if (access(name, F_OK) == 0)
            return true;
    }
    return false;
}

std::unique_ptr<Clip> openAvClip(const std::string &path, std::string &why) {
    if (!vlmav::load(&why))
        return nullptr;
    quietLibraries();
    auto clip = std::make_unique<AvClip>(path);
    if (!clip->open(why))
        return nullptr;
    return clip;
}

} // namespace vlmhost
