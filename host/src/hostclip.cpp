// The clip store: clips from Y4M files, stills and test patterns, numbered
// frame by frame, read field by field into host images.
#include "vlmhost/hostclip.h"
#include "vlmhost/hostopcommon.h"
#include "vlmhost/logger.h"

#include "vlmhost/hostcolour.h"
#include "vlmhost/hostgfx.h"
#include "fields_internal.h"
#include "hostclip_av.h"
#include "hostclip_retime.h"
#include "hostopcommon_planes.h"
#include "hostscale.h"

#include <jpeglib.h>

#include "jpegread.h"
#include "vlmhost/filesafety.h"
#include <png.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <set>

// ---- readers

namespace {

using vlmhost::Clip;
using vlmhost::PlanarRef;
using vlmhost::PlaneRef;

// Upper bound on width times height, 67,108,864 pixels. The tests use "greater than", so 8192x8192
// is just allowed. The Y4M header, the PNG size and the JPEG limits are held to it before a
// picture buffer is allocated; patterns stay within it through their side limit of 8192.
constexpr int64_t kMaxPixels = 64LL * 1024 * 1024; // per picture
// Caps the Y4M frame index and the length given to a still. The pattern option "frames" has its
// own tighter limit of 1000000.
constexpr int kMaxFrames = 10000000;

// Lets a FilePtr own a stdio stream, so the early returns in the openers close it. Y4mClip keeps
// its stream for as long as it lives, because frames are read from it on demand.
struct FileCloser {
    void operator()(FILE *f) const {
        if (f)
            std::fclose(f);
    }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// Pairs with opAllocImage: a picture held in an ImagePtr goes back through opFreeImage when the
// pointer is reset or its clip is destroyed.
struct ImageFree {
    void operator()(OpImage *im) const { opFreeImage(im); }
};
using ImagePtr = std::unique_ptr<OpImage, ImageFree>;

// Callers may pass null when they do not want the reason, so the readers here report through this
// and need no test of their own.
void setError(std::string *error, const std::string &text) {
    if (error)
        *error = text;
}

// Runs before a frame is loaded or rendered, so an unusable target costs no file access and leaves
// the one-frame caches as they were.
bool checkTarget(const std::string &name, OpImage *image, std::string *error) {
    if (!vlmhost::imageIsUsable(image)) {
        setError(error, name + ": the image to read into has no pixels or an unknown format");
        return false;
    }
    return true;
}

// Frame n of an interlaced clip, field by field (see Clip::readFrame).
bool readByFields(Clip &clip, int n, OpImage *image, std::string *error) {
    // The path is readFrame, then this, then readField twice over through the callback. readField
    // goes straight to the clip's read() with a field number of 0 or 1 and does not come back to
    // readFrame, so there is no recursion.
    if (!checkTarget(clip.name(), image, error))
        return false;
    std::string why;
    const bool ok = vlmhost::readFrameByFields(
        [&](int field, OpImage *rows) { return clip.readField(n, field, rows, error); }, image,
        &why);
    // A field that fails has already put its message into `error` through the callback. `why` is
    // copied only when it holds text, so that an empty reason does not wipe out the message of the
    // reader.
    if (!ok && !why.empty())
        setError(error, clip.name() + ": " + why);
    return ok;
}

// ---- Y4M

struct Y4mHeader {
    // The defaults stand for tags the header leaves out: 25 frames a second, progressive. Width
    // and height have no default, and parseY4mHeader refuses a header without them. A pixel aspect
    // of 0:0 means none was given.
    int width = 0, height = 0;
    int fpsNum = 25, fpsDen = 1;
    int sarNum = 0, sarDen = 0;
    bool interlaced = false, topFirst = true;
};

// Accepts plain digits only: no sign, no space, no empty text. Ten digits at most means v stays
// below 10,000,000,000 and cannot overflow 64 bits before it is compared with maxValue.
// "2147483648" passes the loop but fails against INT32_MAX. `value` is written only on success.
bool parseInt(const std::string &s, int64_t maxValue, int64_t &value) {
    if (s.empty() || s.size() > 10)
        return false;
    int64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    if (v > maxValue)
        return false;
    value = v;
    return true;
}

// Both halves must parse before either result is written, so a bad ratio leaves the defaults in
// place. "30000:1001" gives 30000 and 1001; "1:2:3" fails because the second half, "2:3", is not a
// number. Zeros pass and are left to the caller.
bool parseRatio(const std::string &s, int &num, int &den) {
    const size_t colon = s.find(':');
    int64_t n, d;
    if (colon == std::string::npos || !parseInt(s.substr(0, colon), INT32_MAX, n) ||
        !parseInt(s.substr(colon + 1), INT32_MAX, d))
        return false;
    num = static_cast<int>(n);
    den = static_cast<int>(d);
    return true;
}

// Parses the stream header line (without its newline).
bool parseY4mHeader(const std::string &line, Y4mHeader &h, std::string &why) {
    static const char kMagic[] = "YUV4MPEG2";
    // The tenth character must be a space if there is one, so "YUV4MPEG2X" is refused. A line
    // shorter than nine characters compares unequal and is refused here too.
    if (line.compare(0, 9, kMagic) != 0 || (line.size() > 9 && line[9] != ' ')) {
        why = "not a YUV4MPEG2 file (the header does not start with YUV4MPEG2)";
        return false;
    }
    bool haveW = false, haveH = false;
    size_t pos = 9;
    // Splits the rest of the line at spaces; runs of spaces are skipped one at a time. In
    // "YUV4MPEG2 W720 H576" pos goes from 9 to 10, the token is "W720" and pos then stands at 14.
    // A token begins at a character that is not a space, so token[0] exists.
    while (pos < line.size()) {
        if (line[pos] == ' ') {
            ++pos;
            continue;
        }
        size_t end = line.find(' ', pos);
        if (end == std::string::npos)
            end = line.size();
        const std::string token = line.substr(pos, end - pos);
        pos = end;
        const char tag = token[0];
        const std::string value = token.substr(1);
        int64_t v;
        switch (tag) {
        case 'W':
        case 'H':
            // Zero is refused here because parseInt lets it through. A repeated tag is not an
            // error: the later value wins.
            if (!parseInt(value, 65535, v) || v == 0) {
                why = std::string("the header's ") + (tag == 'W' ? "width" : "height") + " '" +
                      token + "' is not a number from 1 to 65535";
                return false;
            }
            (tag == 'W' ? h.width : h.height) = static_cast<int>(v);
            (tag == 'W' ? haveW : haveH) = true;
            break;
        case 'F':
            if (!parseRatio(value, h.fpsNum, h.fpsDen)) {
                why = "the header's frame rate '" + token + "' is not of the form Fnum:den";
                return false;
            }
            // F0:0, or a zero on either side, falls back to 25:1, so neither part of the rate
            // leaves the parser as zero and later arithmetic can divide by them.
            if (h.fpsNum == 0 || h.fpsDen == 0) {
                h.fpsNum = 25; // unknown rate
                h.fpsDen = 1;
            }
            break;
        case 'A':
            // Unlike the rate, a zero aspect is kept as it is and handed on to placePicture with
            // the picture.
            if (!parseRatio(value, h.sarNum, h.sarDen)) {
                why = "the header's pixel aspect '" + token + "' is not of the form Anum:den";
                return false;
            }
            break;
        case 'I':
            if (value == "p" || value == "?") {
                h.interlaced = false;
            } else if (value == "t" || value == "b") {
                h.interlaced = true;
                h.topFirst = value == "t";
            } else if (value == "m") {
                why = "mixed interlacing (Im) is not supported";
                return false;
            } else {
                why = "unknown interlacing '" + token + "' (known: Ip, It, Ib)";
                return false;
            }
            break;
        case 'C':
            // The four names are read alike, as planes of 8-bit samples with chroma halved both
            // ways; which of them was given is not recorded. A header without a C tag is taken as
            // 4:2:0 as well.
            if (value != "420" && value != "420jpeg" && value != "420paldv" &&
                value != "420mpeg2") {
                why = "colour space '" + token +
                      "' is not supported (only 4:2:0 8-bit: C420, C420jpeg, C420paldv, "
                      "C420mpeg2)";
                return false;
            }
            break;
        default:
            break; // X tags and unknown tags are ignored
        }
    }
    if (!haveW || !haveH) {
        why = std::string("the header gives no ") + (!haveW ? "width (W)" : "height (H)");
        return false;
    }
    // Widened before multiplying: two sides of 65535 give 4,294,836,225, which does not fit in an
    // int.
    if (static_cast<int64_t>(h.width) * h.height > kMaxPixels) {
        why = "the picture size " + std::to_string(h.width) + "x" + std::to_string(h.height) +
              " is too large";
        return false;
    }
    return true;
}

// Holds an index of where the picture data of the frames starts, not the pictures themselves.
// open() must succeed before a read, since it fills the header, the plane sizes and the index.
// Reading moves the file position and replaces the one cached frame, so two reads of one clip must
// not overlap; for clips in the store its mutex sees to that.
class Y4mClip final : public Clip {
  public:
    // Either a file or a memory copy is the source.
    Y4mClip(std::string name, FilePtr file, std::vector<uint8_t> memory)
        : name_(std::move(name)), file_(std::move(file)), memory_(std::move(memory)) {}

    // Reads the header and indexes every frame; false with the reason.
    bool open(std::string &why) {
        std::string line;
        int64_t pos = 0;
        if (!readLine(pos, line, 4096)) {
            why = size() == 0 ? "the file is empty"
                              : "not a YUV4MPEG2 file (no header line ending in a newline)";
            return false;
        }
        if (!parseY4mHeader(line, header_, why))
            return false;
        const int64_t w = header_.width, h = header_.height;
        // Chroma sides round up, so an odd last column or row still has its sample. A 5x3 picture
        // has 3x2 chroma planes and takes 15 + 2 * 6 = 27 bytes.
        chromaWidth_ = static_cast<int>((w + 1) / 2);
        chromaHeight_ = static_cast<int>((h + 1) / 2);
        frameBytes_ = static_cast<size_t>(w * h + 2LL * chromaWidth_ * chromaHeight_);
        const int64_t total = size();
        // Walks from one FRAME line to the next and steps over the picture data without reading
        // it, so a long file is indexed quickly. pos is at the start of a FRAME line on entry to
        // each round.
        while (pos < total) {
            const int n = static_cast<int>(offsets_.size());
            // readLine moves pos even when it fails, so the start of the line is kept for the
            // tests and messages below.
            const int64_t at = pos;
            const bool lineRead = readLine(pos, line, 4096);
            // The file ends inside the last frame's FRAME line: a cut file.
            if (!lineRead && total - at < 4096 && isFrameLineStart(at, total)) {
                why = "frame " + std::to_string(n) + " is truncated (" +
                      std::to_string(total - at) + " bytes of its FRAME line)";
                return keepCompleteFrames(why);
            }
            // Parameters after "FRAME " are accepted and ignored, while "FRAMES" is not. Missing
            // the word usually means that the frame size is wrong, so the whole file is refused
            // instead of keeping the frames already indexed.
            if (!lineRead || line.compare(0, 5, "FRAME") != 0 ||
                (line.size() > 5 && line[5] != ' ')) {
                why = "frame " + std::to_string(n) + " at byte " + std::to_string(at) +
                      " does not start with FRAME: the data does not match the picture size " +
                      std::to_string(w) + "x" + std::to_string(h) + " of the header";
                return false;
            }
            // pos is past the FRAME line here, so what is left must hold a whole picture. At
            // 720x576 that is 622,080 bytes; with 300,000 left the frame is not indexed and the
            // earlier ones are kept.
            if (total - pos < static_cast<int64_t>(frameBytes_)) {
                why = "frame " + std::to_string(n) + " is truncated (" +
                      std::to_string(total - pos) + " of " + std::to_string(frameBytes_) +
                      " bytes)";
                return keepCompleteFrames(why);
            }
            if (n >= kMaxFrames) {
                why = "more than " + std::to_string(kMaxFrames) + " frames";
                return false;
            }
            offsets_.push_back(pos);
            pos += static_cast<int64_t>(frameBytes_);
        }
        // Reached with an empty index when the file ends right after its header line, since the
        // loop then does not run at all.
        if (offsets_.empty()) {
            why = "the file holds no frames";
            return false;
        }
        return true;
    }

    const std::string &name() const override { return name_; }
    int frameCount() const override { return static_cast<int>(offsets_.size()); }
    int width() const override { return header_.width; }
    int height() const override { return header_.height; }
    int fpsNum() const override { return header_.fpsNum; }
    int fpsDen() const override { return header_.fpsDen; }
    bool interlaced() const override { return header_.interlaced; }
    bool topFieldFirst() const override { return header_.topFirst; }
    int sarNum() const override { return header_.sarNum; }
    int sarDen() const override { return header_.sarDen; }

    // A field number of -1 asks for the whole picture at once. Interlaced material goes field by
    // field so that rows of different times are handled apart; an interlaced picture of one row
    // has no second field and is read whole.
    bool readFrame(int n, OpImage *image, std::string *error) override {
        if (header_.interlaced && header_.height > 1)
            return readByFields(*this, n, image, error);
        return read(n, -1, image, error);
    }
    // Only the low bit of `field` counts, so the -1 that stands for a whole frame cannot reach
    // read() from here.
    bool readField(int n, int field, OpImage *image, std::string *error) override {
        return read(n, field & 1, image, error);
    }

  private:
    // A file cut in its last frame (a recording stopped, a copy cut short)
    // keeps the frames before it, told once; without one whole frame it
    // is refused with `why`.
    bool keepCompleteFrames(std::string &why) {
        // `why` is left as it was, so open() fails with the reason the caller had prepared.
        if (offsets_.empty())
            return false;
        const std::string text = name_ + ": " + why + "; the last frame is left out and the " +
                                 std::to_string(offsets_.size()) + " before it are read";
        loggerMessage(LOG_LEVEL_WARNING, __LINE__, "host\\hostclip", 0x1000000, text.c_str());
        // Told on standard error too, once for each file however often it
        // is opened.
        static std::mutex lock;
        // Shared by the Y4M clips of the whole process, hence the lock of its own. The logger gets
        // the message at each opening; only standard error is limited to once per name.
        static std::set<std::string> told;
        std::lock_guard<std::mutex> hold(lock);
        if (told.insert(name_).second)
            std::fprintf(stderr, "warning: %s\n", text.c_str());
        // Opening now counts as a success, so the reason must not be left behind for the caller to
        // show.
        why.clear();
        return true;
    }

    // Whether the bytes from `at` to the end are the start of "FRAME".
    bool isFrameLineStart(int64_t at, int64_t total) const {
        // Compares only as many bytes as are left, five at most. A file ending in "FR" is compared
        // over two bytes and counts as cut; one ending in "XY" does not and is reported as a
        // mismatch. The caller's loop makes sure at least one byte is left.
        char head[5] = {};
        const size_t n = static_cast<size_t>(std::min<int64_t>(5, total - at));
        return readAt(at, head, n) && std::memcmp(head, "FRAME", n) == 0;
    }

    // Asked anew on each call, so it follows a file whose length changes. If the length cannot be
    // had it gives 0, which open() then treats as an empty file.
    int64_t size() const {
        if (!file_)
            return static_cast<int64_t>(memory_.size());
        struct stat st;
        if (fstat(fileno(file_.get()), &st) != 0)
            return 0;
        return st.st_size;
    }

    // Reads bytes at an offset; false when fewer are there.
    bool readAt(int64_t at, void *out, size_t n) const {
        if (!file_) {
            if (at < 0 || static_cast<uint64_t>(at) + n > memory_.size())
                return false;
            std::memcpy(out, memory_.data() + at, n);
            return true;
        }
        // Seeks before reading, so no caller depends on where the stream stands. This matters from
        // the start: openClip has already read nine bytes from the same stream to recognise the
        // format.
        if (fseeko(file_.get(), static_cast<off_t>(at), SEEK_SET) != 0)
            return false;
        return std::fread(out, 1, n, file_.get()) == n;
    }

    // A line of at most maxLength bytes before its newline; pos moves past it.
    bool readLine(int64_t &pos, std::string &line, size_t maxLength) const {
        // Reads in pieces of up to 256 bytes until a newline turns up. The limit keeps a binary
        // file without newlines from being gathered whole into `line`.
        line.clear();
        char chunk[256];
        const int64_t total = size();
        while (line.size() <= maxLength) {
            const int64_t left = total - pos;
            if (left <= 0)
                return false;
            const size_t n = static_cast<size_t>(std::min<int64_t>(left, sizeof chunk));
            if (!readAt(pos, chunk, n))
                return false;
            const void *nl = std::memchr(chunk, '\n', n);
            if (nl) {
                const size_t k = static_cast<size_t>(static_cast<const char *>(nl) - chunk);
                line.append(chunk, k);
                pos += static_cast<int64_t>(k) + 1;
                // The last piece can take the line past the limit even though the loop condition
                // held when it was read, so the length is tested once more.
                return line.size() <= maxLength;
            }
            line.append(chunk, n);
            pos += static_cast<int64_t>(n);
        }
        return false;
    }

    // Makes frame_ hold frame n, from the cache if it is there already. It is also where the frame
    // number is checked, before offsets_ is indexed with it.
    bool load(int n, std::string *error) {
        if (n < 0 || n >= frameCount()) {
            setError(error, name_ + ": no frame " + std::to_string(n) + " (the clip has " +
                                std::to_string(frameCount()) + ")");
            return false;
        }
        // Reading an interlaced frame asks for the same n twice, once per field, and the second
        // time needs no file access.
        if (cached_ == n)
            return true;
        // The buffer is about to be overwritten. Were the old number kept, a read that fails
        // halfway would leave mixed data that a later call takes for a good frame.
        cached_ = -1;
        frame_.resize(frameBytes_);
        if (!readAt(offsets_[static_cast<size_t>(n)], frame_.data(), frameBytes_)) {
            setError(error, name_ + ": frame " + std::to_string(n) +
                                " cannot be read (the file is shorter than when it was opened)");
            return false;
        }
        cached_ = n;
        return true;
    }

    bool read(int n, int field, OpImage *image, std::string *error) {
        if (!checkTarget(name_, image, error) || !load(n, error))
            return false;
        const int w = header_.width, h = header_.height;
        const int cw = chromaWidth_, ch = chromaHeight_;
        const uint8_t *y = frame_.data();
        // The planes lie one after another, Y, U, V, with no padding, so the row length equals the
        // plane width. In the 5x3 case U starts at byte 15 and V at byte 21. The cast does the
        // multiplication in size_t.
        const uint8_t *u = y + static_cast<size_t>(w) * h;
        const uint8_t *v = u + static_cast<size_t>(cw) * ch;
        // Only points into frame_, so it must be used before the next load() changes that buffer.
        // It is built on the stack and used up by placePicture within this call.
        vlmhost::SourcePicture pic;
        pic.planar = PlanarRef{PlaneRef{y, w, h, w, 1}, PlaneRef{u, cw, ch, cw, 1},
                               PlaneRef{v, cw, ch, cw, 1}};
        pic.width = w;
        pic.height = h;
        pic.interlaced = header_.interlaced;
        pic.sarNum = header_.sarNum;
        pic.sarDen = header_.sarDen;
        std::string why;
        if (!vlmhost::placePicture(pic, field, fit(), image, &why)) {
            setError(error, name_ + ": " + why);
            return false;
        }
        return true;
    }

    std::string name_;
    FilePtr file_;
    std::vector<uint8_t> memory_;
    Y4mHeader header_;
    int chromaWidth_ = 0, chromaHeight_ = 0;
    size_t frameBytes_ = 0;
    std::vector<int64_t> offsets_;
    std::vector<uint8_t> frame_;
    int cached_ = -1;
};

// ---- pictures held as one packed image: stills and patterns

class PictureClip : public Clip {
  public:
    const std::string &name() const override { return name_; }
    int frameCount() const override { return frames_; }
    int width() const override { return width_; }
    int height() const override { return height_; }
    int fpsNum() const override { return fpsNum_; }
    int fpsDen() const override { return fpsDen_; }
    bool interlaced() const override { return interlaced_; }
    bool topFieldFirst() const override { return topFirst_; }

    bool readFrame(int n, OpImage *image, std::string *error) override {
        if (interlaced_ && height_ > 1)
            return readByFields(*this, n, image, error);
        return read(n, -1, image, error);
    }
    bool readField(int n, int field, OpImage *image, std::string *error) override {
        return read(n, field & 1, image, error);
    }

  protected:
    // Makes the picture of frame n; false with the reason.
    virtual bool render(int n, OpImage *picture, std::string *error) = 0;

    // The common path of stills and patterns: check the target, check the number, make sure
    // picture_ shows frame n, then let placePicture fit it into the target. Subclasses supply only
    // render() and must have set the size and frame count by then.
    bool read(int n, int field, OpImage *image, std::string *error) {
        if (!checkTarget(name_, image, error))
            return false;
        if (n < 0 || n >= frames_) {
            setError(error, name_ + ": no frame " + std::to_string(n) + " (the clip has " +
                                std::to_string(frames_) + ")");
            return false;
        }
        // The picture is allocated at the first read, so a pattern that is only opened costs no
        // picture memory. StillClip has filled picture_ in open() and does not come through here.
        if (!picture_) {
            picture_.reset(opAllocImage(width_, height_, OPIMAGE_YUVA, 0));
            if (!picture_) {
                setError(error, name_ + ": out of memory for a " + std::to_string(width_) + "x" +
                                    std::to_string(height_) + " picture");
                return false;
            }
            rendered_ = -1;
        }
        if (rendered_ != n) {
            // Cleared before drawing and set only after success, so a render that fails partway is
            // repeated at the next read instead of being shown.
            rendered_ = -1;
            if (!render(n, picture_.get(), error))
                return false;
            rendered_ = n;
        }
        vlmhost::SourcePicture pic;
        pic.packed = picture_.get();
        pic.width = width_;
        pic.height = height_;
        pic.interlaced = interlaced_;
        std::string why;
        if (!vlmhost::placePicture(pic, field, fit(), image, &why)) {
            setError(error, name_ + ": " + why);
            return false;
        }
        return true;
    }

    std::string name_;
    int frames_ = 1, width_ = 0, height_ = 0;
    int fpsNum_ = 25, fpsDen_ = 1;
    bool interlaced_ = false, topFirst_ = true;
    ImagePtr picture_;
    // Number of the frame that picture_ shows, or -1 if it shows none. Both fields of a frame are
    // then served from one rendering.
    int rendered_ = -1;
};

// ---- stills

bool decodePng(const std::string &path, std::vector<uint8_t> &rgba, int &w, int &h,
               std::string &why) {
    // The simplified libpng interface wants the structure zeroed and its version set before the
    // first call. From then on the paths out of this function release it with png_image_free.
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        why = std::string("not a readable PNG picture (") + image.message + ")";
        png_image_free(&image);
        return false;
    }
    // The size is known after the header is read and before any pixels are decoded, so an
    // oversized picture is turned away without allocating its buffer.
    if (image.width == 0 || image.height == 0 || image.width > 65535 || image.height > 65535 ||
        static_cast<int64_t>(image.width) * image.height > kMaxPixels) {
        why = "the picture size " + std::to_string(image.width) + "x" +
              std::to_string(image.height) + " is not supported";
        png_image_free(&image);
        return false;
    }
    // Makes libpng deliver four 8-bit channels whatever the file stores. It has to be set before
    // PNG_IMAGE_SIZE, which works out the bytes needed from this format.
    image.format = PNG_FORMAT_RGBA;
    rgba.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means tightly packed rows, which is what the caller's loop and its row
    // length of w * 4 count on. No background is needed, because the alpha channel is kept.
    if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
        why = std::string("the PNG picture is damaged (") + image.message + ")";
        png_image_free(&image);
        return false;
    }
    w = static_cast<int>(image.width);
    h = static_cast<int>(image.height);
    png_image_free(&image);
    return true;
}

// Decodes and converts the picture once in open(); its frames are that one picture repeated. The
// file is not needed afterwards.
class StillClip final : public PictureClip {
  public:
    bool isStill() const override { return true; }

    // Decodes the picture; false with the reason.
    bool open(const std::string &path, bool jpeg, int frames, std::string &why) {
        name_ = path;
        frames_ = frames;
        VlmOutputFormat f;
        // A picture file has no frame rate, so the clip takes the output's rate as it is at the
        // time of opening.
        vlmhostGetOutputFormat(&f);
        fpsNum_ = f.fpsNum;
        fpsDen_ = f.fpsDen;
        std::vector<uint8_t> rgba;
        int w = 0, h = 0;
        if (jpeg) {
            FilePtr file(std::fopen(path.c_str(), "rb"));
            if (!file) {
                why = std::string("cannot be opened (") + std::strerror(errno) + ")";
                return false;
            }
            unsigned char *pixels = nullptr;
            char text[JMSG_LENGTH_MAX + 64];
            vlmhost::JpegLimits limits;
            limits.maxPixels = kMaxPixels;
            if (!vlmhost::decodeJpegRgba(file.get(), limits, &pixels, &w, &h, text, sizeof text)) {
                why = text;
                return false;
            }
            // The decoder hands over a buffer that the caller must release with free(). The pixels
            // are copied so that the steps below work on the same vector for JPEG and PNG.
            rgba.assign(pixels, pixels + static_cast<size_t>(w) * h * 4);
            std::free(pixels);
        } else if (!decodePng(path, rgba, w, h, why)) {
            return false;
        }
        width_ = w;
        height_ = h;
        picture_.reset(opAllocImage(w, h, OPIMAGE_YUVA, 0));
        if (!picture_) {
            why = "out of memory for the picture";
            return false;
        }
        // Transparent parts over black, then the output format's matrix.
        for (size_t i = 0, n = static_cast<size_t>(w) * h; i < n; ++i) {
            uint8_t *p = &rgba[4 * i];
            // Scales the colour by its alpha, rounding down: 200 at alpha 128 becomes 25600 / 255
            // = 100. Alpha 255 changes nothing and alpha 0 gives black. The alpha itself must be
            // read for all three channels before it is set to 255.
            for (int c = 0; c < 3; ++c)
                p[c] = static_cast<uint8_t>(p[c] * p[3] / 255);
            p[3] = 255;
        }
        // The matrix in force now is fixed into the picture: render() does nothing, so a later
        // change of matrix does not reach a still that is already open.
        if (colourRgbaToYuva(rgba.data(), w * 4, picture_->planes[0], picture_->bytesPerRow, w, h,
                             colourMatrix()) != 0) {
            why = "the picture's colours cannot be converted";
            return false;
        }
        // Marks picture_ as filled. For other frame numbers read() calls the empty render() and
        // merely moves this number on.
        rendered_ = 0;
        return true;
    }

  protected:
    bool render(int, OpImage *, std::string *) override { return true; } // one picture for all
};

// ---- patterns

// Seven-segment digits: bits a b c d e f g (a top, then clockwise, g middle).
const uint8_t kSegments[10] = {0x7E, 0x30, 0x6D, 0x79, 0x33, 0x5B, 0x5F, 0x70, 0x7F, 0x7B};

// Fills x0 up to but not including x1, and likewise for y, after clipping to the image. Pixels are
// written as 32-bit words, so the image must be a packed four-byte format such as the OPIMAGE_YUVA
// one allocated by PictureClip.
void fillRect(OpImage *im, int x0, int y0, int x1, int y1, uint32_t colour) {
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, static_cast<int>(im->width));
    y1 = std::min(y1, static_cast<int>(im->height));
    for (int y = y0; y < y1; ++y) {
        uint32_t *r = reinterpret_cast<uint32_t *>(im->planes[0] +
                                                   static_cast<ptrdiff_t>(y) * im->bytesPerRow);
        // A rectangle wholly to the right of the image has x1 below x0 after clipping; taking the
        // larger one gives std::fill an empty range instead of a reversed one.
        std::fill(r + x0, r + std::max(x0, x1), colour);
    }
}

// Parses its description in open() and draws frames when they are asked for. A frame depends only
// on its number, the options and the colour matrix, so frames can be read in any order.
class PatternClip final : public PictureClip {
  public:
    enum Kind { Colour, Bars, FrameNumber };

    bool open(const std::string &input, std::string &why) {
        name_ = input;
        VlmOutputFormat f;
        vlmhostGetOutputFormat(&f);
        // Size and rate start from the output format, so a pattern without options fits the output
        // as it is. The option "size" replaces the size; the rate cannot be set in the text.
        width_ = f.width;
        height_ = f.frameHeight;
        fpsNum_ = f.fpsNum;
        fpsDen_ = f.fpsDen;
        frames_ = 250;
        // Relies on openClip having checked the prefix; an input shorter than eight characters
        // would make substr throw.
        const std::string body = input.substr(8); // after "pattern:"
        std::vector<std::string> items;
        size_t start = 0;
        // Cuts the text at commas: "bars,frames=50" gives "bars" and "frames=50". Even an empty
        // text gives one empty item, so the loop below runs at least once and can report the
        // missing name. A comma at the end gives an empty last item, reported as an empty option.
        while (true) {
            const size_t comma = body.find(',', start);
            items.push_back(
                body.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
            if (comma == std::string::npos)
                break;
            start = comma + 1;
        }
        for (size_t i = 0; i < items.size(); ++i) {
            const std::string &item = items[i];
            const size_t eq = item.find('=');
            // Without an equals sign eq is npos, and substr then returns the whole item as the
            // key.
            const std::string key = item.substr(0, eq);
            const std::string value = eq == std::string::npos ? std::string() : item.substr(eq + 1);
            // Tells "bars" from "bars=", which both have an empty value; the second one is
            // refused.
            const bool hasValue = eq != std::string::npos;
            if (item.empty()) {
                why = i == 0 ? "no pattern name (known: color=RRGGBB, bars, framenumber)"
                             : "an empty option";
                return false;
            }
            // The first item must be the pattern name and later ones must be options, so
            // "size=64x64,bars" fails on an unknown pattern. An option given twice takes its last
            // value.
            if (i == 0) {
                if (key == "color") {
                    kind_ = Colour;
                    if (!parseColour(value)) {
                        why = "the colour '" + value + "' is not six hex digits RRGGBB";
                        return false;
                    }
                } else if ((key == "bars" || key == "framenumber") && !hasValue) {
                    kind_ = key == "bars" ? Bars : FrameNumber;
                } else if (key == "bars" || key == "framenumber") {
                    why = "the pattern '" + key + "' takes no value";
                    return false;
                } else {
                    why = "unknown pattern '" + key + "' (known: color=RRGGBB, bars, framenumber)";
                    return false;
                }
                continue;
            }
            int64_t v = 0;
            if (key == "frames") {
                if (!parseInt(value, kMaxFrames, v) || v < 1 || v > 1000000) {
                    why = "frames '" + value + "' is not a number from 1 to 1000000";
                    return false;
                }
                frames_ = static_cast<int>(v);
            } else if (key == "size") {
                const size_t x = value.find('x');
                int64_t w = 0, h = 0;
                // The text is split at the first x, and parseInt refuses a second one, so
                // "720x576x2" is an error. Both sides are tested before either member is changed.
                if (x == std::string::npos || !parseInt(value.substr(0, x), 8192, w) ||
                    !parseInt(value.substr(x + 1), 8192, h) || w < 2 || h < 2) {
                    why = "size '" + value + "' is not WxH with sides from 2 to 8192";
                    return false;
                }
                width_ = static_cast<int>(w);
                height_ = static_cast<int>(h);
            } else if (key == "interlace") {
                if (value != "p" && value != "t" && value != "b") {
                    why = "interlace '" + value +
                          "' is not p (progressive), t (top field first) or b (bottom field "
                          "first)";
                    return false;
                }
                // Only "b" clears topFirst_, and it sets interlaced_ as well, so a progressive
                // pattern has topFirst_ true. drawBars relies on that for its field number.
                interlaced_ = value != "p";
                topFirst_ = value != "b";
            } else {
                why = "unknown option '" + key + "' (known: frames, size, interlace)";
                return false;
            }
        }
        return true;
    }

  protected:
    bool render(int n, OpImage *picture, std::string *) override {
        switch (kind_) {
        case Colour:
            gxSetImage(picture, colour_, 0);
            break;
        case Bars:
            drawBars(picture, n);
            break;
        case FrameNumber:
            drawNumber(picture, n);
            break;
        }
        return true;
    }

  private:
    // Takes exactly six digits in either case and shifts them in four bits at a time. "FF8000"
    // becomes 0xFF8000, then 0xFF8000FF once the opaque alpha is added below it, ready for the
    // conversion.
    bool parseColour(const std::string &hex) {
        if (hex.size() != 6)
            return false;
        uint32_t rgb = 0;
        for (char c : hex) {
            int d;
            if (c >= '0' && c <= '9')
                d = c - '0';
            else if (c >= 'a' && c <= 'f')
                d = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                d = c - 'A' + 10;
            else
                return false;
            rgb = rgb << 4 | static_cast<uint32_t>(d);
        }
        colour_ = colourRgbToYuva(rgb << 8 | 0xFFu, colourMatrix());
        return true;
    }

    // 75 % bars moving left by 4 pixels per field; in an interlaced pattern
    // the rows of the field that comes second in time show the later field.
    void drawBars(OpImage *picture, int n) {
        static const uint32_t kBars[7] = {0xBFBFBF00, 0xBFBF0000, 0x00BFBF00, 0x00BF0000,
                                          0xBF00BF00, 0xBF000000, 0x0000BF00};
        const int matrix = colourMatrix();
        // The seven colours are converted again only when the matrix differs from the one they
        // were last made with. The low byte of the table entries is zero and is filled with an
        // opaque alpha here.
        if (barsMatrix_ != matrix)
            for (int i = 0; i < 7; ++i)
                bars_[i] = colourRgbToYuva(kBars[i] | 0xFFu, matrix);
        barsMatrix_ = matrix;
        const uint32_t *yuv = bars_;
        const int w = picture->width;
        // The rows of one field are alike: draw the first of each and copy it.
        for (int y = 0; y < picture->height; ++y) {
            uint32_t *r = reinterpret_cast<uint32_t *>(
                picture->planes[0] + static_cast<ptrdiff_t>(y) * picture->bytesPerRow);
            // The row that serves as the model for row y: its own field's first row when
            // interlaced, otherwise row 0. Rows come in rising order, so the model is drawn before
            // it is copied.
            const int first = interlaced_ ? (y & 1) : 0;
            if (y > first) {
                std::memcpy(
                    r, picture->planes[0] + static_cast<ptrdiff_t>(first) * picture->bytesPerRow,
                    static_cast<size_t>(w) * 4);
                continue;
            }
            // Counts fields in time. For frame 3 with the top field first, row 0 belongs to field
            // 6 and row 1 to field 7, shifted by 24 and 28 pixels. With the bottom field first the
            // two change places. A progressive frame uses field 6 alone and so moves 8 pixels per
            // frame.
            const int64_t field = 2LL * n + (topFirst_ ? first : 1 - first);
            const int64_t shift = (field * 4) % w;
            // Wraps the shifted position round the width and divides the width into seven bars. At
            // width 720 and shift 24, x = 78 gives 102 * 7 / 720 = 0 and x = 79 gives 103 * 7 /
            // 720 = 1. The index stays below 7 because the position stays below w.
            for (int x = 0; x < w; ++x)
                r[x] = yuv[((x + shift) % w) * 7 / w];
        }
    }

    // The frame number in white seven-segment digits on dark grey.
    void drawNumber(OpImage *picture, int n) {
        const int matrix = colourMatrix();
        gxSetImage(picture, colourRgbToYuva(0x404040FFu, matrix), 0);
        const uint32_t white = colourRgbToYuva(0xFFFFFFFFu, matrix);
        const std::string digits = std::to_string(n);
        const int count = static_cast<int>(digits.size());
        // Digits are two fifths of the picture height and half as wide as high. At 720x576 that
        // gives a height of 230, a width of 115 and a gap of 28.
        int dh = picture->height * 2 / 5;
        int dw = dh / 2;
        int gap = std::max(1, dw / 4);
        const int maxWidth = picture->width * 9 / 10;
        // Shrinks long numbers to nine tenths of the width. At 720x576 four digits need 572 of 648
        // pixels and stay; five need 715, so the width becomes 648 / 5 - 28 = 101, the height 202
        // and the gap 25. The lower bound of 1 keeps tiny pictures from getting zero or negative
        // sizes.
        if (count * (dw + gap) > maxWidth) {
            dw = std::max(1, maxWidth / count - gap);
            dh = dw * 2;
            gap = std::max(1, dw / 4);
        }
        const int t = std::max(1, dh / 10);
        // One gap fewer than there are digits, so the number is truly centred: five digits of 101
        // with four gaps of 25 take 605 pixels and start at x = 57.
        const int total = count * dw + (count - 1) * gap;
        int x = (picture->width - total) / 2;
        const int y = (picture->height - dh) / 2;
        for (char c : digits) {
            // read() has refused negative frame numbers, so the text holds digits only and the
            // index stays within the table.
            const uint8_t s = kSegments[c - '0'];
            const int mid = y + dh / 2;
            if (s & 0x40) // a
                fillRect(picture, x, y, x + dw, y + t, white);
            if (s & 0x20) // b
                fillRect(picture, x + dw - t, y, x + dw, mid, white);
            if (s & 0x10) // c
                fillRect(picture, x + dw - t, mid, x + dw, y + dh, white);
            if (s & 0x08) // d
                fillRect(picture, x, y + dh - t, x + dw, y + dh, white);
            if (s & 0x04) // e
                fillRect(picture, x, mid, x + t, y + dh, white);
            if (s & 0x02) // f
                fillRect(picture, x, y, x + t, mid, white);
            // The middle stroke is centred on the line where the upper and lower side strokes
            // meet, and keeps the full thickness t also when t is odd.
            if (s & 0x01) // g
                fillRect(picture, x, mid - t / 2, x + dw, mid - t / 2 + t, white);
            x += dw + gap;
        }
    }

    Kind kind_ = Colour;
    uint32_t colour_ = 0x108080FF;
    uint32_t bars_[7] = {};
    int barsMatrix_ = 0; // the matrix bars_ were converted with
};

// The last dot counts only if it comes after the last slash: "take.Y4M" gives "y4m", while
// "clips.v2/take" gives an empty text. The cast to unsigned char is needed because tolower is
// undefined for negative values.
std::string lowerExtension(const std::string &path) {
    const size_t dot = path.rfind('.');
    const size_t slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return std::string();
    std::string ext = path.substr(dot + 1);
    for (char &c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

} // namespace

namespace vlmhost {

// Copies the bytes, so the caller may release its buffer after the call. Null data is taken as an
// empty buffer whatever the size says and is refused as an empty file.
std::unique_ptr<Clip> openY4mMemory(const uint8_t *data, size_t size, const std::string &name,
                                    std::string *error) {
    try {
        std::vector<uint8_t> copy(data, data + (data ? size : 0));
        auto clip = std::make_unique<Y4mClip>(name, FilePtr(), std::move(copy));
        std::string why;
        if (!clip->open(why)) {
            setError(error, name + ": " + why);
            return nullptr;
        }
        return clip;
    } catch (const std::bad_alloc &) {
        setError(error, name + ": out of memory");
        return nullptr;
    }
}

// Tries in order: a pattern, a numbered picture sequence, then the file's first bytes, then its
// extension, and last libavformat. The clip types give reasons without the input's name and it is
// put in front here. Running out of memory becomes an ordinary failure with a null result.
std::unique_ptr<Clip> openClip(const std::string &input, std::string *error,
                               const ClipOptions &options) {
    try {
        std::string why;
        // Searching backwards from position 0 can only match at the very start, so this is a
        // prefix test that does not scan the whole text.
        if (input.rfind("pattern:", 0) == 0) {
            auto clip = std::make_unique<PatternClip>();
            if (!clip->open(input, why)) {
                setError(error, input + ": " + why);
                return nullptr;
            }
            return clip;
        }
        if (input.empty()) {
            setError(error, "no input given");
            return nullptr;
        }
        // frame%04d.png: the pictures numbered from the first that exists
        // (0 to 4), read by libavformat.
        if (isNumberedName(input) && access(input.c_str(), F_OK) != 0) {
            // Not reached when a file with exactly this name exists: such a file is opened like
            // any other, percent sign and all.
            std::string first, last;
            if (!numberedPicturesExist(input, &first, &last)) {
                setError(error, input + ": no picture of the sequence exists (looked for " + first +
                                    " to " + last + ")");
                return nullptr;
            }
            auto clip = openAvClip(input, why);
            if (!clip)
                setError(error, input + ": " + why);
            return clip;
        }
        // Opened without blocking: a FIFO (which nothing may write into)
        // is refused at once, as is anything but a file.
        FilePtr file(vlmhost::openInputFile(input, true, &why));
        if (!file) {
            setError(error, input + ": " + why);
            return nullptr;
        }
        // The content decides; the extension only names what was expected.
        unsigned char magic[9] = {0};
        // Nine bytes cover the longest signature. A shorter file leaves the rest zero, and the
        // tests on `got` keep a signature from matching bytes that were not read.
        const size_t got = std::fread(magic, 1, sizeof magic, file.get());
        const std::string ext = lowerExtension(input);
        const bool isY4m = got >= 9 && std::memcmp(magic, "YUV4MPEG2", 9) == 0;
        const bool isPng = got >= 8 && std::memcmp(magic, "\x89PNG\r\n\x1a\n", 8) == 0;
        const bool isJpeg = got >= 3 && magic[0] == 0xFF && magic[1] == 0xD8 && magic[2] == 0xFF;
        // A file named .y4m with unknown content still goes to the Y4M reader, whose message then
        // says what is wrong with the header. If it really holds a PNG or JPEG picture, it is
        // opened as that.
        if (isY4m || (ext == "y4m" && !isPng && !isJpeg)) {
            auto clip = std::make_unique<Y4mClip>(input, std::move(file), std::vector<uint8_t>());
            if (!clip->open(why)) {
                setError(error, input + ": " + why);
                return nullptr;
            }
            return clip;
        }
        if (isPng || isJpeg || ext == "png" || ext == "jpg" || ext == "jpeg") {
            // StillClip opens the path by itself, so this stream is no longer needed.
            file.reset();
            // A signature outweighs the name: a JPEG picture called "a.png" goes to the JPEG
            // decoder. Without a signature only the name is left, and anything but "png" is taken
            // as JPEG so that this decoder reports the damage.
            const bool jpeg = isJpeg || (!isPng && ext != "png");
            // A count of zero or less means the default of 125 frames, five seconds at 25 frames a
            // second.
            const int frames =
                options.stillFrames > 0 ? std::min(options.stillFrames, kMaxFrames) : 125;
            auto clip = std::make_unique<StillClip>();
            if (!clip->open(input, jpeg, frames, why)) {
                setError(error, input + ": " + why);
                return nullptr;
            }
            return clip;
        }
        // Anything else is a video file for libavformat and libavcodec.
        file.reset();
        auto clip = openAvClip(input, why);
        if (!clip) {
            setError(error, input + ": " + why);
            return nullptr;
        }
        return clip;
    } catch (const std::bad_alloc &) {
        setError(error, input + ": out of memory");
        return nullptr;
    }
}

} // namespace vlmhost

namespace {

const char *const kSource = "host\\hostclip";
constexpr int kModule = 0x1000000;

// The clip's place in the store's run of frames. firstFrame is the sum of the lengths before it
// and does not change while the clip is stored, as clips are only added at the end or cleared
// together. The source rate is kept apart because a retimed clip reports its new one.
struct StoredClip {
    int id;
    int firstFrame;
    std::unique_ptr<vlmhost::Clip> clip;
    int sourceFpsNum = 0, sourceFpsDen = 0; // the clip's own rate
    bool variableRate = false, retimed = false;
};

// The mutex guards everything here but firstMatrix, including the reading of frames, as the clips
// keep caches and file positions. Numbers from nextId go on after a clear, so an old id does not
// come to mean a new clip.
struct Store {
    std::mutex mutex;
    std::vector<StoredClip> clips;
    // Being atomic, it can also be asked for by code that runs while the mutex is held, where
    // locking again would deadlock. It goes back to 2 when the store is cleared.
    std::atomic<int> firstMatrix{2}; // the first clip's matrix tag, read without the lock
    int nextId = 1;
    std::string lastError;
};

Store &store() {
    static Store *s = new Store; // lives to the end of the process
    return *s;
}

// The access handle: one per process; its address is the handle.
int theAccess = 0;

// The caller must hold the mutex. The frame ranges join without gaps, so the end of the last clip
// is the total and no summing is needed.
int totalFrames(const Store &s) {
    return s.clips.empty() ? 0 : s.clips.back().firstFrame + s.clips.back().clip->frameCount();
}

// With clips of 250 and 125 frames the ranges are 0 to 249 and 250 to 374, and frame 300 is frame
// 50 of the second. Negative numbers and those past the end give null. The pointer is good only
// while the mutex is held, since adding a clip can move the entries.
const StoredClip *clipAt(const Store &s, int frame) {
    for (const StoredClip &c : s.clips)
        if (frame >= c.firstFrame && frame < c.firstFrame + c.clip->frameCount())
            return &c;
    return nullptr;
}

vlmhost::ClipInfo infoOf(const StoredClip &c) {
    const vlmhost::Clip &k = *c.clip;
    // Filled by position, so this list must keep the order of the members of ClipInfo. The
    // remaining members are set by name below.
    vlmhost::ClipInfo info{
        c.id,       c.firstFrame,   k.frameCount(),    k.width(), k.height(),     k.fpsNum(),
        k.fpsDen(), k.interlaced(), k.topFieldFirst(), k.name(),  k.colourTags(), k.fit()};
    info.sourceFpsNum = c.sourceFpsNum;
    info.sourceFpsDen = c.sourceFpsDen;
    info.variableRate = c.variableRate;
    info.retimed = c.retimed;
    return info;
}

// Writes lastError, so the caller must hold the mutex. `line` is the caller's own line, which
// makes the log point at the place of the failure.
void fail(Store &s, int line, const std::string &text) {
    s.lastError = text;
    loggerMessage(LOG_LEVEL_ERROR, line, kSource, kModule, text.c_str());
}

} // namespace

namespace vlmhost {

// Takes over the clip and returns its id, or 0 for a null clip; ids start at 1, so 0 cannot be a
// real one.
int clipStoreAddClip(std::unique_ptr<Clip> clip, bool outputRate) {
    if (!clip)
        return 0;
    // The clip's own rate is noted before retiming, which replaces the clip by one with the
    // output's rate. The id and first frame are only filled in under the lock.
    StoredClip stored{0, 0, nullptr, clip->fpsNum(), clip->fpsDen(), clip->variableRate(), false};
    // Frames by time at the output's rate.
    VlmOutputFormat out;
    vlmhostGetOutputFormat(&out);
    if (outputRate && vlmhost::needsRetiming(*clip, out.fpsNum, out.fpsDen)) {
        // Done before the lock is taken, so reads of other clips need not wait for it. The last
        // argument is true only for an interlaced output with the bottom field first.
        clip = vlmhost::retimeClip(std::move(clip), out.fpsNum, out.fpsDen, out.interlaced != 0,
                                   out.interlaced && !out.topFieldFirst);
        stored.retimed = true;
    }
    stored.clip = std::move(clip);
    Store &s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Must come before the push: the total so far is the number of the new clip's first frame.
    stored.firstFrame = totalFrames(s);
    stored.id = s.nextId++;
    if (s.clips.empty())
        s.firstMatrix = stored.clip->colourTags().matrix;
    s.clips.push_back(std::move(stored));
    return s.clips.back().id;
}

int clipStoreAdd(const std::string &input, std::string *error, const ClipOptions &options) {
    std::unique_ptr<Clip> clip = openClip(input, error, options);
    if (!clip)
        return 0;
    // The fit has to be on the clip before it is stored, because from then on another thread may
    // read it. Opening also happens outside the lock.
    clip->setFit(options.fit);
    return clipStoreAddClip(std::move(clip), options.outputRate);
}

// Compares exactly, so "Pad" is refused. With a null `fit` it only checks the text.
bool parseFit(const std::string &text, Fit *fit, std::string *error) {
    static const std::pair<const char *, Fit> kFits[] = {
        {"pad", Fit::Pad}, {"crop", Fit::Crop}, {"stretch", Fit::Stretch}};
    for (const auto &[name, value] : kFits)
        if (text == name) {
            if (fit)
                *fit = value;
            return true;
        }
    setError(error, "--fit '" + text + "': use pad (bars keep the aspect, the default), crop " +
                        "(fills, cutting the overhang) or stretch");
    return false;
}

void clipStoreClear() {
    Store &s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Destroys the clips with the mutex held, so none can be in the middle of a read.
    s.clips.clear();
    s.firstMatrix = 2;
    s.lastError.clear();
}

int clipStoreFirstMatrix() {
    return store().firstMatrix;
}

int clipStoreCount() {
    Store &s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    return static_cast<int>(s.clips.size());
}

int clipStoreFrameCount() {
    Store &s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    return totalFrames(s);
}

// A null `info` only asks whether the id exists. The result is a copy and stays usable after the
// store changes.
bool clipStoreInfo(int id, ClipInfo *info) {
    Store &s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    for (const StoredClip &c : s.clips)
        if (c.id == id) {
            if (info)
                *info = infoOf(c);
            return true;
        }
    return false;
}

std::vector<ClipInfo> clipStoreList() {
    Store &s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::vector<ClipInfo> list;
    for (const StoredClip &c : s.clips)
        list.push_back(infoOf(c));
    return list;
}

// Returns 0 if no clip covers the frame, and then leaves frameInClip untouched. Otherwise that
// gets the number counted from the clip's own start.
int clipStoreClipAt(int frame, int *frameInClip) {
    Store &s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    const StoredClip *c = clipAt(s, frame);
    if (!c)
        return 0;
    if (frameInClip)
        *frameInClip = frame - c->firstFrame;
    return c->id;
}

// Holds the mutex through the whole read, so reads from several threads run one after another. A
// failure goes to the caller, to the log and into lastError.
bool clipStoreReadFrame(int frame, OpImage *image, std::string *error) {
    Store &s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    const StoredClip *c = clipAt(s, frame);
    if (!c) {
        const std::string text = "the clip store has no frame " + std::to_string(frame) +
                                 " (it holds " + std::to_string(totalFrames(s)) + ")";
        if (error)
            *error = text;
        fail(s, __LINE__, text);
        return false;
    }
    std::string why;
    if (!c->clip->readFrame(frame - c->firstFrame, image, &why)) {
        if (error)
            *error = why;
        fail(s, __LINE__, why);
        return false;
    }
    return true;
}

std::string clipStoreLastError() {
    Store &s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.lastError;
}

namespace hostclip {

// Turns the store's 0 for a failure into -1; the other calls here also report an unknown id by a
// special value. The default clip options apply.
int addClip(const std::string &input, std::string *error) {
    const int id = clipStoreAdd(input, error);
    return id > 0 ? id : -1;
}

int clipFrames(int id) {
    ClipInfo info;
    return clipStoreInfo(id, &info) ? info.frameCount : 0;
}

// Uses -1 for an unknown id because 0 is a real answer, that of the first clip.
int clipFirstFrame(int id) {
    ClipInfo info;
    return clipStoreInfo(id, &info) ? info.firstFrame : -1;
}

bool clipSize(int id, int *width, int *height) {
    ClipInfo info;
    if (!clipStoreInfo(id, &info))
        return false;
    if (width)
        *width = info.width;
    if (height)
        *height = info.height;
    return true;
}

} // namespace hostclip

} // namespace vlmhost

extern "C" {

// Opens nothing and ignores its arguments: hcOpen and hcOpen2 return the same handle, which
// hcGetField checks for by address.
VLMHOST_API void *hcOpen(int, int) {
    return &theAccess;
}

VLMHOST_API void *hcOpen2(int, int, int) {
    return &theAccess;
}

// `field` counts through the whole store, two to a frame. Returns 0 on success and -1 on failure,
// with the reason in the log. The catch at the end keeps exceptions from crossing the C interface.
VLMHOST_API int hcGetField(void *handle, OpImage *image, int parity, int field) {
    Store &s = store();
    try {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (handle != &theAccess) {
            fail(s, __LINE__, "hcGetField: not a clip access handle");
            return -1;
        }
        if (!image) {
            fail(s, __LINE__, "hcGetField: no image to read into");
            return -1;
        }
        // The sign is tested first because -1 / 2 is 0 in C++, which would silently give the first
        // frame.
        const StoredClip *c = field >= 0 ? clipAt(s, field / 2) : nullptr;
        if (!c) {
            fail(s, __LINE__,
                 "the clip store has no field " + std::to_string(field) + " (it holds " +
                     std::to_string(2 * totalFrames(s)) + ")");
            return -1;
        }
        const int frame = field / 2;
        // The low bit picks the field of the frame and bit 1 of parity swaps the two. Field 601 is
        // frame 300, field 1; with parity 2 it becomes field 0 of the same frame.
        const int which = (field & 1) ^ ((parity & 2) ? 1 : 0);
        std::string why;
        if (!c->clip->readField(frame - c->firstFrame, which, image, &why)) {
            fail(s, __LINE__, why);
            return -1;
        }
        // Written only after a successful read. The frame number counts through the store and is
        // split into 16-bit halves: 70000 is stored as 4464 and 1. The clip id keeps only its low
        // 16 bits.
        image->fieldInfo[0] = static_cast<uint16_t>(frame & 0xFFFF);
        image->fieldInfo[1] = static_cast<uint16_t>((frame >> 16) & 0xFFFF);
        image->fieldInfo[2] = static_cast<uint16_t>(which);
        image->fieldInfo[3] = static_cast<uint16_t>(c->id);
        return 0;
    } catch (...) {
        // Logs a fixed text directly and not through fail(), which would allocate a string and
        // write lastError; the mutex has been released by now.
        loggerMessage(LOG_LEVEL_ERROR, __LINE__, kSource, kModule, "hcGetField: out of memory");
        return -1;
    }
}

// The arguments play no part: the rate is that of the host's output, not of the clip at some
// frame.
VLMHOST_API int hcGetFramesPerSecond(void *, int) {
    return vlmhostGetFramesPerSecond();
}

VLMHOST_API int hcGetPixelAspect(void *, int, int) {
    VlmOutputFormat f;
    vlmhostGetOutputFormat(&f);
    return f.pixelAspect;
}
}
