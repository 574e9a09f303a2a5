// vlmrender --version: the project's version, the libraries it was built
// with and runs on, and the renderer's OpenGL (Mesa) version.
#ifndef VLMRENDER_VERSION_H
#define VLMRENDER_VERSION_H

#include <string>

namespace vlmrender {

std::string versionText();

} // namespace vlmrender

#endif
