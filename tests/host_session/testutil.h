// Helpers of the host session tests.
#ifndef HOST_SESSION_TESTUTIL_H
#define HOST_SESSION_TESTUTIL_H

#include "vlmhost/types.h"

#include <string>
#include <utility>
#include <vector>

// A fresh empty folder under the test temporary folder, removed when the
// test program ends.
std::string makeTempDir(const std::string &name);
// Files in a folder (names only, sorted).
std::vector<std::string> listDir(const std::string &dir);

// Writes a Y4M file of `frames` frames of W x H where the luma of frame k is
// `evenBase + k` on even rows and `oddBase + k` on odd rows; chroma 128.
void writeY4M(const std::string &path, int width, int height, int frames, int evenBase, int oddBase,
              const char *interlace = "p");

struct RunResult {
    int status = -1;
    std::string out, err;
};
// Runs vlmrender with the arguments and KVOPS set to `kvops`, and the
// environment's variables of `env` (name, value) set as well.
RunResult runVlmrender(const std::vector<std::string> &args, const std::string &kvops,
                       const std::vector<std::pair<std::string, std::string>> &env = {});

// Luma of a pixel of a format-1 or format-7 image.
int lumaAt(const OpImage &image, int x, int y);
uint32_t pixelAt(const OpImage &image, int x, int y); // format 1 only

// Header fields and frame count of a Y4M file; false when it is not one.
bool readY4MInfo(const std::string &path, int *width, int *height, int *frames,
                 std::string *header);
// Size of a PNG file; false when it is not a readable PNG.
bool readPngSize(const std::string &path, int *width, int *height);

#endif
