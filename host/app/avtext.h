// libav* error codes as text, for the one-line messages of vlmrender.
#ifndef VLMRENDER_AVTEXT_H
#define VLMRENDER_AVTEXT_H

extern "C" {
#include <libavutil/error.h>
}

#include <string>

namespace vlmrender {

inline std::string avError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(code, text, sizeof text);
    return text;
}

} // namespace vlmrender

#endif
