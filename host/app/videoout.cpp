/*
 * Encodes frames, and sound if asked for, into an .mp4, .mov or .mkv file. open checks the
 * options, sets up encoder and container and writes the header; write and writeAudio then feed the
 * encoders, and finish drains them, writes the trailer and renames the temporary file to its final
 * name. All of this state lives in Impl, whose encode is the one path from a picture to packets in
 * the container. abandon drops an unfinished output and is also used by open and the destructor.
 * Calls to libavcodec and libavformat go through vlmav::av(), which needs the libraries loaded by
 * checkVideoOptions first.
 */
#include "videoout.h"

#include "avlib.h"

#include "codecs.h"
#include "avtext.h"
#include "fileutil.h"

#include "vlmhost/fields.h"
#include "vlmhost/hostopcommon.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include <unistd.h>

#include <cctype>
#include <cstring>

namespace vlmrender {

namespace {

// The container of an extension; null when none.
const char *containerFor(const std::string &ext) {
    // Expects the extension in lower case, as lowerExtension gives it. The result is libavformat's
    // muxer name, which for mkv is "matroska".
    if (ext == "mp4")
        return "mp4";
    if (ext == "mov")
        return "mov";
    if (ext == "mkv")
        return "matroska";
    return nullptr;
}

CodecOptions codecOptions(const VideoOptions &o) {
    CodecOptions c;
    c.preset = o.preset;
    c.crf = o.crf;
    c.bitrate = o.bitrate;
    c.profile = o.profile;
    return c;
}

// Gives a name only; whether such a codec exists is settled by findCodec in checkVideoOptions.
std::string codecFor(const std::string &path, const VideoOptions &options) {
    if (!options.codec.empty())
        return options.codec;
    return lowerExtension(path) == "mkv" ? "ffv1" : "h264";
}

} // namespace

bool isVideoFileName(const std::string &path) {
    return containerFor(lowerExtension(path)) != nullptr;
}

// After true, the video libraries are loaded and findCodec(codecFor(...)) is not null; open relies
// on both. `error` must not be null.
bool checkVideoOptions(const std::string &path, const VideoOptions &options, std::string *error) {
    const std::string ext = lowerExtension(path);
    if (!containerFor(ext)) {
        *error = "output " + path + ": a video file is .mp4, .mov or .mkv";
        return false;
    }
    std::string missing;
    if (!vlmav::load(&missing)) {
        *error = "output " + path + ": no video file can be written (" + missing + ")";
        return false;
    }
    const std::string name = codecFor(path, options);
    const CodecInfo *codec = findCodec(name);
    if (!codec) {
        std::string names;
        for (const CodecInfo &c : videoCodecs())
            names += std::string(names.empty() ? "" : ", ") + c.name;
        *error = "--codec " + name + ": use " + names + " (see 'vlmrender codecs')";
        return false;
    }
    return checkCodecOptions(*codec, ext, codecOptions(options), path, error);
}

// Owns the raw FFmpeg objects below; null means not made, which lets close work after an open that
// stopped halfway.
struct VideoWriter::Impl {
    // An empty `temp` means that there is no temporary file to remove or rename: nothing is open,
    // the file is finished, or it is written in place.
    std::string path, temp, codec;
    AVFormatContext *out = nullptr;
    AVCodecContext *enc = nullptr;
    AVStream *stream = nullptr;
    AVFrame *frame = nullptr;
    AVPacket *packet = nullptr;
    // Time stamp of the next picture, in encoder ticks of one frame each.
    int64_t next = 0;
    // False until open has written the header; write, writeAudio and finish refuse while it is.
    bool headerWritten = false;
    std::unique_ptr<AudioEncoder> audio;
    FrameConverter converter; // to pixel formats other than 8-bit 4:2:0

    ~Impl() { close(); }

    // What is set was made by the video libraries, which are loaded then.
    void close() {
        // The sound encoder was opened on `out`, so it goes before the container is freed.
        audio.reset();
        if (packet)
            vlmav::av().av_packet_free(&packet);
        av_frame_free(&frame);
        if (enc)
            vlmav::av().avcodec_free_context(&enc);
        if (out) {
            // avformat_free_context does not close the file, so that is done first. The other free
            // calls null their pointers themselves; `out` is nulled by hand, so a second close
            // does nothing.
            if (out->pb)
                vlmav::av().avio_closep(&out->pb);
            vlmav::av().avformat_free_context(out);
            out = nullptr;
        }
    }

    // Sends a frame (null: the end) and writes what the encoder gives back.
    bool encode(AVFrame *f, std::string *error) {
        int r = vlmav::av().avcodec_send_frame(enc, f);
        if (r < 0) {
            *error = "output " + path + ": the encoder refused a frame (" + avError(r) + ")";
            return false;
        }
        // One frame may give no packet or several. EAGAIN means the encoder wants more input, EOF
        // that it is empty after the null frame; emptying it each time keeps the next send from
        // being turned away.
        while (true) {
            r = vlmav::av().avcodec_receive_packet(enc, packet);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                return true;
            if (r < 0) {
                *error = "output " + path + ": encoding failed (" + avError(r) + ")";
                return false;
            }
            // The muxer may choose its own time base when the header is written: at 25 frames per
            // second, stamp 3 becomes 1536 in a base of 1/12800.
            vlmav::av().av_packet_rescale_ts(packet, enc->time_base, stream->time_base);
            packet->stream_index = stream->index;
            // Takes over the packet's data and leaves the packet blank for the next round, so no
            // unref is needed. It also orders video and sound packets by time.
            r = vlmav::av().av_interleaved_write_frame(out, packet);
            if (r < 0) {
                *error = "output " + path + ": cannot be written (" + avError(r) + ")";
                return false;
            }
        }
    }
};

VideoWriter::VideoWriter() : impl_(std::make_unique<Impl>()) {}

VideoWriter::~VideoWriter() {
    abandon();
}

const std::string &VideoWriter::temporaryPath() const {
    return impl_->temp;
}
const std::string &VideoWriter::codec() const {
    return impl_->codec;
}

// Closes the file before unlinking it. With output written in place `temp` is empty, so the target
// itself is not removed, and a repeated call does nothing more.
void VideoWriter::abandon() {
    impl_->close();
    if (!impl_->temp.empty()) {
        unlink(impl_->temp.c_str());
        unregisterTemporary(impl_->temp);
        impl_->temp.clear();
    }
}

bool VideoWriter::open(const std::string &path, const vlmhost::OutputFormat &format,
                       const VideoOptions &options, std::string *error, const SoundFormat &audio) {
    // Drops whatever an earlier open left, so the same writer can be used again.
    abandon();
    av_log_set_level(AV_LOG_QUIET); // failures are reported here, in one line
    if (!checkVideoOptions(path, options, error))
        return false;
    Impl &m = *impl_;
    m.path = path;
    const CodecInfo &info = *findCodec(codecFor(path, options)); // checked above
    const std::string ext = lowerExtension(path);
    m.codec = info.name;
    m.next = 0;
    m.headerWritten = false;
    const AVCodec *codec = vlmav::av().avcodec_find_encoder_by_name(info.encoder);
    if (!codec) {
        *error = "output " + path + ": no " + info.title + " encoder in this libavcodec";
        return false;
    }
    if (vlmav::av().avformat_alloc_output_context2(
            &m.out, nullptr, containerFor(lowerExtension(path)), nullptr) < 0 ||
        !m.out) {
        *error = "output " + path + ": cannot make the container";
        return false;
    }
    // The same frames make the same file (no random track ids).
    m.out->flags |= AVFMT_FLAG_BITEXACT;
    // The early returns from here on leave what was made in Impl; abandon, the next open or the
    // destructor frees it.
    m.enc = vlmav::av().avcodec_alloc_context3(codec);
    m.frame = av_frame_alloc();
    m.packet = vlmav::av().av_packet_alloc();
    m.stream = vlmav::av().avformat_new_stream(m.out, nullptr);
    if (!m.enc || !m.frame || !m.packet || !m.stream) {
        *error = "output " + path + ": out of memory";
        return false;
    }
    AVCodecContext *e = m.enc;
    e->width = format.width;
    e->height = format.height;
    // The inverse of the frame rate, so that time stamps simply count frames: 30000/1001 gives
    // ticks of 1001/30000 second.
    e->time_base = AVRational{format.rateDen, format.rateNum};
    e->framerate = AVRational{format.rateNum, format.rateDen};
    // Pixel shape: the display aspect over the stored one.
    av_reduce(&e->sample_aspect_ratio.num, &e->sample_aspect_ratio.den,
              static_cast<int64_t>(format.aspectNum) * format.height,
              static_cast<int64_t>(format.aspectDen) * format.width, 65535);
    const vlmhost::ColourTags colour =
        vlmhost::outputColourTags(options.sourceColour, format.height);
    // The tags are cast straight to libavutil's enums, so ColourTags must use the same code
    // numbers.
    e->colorspace = static_cast<AVColorSpace>(colour.matrix);
    e->color_primaries = static_cast<AVColorPrimaries>(colour.primaries);
    e->color_trc = static_cast<AVColorTransferCharacteristic>(colour.transfer);
    e->color_range = static_cast<AVColorRange>(colour.range);
    const vlmhost::FieldOrder order = format.fieldOrder();
    // write reads this field again to decide whether pictures are interlaced and which field comes
    // first.
    e->field_order = order == vlmhost::FieldOrder::TopFirst      ? AV_FIELD_TT
                     : order == vlmhost::FieldOrder::BottomFirst ? AV_FIELD_BB
                                                                 : AV_FIELD_PROGRESSIVE;
    e->thread_count = 4;
    AVDictionary *opts = nullptr;
    configureEncoder(info, codecOptions(options), ext, format.interlaced,
                     order == vlmhost::FieldOrder::BottomFirst, e, &opts);
    // Such containers keep the codec's headers once, outside the packets. The flag has to be set
    // before the encoder is opened.
    if (m.out->oformat->flags & AVFMT_GLOBALHEADER)
        e->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int r = vlmav::av().avcodec_open2(e, codec, &opts);
    // avcodec_open2 leaves the options it did not use in the dictionary, so it is freed on success
    // and failure alike.
    av_dict_free(&opts);
    if (r < 0) {
        *error =
            "output " + path + ": the " + m.codec + " encoder cannot start (" + avError(r) + ")";
        return false;
    }
    // Copied after opening, when the encoder has filled in its final parameters and headers.
    r = vlmav::av().avcodec_parameters_from_context(m.stream->codecpar, e);
    if (r < 0) {
        *error = "output " + path + ": " + avError(r);
        return false;
    }
    m.stream->time_base = e->time_base;
    m.stream->avg_frame_rate = e->framerate;
    // For a 4:3 picture stored as 720 x 576 the ratio is 4 * 576 to 3 * 720, reduced to 16:15.
    m.stream->sample_aspect_ratio = e->sample_aspect_ratio;
    // The sound stream has to be added before the header is written, since the header describes
    // the streams.
    if (audio.any()) {
        m.audio = std::make_unique<AudioEncoder>();
        if (!m.audio->open(m.out, audio, path, error))
            return false;
    }
    // A FIFO or a device is written in place, as a stream.
    const bool inPlace = writesInPlace(path);
    m.temp = inPlace ? "" : temporaryNameFor(path);
    registerTemporary(m.temp);
    const std::string target = inPlace ? path : m.temp;
    // The name is kept for the second pass that moves the index to the front.
    m.out->url = av_strdup(target.c_str());
    r = m.out->url ? vlmav::av().avio_open(&m.out->pb, target.c_str(), AVIO_FLAG_WRITE)
                   : AVERROR(ENOMEM);
    if (r < 0) {
        *error = "output " + path + ": cannot be written (" + avError(r) + ")";
        // The temporary file may exist by now, so failures from here on remove it at once.
        abandon();
        return false;
    }
    AVDictionary *muxOpts = nullptr;
    // A stream cannot be sought back into to fill in the index, hence the fragments with an empty
    // index up front; a regular file has its index moved to the front at the end.
    if (ext == "mp4" || ext == "mov") // plays while it loads; a stream comes in fragments
        av_dict_set(&muxOpts, "movflags",
                    inPlace ? "+frag_keyframe+empty_moov+default_base_moof" : "+faststart", 0);
    r = vlmav::av().avformat_write_header(m.out, &muxOpts);
    av_dict_free(&muxOpts);
    if (r < 0) {
        *error = "output " + path + ": cannot be written (" + avError(r) + ")";
        abandon();
        return false;
    }
    m.headerWritten = true;
    m.frame->format = e->pix_fmt;
    m.frame->width = e->width;
    m.frame->height = e->height;
    // One buffer in the encoder's pixel format, reused for the pictures of the whole file.
    r = av_frame_get_buffer(m.frame, 0);
    if (r < 0) {
        *error = "output " + path + ": out of memory";
        abandon();
        return false;
    }
    return true;
}

bool VideoWriter::write(const OpImage &frame, std::string *error) {
    Impl &m = *impl_;
    if (!m.headerWritten) {
        *error = "the video file is not open";
        return false;
    }
    if (frame.width != m.enc->width || frame.height != m.enc->height ||
        (frame.format != OPIMAGE_YUVA && frame.format != OPIMAGE_YUV420)) {
        *error = "output " + m.path + ": a frame of " + std::to_string(frame.width) + " x " +
                 std::to_string(frame.height) + " does not fit a video of " +
                 std::to_string(m.enc->width) + " x " + std::to_string(m.enc->height);
        return false;
    }
    const bool interlaced = m.enc->field_order != AV_FIELD_PROGRESSIVE;
    // Other pixel formats are converted straight into the encoder's frame; 8-bit 4:2:0 takes the
    // plane copy further down.
    if (m.enc->pix_fmt != AV_PIX_FMT_YUV420P) {
        // The encoder may still refer to the last picture's buffer, so the frame is made writable
        // before the converter fills it.
        if (av_frame_make_writable(m.frame) < 0 ||
            !m.converter.convert(frame, interlaced, m.frame)) {
            *error = "output " + m.path + ": cannot convert a frame to " +
                     av_get_pix_fmt_name(m.enc->pix_fmt);
            return false;
        }
        m.frame->pts = m.next++;
        m.frame->interlaced_frame = interlaced ? 1 : 0;
        // Bottom field first is expressed as interlaced_frame 1 with top_field_first 0.
        m.frame->top_field_first = m.enc->field_order == AV_FIELD_TT ? 1 : 0;
        return m.encode(m.frame, error);
    }
    const OpImage *planar = &frame;
    // Owns the converted picture until write returns; `planar` points either to it or to the
    // caller's frame.
    vlmhost::ImagePtr converted;
    if (frame.format != OPIMAGE_YUV420) {
        converted.reset(opAllocImage(frame.width, frame.height, OPIMAGE_YUV420, 0));
        if (!converted || !vlmhost::frameToPlanar(frame, interlaced, converted.get())) {
            *error = "output " + m.path + ": cannot convert a frame to planar video";
            return false;
        }
        planar = converted.get();
    }
    // The encoder may still hold the last frame's buffer.
    int r = av_frame_make_writable(m.frame);
    if (r < 0) {
        *error = "output " + m.path + ": out of memory";
        return false;
    }
    const int w = frame.width, h = frame.height;
    // 4:2:0 halves the colour planes both ways: 720 x 576 has planes of 360 x 288.
    const int cw = w / 2, ch = h / 2;
    // Copied row by row, because FFmpeg's rows may be padded and linesize then exceeds the width.
    for (int y = 0; y < h; ++y)
        std::memcpy(m.frame->data[0] + static_cast<ptrdiff_t>(y) * m.frame->linesize[0],
                    planar->planes[0] + static_cast<ptrdiff_t>(y) * planar->bytesPerRow,
                    static_cast<size_t>(w));
    // The source's colour rows are taken as packed, `cw` bytes apart, while its brightness rows
    // use bytesPerRow.
    for (int p = 1; p <= 2; ++p)
        for (int y = 0; y < ch; ++y)
            std::memcpy(m.frame->data[p] + static_cast<ptrdiff_t>(y) * m.frame->linesize[p],
                        planar->planes[p] + static_cast<ptrdiff_t>(y) * cw,
                        static_cast<size_t>(cw));
    m.frame->pts = m.next++;
    m.frame->interlaced_frame = interlaced ? 1 : 0;
    m.frame->top_field_first = m.enc->field_order == AV_FIELD_TT ? 1 : 0;
    return m.encode(m.frame, error);
}

bool VideoWriter::writeAudio(const float *samples, int count, std::string *error) {
    Impl &m = *impl_;
    if (!m.headerWritten || !m.audio) {
        *error = "the video file is not open with sound";
        return false;
    }
    return m.audio->write(samples, count, error);
}

bool VideoWriter::finish(std::string *error) {
    Impl &m = *impl_;
    if (!m.headerWritten) {
        *error = "the video file is not open";
        return false;
    }
    // Both encoders must be drained before the trailer, as their last packets still belong in the
    // file. The null frame ends the video.
    if (!m.encode(nullptr, error) || (m.audio && !m.audio->finish(error))) {
        abandon();
        return false;
    }
    int r = vlmav::av().av_write_trailer(m.out);
    // Closing flushes what is still buffered, so a full disk may show only here; its result is
    // checked before the rename.
    if (r >= 0)
        r = vlmav::av().avio_closep(&m.out->pb);
    m.headerWritten = false;
    if (r < 0) {
        *error = "output " + m.path + ": cannot be completed (" + avError(r) + ")";
        abandon();
        return false;
    }
    m.close();
    if (m.temp.empty()) // written in place
        return true;
    // Comes last, so the final name is given only to a completed file.
    if (!renameInto(m.temp, m.path, error)) {
        abandon();
        return false;
    }
    unregisterTemporary(m.temp);
    // Cleared so that the destructor's abandon finds nothing to unlink.
    m.temp.clear();
    return true;
}

} // namespace vlmrender
