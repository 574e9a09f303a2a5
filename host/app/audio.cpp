/*
 * Finds the sound of input files, mixes it to the frames of a video and codes the result into an
 * output container. chooseAudio settles one format for the whole mix; AudioMix then pulls
 * interleaved float samples from a SoundReader per part, applies the fades and adds them up, and
 * AudioEncoder gathers them into codec frames. Times are counted in samples at the mix's rate, and
 * sampleAt ties them to video frames. Mixing and reading run only forward, frame after frame. The
 * encoder is opened first, then written to, then finished once.
 */
#include "audio.h"

#include "avlib.h"

#include "avtext.h"
#include "fileutil.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libswresample/swresample.h>
}

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vlmrender {

namespace {

// Inputs that are no file hold no sound.
bool mayHoldSound(const std::string &input) {
    // The prefix is tested first, so a pattern name is never looked up on disk. Directories, pipes
    // and devices fail the regular-file test and count as silent instead of being opened.
    struct stat st {};
    return input.rfind("pattern:", 0) != 0 && stat(input.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// swr_free wants the address of a pointer and nulls it; here that is the deleter's own copy.
struct SwrFree {
    void operator()(SwrContext *s) const { vlmav::av().swr_free(&s); }
};
using SwrPtr = std::unique_ptr<SwrContext, SwrFree>;

// The channel layout of a sound format (the default order when it gives none).
AVChannelLayout layoutOf(const SoundFormat &sound) {
    // A mask that contradicts the channel count is passed over: a two-channel mask with 6 channels
    // gives the default layout for 6. The caller releases the result with
    // av_channel_layout_uninit.
    AVChannelLayout l{};
    if (sound.layout == 0 || av_channel_layout_from_mask(&l, sound.layout) < 0 ||
        l.nb_channels != sound.channels)
        av_channel_layout_default(&l, sound.channels);
    return l;
}

// The file's best audio stream opened for decoding: false with *why when
// the file holds sound that cannot be decoded; *stream -1 when it holds none.
bool openSound(const std::string &input, FormatPtr *fmt, CodecPtr *dec, int *stream,
               std::string *why) {
    *stream = -1;
    std::string missing;
    if (!vlmav::load(&missing)) {
        *why = "input " + input + ": its sound cannot be looked for (" + missing +
               "; give -an to leave it out)";
        return false;
    }
    AVFormatContext *raw = nullptr;
    // A failed open leaves nothing to free, so `raw` gets its owner only afterwards, before the
    // next early return.
    if (vlmav::av().avformat_open_input(&raw, input.c_str(), nullptr, nullptr) < 0)
        return true; // not a container libavformat reads: the clip store says why, if at all
    fmt->reset(raw);
    if (vlmav::av().avformat_find_stream_info(raw, nullptr) < 0)
        return true;
    const AVCodec *codec = nullptr;
    // Only "no such stream" means silence. A sound stream without a decoder comes back as another
    // error and is refused below, so sound is not dropped unnoticed.
    const int r = vlmav::av().av_find_best_stream(raw, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (r == AVERROR_STREAM_NOT_FOUND)
        return true;
    const AVCodecParameters *par = r >= 0 ? raw->streams[r]->codecpar : nullptr;
    if (r < 0 || !codec || !par || par->sample_rate <= 0 || par->ch_layout.nb_channels <= 0) {
        *why = "input " + input + ": its sound cannot be decoded here (give -an to leave it out)";
        return false;
    }
    // Built in a local, so that *dec and *stream are set together and only once the decoder is
    // open.
    CodecPtr d(vlmav::av().avcodec_alloc_context3(codec));
    int e = d ? vlmav::av().avcodec_parameters_to_context(d.get(), par) : AVERROR(ENOMEM);
    if (e >= 0) {
        // The decoder needs the unit of the packet times to correct a frame's time when it trims
        // samples from it.
        d->pkt_timebase = raw->streams[r]->time_base;
        e = vlmav::av().avcodec_open2(d.get(), codec, nullptr);
    }
    if (e < 0) {
        *why = "input " + input + ": its sound (" + codec->name + ") cannot be decoded (" +
               avError(e) + "; give -an to leave it out)";
        return false;
    }
    *dec = std::move(d);
    *stream = r;
    return true;
}

// Seconds from the start of the container to the first video frame: the
// time the clip's frame 0 shows and the sound is counted from.
double videoOrigin(const AVFormatContext *fmt) {
    // Containers may start their video late: a start_time of 80 in units of 1/1000 s gives 0.08.
    // Without a video stream or a known start the origin is 0.
    const int v = vlmav::av().av_find_best_stream(const_cast<AVFormatContext *>(fmt),
                                                  AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (v >= 0 && fmt->streams[v]->start_time != AV_NOPTS_VALUE)
        return fmt->streams[v]->start_time * av_q2d(fmt->streams[v]->time_base);
    return 0;
}

// AAC's sample rates; others are coded at 48 kHz.
bool aacRate(int rate) {
    for (int r :
         {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350})
        if (r == rate)
            return true;
    return false;
}

// ---------------------------------------------------------------- reading

// One input's sound at the mix's rate and layout, read on from a start
// time; silence before its first and after its last sample, and for inputs
// without sound.
class SoundReader {
  public:
    // Prepares reading from `start`, in seconds after the clip's frame 0. Success with stream_
    // still at -1 means an input without sound, for which read() delivers only silence.
    bool open(const std::string &input, const SoundFormat &sound, double start,
              std::string *error) {
        input_ = input;
        // Set before the early returns, as read() needs the channel count for silence too.
        channels_ = sound.channels;
        if (!mayHoldSound(input))
            return true;
        std::string why;
        if (!openSound(input, &fmt_, &dec_, &stream_, &why)) {
            *error = why;
            return false;
        }
        if (stream_ < 0)
            return true;
        origin_ = videoOrigin(fmt_.get());
        // The wanted start becomes the buffer's first position: 2.5 s at 48000 Hz is sample
        // 120000. keep() drops whatever lies before it.
        end_ = std::llround(start * sound.rate);
        rate_ = sound.rate;
        // A second early, so that the decoder has settled where the part begins.
        if (start > 1) {
            // Stream -1 makes the seek count in AV_TIME_BASE units: origin 0.08 and start 10 give
            // 9.08 s, or 9080000. A failed seek is no error, since decoding then runs from the
            // beginning and keep() discards the samples before the start.
            const int64_t t = static_cast<int64_t>((origin_ + start - 1) * AV_TIME_BASE);
            if (vlmav::av().av_seek_frame(fmt_.get(), -1, t, AVSEEK_FLAG_BACKWARD) >= 0)
                vlmav::av().avcodec_flush_buffers(dec_.get());
        }
        AVChannelLayout out = layoutOf(sound);
        AVChannelLayout in{};
        // A decoder that knows only a channel count gets the default layout for it, as the
        // resampler needs to know which speaker each channel stands for.
        if (dec_->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&in, dec_->ch_layout.nb_channels);
        else
            av_channel_layout_copy(&in, &dec_->ch_layout);
        SwrContext *raw = nullptr;
        int r = vlmav::av().swr_alloc_set_opts2(&raw, &out, AV_SAMPLE_FMT_FLT, sound.rate, &in,
                                                dec_->sample_fmt, dec_->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&in);
        av_channel_layout_uninit(&out);
        // Takes ownership on failure as well; swr_init is reached only when the context was made.
        swr_.reset(raw);
        if (r >= 0)
            r = vlmav::av().swr_init(raw);
        if (r < 0) {
            *error = "input " + input + ": its sound cannot be converted to " +
                     std::to_string(sound.rate) + " Hz, " + std::to_string(sound.channels) +
                     " channels (" + avError(r) + ")";
            return false;
        }
        packet_.reset(vlmav::av().av_packet_alloc());
        frame_.reset(av_frame_alloc());
        if (!packet_ || !frame_) {
            *error = "out of memory for the sound of " + input;
            return false;
        }
        return true;
    }

    // The next `count` samples (interleaved) into *out.
    bool read(int count, float *out, std::string *error) {
        // Counted in floats, not sample frames, like head_ and the buffer's size.
        const size_t need = static_cast<size_t>(count) * channels_;
        // One call of decodeMore may add nothing, for example when it only fed a packet or its
        // samples lay before the start, hence the loop.
        while (stream_ >= 0 && !ended_ && buffer_.size() - head_ < need)
            if (!decodeMore(error))
                return false;
        const size_t have = std::min(need, buffer_.size() - head_);
        std::copy_n(buffer_.begin() + static_cast<ptrdiff_t>(head_), have, out);
        // Covers the end of the stream and inputs without sound, where `have` is short or 0; the
        // caller gets `count` samples in either case.
        std::fill(out + have, out + need, 0.0f);
        head_ += have;
        // Erasing after each read would move the rest of the buffer every time. It waits until
        // over 65536 floats are used up and they outweigh the rest: 70000 of 100000 are erased and
        // 30000 move to the front.
        if (head_ > (size_t(1) << 16) && head_ * 2 > buffer_.size()) {
            buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<ptrdiff_t>(head_));
            head_ = 0;
        }
        return true;
    }

  private:
    // Converted samples of the next decoded frame onto the buffer, the
    // first ones placed by their time.
    bool decodeMore(std::string *error) {
        // Takes one step: converts a waiting frame, feeds one packet, or finishes. Frames are
        // asked for before packets are sent, so that the decoder has room for the next packet.
        int r = vlmav::av().avcodec_receive_frame(dec_.get(), frame_.get());
        if (r == 0) {
            // The time becomes a sample position counted from the video's start: 1080 in units of
            // 1/1000 s with origin 0.08 gives 1 s, sample 48000 at 48000 Hz. A later frame without
            // a time simply follows the one before it.
            const int64_t pts = frame_->best_effort_timestamp;
            if (pts != AV_NOPTS_VALUE)
                placeFrame(std::llround(
                    (pts * av_q2d(fmt_->streams[stream_]->time_base) - origin_) * rate_));
            else if (!placed_)
                placeFrame(0);
            // An upper bound that includes what the resampler holds back. placeFrame has to run
            // before the conversion, because it compares the frame's time with the resampler's
            // state before this frame goes in.
            const int room = vlmav::av().swr_get_out_samples(swr_.get(), frame_->nb_samples);
            const bool ok = room < 0 || convert(const_cast<const uint8_t **>(frame_->extended_data),
                                                frame_->nb_samples, room, error);
            // Released before any return, so a failed conversion leaves the frame empty as well.
            av_frame_unref(frame_.get());
            if (room < 0) {
                *error = "input " + input_ + ": its sound cannot be converted";
                return false;
            }
            return ok;
        }
        // The decoder is drained. Null input makes the resampler give up its last samples, and
        // ended_ then stops read() from calling here again.
        if (r == AVERROR_EOF) {
            // What the resampler still holds.
            const int room = vlmav::av().swr_get_out_samples(swr_.get(), 0);
            if (room > 0 && !convert(nullptr, 0, room, error))
                return false;
            ended_ = true;
            return true;
        }
        if (r != AVERROR(EAGAIN)) {
            *error = "input " + input_ + ": its sound is damaged (" + avError(r) + ")";
            return false;
        }
        r = vlmav::av().av_read_frame(fmt_.get(), packet_.get());
        if (r == AVERROR_EOF) {
            // A null packet starts draining: the following calls receive the frames still held,
            // then AVERROR_EOF.
            vlmav::av().avcodec_send_packet(dec_.get(), nullptr);
            return true;
        }
        if (r < 0) {
            *error = "input " + input_ + ": its sound cannot be read (" + avError(r) + ")";
            return false;
        }
        if (packet_->stream_index == stream_) {
            r = vlmav::av().avcodec_send_packet(dec_.get(), packet_.get());
            // A packet refused as invalid data does not end the reading. The gap it leaves shows
            // in the time of the next frame, and placeFrame fills it with silence.
            if (r < 0 && r != AVERROR(EAGAIN) && r != AVERROR_INVALIDDATA) {
                vlmav::av().av_packet_unref(packet_.get());
                *error = "input " + input_ + ": its sound is damaged (" + avError(r) + ")";
                return false;
            }
        }
        vlmav::av().av_packet_unref(packet_.get());
        return true;
    }

    // Converts samples and keeps those from the wanted start on.
    bool convert(const uint8_t **in, int count, int room, std::string *error) {
        // Holds at least one sample frame, so that `dst` points at real storage even when `room`
        // is 0.
        std::vector<float> out(static_cast<size_t>(std::max(room, 1)) * channels_);
        uint8_t *dst = reinterpret_cast<uint8_t *>(out.data());
        const int got = vlmav::av().swr_convert(swr_.get(), &dst, room, in, count);
        if (got < 0) {
            *error = "input " + input_ + ": its sound cannot be converted (" + avError(got) + ")";
            return false;
        }
        // Samples that overlap those before them (a time that went back) go.
        const int dropped = static_cast<int>(std::min<int64_t>(drop_, got));
        drop_ -= dropped;
        keep(out.data() + static_cast<size_t>(dropped) * channels_, got - dropped);
        return true;
    }

    // Places samples at next_: those before the start are dropped, the
    // buffer begins at the start (silence up to sound that starts later).
    void keep(const float *samples, int64_t count) {
        // With end_ at 48000, 1024 samples from 47500 on move next_ to 48524; the first 500 are
        // skipped and 524 kept. Null `samples` stands for silence of that length.
        const int64_t first = next_;
        next_ += count;
        if (next_ <= end_)
            return;
        // Happens only when the first sound begins after the wanted start, since end_ and next_
        // are equal once anything has been kept.
        if (first > end_)
            buffer_.insert(buffer_.end(), static_cast<size_t>(first - end_) * channels_, 0.0f);
        const int64_t skip = std::max<int64_t>(0, end_ - first);
        if (samples)
            buffer_.insert(buffer_.end(), samples + skip * channels_, samples + count * channels_);
        else
            buffer_.insert(buffer_.end(), static_cast<size_t>(count - skip) * channels_, 0.0f);
        end_ = next_;
    }

    // Keeps the sound at its times: a frame whose time is more than 5 ms
    // after the sound before it (a gap, a packet lost to damage) is preceded
    // by silence; one before it drops what overlaps.
    void placeFrame(int64_t at) {
        // The first frame sets the position outright, which may be negative or lie before the
        // start; keep() sorts that out.
        if (!placed_) {
            next_ = at;
            placed_ = true;
            return;
        }
        // Where this frame would land if it simply followed on: the next output position plus what
        // the resampler still holds, less what is still to be dropped. At 48000 Hz the tolerance
        // is 240 samples, so times rounded to milliseconds cause no tiny gaps or cuts. A frame 960
        // samples late brings 960 samples of silence.
        const int64_t expected = next_ + vlmav::av().swr_get_delay(swr_.get(), rate_) - drop_;
        const int64_t off = at - expected, tolerance = rate_ / 200;
        if (off > tolerance)
            keep(nullptr, off);
        else if (off < -tolerance)
            drop_ += -off;
    }

    std::string input_;
    int channels_ = 0, rate_ = 0;
    FormatPtr fmt_;
    CodecPtr dec_;
    SwrPtr swr_;
    PacketPtr packet_;
    FramePtr frame_;
    // -1 means no sound, and read() then never touches the decoder.
    int stream_ = -1;
    double origin_ = 0;
    // In samples at the mix's rate from the video's first frame: the sample
    // after the buffer's last (at first the start), and the resampler's next.
    int64_t end_ = 0, next_ = 0;
    int64_t drop_ = 0; // output samples still to drop (an overlap)
    bool placed_ = false, ended_ = false;
    // Interleaved floats at the mix's rate; those before head_ have been read already and await
    // removal.
    std::vector<float> buffer_;
    size_t head_ = 0;
};

} // namespace

// Reports the format of an input's sound. True with *sound left at its default means the input has
// none; false means it has sound that cannot be used, or that could not be looked for.
bool probeAudio(const std::string &input, SoundFormat *sound, std::string *error) {
    *sound = SoundFormat();
    if (!mayHoldSound(input))
        return true;
    FormatPtr fmt;
    CodecPtr dec;
    int stream = -1;
    if (!openSound(input, &fmt, &dec, &stream, error))
        return false;
    if (stream < 0)
        return true;
    sound->rate = dec->sample_rate;
    sound->channels = dec->ch_layout.nb_channels;
    // Only a native order has a mask that describes it. For others 0 is stored, which makes
    // layoutOf use the default for the channel count.
    sound->layout = dec->ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? dec->ch_layout.u.mask : 0;
    // Decoders that give 32-bit or float samples count as 24 bits, even for lossy sources, so that
    // a lossless output does not cut them to 16.
    sound->bits =
        av_get_bytes_per_sample(dec->sample_fmt) > 2 || dec->bits_per_raw_sample > 16 ? 24 : 16;
    return true;
}

// Each boundary is computed from frame 0 and rounded, so errors do not add up. At 48000 Hz and
// 30000/1001 frames per second, frames 1, 2 and 3 start at 1602, 3203 and 4805: frame lengths
// vary, but the sound never drifts. av_rescale also avoids overflow in the product.
int64_t sampleAt(int64_t frame, int rate, int rateNum, int rateDen) {
    return av_rescale(frame, static_cast<int64_t>(rate) * rateDen, rateNum);
}

// The first input with sound sets the format of the whole mix. The rest are still probed, so that
// sound that cannot be decoded is reported here and not in the middle of the mix.
bool chooseAudio(const std::vector<std::string> &inputs, const std::string &output,
                 SoundFormat *sound, std::string *from, std::string *error) {
    *sound = SoundFormat();
    from->clear();
    for (const std::string &input : inputs) {
        SoundFormat s;
        if (!probeAudio(input, &s, error))
            return false;
        if (s.any() && !sound->any()) {
            *sound = s;
            *from = input;
        }
    }
    if (!sound->any())
        return true;
    // Outputs other than .mkv are taken to be coded as AAC: 44100 Hz stays, 192000 Hz becomes
    // 48000. AudioEncoder::open chooses the codec by the container's name, so the two rules have
    // to change together.
    if (!endsWithNoCase(output, ".mkv") && !aacRate(sound->rate))
        sound->rate = 48000;
    // FLAC holds at most eight channels; anything wider is mixed down to stereo, with a layout
    // that fits the new count.
    if (sound->channels > 8) {
        sound->channels = 2;
        sound->layout = AV_CH_LAYOUT_STEREO;
    }
    return true;
}

// ---------------------------------------------------------------- mixing

struct AudioMix::Impl {
    struct Part {
        AudioPart part;
        SoundReader reader;
        bool opened = false;
        double skipSeconds = 0; // into the part where the mix starts
    };
    std::vector<std::unique_ptr<Part>> parts;
    SoundFormat sound;
    // Video frames per second as a fraction, rateNum / rateDen.
    int rateNum = 25, rateDen = 1;
    // The only frame number that frame() will accept.
    int next = 0;
    std::vector<float> scratch;
};

AudioMix::AudioMix() : impl_(std::make_unique<Impl>()) {}
// Defined here because deleting the unique_ptr needs the complete Impl.
AudioMix::~AudioMix() = default;

int64_t AudioMix::frameStart(int frame) const {
    const Impl &m = *impl_;
    return sampleAt(frame, m.sound.rate, m.rateNum, m.rateDen);
}

// Only plans the mix: no input is opened yet, so trouble with a file shows up in frame(). The
// format and frame rate must be stored before frameStart is called, as it computes from them.
bool AudioMix::open(const std::vector<AudioPart> &parts, const SoundFormat &sound, int rateNum,
                    int rateDen, int firstFrame, std::string *error) {
    Impl &m = *impl_;
    m.sound = sound;
    m.rateNum = rateNum;
    m.rateDen = rateDen;
    m.next = firstFrame;
    m.parts.clear();
    const int64_t start = frameStart(firstFrame);
    for (const AudioPart &p : parts) {
        if (p.outEnd <= start)
            continue; // over before the mix begins
        auto part = std::make_unique<Impl::Part>();
        part->part = p;
        // A mix that starts at sample 96000 with a part placed at 48000 enters that part 1 s late
        // at 48000 Hz. Parts that begin later skip nothing.
        part->skipSeconds =
            static_cast<double>(std::max<int64_t>(0, start - p.outFirst)) / sound.rate;
        m.parts.push_back(std::move(part));
    }
    (void)error;
    return true;
}

bool AudioMix::frame(int frame, std::vector<float> *samples, std::string *error) {
    Impl &m = *impl_;
    if (frame != m.next) {
        *error = "the sound is written frame after frame (frame " + std::to_string(frame) +
                 " came where " + std::to_string(m.next) + " was due)";
        return false;
    }
    // Advanced before the work, so a frame that fails counts as taken and cannot be asked for
    // again.
    ++m.next;
    // A frame ends exactly where the next one starts, which keeps the output free of gaps and
    // repeats.
    const int64_t first = frameStart(frame), end = frameStart(frame + 1);
    const int channels = m.sound.channels;
    // Starts from silence, because the parts are added; a frame that no part covers stays silent.
    samples->assign(static_cast<size_t>(end - first) * channels, 0.0f);
    for (auto &pp : m.parts) {
        Impl::Part &p = *pp;
        const int64_t from = std::max(first, p.part.outFirst), to = std::min(end, p.part.outEnd);
        if (from >= to)
            continue;
        // Opened when its first sample is due, and kept open afterwards. Each later frame
        // continues where the last read stopped, so the reader needs no further seeks.
        if (!p.opened) {
            if (!p.reader.open(p.part.input, m.sound, p.part.sourceStart + p.skipSeconds, error))
                return false;
            p.opened = true;
        }
        const int count = static_cast<int>(to - from);
        m.scratch.resize(static_cast<size_t>(count) * channels);
        if (!p.reader.read(count, m.scratch.data(), error))
            return false;
        // At least 1, so that a fade of no length does not divide by zero.
        const double span =
            static_cast<double>(std::max<int64_t>(1, p.part.fadeEnd - p.part.fadeFirst));
        for (int i = 0; i < count; ++i) {
            const int64_t s = from + i;
            float gain = 1;
            if (p.part.fade != AudioPart::None && s >= p.part.fadeFirst) {
                // Takes the middle of each sample: a fade over 4 samples runs 0.125, 0.375, 0.625,
                // 0.875. A fade in and a fade out over the same span therefore always add up to 1.
                const double x = s >= p.part.fadeEnd
                                     ? 1.0
                                     : (static_cast<double>(s - p.part.fadeFirst) + 0.5) / span;
                gain = static_cast<float>(p.part.fade == AudioPart::In ? x : 1 - x);
            } else if (p.part.fade == AudioPart::In) {
                // Before its fade begins, a part fading in is silent, while one fading out plays
                // at full level.
                gain = 0;
            }
            // Counted from the frame's start, as a part may begin in the middle of a frame. Sums
            // may pass 1 here; codeFrame limits them.
            float *dst = samples->data() + static_cast<size_t>(s - first) * channels;
            const float *src = m.scratch.data() + static_cast<size_t>(i) * channels;
            for (int c = 0; c < channels; ++c)
                dst[c] += gain * src[c];
        }
    }
    return true;
}

// ---------------------------------------------------------------- coding

struct AudioEncoder::Impl {
    std::string path;
    // Borrowed from the caller, as is the stream that belongs to it; neither is freed here, so the
    // container must outlive the coding.
    AVFormatContext *out = nullptr;
    AVStream *stream = nullptr;
    CodecPtr enc;
    FramePtr frame;
    PacketPtr packet;
    int channels = 0;
    std::vector<float> pending; // interleaved, not yet coded
    // Doubles as the time of the next frame, since the encoder's time base is one sample.
    int64_t coded = 0;          // samples sent to the encoder

    // Hands over one frame and writes out all packets that are ready, so the encoder has room for
    // the next. A null frame drains the encoder, and the loop then ends at AVERROR_EOF.
    bool send(AVFrame *f, std::string *error) {
        int r = vlmav::av().avcodec_send_frame(enc.get(), f);
        if (r < 0) {
            *error = "output " + path + ": the sound encoder refused samples (" + avError(r) + ")";
            return false;
        }
        while (true) {
            r = vlmav::av().avcodec_receive_packet(enc.get(), packet.get());
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                return true;
            if (r < 0) {
                *error = "output " + path + ": coding the sound failed (" + avError(r) + ")";
                return false;
            }
            // The muxer may choose another time base when it writes the header, so the stream's is
            // read anew for each packet: 48000 in 1/48000 s becomes 1000 in milliseconds.
            vlmav::av().av_packet_rescale_ts(packet.get(), enc->time_base, stream->time_base);
            packet->stream_index = stream->index;
            // Takes over the packet's data and leaves the packet blank, even on failure, so it can
            // be reused without an unref.
            r = vlmav::av().av_interleaved_write_frame(out, packet.get());
            if (r < 0) {
                *error = "output " + path + ": cannot be written (" + avError(r) + ")";
                return false;
            }
        }
    }

    // The first `count` pending samples as one coded frame.
    bool codeFrame(int count, std::string *error) {
        // av_frame_get_buffer sizes the buffers by these fields, and the unref below clears them,
        // so they are set anew each time.
        frame->nb_samples = count;
        frame->format = enc->sample_fmt;
        frame->sample_rate = enc->sample_rate;
        int r = av_channel_layout_copy(&frame->ch_layout, &enc->ch_layout);
        if (r >= 0)
            r = av_frame_get_buffer(frame.get(), 0);
        if (r < 0) {
            *error = "output " + path + ": out of memory for the sound";
            return false;
        }
        const float *src = pending.data();
        const AVSampleFormat fmt = enc->sample_fmt;
        for (int i = 0; i < count; ++i)
            for (int c = 0; c < channels; ++c) {
                // Parts that overlap can sum to more than full scale, which would overflow the
                // integer formats.
                const float v = std::clamp(src[static_cast<size_t>(i) * channels + c], -1.0f, 1.0f);
                // Float samples lie in one plane per channel, the integer ones interleaved in the
                // first plane. For S32 the 24-bit value is moved to the upper bits: 1.0 gives
                // 8388607 * 256 = 2147483392.
                if (fmt == AV_SAMPLE_FMT_FLTP)
                    reinterpret_cast<float *>(frame->extended_data[c])[i] = v;
                else if (fmt == AV_SAMPLE_FMT_S16)
                    reinterpret_cast<int16_t *>(frame->data[0])[i * channels + c] =
                        static_cast<int16_t>(std::lrint(v * 32767.0f));
                else
                    reinterpret_cast<int32_t *>(frame->data[0])[i * channels + c] =
                        static_cast<int32_t>(std::lrint(static_cast<double>(v) * 8388607.0)) * 256;
            }
        frame->pts = coded;
        coded += count;
        pending.erase(pending.begin(), pending.begin() + static_cast<ptrdiff_t>(count) * channels);
        const bool ok = send(frame.get(), error);
        av_frame_unref(frame.get());
        return ok;
    }
};

AudioEncoder::AudioEncoder() : impl_(std::make_unique<Impl>()) {}
AudioEncoder::~AudioEncoder() = default;

std::string AudioEncoder::codec() const {
    return impl_->enc ? impl_->enc->codec->name : "";
}

// Adds the sound stream to `out`, so it has to run before the container's header is written.
bool AudioEncoder::open(AVFormatContext *out, const SoundFormat &sound, const std::string &path,
                        std::string *error) {
    Impl &m = *impl_;
    m.path = path;
    m.out = out;
    std::string missing;
    if (!vlmav::load(&missing)) {
        *error = "output " + path + ": no sound can be written (" + missing + ")";
        return false;
    }
    const bool flac = std::strcmp(out->oformat->name, "matroska") == 0;
    const AVCodec *codec =
        vlmav::av().avcodec_find_encoder(flac ? AV_CODEC_ID_FLAC : AV_CODEC_ID_AAC);
    if (!codec) {
        *error =
            "output " + path + ": no " + (flac ? "FLAC" : "AAC") + " encoder in this libavcodec";
        return false;
    }
    m.enc.reset(vlmav::av().avcodec_alloc_context3(codec));
    m.frame.reset(av_frame_alloc());
    m.packet.reset(vlmav::av().av_packet_alloc());
    m.stream = vlmav::av().avformat_new_stream(out, nullptr);
    if (!m.enc || !m.frame || !m.packet || !m.stream) {
        *error = "output " + path + ": out of memory";
        return false;
    }
    AVCodecContext *e = m.enc.get();
    e->sample_rate = sound.rate;
    AVChannelLayout layout = layoutOf(sound);
    av_channel_layout_copy(&e->ch_layout, &layout);
    av_channel_layout_uninit(&layout);
    m.channels = e->ch_layout.nb_channels;
    if (flac) {
        // FLAC takes 24-bit sound as 32-bit samples; the raw bit count tells it how many of them
        // matter.
        e->sample_fmt = sound.bits > 16 ? AV_SAMPLE_FMT_S32 : AV_SAMPLE_FMT_S16;
        e->bits_per_raw_sample = sound.bits > 16 ? 24 : 16;
    } else {
        e->sample_fmt = AV_SAMPLE_FMT_FLTP;
        // Stereo gets 192000 bits per second; from six channels on it stays at 576000.
        e->bit_rate = 96000LL * std::min(m.channels, 6);
    }
    e->time_base = AVRational{1, sound.rate};
    // Such containers keep the codec's setup data in their header, so the flag must be set before
    // the encoder opens. The parameters are copied to the stream only afterwards, when that data
    // exists.
    if (out->oformat->flags & AVFMT_GLOBALHEADER)
        e->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int r = vlmav::av().avcodec_open2(e, codec, nullptr);
    if (r >= 0)
        r = vlmav::av().avcodec_parameters_from_context(m.stream->codecpar, e);
    if (r < 0) {
        *error = "output " + path + ": the " + codec->name + " encoder cannot start at " +
                 std::to_string(sound.rate) + " Hz, " + std::to_string(m.channels) + " channels (" +
                 avError(r) + ")";
        return false;
    }
    m.stream->time_base = e->time_base;
    return true;
}

// `count` is per channel. Whole codec frames are coded at once and the rest waits: with frames of
// 1024, a write of 1920 codes one and leaves 896 for the next write or finish().
bool AudioEncoder::write(const float *samples, int count, std::string *error) {
    Impl &m = *impl_;
    if (!m.enc) {
        *error = "the sound encoder is not open";
        return false;
    }
    m.pending.insert(m.pending.end(), samples, samples + static_cast<size_t>(count) * m.channels);
    // A frame size of 0 means the codec takes any length; 4096 is used then.
    const int size = m.enc->frame_size > 0 ? m.enc->frame_size : 4096;
    while (m.pending.size() >= static_cast<size_t>(size) * m.channels)
        if (!m.codeFrame(size, error))
            return false;
    return true;
}

// Codes what write() left over and drains the encoder; nothing can be written after that. Without
// an encoder there is nothing to do, and that counts as success.
bool AudioEncoder::finish(std::string *error) {
    Impl &m = *impl_;
    if (!m.enc)
        return true;
    const int rest = static_cast<int>(m.pending.size() / std::max(1, m.channels));
    if (rest > 0) {
        // A short last frame where the codec takes one, else padded with silence.
        const int size = m.enc->frame_size > 0 ? m.enc->frame_size : rest;
        // With 300 samples left and frames of 1024, a codec with either capability gets 300,
        // another gets 1024 with silence at the end.
        const bool shortOk = (m.enc->codec->capabilities & (AV_CODEC_CAP_SMALL_LAST_FRAME |
                                                            AV_CODEC_CAP_VARIABLE_FRAME_SIZE)) != 0;
        if (!shortOk && rest < size)
            m.pending.resize(static_cast<size_t>(size) * m.channels, 0.0f);
        if (!m.codeFrame(shortOk ? rest : size, error))
            return false;
    }
    return m.send(nullptr, error);
}

} // namespace vlmrender
