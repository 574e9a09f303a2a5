// The globe's world map reader on libpng.
//
// The libpng parts keep their state in a plain record reached through a
// pointer, so nothing a long jump skips needs a destructor and nothing the
// failure path reads lives in a register.
#include "png.h"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include <png.h>

#include "vlmhost/hostcolour.h"
#include "vlmhost/hostmain.h"
#include "vlmhost/hostop.h"
#include "vlmhost/hostopcommon.h"
#include "vlmhost/logger.h"

namespace {

// Turns a world map, from a PNG file or from RGBA pixels in memory, into a host image of A, V, U,
// Y bytes held to the host's legal range. A file is read in two passes: the first takes only the
// header, so that format and size are checked before pixel memory exists, and the second opens the
// file again, compares the header and reads the rows. Both passes share one record that holds the
// open file and libpng's structures, and libpng's failures come back through it as a plain false.
// The finished image also gets a pixel aspect, from its path, a side file or its size. A separate
// helper builds the paths of the installed maps from a style number.
const char *const kSource = "src\\png";
const char *const kEffectSource = "src\\vlmglobe";
constexpr int kModule = 0x5790000;

void logWarning(int line) {
    loggerMessage(LOG_LEVEL_WARNING, line, kSource, kModule, " ");
}

// The same with the map's path and what is wrong with it.
void logWarningText(int line, const char *path, const char *why) {
    // The precisions in the format bound the text: 10 + 900 + 2 + 250 characters and the
    // terminator make 1163 bytes, so a long path cannot push the reason out of the message.
    char text[1200];
    std::snprintf(text, sizeof text, "world map %.900s: %.250s", path ? path : "?", why);
    loggerMessage(LOG_LEVEL_WARNING, line, kSource, kModule, text);
}

// The record owns the file and the libpng structures, while path stays the caller's string and
// must outlive the read. All zero is the state with nothing open, which endRead accepts and also
// leaves behind.
struct PngRead {
    FILE *file;
    png_structp png;
    png_infop info;
    png_infop endInfo;
    int failed;
    const char *path; /* for messages */
};

// Copied out of libpng's structures so that it outlives the first pass; readRows compares the file
// against it. The two offsets mean something only when hasOffsets is not 0.
struct PngHeader {
    png_uint_32 width, height;
    int bitDepth, colourType, interlace;
    int hasOffsets;
    png_int_32 xOffset, yOffset;
};

// Errors and warnings both end the read: log, mark it failed and leave
// through libpng's long jump.
[[noreturn]] void pngError(png_structp png, png_const_charp message) {
    auto *read = static_cast<PngRead *>(png_get_error_ptr(png));
    char text[1200];
    std::snprintf(text, sizeof text, "world map %.900s: damaged PNG (%.250s)",
                  read->path ? read->path : "?", message ? message : "no reason given");
    loggerMessage(LOG_LEVEL_ERROR, __LINE__, kSource, kModule, text);
    read->failed = 1;
    // An error handler of libpng must not return. The jump lands in the setjmp of readHeader or
    // readRows, whichever is running; that function returns false and its caller does the cleaning
    // up.
    png_longjmp(png, 1);
}

// libpng would carry on with the picture if this handler returned, so the jump is what makes a
// mere warning refuse the file.
void pngWarning(png_structp png, png_const_charp message) {
    auto *read = static_cast<PngRead *>(png_get_error_ptr(png));
    char text[1200];
    std::snprintf(text, sizeof text, "world map %.900s: damaged PNG (%.250s)",
                  read->path ? read->path : "?", message ? message : "no reason given");
    loggerMessage(LOG_LEVEL_ERROR, __LINE__, kSource, kModule, text);
    read->failed = 1;
    png_longjmp(png, 1);
}

// Works at any stage of beginRead: members not made yet are null and are left out. Clearing the
// record at the end makes a second call do nothing and lets the record serve for the next pass.
void endRead(PngRead *read) {
    if (read->png)
        png_destroy_read_struct(&read->png, read->info ? &read->info : nullptr,
                                read->endInfo ? &read->endInfo : nullptr);
    if (read->file)
        std::fclose(read->file);
    *read = PngRead{};
}

// Opens the file in binary mode and makes the libpng structures; false
// (logged, nothing left open) on failure.
bool beginRead(PngRead *read, const char *path, bool withEndInfo) {
    *read = PngRead{};
    // Set before libpng starts, because both message handlers read the path from the record.
    read->path = path;
    read->file = std::fopen(path, "rb");
    if (!read->file) {
        logWarningText(__LINE__, path, std::strerror(errno));
        return false;
    }
    // The library's own version: a 1.6 library refuses to start for a
    // caller that names another minor version.
    read->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, read, pngError, pngWarning);
    if (!read->png) {
        logWarning(__LINE__);
        endRead(read);
        return false;
    }
    read->info = png_create_info_struct(read->png);
    if (!read->info) {
        logWarning(__LINE__);
        endRead(read);
        return false;
    }
    // Only the pass that reads to the end of the file needs this second structure: it receives the
    // chunks that follow the pixels.
    if (withEndInfo) {
        read->endInfo = png_create_info_struct(read->png);
        if (!read->endInfo) {
            logWarning(__LINE__);
            endRead(read);
            return false;
        }
    }
    // With these limits libpng itself raises an error on a wider or higher picture while it reads
    // the header.
    png_set_user_limits(read->png, kMapPictureMaxSide, kMapPictureMaxSide);
    return true;
}

// Leaves the file standing at the start of the pixel data, so this read cannot be started over;
// the rows need a new beginRead.
bool readHeader(PngRead *read, PngHeader *header) {
    if (setjmp(png_jmpbuf(read->png)))
        return false;
    png_init_io(read->png, read->file);
    png_set_read_status_fn(read->png, nullptr);
    png_read_info(read->png, read->info);
    png_get_IHDR(read->png, read->info, &header->width, &header->height, &header->bitDepth,
                 &header->colourType, &header->interlace, nullptr, nullptr);
    // libpng reports offsets only when all three result pointers are given, so the unit is fetched
    // although nothing uses it.
    int unit = 0;
    header->hasOffsets =
        png_get_oFFs(read->png, read->info, &header->xOffset, &header->yOffset, &unit) != 0;
    return true;
}

// Reads the rows of a picture whose header must still be `expected` (the
// file may have changed since the header was read).
bool readRows(PngRead *read, const PngHeader *expected, uint8_t *pixels, size_t bytesPerRow) {
    // Each function that reads sets its own jump target, since a jump into a function that has
    // already returned is undefined. After a jump the pixels may be partly filled, and the caller
    // drops the whole image.
    if (setjmp(png_jmpbuf(read->png)))
        return false;
    png_init_io(read->png, read->file);
    png_read_info(read->png, read->info);
    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colourType = 0, interlace = 0;
    png_get_IHDR(read->png, read->info, &width, &height, &bitDepth, &colourType, &interlace,
                 nullptr, nullptr);
    // The pixel buffer was sized from the first header. A file replaced by a larger one in between
    // would otherwise be written past its end.
    if (width != expected->width || height != expected->height || bitDepth != expected->bitDepth ||
        colourType != expected->colourType || interlace != expected->interlace) {
        logWarning(__LINE__);
        return false;
    }
    // Without interlacing one pass from top to bottom gives the whole picture. Rows start
    // bytesPerRow apart, 4 bytes a pixel, even for RGB: a row 100 pixels wide then fills 300 of
    // its 400 bytes.
    for (png_uint_32 row = 0; row < height; ++row) {
        (void)opChkAbort();
        png_read_row(read->png, pixels + size_t(row) * bytesPerRow, nullptr);
    }
    // Reads on to the end of the PNG, so damage behind the last row also fails the load.
    png_read_end(read->png, read->endInfo);
    return true;
}

// Takes the extension in all small or all capital letters only: "world.Png" is refused.
bool hasMapExtension(const char *path) {
    const char *dot = std::strrchr(path, '.');
    return dot && (std::strcmp(dot + 1, "png") == 0 || std::strcmp(dot + 1, "PNG") == 0);
}

// Whether the host's output is 16:9, from its main information record.
bool hostIsWideScreen() {
    // Without a record from the host the output counts as not wide.
    const MainInfo *info = mainGetInfo();
    return info && info->wideScreen == 1;
}

uint8_t limit(int value, uint8_t low, uint8_t high) {
    return uint8_t(value < low ? low : value > high ? high : value);
}

// A converted pixel (A, V, U, Y bytes) held to the host's legal minimum and
// maximum of Y, U and V.
void limitToRange(uint8_t *p, const uint8_t range[6]) {
    // The range lists minimum and maximum of Y, then U, then V, while the pixel holds them the
    // other way round, hence the crossed indices. Alpha in p[0] is left as it is.
    p[1] = limit(p[1], range[4], range[5]);
    p[2] = limit(p[2], range[2], range[3]);
    p[3] = limit(p[3], range[0], range[1]);
}

} // namespace

// The caller owns the image returned; on any failure the result is null and the image made so far
// is freed. The rgb vector gets the untouched colours of an RGB file, 3 bytes a pixel, and stays
// empty for an RGBA file. It may be filled even when a later step fails, so the result has to be
// tested first.
OpImage *loadMapPicture(const char *path, std::vector<uint8_t> *rgb) {
    if (rgb)
        rgb->clear();
    if (!path || !hasMapExtension(path)) {
        logWarningText(__LINE__, path, "not a .png file");
        return nullptr;
    }
    OpImage *image = opAllocImage(0, 0, OPIMAGE_EMPTY, 0);
    if (!image) {
        logWarning(__LINE__);
        return nullptr;
    }

    PngRead read{};
    PngHeader header{};
    if (!beginRead(&read, path, false)) {
        opFreeImage(image);
        return nullptr;
    }
    if (!readHeader(&read, &header)) {
        endRead(&read);
        opFreeImage(image);
        return nullptr;
    }
    // The first pass is closed here, before the checks, so that their early returns have only the
    // image to free.
    endRead(&read);

    // Only 8-bit, non-interlaced RGB and RGBA, and only sizes the record
    // holds and memory can take: everything is checked before a byte of
    // pixels is allocated.
    const bool colourRgb = header.colourType == PNG_COLOR_TYPE_RGB;
    const bool colourRgba = header.colourType == PNG_COLOR_TYPE_RGB_ALPHA;
    if ((!colourRgb && !colourRgba) || header.bitDepth != 8 ||
        header.interlace != PNG_INTERLACE_NONE) {
        logWarningText(__LINE__, path, "not an 8-bit RGB or RGBA PNG without interlacing");
        opFreeImage(image);
        return nullptr;
    }
    // The product is taken in 64 bits: 65536 x 65536 x 4 would wrap to 0 in 32 bits and pass. The
    // side limits also have to hold before the sizes are narrowed to 16 bits below.
    if (header.width == 0 || header.height == 0 || header.width > kMapPictureMaxSide ||
        header.height > kMapPictureMaxSide ||
        uint64_t(header.width) * header.height * 4 > kMapPictureMaxBytes) {
        logWarningText(__LINE__, path, "a picture size the map cannot take");
        opFreeImage(image);
        return nullptr;
    }
    image->width = uint16_t(header.width);
    image->height = uint16_t(header.height);
    if (header.hasOffsets) {
        image->xOffset = header.xOffset;
        image->yOffset = header.yOffset;
    }
    // Four bytes a pixel for RGB files too, which leaves the room to widen their rows in place
    // later.
    const size_t bytesPerRow = size_t(header.width) * 4;
    if (opSetBytesPerRow(image, int(bytesPerRow), -1, -1, 0) != 0) {
        logWarning(__LINE__);
        opFreeImage(image);
        return nullptr;
    }
    image->fieldInfo[0] = 0;
    image->fieldInfo[1] = 0;
    image->fieldInfo[2] = image->width;
    image->fieldInfo[3] = image->height;

    auto *pixels = static_cast<uint8_t *>(std::malloc(bytesPerRow * header.height));
    if (!pixels) {
        logWarning(__LINE__);
        opFreeImage(image);
        return nullptr;
    }
    image->planes[0] = pixels; // the image owns it from here: opFreeImage frees it

    if (!beginRead(&read, path, true)) {
        opFreeImage(image);
        return nullptr;
    }
    if (!readRows(&read, &header, pixels, bytesPerRow)) {
        endRead(&read);
        opFreeImage(image);
        return nullptr;
    }
    endRead(&read);

    if (colourRgb) {
        if (rgb) {
            // The copy has to be taken now: the widening and the colour conversion below both
            // overwrite these bytes.
            const size_t rgbRow = size_t(header.width) * 3;
            try {
                rgb->reserve(rgbRow * header.height);
            } catch (const std::bad_alloc &) {
                logWarning(__LINE__);
                opFreeImage(image);
                return nullptr;
            }
            // Appended row by row into the room reserved: no fill first.
            for (png_uint_32 row = 0; row < header.height; ++row) {
                const uint8_t *line = pixels + size_t(row) * bytesPerRow;
                rgb->insert(rgb->end(), line, line + rgbRow);
            }
        }
        // 3 to 4 bytes a pixel in place, from the end of the row backwards.
        for (png_uint_32 row = 0; row < header.height; ++row) {
            uint8_t *line = pixels + size_t(row) * bytesPerRow;
            // Going forwards, pixel 0 would write its alpha to byte 3, the red of pixel 1 not yet
            // read. Backwards, pixel x writes from byte 4x on, and the pixels still to come lie
            // below 3x. The three colours are read first because a pixel's own old and new bytes
            // can overlap.
            for (size_t x = header.width; x-- > 0;) {
                const uint8_t r = line[3 * x], g = line[3 * x + 1], b = line[3 * x + 2];
                line[4 * x + 3] = 255;
                line[4 * x + 2] = b;
                line[4 * x + 1] = g;
                line[4 * x] = r;
            }
        }
    }

    uint8_t range[6] = {0, 255, 0, 255, 0, 255};
    if (opGetPixelRange(range, 0) != 0) {
        logWarning(__LINE__);
        opFreeImage(image);
        return nullptr;
    }
    // The map is RGB: the host converts it with the output format's matrix.
    if (colourRgbaToYuva(pixels, int(bytesPerRow), pixels, int(bytesPerRow), int(header.width),
                         int(header.height), colourMatrix()) != 0) {
        logWarning(__LINE__);
        opFreeImage(image);
        return nullptr;
    }
    // Rows have no padding, so the picture can be walked as one run of pixels.
    const size_t count = size_t(header.width) * header.height;
    for (size_t i = 0; i < count; ++i)
        limitToRange(pixels + 4 * i, range);

    image->aspect = pixelAspectFor(image->width, image->height, path);
    return image;
}

// The counterpart of loadMapPicture for pixels already in memory, with the same size limits and
// the same ownership of the result. The rgba rows must follow each other without padding, width x
// 4 bytes each; they are only read, as the conversion writes into the image's own memory.
OpImage *mapImageFromRgba(const uint8_t *rgba, int width, int height) {
    if (!rgba || width <= 0 || height <= 0 || uint32_t(width) > kMapPictureMaxSide ||
        uint32_t(height) > kMapPictureMaxSide ||
        uint64_t(width) * uint64_t(height) * 4 > kMapPictureMaxBytes) {
        logWarning(__LINE__);
        return nullptr;
    }
    OpImage *image = opAllocImage(0, 0, OPIMAGE_EMPTY, 0);
    if (!image) {
        logWarning(__LINE__);
        return nullptr;
    }
    image->width = uint16_t(width);
    image->height = uint16_t(height);
    const size_t bytesPerRow = size_t(width) * 4;
    if (opSetBytesPerRow(image, int(bytesPerRow), -1, -1, 0) != 0) {
        logWarning(__LINE__);
        opFreeImage(image);
        return nullptr;
    }
    image->fieldInfo[0] = 0;
    image->fieldInfo[1] = 0;
    image->fieldInfo[2] = image->width;
    image->fieldInfo[3] = image->height;
    auto *pixels = static_cast<uint8_t *>(std::malloc(bytesPerRow * size_t(height)));
    if (!pixels) {
        logWarning(__LINE__);
        opFreeImage(image);
        return nullptr;
    }
    image->planes[0] = pixels; // the image owns it from here
    uint8_t range[6] = {0, 255, 0, 255, 0, 255};
    if (opGetPixelRange(range, 0) != 0 ||
        colourRgbaToYuva(rgba, int(bytesPerRow), pixels, int(bytesPerRow), width, height,
                         colourMatrix()) != 0) {
        logWarning(__LINE__);
        opFreeImage(image);
        return nullptr;
    }
    const size_t count = size_t(width) * size_t(height);
    for (size_t i = 0; i < count; ++i)
        limitToRange(pixels + 4 * i, range);
    // Without a path only the size, and for some sizes the host's wide-screen setting, decide the
    // aspect.
    image->aspect = pixelAspectFor(width, height, nullptr);
    return image;
}

// The first source that gives a value wins: a marker in the path, then the side file, then the
// table of sizes. Values from the first two count only from 500 to 2000.
uint16_t pixelAspectFor(int width, int height, const char *path) {
    const bool hasPath = path && path[0] != '\0';
    if (hasPath) {
        // Every "_a" of the path counts, so that a folder name such as
        // "my_apps" does not hide the marker of the file name.
        for (const char *mark = std::strstr(path, "_a"); mark; mark = std::strstr(mark + 1, "_a")) {
            // In "my_apps/world_a1094.png" the first mark is followed by "pps", which reads as 0
            // and is passed over; the second gives 1094.
            const int value = std::atoi(mark + 2);
            if (value >= 500 && value <= 2000)
                return uint16_t(value);
        }
        std::string side = path;
        const size_t slash = side.find_last_of('/');
        const size_t dot = side.find_last_of('.');
        // Only a dot behind the last slash starts an extension: "maps/world.png" becomes
        // "maps/world.asp", and "maps.d/world" becomes "maps.d/world.asp" with its folder intact.
        if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
            side.erase(dot);
        side += ".asp";
        if (FILE *file = std::fopen(side.c_str(), "r")) {
            int value = 0;
            const int got = std::fscanf(file, "%d\n", &value);
            std::fclose(file);
            if (got == 1 && value >= 500 && value <= 2000)
                return uint16_t(value);
        }
    }
    // Stands for every size not listed below.
    int format = 6;
    if ((width == 360 && height == 288) || (width == 720 && height == 576)) {
        // A path decides by its name alone; the host's setting is asked only when there is none.
        if (hasPath)
            format = std::strstr(path, "_169.") || std::strstr(path, "_16_9.") ? 3 : 1;
        else
            format = hostIsWideScreen() ? 3 : 1;
    } else if (width == 1280 && height == 720) {
        format = 7;
    } else if (width == 1440 && height == 1080) {
        format = 8;
    } else if (width == 1920 && height == 1080) {
        format = 9;
    }
    return uint16_t(opGetPixelAspect(format));
}

// Gives 0 with the path in the buffer, or -1 after logging. Whether the map exists is not looked
// at.
int mapPicturePath(char *buffer, size_t size, int style, int big) {
    static const char *const kSmall[] = {
        "%s/programs/voluma/globeimages/world.png",
        "%s/programs/voluma/globeimages/world_borders.png",
        "%s/programs/voluma/globeimages/world_cities.png",
        "%s/programs/voluma/globeimages/world_borders_cities.png",
        "%s/programs/voluma/globeimages/world_more_cities.png",
    };
    static const char *const kBig[] = {
        "%s/programs/voluma/globeimages/world_big.png",
        "%s/programs/voluma/globeimages/world_big_borders.png",
        "%s/programs/voluma/globeimages/world_big_cities.png",
        "%s/programs/voluma/globeimages/world_big_borders_cities.png",
        "%s/programs/voluma/globeimages/world_big_more_cities.png",
    };
    if (!buffer || size == 0) {
        loggerMessage(LOG_LEVEL_ERROR, __LINE__, kEffectSource, kModule, " ");
        return -1;
    }
    // Emptied first, so that a failure from here on leaves an empty string and not the buffer's
    // old content.
    buffer[0] = '\0';
    const char *home = std::getenv("KVHOME");
    if (!home) {
        loggerMessage(LOG_LEVEL_ERROR, __LINE__, kEffectSource, kModule,
                      "no host folder to find the world maps in (KVHOME is not set)");
        return -1;
    }
    // Styles 0 to 3 pick their own entry; any other number, such as -1 or 7, takes the last one,
    // which keeps the index inside the tables.
    const int index = style >= 0 && style <= 3 ? style : 4;
    const char *format = big ? kBig[index] : kSmall[index];
    const int written = std::snprintf(buffer, size, format, home);
    // snprintf returns the length without the terminator, so a result equal to size is already
    // cut: 40 characters need 41 bytes. The cut path is cleared so that it cannot name some other
    // file.
    if (written < 0 || size_t(written) >= size) {
        buffer[0] = '\0';
        loggerMessage(LOG_LEVEL_ERROR, __LINE__, kEffectSource, kModule, " ");
        return -1;
    }
    return 0;
}
