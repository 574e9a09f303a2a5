/*
 * Joins video files by copying their compressed packets, so no picture or sound is coded again.
 * joinVideoFiles first opens the parts one by one and compares the video and audio streams of the
 * later ones with those of the first, before any output is made. It then sets up the output
 * streams from the first part and writes the packets of one part after the other with shifted time
 * stamps. The inputs stay open from the check to the copy, and a list of chosen stream indexes is
 * kept beside each. The codec and container calls go through vlmav::av(), so vlmav::load has to
 * succeed before them.
 */
#include "remux.h"

#include "avlib.h"

#include "avtext.h"
#include "fileutil.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
}

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>

namespace vlmrender {

namespace {

using Input = FormatPtr;

// avformat_free_context does not close the I/O context, so that is done first. After a complete
// join pb is already null, because avio_closep clears it; on an early return this is where the
// output gets closed.
struct OutputCloser {
    void operator()(AVFormatContext *f) const {
        if (f->pb)
            vlmav::av().avio_closep(&f->pb);
        vlmav::av().avformat_free_context(f);
    }
};
using Output = std::unique_ptr<AVFormatContext, OutputCloser>;

// The streams that are joined: video and sound, in the file's order.
std::vector<int> joinedStreams(const AVFormatContext &f) {
    std::vector<int> out;
    for (unsigned i = 0; i < f.nb_streams; ++i) {
        const AVMediaType t = f.streams[i]->codecpar->codec_type;
        if (t == AVMEDIA_TYPE_VIDEO || t == AVMEDIA_TYPE_AUDIO)
            out.push_back(static_cast<int>(i));
    }
    return out;
}

// A whole rate prints as one number and any other as a fraction: 25/1 gives "25", 30000/1001 gives
// "30000/1001".
std::string rate(AVRational r) {
    return r.den == 1 ? std::to_string(r.num) : std::to_string(r.num) + "/" + std::to_string(r.den);
}

// TT and TB share one name, as do BB and BT, so difference() lets such streams join. That function
// compares the returned pointers, not the text, so a name must stay a single literal returned from
// a single place.
const char *fieldOrderName(AVFieldOrder o) {
    switch (o) {
    case AV_FIELD_PROGRESSIVE:
        return "progressive";
    case AV_FIELD_TT:
    case AV_FIELD_TB:
        return "top field first";
    case AV_FIELD_BB:
    case AV_FIELD_BT:
        return "bottom field first";
    default:
        return "unknown field order";
    }
}

// What differs between a stream of a later part and the first part's; empty
// when they join.
std::string difference(const AVStream &a, const AVStream &b) {
    // The first mismatch found is the one reported, from the coarse ones to the fine. The stream
    // of the later part is a and comes first in the message: "size 1280x720 against 1920x1080"
    // means that the later part is the smaller one.
    const AVCodecParameters &p = *a.codecpar, &q = *b.codecpar;
    auto differs = [](const std::string &what, const std::string &x, const std::string &y) {
        return what + " " + x + " against " + y;
    };
    if (p.codec_type != q.codec_type)
        return differs("a stream of", av_get_media_type_string(p.codec_type),
                       av_get_media_type_string(q.codec_type));
    if (p.codec_id != q.codec_id)
        return differs("codec", vlmav::av().avcodec_get_name(p.codec_id),
                       vlmav::av().avcodec_get_name(q.codec_id));
    if (p.codec_type == AVMEDIA_TYPE_VIDEO) {
        if (p.width != q.width || p.height != q.height)
            return differs("size", std::to_string(p.width) + "x" + std::to_string(p.height),
                           std::to_string(q.width) + "x" + std::to_string(q.height));
        if (av_cmp_q(a.avg_frame_rate, b.avg_frame_rate) != 0)
            return differs("frame rate", rate(a.avg_frame_rate), rate(b.avg_frame_rate));
        if (p.format != q.format) {
            // The name is null for a format that libavutil does not know, such as the -1 of an
            // undetermined one, hence the "?".
            const char *x = av_get_pix_fmt_name(static_cast<AVPixelFormat>(p.format));
            const char *y = av_get_pix_fmt_name(static_cast<AVPixelFormat>(q.format));
            return differs("pixel format", x ? x : "?", y ? y : "?");
        }
        if (fieldOrderName(p.field_order) != fieldOrderName(q.field_order))
            return differs("field order", fieldOrderName(p.field_order),
                           fieldOrderName(q.field_order));
        // A numerator of 0 means that the file states no pixel shape. It counts as square, so a
        // part with 0/1 joins one with 1/1.
        const AVRational sa = p.sample_aspect_ratio.num ? p.sample_aspect_ratio : AVRational{1, 1};
        const AVRational sb = q.sample_aspect_ratio.num ? q.sample_aspect_ratio : AVRational{1, 1};
        if (av_cmp_q(sa, sb) != 0)
            return differs("pixel shape", rate(sa), rate(sb));
        if (p.profile != q.profile) {
            const char *x = vlmav::av().avcodec_profile_name(p.codec_id, p.profile);
            const char *y = vlmav::av().avcodec_profile_name(q.codec_id, q.profile);
            return differs("profile", x ? x : std::to_string(p.profile),
                           y ? y : std::to_string(q.profile));
        }
    } else {
        // joinedStreams lets only video and audio through, and the types are equal by now, so this
        // branch is sound.
        if (p.sample_rate != q.sample_rate)
            return differs("sample rate", std::to_string(p.sample_rate),
                           std::to_string(q.sample_rate));
        if (p.ch_layout.nb_channels != q.ch_layout.nb_channels)
            return differs("channels", std::to_string(p.ch_layout.nb_channels),
                           std::to_string(q.ch_layout.nb_channels));
    }
    // The output stream carries one set-up, copied from the first part, and the packets of the
    // later parts are decoded with it too, so the bytes must be equal. Comparing the sizes first
    // keeps memcmp within both buffers; with size 0 the pointers may be null and are not touched.
    if (p.extradata_size != q.extradata_size ||
        (p.extradata_size > 0 && std::memcmp(p.extradata, q.extradata, p.extradata_size) != 0))
        return "its codec set-up (the coder's parameter sets) differs: render the parts with the "
               "same options";
    return "";
}

// Returns an open input whose streams have been probed, or null with *error set.
Input openPart(const std::string &path, std::string *error) {
    struct stat st {};
    // A path that stat cannot find passes this test on purpose of the condition:
    // avformat_open_input then fails and supplies the reason for the message.
    if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        // libavformat would wait for ever on a FIFO nothing writes into.
        *error = "cannot read " + path + ": " +
                 (S_ISDIR(st.st_mode) ? "it is a folder" : "it is not a file (a FIFO or a device)");
        return nullptr;
    }
    AVFormatContext *raw = nullptr;
    int r = vlmav::av().avformat_open_input(&raw, path.c_str(), nullptr, nullptr);
    if (r < 0) {
        *error = "cannot read " + path + ": " + avError(r);
        return nullptr;
    }
    // Ownership starts here and not earlier, since avformat_open_input frees the context itself
    // when it fails. From now on a failed probe closes the input through the smart pointer.
    Input in(raw);
    r = vlmav::av().avformat_find_stream_info(in.get(), nullptr);
    if (r < 0) {
        *error = "cannot read " + path + ": its streams cannot be read (" + avError(r) + ")";
        return nullptr;
    }
    return in;
}

} // namespace

// The parts list needs at least one entry, as its first part is the model for the output streams.
// *frames is written only after the whole join has succeeded.
bool joinVideoFiles(const std::vector<std::string> &parts, const std::string &output, long *frames,
                    std::string *error) {
    std::string missing;
    if (!vlmav::load(&missing)) {
        *error = "cannot join the parts into " + output + ": " + missing;
        return false;
    }
    av_log_set_level(AV_LOG_QUIET); // failures are reported here, in one line
    std::vector<Input> inputs;
    std::vector<std::vector<int>> streams;
    for (const std::string &part : parts) {
        Input in = openPart(part, error);
        if (!in)
            return false;
        std::vector<int> chosen = joinedStreams(*in);
        // The first part has to begin with video among its chosen streams. Later parts need no
        // such test, because their streams are compared with these one by one.
        if (inputs.empty()) {
            if (chosen.empty() ||
                in->streams[chosen[0]]->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) {
                *error = part + " has no video to join";
                return false;
            }
        } else {
            const AVFormatContext &first = *inputs[0];
            // Equal counts keep streams[0][k] in range below. Streams are matched by position, so
            // a part with sound before video does not join one with video before sound.
            if (chosen.size() != streams[0].size()) {
                *error = part + " does not match " + parts[0] + ": " +
                         std::to_string(chosen.size()) + " streams against " +
                         std::to_string(streams[0].size());
                return false;
            }
            for (size_t k = 0; k < chosen.size(); ++k) {
                const std::string why =
                    difference(*in->streams[chosen[k]], *first.streams[streams[0][k]]);
                if (!why.empty()) {
                    *error = part + " does not match " + parts[0] + ": " + why;
                    return false;
                }
            }
        }
        inputs.push_back(std::move(in));
        streams.push_back(std::move(chosen));
    }

    const std::string ext = lowerExtension(output);
    // libavformat knows the .mkv container as "matroska"; the other extensions are passed on as
    // container names, as "mp4" and "mov" are.
    const char *container = ext == "mkv" ? "matroska" : ext.c_str();
    AVFormatContext *raw = nullptr;
    if (vlmav::av().avformat_alloc_output_context2(&raw, nullptr, container, nullptr) < 0 || !raw) {
        *error = "output " + output + ": cannot make the container";
        return false;
    }
    Output out(raw);
    // Asks the muxer to leave out data that varies between builds or runs, such as the library's
    // version.
    out->flags |= AVFMT_FLAG_BITEXACT;
    const AVFormatContext &first = *inputs[0];
    for (int index : streams[0]) {
        const AVStream *is = first.streams[index];
        // The answer is 1 for yes, 0 for no and negative when the muxer cannot tell; only a clear
        // yes is accepted.
        if (vlmav::av().avformat_query_codec(out->oformat, is->codecpar->codec_id,
                                             FF_COMPLIANCE_NORMAL) != 1) {
            *error = "output " + output + ": a ." + ext + " file cannot hold " +
                     vlmav::av().avcodec_get_name(is->codecpar->codec_id) + " (the parts' codec)";
            return false;
        }
        // Streams are numbered in the order they are made, so output stream k belongs to the k-th
        // chosen stream of a part. The copy loop relies on this.
        AVStream *os = vlmav::av().avformat_new_stream(out.get(), nullptr);
        if (!os || vlmav::av().avcodec_parameters_copy(os->codecpar, is->codecpar) < 0) {
            *error = "output " + output + ": out of memory";
            return false;
        }
        // The container's own tag for the codec (hvc1 for H.265 in MP4 and
        // MOV, as vlmrender writes it).
        os->codecpar->codec_tag = 0;
        if (is->codecpar->codec_id == AV_CODEC_ID_HEVC && (ext == "mp4" || ext == "mov"))
            os->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');
        // This is a wish only: avformat_write_header may choose another time base, which is why
        // the packets are rescaled to os->time_base later.
        os->time_base = is->time_base;
        os->avg_frame_rate = is->avg_frame_rate;
        os->r_frame_rate = is->r_frame_rate;
        os->sample_aspect_ratio = is->sample_aspect_ratio;
    }

    const bool inPlace = writesInPlace(output);
    const std::string temp = inPlace ? "" : temporaryNameFor(output);
    registerTemporary(temp);
    // Holds a reference to temp and so must be declared after it. Because guard is declared later
    // still, guard is destroyed first and the name stays registered until then.
    struct Unregister {
        const std::string &p;
        ~Unregister() { unregisterTemporary(p); }
    } unregister{temp};
    FileGuard guard;
    if (!inPlace)
        guard.add(temp);
    const std::string target = inPlace ? output : temp;
    // The context frees url with libavutil's own allocator, so the string has to come from
    // av_strdup.
    out->url = av_strdup(target.c_str());
    int r = out->url ? vlmav::av().avio_open(&out->pb, target.c_str(), AVIO_FLAG_WRITE)
                     : AVERROR(ENOMEM);
    if (r < 0) {
        *error = "cannot write " + output + ": " + avError(r);
        return false;
    }
    // A plain MP4 gets its index when the trailer is written, which needs seeking back. An output
    // written in place gets fragments behind an empty index instead, which can be written straight
    // through; a file gets its index moved to the front at the end.
    AVDictionary *muxOpts = nullptr;
    if (ext == "mp4" || ext == "mov")
        av_dict_set(&muxOpts, "movflags",
                    inPlace ? "+frag_keyframe+empty_moov+default_base_moof" : "+faststart", 0);
    r = vlmav::av().avformat_write_header(out.get(), &muxOpts);
    // avformat_write_header leaves the options it did not use in the dictionary, so it is freed
    // before the result is tested.
    av_dict_free(&muxOpts);
    if (r < 0) {
        *error = "cannot write " + output + ": " + avError(r);
        return false;
    }

    // Each part starts where the one before ended (the end of its longest
    // stream), so that sound and picture stay together.
    PacketPtr packet(vlmav::av().av_packet_alloc());
    if (!packet) {
        *error = "output " + output + ": out of memory";
        return false;
    }
    int64_t offset = 0; // AV_TIME_BASE units
    long videoFrames = 0;
    // A part whose coder started with fewer reordered pictures than the
    // next (a short part) ends with later decoding times than the next one
    // begins with: those are moved up to one tick after the last, as
    // ffmpeg does when it copies streams.
    std::vector<int64_t> lastDts(out->nb_streams, AV_NOPTS_VALUE);
    for (size_t p = 0; p < inputs.size(); ++p) {
        AVFormatContext &in = *inputs[p];
        const std::vector<int> &chosen = streams[p];
        // Both are in microseconds. start becomes the earliest start among the chosen streams, and
        // end grows from offset to the latest end. If the first part ends at 10000000 and the
        // second starts at 40000, the second is shifted by 9960000.
        int64_t start = INT64_MAX, end = offset;
        // Maps a stream of the part to its output stream; -1 marks streams that are not joined,
        // such as subtitles, whose packets are dropped.
        std::vector<int> outIndex(in.nb_streams, -1);
        for (size_t k = 0; k < chosen.size(); ++k) {
            outIndex[chosen[k]] = static_cast<int>(k);
            const AVStream *st = in.streams[chosen[k]];
            const int64_t s = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
            // One start serves all streams of the part: sound that begins 20 ms after the picture
            // still does so in the output.
            start = std::min(start, av_rescale_q(s, st->time_base, AV_TIME_BASE_Q));
        }
        if (start == INT64_MAX)
            start = 0;
        while ((r = vlmav::av().av_read_frame(&in, packet.get())) >= 0) {
            const int k = packet->stream_index < static_cast<int>(in.nb_streams)
                              ? outIndex[packet->stream_index]
                              : -1;
            if (k < 0) {
                vlmav::av().av_packet_unref(packet.get());
                continue;
            }
            const AVStream *is = in.streams[packet->stream_index];
            AVStream *os = out->streams[k];
            // Without a duration the part would seem to end where its last picture begins, and the
            // next part would start on top of it. At 25 frames a second and a time base of 1/12800
            // the duration becomes 512.
            if (packet->duration <= 0 && is->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
                is->avg_frame_rate.num > 0)
                packet->duration = av_rescale_q(1, av_inv_q(is->avg_frame_rate), is->time_base);
            const int64_t shift = av_rescale_q(offset - start, AV_TIME_BASE_Q, is->time_base);
            if (packet->pts != AV_NOPTS_VALUE)
                packet->pts += shift;
            if (packet->dts != AV_NOPTS_VALUE)
                packet->dts += shift;
            // pts is already shifted, so end is a time in the output. Packets come in decoding
            // order, so the last one read need not be the last one shown, hence the maximum.
            if (packet->pts != AV_NOPTS_VALUE)
                end = std::max(end, av_rescale_q(packet->pts + packet->duration, is->time_base,
                                                 AV_TIME_BASE_Q));
            // Each video packet counts as one frame; nothing is decoded.
            if (is->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
                ++videoFrames;
            // From here on the times are in the output's ticks, as lastDts is. The steps above use
            // the input's time base and must stay before this call.
            vlmav::av().av_packet_rescale_ts(packet.get(), is->time_base, os->time_base);
            int64_t &last = lastDts[static_cast<size_t>(k)];
            // With last at 1000, a packet with dts 998 and pts 1000 gets 1001 for both, since a
            // picture cannot be shown before it is decoded.
            if (packet->dts != AV_NOPTS_VALUE && last != AV_NOPTS_VALUE && packet->dts <= last) {
                packet->dts = last + 1;
                if (packet->pts != AV_NOPTS_VALUE && packet->pts < packet->dts)
                    packet->pts = packet->dts;
            }
            if (packet->dts != AV_NOPTS_VALUE)
                last = packet->dts;
            packet->stream_index = k;
            // The byte position belonged to the input file and means nothing in the output.
            packet->pos = -1;
            // This call takes over the packet's data and leaves the packet blank, so it can be
            // read into again without an unref.
            r = vlmav::av().av_interleaved_write_frame(out.get(), packet.get());
            if (r < 0) {
                *error =
                    "cannot write " + output + ": " + avError(r) + " (joining " + parts[p] + ")";
                return false;
            }
        }
        // av_read_frame is negative for the end of the file and for read errors alike; only
        // AVERROR_EOF means that the part was copied whole.
        if (r != AVERROR_EOF) {
            *error = "cannot read " + parts[p] + ": " + avError(r);
            return false;
        }
        offset = end;
    }
    r = vlmav::av().av_write_trailer(out.get());
    // Closing here, and not in OutputCloser, lets an error from the last flush be reported before
    // the temporary file is renamed. If the trailer failed, its error is kept and the closer does
    // the closing.
    if (r >= 0)
        r = vlmav::av().avio_closep(&out->pb);
    if (r < 0) {
        *error = "cannot write " + output + ": " + avError(r);
        return false;
    }
    out.reset();
    if (!inPlace && !renameInto(temp, output, error))
        return false;
    guard.commit();
    *frames = videoFrames;
    return true;
}

} // namespace vlmrender
