// libavformat, libavcodec and libswresample, loaded when a video file is
// first read or written. Linked at start, they and the hundred libraries
// they bring add some 50 ms to every command and to every program that
// loads the host library, most of which never open a video file.
#ifndef VLMAV_AVLIB_H
#define VLMAV_AVLIB_H

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
}

#include <string>

namespace vlmav {

// Every function of the three libraries that the host and vlmrender call
// (libavutil and libswscale are linked as usual).
#define VLMAV_FUNCTIONS(X)                                                                         \
    X(av_filename_number_test)                                                                     \
    X(av_find_best_stream)                                                                         \
    X(av_get_frame_filename)                                                                       \
    X(av_interleaved_write_frame)                                                                  \
    X(av_packet_alloc)                                                                             \
    X(av_packet_free)                                                                              \
    X(av_packet_rescale_ts)                                                                        \
    X(av_packet_unref)                                                                             \
    X(av_probe_input_format3)                                                                      \
    X(av_read_frame)                                                                               \
    X(av_seek_frame)                                                                               \
    X(av_stream_get_side_data)                                                                     \
    X(av_write_trailer)                                                                            \
    X(avcodec_alloc_context3)                                                                      \
    X(avcodec_find_encoder)                                                                        \
    X(avcodec_find_encoder_by_name)                                                                \
    X(avcodec_flush_buffers)                                                                       \
    X(avcodec_free_context)                                                                        \
    X(avcodec_get_name)                                                                            \
    X(avcodec_open2)                                                                               \
    X(avcodec_parameters_copy)                                                                     \
    X(avcodec_parameters_from_context)                                                             \
    X(avcodec_parameters_to_context)                                                               \
    X(avcodec_profile_name)                                                                        \
    X(avcodec_receive_frame)                                                                       \
    X(avcodec_receive_packet)                                                                      \
    X(avcodec_send_frame)                                                                          \
    X(avcodec_send_packet)                                                                         \
    X(avcodec_version)                                                                             \
    X(avformat_alloc_output_context2)                                                              \
    X(avformat_close_input)                                                                        \
    X(avformat_find_stream_info)                                                                   \
    X(avformat_free_context)                                                                       \
    X(avformat_new_stream)                                                                         \
    X(avformat_open_input)                                                                         \
    X(avformat_query_codec)                                                                        \
    X(avformat_version)                                                                            \
    X(avformat_write_header)                                                                       \
    X(avio_closep)                                                                                 \
    X(avio_open)                                                                                   \
    X(swr_alloc_set_opts2)                                                                         \
    X(swr_convert)                                                                                 \
    X(swr_free)                                                                                    \
    X(swr_get_delay)                                                                               \
    X(swr_get_out_samples)                                                                         \
    X(swr_init)

struct Library {
#define VLMAV_MEMBER(name) decltype(&::name) name;
    VLMAV_FUNCTIONS(VLMAV_MEMBER)
#undef VLMAV_MEMBER
};

// The libraries' functions, loaded by the first call (from any thread); null
// when they cannot be, with *why (when given) naming the library or the
// function missing. Later calls give the same answer.
const Library *load(std::string *why = nullptr);

// The functions, for code that runs only after load has given them (a video
// file opened or a writer started); a call before that is a fault, and ends
// the program with a message.
const Library &av();

} // namespace vlmav

#endif
