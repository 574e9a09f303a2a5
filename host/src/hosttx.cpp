// The host's image library: the image requester, its preference records
// and the pictures they stand for.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include <jpeglib.h>
#include <png.h>

#include "jpegread.h"
#include "vlmhost/filesafety.h"

#include "gui_state.h"
#include "vlmhost/hostcolour.h"
#include "vlmhost/hostgfx.h"
#include "vlmhost/hostopcommon.h"
#include "vlmhost/hosttx.h"
#include "vlmhost/logger.h"

// Turns a user's choice of picture or colour into a fixed-size preference record, and such a
// record into an OpImage. A request from txAllocRequest stays in a set of live pointers until
// txFreeRequest, and the functions that take a request check it against that set first. txRequest
// fills the request's record from the answer it takes from the GUI state, txGetStatus tells
// whether a choice was made, and txGetPrefs copies the record out. txGetOpImage later needs just
// the record: it paints a solid colour, or has the PNG or JPEG file decoded to RGBA and converted
// to YUVA.
struct TxRequest {
    TxPrefs prefs;
    int types = 0;
    // 1 once txRequest has stored a choice; the next txRequest sets it back to 0 before it looks
    // at its answer.
    int status = 0;
};

namespace {

const char *const kSource = "src\\hosttx";
constexpr int kMaxSide = 16384;
// 2^26 = 67108864 pixels: 16384 x 4096 just passes, while 16384 x 16384 does not, though each side
// is within kMaxSide.
constexpr int64_t kMaxPixels = int64_t(1) << 26;
const char kMagic[4] = {'X', 'T', 'p', 0};
const char kSolidPool[] = "/imagepool/grey/sys/";

std::unordered_set<const TxRequest *> &liveRequests() {
    static std::unordered_set<const TxRequest *> set;
    return set;
}

// Looks the address up without reading through it, so a pointer that was already freed can be
// tested too.
bool validRequest(const TxRequest *r) {
    return r && liveRequests().count(r) != 0;
}

void fail(int line, const std::string &text) {
    gui::log(LOG_LEVEL_ERROR, line, kSource, text);
}

// Decoded RGBA rows, top row first.
struct Rgba {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
};

// Plain memory only: libpng leaves its errors through longjmp.
struct PngFailure {
    std::jmp_buf jump;
    char message[256];
};

// libpng requires that this handler does not return. The text goes into the reader's PngFailure
// first, cut to 255 characters, and is read from there after the jump.
void pngError(png_structp png, png_const_charp message) {
    auto *f = static_cast<PngFailure *>(png_get_error_ptr(png));
    std::snprintf(f->message, sizeof f->message, "%s", message ? message : "PNG error");
    std::longjmp(f->jump, 1);
}

// Replaces libpng's own handler, which would print to stderr; a warning is dropped and reading
// goes on.
void pngWarning(png_structp, png_const_charp) {}

// The row pointers of an interlaced picture are the caller's: nothing with
// a destructor changes in here between setjmp and a longjmp.
bool readPng(FILE *file, const std::string &path, Rgba &out, std::vector<png_bytep> &rows) {
    PngFailure failure;
    failure.message[0] = 0;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &failure, pngError, pngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // png_destroy_read_struct accepts null pointers, so one call serves whichever of the two
    // allocations failed.
    if (!png || !info) {
        png_destroy_read_struct(&png, &info, nullptr);
        fail(__LINE__, path + ": out of memory for the PNG reader");
        return false;
    }
    // The errors libpng raises in the calls below come back to this branch, so the jump must be
    // set before the first of them.
    if (setjmp(failure.jump)) {
        png_destroy_read_struct(&png, &info, nullptr);
        fail(__LINE__, path + ": damaged PNG (" + std::string(failure.message) + ")");
        return false;
    }
    png_init_io(png, file);
    png_set_user_limits(png, kMaxSide, kMaxSide);
    // Ancillary chunks are never needed: a damaged file must not make the
    // reader allocate or inflate gigabytes for them.
    png_set_chunk_malloc_max(png, 1u << 20);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    // Each name takes five bytes, four letters and a zero. The literal ends with one more zero, so
    // 15 names make 76 bytes, and 76 / 5 still gives 15.
    static const png_byte kIgnored[] = "tEXt\0zTXt\0iTXt\0pCAL\0sCAL\0sPLT\0iCCP\0eXIf\0"
                                       "hIST\0tIME\0bKGD\0cHRM\0pHYs\0sTER\0oFFs\0";
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kIgnored,
                                static_cast<int>(sizeof kIgnored / 5));
    png_read_info(png, info);
    const bool interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    // These four steps bring each PNG colour type to 8-bit RGBA: palettes and low-depth grey are
    // expanded and transparency becomes alpha, 16-bit samples are cut to 8, grey becomes RGB, and
    // a picture without alpha gets 255.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    // Has to be asked for before png_read_update_info; the answer is 7 passes for an interlaced
    // picture and 1 otherwise.
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    out.width = static_cast<int>(png_get_image_width(png, info));
    out.height = static_cast<int>(png_get_image_height(png, info));
    // The rows below are laid out at width * 4 bytes. Any other row size would make libpng write
    // over the next row or leave gaps, so it ends in the setjmp branch.
    if (png_get_rowbytes(png, info) != static_cast<size_t>(out.width) * 4)
        png_error(png, "unexpected row size");
    if (static_cast<int64_t>(out.width) * out.height > kMaxPixels)
        png_error(png, "picture larger than 64 megapixels");
    const size_t rowBytes = static_cast<size_t>(out.width) * 4;
    if (!interlaced) {
        // Row by row, growing with what the file really holds: a damaged
        // file that claims a huge size fails before much is allocated.
        for (int y = 0; y < out.height; ++y) {
            // resize may move the pixels, so the row's address is taken from data() again after
            // it.
            out.pixels.resize((static_cast<size_t>(y) + 1) * rowBytes);
            png_read_row(png, out.pixels.data() + static_cast<size_t>(y) * rowBytes, nullptr);
        }
    } else {
        // Each pass comes back to the same rows, so the whole picture must exist, and must not
        // move once the row pointers are taken.
        out.pixels.resize(rowBytes * static_cast<size_t>(out.height));
        rows.resize(static_cast<size_t>(out.height));
        for (int y = 0; y < out.height; ++y)
            rows[static_cast<size_t>(y)] = out.pixels.data() + static_cast<size_t>(y) * rowBytes;
        for (int pass = 0; pass < passes; ++pass)
            png_read_rows(png, rows.data(), nullptr, static_cast<png_uint_32>(out.height));
    }
    // Reads on to the end chunk, so a file cut off after its last row still counts as damaged.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

bool readJpeg(FILE *file, const std::string &path, Rgba &out) {
    vlmhost::JpegLimits limits;
    limits.maxPixels = kMaxPixels;
    limits.maxSide = kMaxSide;
    limits.damageFails = false; // as libjpeg shows it, as before
    unsigned char *pixels = nullptr;
    // Room for libjpeg's longest message and the words decodeJpegRgba puts round it.
    char why[JMSG_LENGTH_MAX + 64];
    int w = 0, h = 0;
    if (!vlmhost::decodeJpegRgba(file, limits, &pixels, &w, &h, why, sizeof why)) {
        fail(__LINE__, path + ": " + why);
        return false;
    }
    out.width = w;
    out.height = h;
    // The decoder's buffer comes from malloc, so it is copied into the vector and then released
    // with free.
    out.pixels.assign(pixels, pixels + static_cast<size_t>(w) * h * 4);
    std::free(pixels);
    return true;
}

// The first bytes choose the decoder, not the ending of the file name. The failure paths here and
// in the two readers log their reason, so callers just return.
bool readPicture(const std::string &path, Rgba &out) {
    std::string why;
    FILE *file = vlmhost::openInputFile(path, false, &why);
    if (!file) {
        fail(__LINE__, path + ": " + why);
        return false;
    }
    unsigned char head[8] = {};
    std::vector<png_bytep> rows;
    size_t n = std::fread(head, 1, sizeof head, file);
    // Both decoders expect to read the signature themselves.
    std::rewind(file);
    bool ok = false;
    if (n == 8 && png_sig_cmp(head, 0, 8) == 0)
        ok = readPng(file, path, out, rows);
    else if (n >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF)
        ok = readJpeg(file, path, out);
    else
        fail(__LINE__, path + ": not a PNG or JPEG picture");
    std::fclose(file);
    // Holds for both decoders: callers get sides from 1 to 16384, so width * 4 stays well within
    // an int.
    if (ok &&
        (out.width <= 0 || out.height <= 0 || out.width > kMaxSide || out.height > kMaxSide)) {
        fail(__LINE__, path + ": unusable picture size");
        ok = false;
    }
    return ok;
}

void setField(OpImage *image) {
    image->fieldInfo[0] = 0;
    image->fieldInfo[1] = 0;
    image->fieldInfo[2] = image->width;
    image->fieldInfo[3] = image->height;
    image->aspect = 1000;
}

// Painted as YUVA first and converted when OPIMAGE_YUV420 is asked for; any other format value
// gets the YUVA picture.
OpImage *solid(uint32_t yuva, int format) {
    OpImage *image = opAllocImage(TX_SOLID_WIDTH, TX_SOLID_HEIGHT, OPIMAGE_YUVA, 0);
    if (!image) {
        fail(__LINE__, "txGetOpImage: no memory for the picture");
        return nullptr;
    }
    gxSetImage(image, yuva, 0);
    setField(image);
    if (format == OPIMAGE_YUV420)
        return opConvertImage(image, OPIMAGE_YUV420, 0);
    return image;
}

bool hasMagic(const TxPrefs *p) {
    return std::memcmp(p->magic, kMagic, 4) == 0;
}

// A zero-terminated field of a record as text, or empty when unterminated.
std::string field(const char *f, size_t size) {
    size_t n = strnlen(f, size);
    return n < size ? std::string(f, n) : std::string();
}

} // namespace

extern "C" {

VLMHOST_API TxRequest *txAllocRequest(int flags) {
    (void)flags;
    auto *r = new (std::nothrow) TxRequest;
    if (!r) {
        fail(__LINE__, "txAllocRequest: out of memory");
        return nullptr;
    }
    // A zeroed record lacks the magic, so if nothing is ever set or chosen, txGetOpImage answers
    // it with the default colour.
    std::memset(&r->prefs, 0, sizeof r->prefs);
    liveRequests().insert(r);
    return r;
}

// Takes the bytes as they are: magic and source are looked at when the record is read, in
// txGetOpImage and txPrefsGetPath.
VLMHOST_API int txSetPrefs(TxRequest *request, const void *prefs) {
    if (!validRequest(request) || !prefs) {
        fail(__LINE__, "txSetPrefs: bad request or record");
        return -1;
    }
    std::memcpy(&request->prefs, prefs, sizeof(TxPrefs));
    return 0;
}

VLMHOST_API int txSetTypes(TxRequest *request, int types) {
    if (!validRequest(request))
        return -1;
    request->types = types;
    return 0;
}

// Returns 0 for a choice, a cancel and a refused picture alike; txGetStatus tells them apart. No
// answer at all counts as a cancel.
VLMHOST_API int txRequest(TxRequest *request, int flags) {
    (void)flags;
    if (!validRequest(request)) {
        fail(__LINE__, "txRequest: unknown request");
        return -1;
    }
    request->status = 0;
    const nlohmann::json *a = gui::takeAnswer("image");
    if (!a || (a->contains("cancel") && (*a)["cancel"].is_boolean() && (*a)["cancel"].get<bool>()))
        return 0; // the user cancelled
    // The choice is built in a copy, so a refused picture or path leaves the request's earlier
    // record as it was.
    TxPrefs chosen;
    std::memcpy(&chosen, &request->prefs, sizeof chosen);
    if (a->contains("path")) {
        std::string path = (*a)["path"].get<std::string>();
        // Decodes the whole picture only to learn that it can be read; the pixels are thrown away
        // and txGetOpImage decodes the file again.
        Rgba probe;
        if (!readPicture(path, probe))
            return 0; // the requester shows no such picture to choose
        if (txPrefsSetFile(&chosen, path.c_str()) != 0) {
            fail(__LINE__, path + ": the path is too long for the image record (folder 63, "
                                  "name 31 bytes)");
            return 0;
        }
    } else if (a->contains("colour")) {
        // Hexadecimal text, stored as the YUVA value without conversion.
        txPrefsSetColour(&chosen, static_cast<uint32_t>(
                                      std::stoul((*a)["colour"].get<std::string>(), nullptr, 16)));
    } else {
        uint32_t rgb =
            static_cast<uint32_t>(std::stoul((*a)["rgb"].get<std::string>(), nullptr, 16));
        // The RGB digits move up one byte and alpha 255 fills the lowest: "FF8000" becomes
        // 0xFF8000FF before the conversion to YUVA.
        txPrefsSetColour(&chosen, colourRgbToYuva(rgb << 8 | 0xFF, colourMatrix()));
    }
    request->prefs = chosen;
    request->status = 1;
    return 0;
}

VLMHOST_API int txGetStatus(TxRequest *request) {
    return validRequest(request) ? request->status : 0;
}

VLMHOST_API int txGetPrefs(TxRequest *request, void *prefs, int size) {
    // The size must match exactly, so a caller with a different record size is refused rather than
    // given a partial or overlong copy.
    if (!validRequest(request) || !prefs || size != TX_PREFS_SIZE) {
        fail(__LINE__, "txGetPrefs: bad request, record or size");
        return -1;
    }
    std::memcpy(prefs, &request->prefs, TX_PREFS_SIZE);
    return 0;
}

VLMHOST_API void txFreeRequest(TxRequest *request) {
    if (!validRequest(request))
        return;
    // Leaves the set before the memory goes, so a repeated call with the same pointer stops at the
    // check above.
    liveRequests().erase(request);
    delete request;
}

VLMHOST_API OpImage *txGetOpImage(const void *prefs, int format, int flags) {
    (void)flags;
    if (!prefs) {
        fail(__LINE__, "txGetOpImage: no preference record");
        return nullptr;
    }
    TxPrefs p;
    // Copied because the caller's bytes need not be aligned for a TxPrefs.
    std::memcpy(&p, prefs, sizeof p);
    if (hasMagic(&p) && p.source == TX_SOURCE_COLOUR)
        return solid(p.colour, format);
    if (hasMagic(&p) && p.source == TX_SOURCE_FILE) {
        char path[sizeof p.directory + sizeof p.name + 2];
        if (txPrefsGetPath(&p, path, sizeof path) != 0) {
            fail(__LINE__, "txGetOpImage: the image record names no readable path");
            return nullptr;
        }
        OpImage *image = txGetOpImageFile(path, 0);
        if (image && format == OPIMAGE_YUV420)
            return opConvertImage(image, OPIMAGE_YUV420, 0);
        return image;
    }
    // A record without the magic, or with another source, gives the default colour instead of an
    // error.
    return solid(TX_DEFAULT_COLOUR, format);
}

VLMHOST_API OpImage *txGetOpImageFile(const char *path, int flags) {
    (void)flags;
    if (!path || !*path) {
        fail(__LINE__, "txGetOpImageFile: no file name");
        return nullptr;
    }
    Rgba rgba;
    if (!readPicture(path, rgba))
        return nullptr;
    OpImage *image = opAllocImage(rgba.width, rgba.height, OPIMAGE_YUVA, 0);
    if (!image) {
        fail(__LINE__, std::string(path) + ": no memory for a picture of " +
                           std::to_string(rgba.width) + " x " + std::to_string(rgba.height));
        return nullptr;
    }
    // Alpha is carried over.
    if (colourRgbaToYuva(rgba.pixels.data(), rgba.width * 4, image->planes[0], image->bytesPerRow,
                         rgba.width, rgba.height, colourMatrix()) != 0) {
        fail(__LINE__, std::string(path) + ": the picture's colours cannot be converted");
        // The image has not been handed out yet, so it must be freed here.
        opFreeImage(image);
        return nullptr;
    }
    setField(image);
    return image;
}

VLMHOST_API void txPrefsSetColour(void *prefs, uint32_t yuva) {
    if (!prefs)
        return;
    TxPrefs p;
    // Clears padding and unused fields, and supplies the zero that ends the folder text, which is
    // copied below without its own.
    std::memset(&p, 0, sizeof p);
    std::memcpy(p.magic, kMagic, 4);
    p.options = 0x00FF0000u;
    p.colour = yuva;
    p.source = TX_SOURCE_COLOUR;
    std::memcpy(p.directory, kSolidPool, sizeof kSolidPool - 1);
    std::memcpy(prefs, &p, sizeof p);
}

VLMHOST_API int txPrefsSetFile(void *prefs, const char *path) {
    if (!prefs || !path)
        return -1;
    std::string s(path);
    size_t slash = s.rfind('/');
    // The folder keeps its slash so that txPrefsGetPath can simply join the two: "/a/b/c.png"
    // splits into "/a/b/" and "c.png". Without a slash the folder is empty; a path that ends in
    // one has no name and is refused.
    std::string dir = slash == std::string::npos ? "" : s.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? s : s.substr(slash + 1);
    TxPrefs p;
    // A text as long as its field is refused too, since one byte must remain for the closing zero.
    if (name.empty() || dir.size() >= sizeof p.directory || name.size() >= sizeof p.name)
        return -1;
    std::memset(&p, 0, sizeof p);
    std::memcpy(p.magic, kMagic, 4);
    p.options = 0x00FF0000u;
    p.source = TX_SOURCE_FILE;
    std::memcpy(p.directory, dir.data(), dir.size());
    std::memcpy(p.name, name.data(), name.size());
    // Written last, so a refused path leaves the caller's record untouched.
    std::memcpy(prefs, &p, sizeof p);
    return 0;
}

VLMHOST_API int txPrefsGetPath(const void *prefs, char *out, size_t capacity) {
    if (!prefs || !out || capacity == 0)
        return -1;
    TxPrefs p;
    std::memcpy(&p, prefs, sizeof p);
    if (!hasMagic(&p) || p.source != TX_SOURCE_FILE)
        return -1;
    std::string dir = field(p.directory, sizeof p.directory);
    std::string name = field(p.name, sizeof p.name);
    if (name.empty())
        return -1;
    std::string path = dir + name;
    // The closing zero needs room as well; a path that does not fit is refused, never cut.
    if (path.size() + 1 > capacity)
        return -1;
    std::memcpy(out, path.c_str(), path.size() + 1);
    return 0;
}

} // extern "C"
