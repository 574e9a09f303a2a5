// Video files of any kind libavformat and libavcodec read, as clips.
#pragma once

#include "vlmhost/hostclip.h"

#include <memory>
#include <string>

namespace vlmhost {

// Opens the file, indexes its video stream and decodes its first frame;
// null with *why saying what is wrong (without the file's name).
std::unique_ptr<Clip> openAvClip(const std::string &path, std::string &why);

} // namespace vlmhost
