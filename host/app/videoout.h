// Video files written by vlmrender through libavformat and libavcodec:
// .mp4, .mov and .mkv with the codecs of codecs.h; sound in AAC (.mp4,
// .mov) or FLAC (.mkv) when asked for.
#ifndef VLMRENDER_VIDEOOUT_H
#define VLMRENDER_VIDEOOUT_H

#include "audio.h"

#include "vlmhost/colourtags.h"
#include "vlmhost/session.h"

#include <memory>
#include <string>

namespace vlmrender {

struct VideoOptions {
    std::string codec;   // a name of codecs.h ("h264", "h265", "prores", "ffv1"); empty: by
                         // the file's extension (.mkv FFV1, else H.264)
    int crf = -1;        // H.264/H.265 quality 0 (best) ... 51; -1: the codec's default
    std::string preset;  // H.264/H.265 speed; empty: medium
    int64_t bitrate = 0; // bits a second instead of crf; 0: none
    std::string profile; // ProRes: proxy, lt, standard, hq (default), 4444, 4444xq
    // The colour tags of the source (the first input): followed where it
    // gives them, else the standard of the format (colourtags.h).
    vlmhost::ColourTags sourceColour{};
};

// Whether the name ends in .mp4, .mov or .mkv (any case).
bool isVideoFileName(const std::string &path);
// Checks the options against the file name; false with a message naming
// the output.
bool checkVideoOptions(const std::string &path, const VideoOptions &options, std::string *error);

// Frames of the output format into a video file: written under a temporary
// name beside it and renamed by finish; removed when not finished.
// Interlaced formats are coded as interlaced pictures in the format's field
// order, each field subsampled on its own (fields.h), the order tagged on
// every picture and in the container; the colour tags are written too.
class VideoWriter {
  public:
    VideoWriter();
    ~VideoWriter();
    VideoWriter(const VideoWriter &) = delete;
    VideoWriter &operator=(const VideoWriter &) = delete;

    // With a sound stream when `audio` has channels.
    bool open(const std::string &path, const vlmhost::OutputFormat &format,
              const VideoOptions &options, std::string *error,
              const SoundFormat &audio = SoundFormat());
    // One frame: a format-1 or format-7 image of the frame size.
    bool write(const OpImage &frame, std::string *error);
    // Interleaved float samples of the sound stream (opened with one).
    bool writeAudio(const float *samples, int count, std::string *error);
    // Drains the encoder, completes the file and renames it into place.
    bool finish(std::string *error);
    // Removes the temporary file (also done by the destructor when unfinished).
    void abandon();
    const std::string &temporaryPath() const;
    // The codec in use ("h264", "ffv1").
    const std::string &codec() const;

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

} // namespace vlmrender

#endif
