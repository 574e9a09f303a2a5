// Video files of any kind libavformat and libavcodec read, as clips.
#pragma once

#include "vlmhost/hostclip.h"

#include <memory>
#include <string>

namespace vlmhost {

// Opens the file, indexes its video stream and decodes its first frame;
// null with *why saying what is wrong (without the file's name).
std::unique_ptr<Clip> openAvClip(const std::string &path, std::string &why);

// Whether the name numbers a sequence of pictures (frame%04d.png, as
// libavformat reads them).
bool isNumberedName(const std::string &path);
// Whether a picture numbered 0 to 4 exists (where such a sequence starts);
// *first and *last are the names looked for.
bool numberedPicturesExist(const std::string &path, std::string *first, std::string *last);

} // namespace vlmhost
