// The sound of a render: read from the inputs with libavformat, libavcodec
// and libswresample, placed on the output's timeline (a long effect keeps
// its input's sound, a transition crossfades the outgoing input's sound into
// the incoming one's) and coded into the video file (AAC in .mp4 and .mov,
// FLAC in .mkv).
#ifndef VLMRENDER_AUDIO_H
#define VLMRENDER_AUDIO_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct AVFormatContext;

namespace vlmrender {

// The sound of the output; no channels: none.
struct SoundFormat {
    int rate = 0;
    int channels = 0;
    uint64_t layout = 0; // channel mask in the native order; 0: the default for the channels
    int bits = 16;       // 16 or 24: FLAC's sample size
    bool any() const { return channels > 0 && rate > 0; }
};

// Output sample of the start of output frame `frame` at rateNum/rateDen
// frames a second.
int64_t sampleAt(int64_t frame, int rate, int rateNum, int rateDen);

// The sound of an input: its rate and layout (no channels when the input is
// a pattern, a picture or a file without an audio stream). False with
// *error when the file's sound cannot be decoded here.
bool probeAudio(const std::string &input, SoundFormat *sound, std::string *error);

// The output's sound: the rate and layout of the first input with sound
// (*from names it; no channels when none has sound), within what the codec
// of the output takes (AAC: its rates, else 48 kHz; at most 8 channels,
// else stereo).
bool chooseAudio(const std::vector<std::string> &inputs, const std::string &output,
                 SoundFormat *sound, std::string *from, std::string *error);

// One input's sound on the output's timeline: output samples [outFirst,
// outEnd) play the input from `sourceStart` seconds (counted from its first
// video frame); over [fadeFirst, fadeEnd) it fades in or out linearly.
struct AudioPart {
    std::string input;
    double sourceStart = 0;
    int64_t outFirst = 0, outEnd = 0;
    int64_t fadeFirst = 0, fadeEnd = 0;
    enum Fade { None, In, Out } fade = None;
};

// The output's sound from its parts, frame by frame.
class AudioMix {
  public:
    AudioMix();
    ~AudioMix();
    AudioMix(const AudioMix &) = delete;
    AudioMix &operator=(const AudioMix &) = delete;

    // The mix for output frames from `firstFrame` at rateNum/rateDen frames
    // a second; the parts' samples are at sound.rate.
    bool open(const std::vector<AudioPart> &parts, const SoundFormat &sound, int rateNum,
              int rateDen, int firstFrame, std::string *error);
    // The samples of output frame `frame` (the next one), interleaved.
    bool frame(int frame, std::vector<float> *samples, std::string *error);
    // First output sample of output frame `frame`.
    int64_t frameStart(int frame) const;

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

// An audio stream of a file being written: added before its header, fed
// with interleaved float samples, drained by finish before its trailer.
class AudioEncoder {
  public:
    AudioEncoder();
    ~AudioEncoder();
    AudioEncoder(const AudioEncoder &) = delete;
    AudioEncoder &operator=(const AudioEncoder &) = delete;

    // FLAC for Matroska, AAC for the others. `path` names the file in
    // messages.
    bool open(AVFormatContext *out, const SoundFormat &sound, const std::string &path,
              std::string *error);
    bool write(const float *samples, int count, std::string *error);
    bool finish(std::string *error);
    // "aac", "flac"; empty when not open.
    std::string codec() const;

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

} // namespace vlmrender

#endif
