// Output formats: the named list, custom formats written WxH@RATE[p|i|b]
// [:AN:AD], and the texts that name and describe them.
#include "vlmhost/session.h"

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <numeric>

namespace vlmhost {

namespace {

const int kMinSide = 16, kMaxSide = 8192;
const int kMaxRate = 240;

// Nine digits at most, so that toInt cannot overflow: 999999999 still fits a 32-bit int.
bool digitsOnly(std::string_view s) {
    return !s.empty() && s.size() <= 9 && s.find_first_not_of("0123456789") == s.npos;
}

// Copied to a string first because atoi needs a closing zero, which a string_view does not
// promise.
int toInt(std::string_view s) {
    return std::atoi(std::string(s).c_str());
}

// "25", "12.5", "29.97" (the rate 30000/1001), "30000/1001"; false when it
// is none of these.
bool parseRate(std::string_view text, int *num, int *den) {
    const size_t slash = text.find('/');
    if (slash != text.npos) {
        if (!digitsOnly(text.substr(0, slash)) || !digitsOnly(text.substr(slash + 1)))
            return false;
        *num = toInt(text.substr(0, slash));
        *den = toInt(text.substr(slash + 1));
    } else {
        // Without a dot, npos makes whole the entire text. A dot needs digits on both sides, so
        // "25." and ".5" are refused.
        const size_t dot = text.find('.');
        const std::string_view whole = text.substr(0, dot);
        const std::string_view fraction = dot == text.npos ? "" : text.substr(dot + 1);
        if (!digitsOnly(whole) || whole.size() > 4 || (dot != text.npos && !digitsOnly(fraction)) ||
            fraction.size() > 3)
            return false;
        // The rate in thousandths of a frame, with missing decimals as zeros: "29.97" becomes
        // 29970, "12.5" becomes 12500.
        long thousandths = toInt(whole) * 1000L;
        for (size_t i = 0; i < 3; ++i)
            thousandths += (i < fraction.size() ? fraction[i] - '0' : 0) * (i == 0   ? 100
                                                                            : i == 1 ? 10
                                                                                     : 1);
        // 23.976, 29.97, 59.94, 119.88 ...: N frames in 1.001 s.
        const long n = (thousandths * 1001 + 500000) / 1000000;
        // For 29.97, 29970 * 1001 = 29999970 is only 30 from 30 million, so n = 30 and the rate is
        // 30000/1001. For 12.5 the distance is 487500, so it stays 12500/1000 and is reduced to
        // 25/2. Whole rates are left out because "1" would otherwise pass, at a distance of 1000,
        // and become 1000/1001.
        if (thousandths % 1000 != 0 && n > 0 &&
            std::labs(n * 1000000 - thousandths * 1001) < 1200) {
            *num = static_cast<int>(n * 1000);
            *den = 1001;
            return true;
        }
        *num = static_cast<int>(thousandths);
        *den = 1000;
    }
    // Digits alone still allow zeros, and "0/0" would make the gcd below zero and divide by it.
    if (*num <= 0 || *den <= 0)
        return false;
    const int g = std::gcd(*num, *den);
    *num /= g;
    *den /= g;
    return true;
}

std::string sideText(int w, int h) {
    return std::to_string(w) + "x" + std::to_string(h);
}

// Top field first is the unmarked case and reads just "interlaced".
std::string describe(const OutputFormat &f) {
    const char *scan = f.fieldOrder() == FieldOrder::Progressive   ? "progressive"
                       : f.fieldOrder() == FieldOrder::BottomFirst ? "interlaced bottom first"
                                                                   : "interlaced";
    return std::to_string(f.width) + " x " + std::to_string(f.height) + " " + scan + " " +
           rateText(f.rateNum, f.rateDen) + " fps " + std::to_string(f.aspectNum) + ":" +
           std::to_string(f.aspectDen);
}

// The named formats and the texts they point at.
struct NamedFormats {
    std::deque<std::string> texts; // a deque keeps its strings in place
    std::vector<OutputFormat> formats;

    void add(const std::string &name, int w, int h, FieldOrder order, int num, int den, int an,
             int ad) {
        OwnedFormat made{OutputFormat{}}; // not the default: that is this list's first
        std::string why;
        // Called with constants only, so a refusal means a bad entry in the constructor rather
        // than bad input.
        if (!makeOutputFormat(w, h, num, den, order, an, ad, &made, &why))
            std::abort(); // the table below is wrong
        // The copy still points at the texts inside made, which ends with this call; both pointers
        // are therefore moved to strings kept in texts.
        OutputFormat f = made.format();
        texts.push_back(name);
        f.name = texts.back().c_str();
        texts.push_back(describe(f));
        f.description = texts.back().c_str();
        formats.push_back(f);
    }

    NamedFormats() {
        const FieldOrder p = FieldOrder::Progressive, i = FieldOrder::TopFirst;
        add("pal", 720, 576, i, 25, 1, 4, 3);
        add("pal169", 720, 576, i, 25, 1, 16, 9);
        add("ntsc", 720, 480, i, 30000, 1001, 4, 3);
        add("ntsc169", 720, 480, i, 30000, 1001, 16, 9);
        // The order matters: the 1080i formats below pick 25, 30000/1001 and 30 by their positions
        // 2, 3 and 4.
        const struct {
            int num, den;
        } rates[] = {{24000, 1001}, {24, 1}, {25, 1},       {30000, 1001},
                     {30, 1},       {50, 1}, {60000, 1001}, {60, 1}};
        // The widths come out whole: 720, 1080 and 2160 lines give 1280, 1920 and 3840.
        for (int height : {720, 1080, 2160})
            for (const auto &r : rates)
                add(std::to_string(height) + "p" + rateText(r.num, r.den), height * 16 / 9, height,
                    p, r.num, r.den, 16, 9);
        for (const auto &r : {rates[2], rates[3], rates[4]})
            add("1080i" + rateText(r.num, r.den), 1920, 1080, i, r.num, r.den, 16, 9);
    }
};

} // namespace

// Built on the first call and kept until the program ends, so pointers to its formats and their
// texts stay valid. The first entry, "pal", is also what a default OwnedFormat holds.
const std::vector<OutputFormat> &outputFormats() {
    static const NamedFormats named;
    return named.formats;
}

// The name must match exactly, case included. The result belongs to the list and must not be
// freed.
const OutputFormat *findOutputFormat(std::string_view name) {
    for (const auto &f : outputFormats())
        if (name == f.name)
            return &f;
    return nullptr;
}

OwnedFormat::OwnedFormat() : OwnedFormat(outputFormats().front()) {}

// The format is copied with the source's text pointers, which are then turned to this object's own
// strings, so the source may go away. Null texts become empty ones.
OwnedFormat::OwnedFormat(const OutputFormat &format)
    : name_(format.name ? format.name : ""),
      description_(format.description ? format.description : ""), format_(format) {
    format_.name = name_.c_str();
    format_.description = description_.c_str();
}

// A memberwise copy would leave the pointers aimed at the other object's strings.
OwnedFormat &OwnedFormat::operator=(const OwnedFormat &other) {
    if (this != &other) {
        name_ = other.name_;
        description_ = other.description_;
        format_ = other.format_;
        format_.name = name_.c_str();
        format_.description = description_.c_str();
    }
    return *this;
}

// At most three decimals, without closing zeros: 30000/1001 gives "29.970", then "29.97", which
// parseRate reads back as 30000/1001. Whole rates return early and show no decimal point.
std::string rateText(int num, int den) {
    if (den <= 0)
        return "?";
    if (num % den == 0)
        return std::to_string(num / den);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", static_cast<double>(num) / den);
    std::string text = buf;
    while (text.back() == '0')
        text.pop_back();
    return text;
}

bool makeOutputFormat(int width, int height, int rateNum, int rateDen, FieldOrder order,
                      int aspectNum, int aspectDen, OwnedFormat *out, std::string *error) {
    // Lets each check refuse in one return statement; error may be null.
    auto refuse = [&](const std::string &why) {
        if (error)
            *error = why;
        return false;
    };
    const bool interlaced = order != FieldOrder::Progressive;
    for (const auto &[side, what] : {std::pair{width, "width"}, std::pair{height, "height"}}) {
        if (side < kMinSide || side > kMaxSide)
            return refuse(std::string("the ") + what + " " + std::to_string(side) +
                          " is not from " + std::to_string(kMinSide) + " to " +
                          std::to_string(kMaxSide));
        if (side % 2 != 0)
            return refuse(std::string("the ") + what + " " + std::to_string(side) +
                          " is odd; 4:2:0 video (every encoder's and Y4M's here) needs even sides");
    }
    if (interlaced && height % 4 != 0)
        return refuse("the height " + std::to_string(height) +
                      " of an interlaced format is no multiple of 4 (two fields of 4:2:0 video)");
    // Multiplied out instead of divided, so the bounds are exact: 240/1 passes, 241/1 and 1/2 do
    // not.
    if (rateNum <= 0 || rateDen <= 0 || rateNum > static_cast<long>(kMaxRate) * rateDen ||
        rateNum < rateDen)
        return refuse("the rate " + std::to_string(rateNum) + "/" + std::to_string(rateDen) +
                      " is not from 1 to " + std::to_string(kMaxRate) + " frames a second");
    // 0:0 asks for square pixels, so the aspect is that of the size: 1920 x 1080 has the gcd 120
    // and gives 16:9. A single zero is refused just below.
    if (aspectNum == 0 && aspectDen == 0) {
        const int g = std::gcd(width, height);
        aspectNum = width / g;
        aspectDen = height / g;
    }
    if (aspectNum <= 0 || aspectDen <= 0 || aspectNum > 10000 || aspectDen > 10000)
        return refuse("the aspect " + std::to_string(aspectNum) + ":" + std::to_string(aspectDen) +
                      " is not two whole numbers from 1 to 10000");
    // Pixel width : height = (display aspect) / (W / H); the renderer takes
    // 1000 x height / width.
    const double pixelAspect =
        1000.0 * width * aspectDen / (static_cast<double>(height) * aspectNum);
    // Square pixels give 1000, and 125 and 8000 are an eighth and eight times that. 720 x 576 at
    // 4:3 gives 1000 * 720 * 3 / (576 * 4) = 937.5, stored rounded as 938.
    if (pixelAspect < 125 || pixelAspect > 8000)
        return refuse("the aspect " + std::to_string(aspectNum) + ":" + std::to_string(aspectDen) +
                      " makes pixels more than 8 times as wide as high (or high as wide) at " +
                      sideText(width, height));
    const int g = std::gcd(aspectNum, aspectDen);
    OutputFormat f{};
    f.width = width;
    f.height = height;
    f.rateNum = rateNum;
    f.rateDen = rateDen;
    f.setFieldOrder(order);
    f.pixelAspect = static_cast<int>(pixelAspect + 0.5);
    f.aspectNum = aspectNum / g;
    f.aspectDen = aspectDen / g;
    // Strictly wider than 4:3: 16:9 compares 48 with 36, while 4:3 itself compares 12 with 12 and
    // is not wide.
    f.wide = f.aspectNum * 3 > f.aspectDen * 4;
    // Compared by cross products, so no rounding enters; sides up to 8192 and aspect terms up to
    // 10000 keep them within an int. 720 x 480 at 4:3 gives 1920 against 2160, so its name carries
    // ":4:3".
    const bool square = f.aspectNum * height == f.aspectDen * width;
    const char scan = order == FieldOrder::Progressive ? 'p'
                      : order == FieldOrder::TopFirst  ? 'i'
                                                       : 'b';
    const std::string name =
        sideText(width, height) + "@" + rateText(rateNum, rateDen) + scan +
        (square ? "" : ":" + std::to_string(f.aspectNum) + ":" + std::to_string(f.aspectDen));
    const std::string description = describe(f);
    // These point at local strings; the OwnedFormat made below copies the texts before they go.
    f.name = name.c_str();
    f.description = description.c_str();
    *out = OwnedFormat(f);
    return true;
}

// out is written only on success; error may be null.
bool parseOutputFormat(std::string_view text, OwnedFormat *out, std::string *error) {
    if (const OutputFormat *named = findOutputFormat(text)) {
        *out = OwnedFormat(*named);
        return true;
    }
    const std::string quoted = "'" + std::string(text) + "'";
    // The first x must stand before the @, or the text is treated as an unknown name rather than a
    // faulty size.
    const size_t at = text.find('@'), x = text.find('x');
    if (at == text.npos || x == text.npos || x > at) {
        if (error)
            *error = "unknown output format " + quoted +
                     " (see 'vlmrender formats' for the names, or write WxH@RATE[p|i] such as "
                     "1920x1080@29.97p or 720x480@29.97i:4:3)";
        return false;
    }
    auto refuse = [&](const std::string &why) {
        if (error)
            *error = "output format " + quoted + ": " + why;
        return false;
    };
    const std::string_view w = text.substr(0, x), h = text.substr(x + 1, at - x - 1);
    if (!digitsOnly(w) || !digitsOnly(h))
        return refuse("the size is not WxH in whole pixels (1920x1080)");
    std::string_view rest = text.substr(at + 1);
    int an = 0, ad = 0;
    // The aspect is cut off first, so that the scan letter is then the last character of what
    // remains.
    if (const size_t colon = rest.find(':'); colon != rest.npos) {
        const std::string_view aspect = rest.substr(colon + 1);
        const size_t second = aspect.find(':');
        if (second == aspect.npos || !digitsOnly(aspect.substr(0, second)) ||
            !digitsOnly(aspect.substr(second + 1)))
            return refuse("the display aspect is not AN:AD (16:9, 4:3)");
        an = toInt(aspect.substr(0, second));
        ad = toInt(aspect.substr(second + 1));
        // 0:0 must not get through, because makeOutputFormat would take it as a request for square
        // pixels.
        if (an == 0 || ad == 0)
            return refuse("the display aspect has a zero");
        rest = rest.substr(0, colon);
    }
    // Without a letter the format is progressive.
    FieldOrder order = FieldOrder::Progressive;
    if (!rest.empty() && (rest.back() == 'p' || rest.back() == 'i' || rest.back() == 'b')) {
        order = rest.back() == 'p'   ? FieldOrder::Progressive
                : rest.back() == 'i' ? FieldOrder::TopFirst
                                     : FieldOrder::BottomFirst;
        rest.remove_suffix(1);
    }
    int num = 0, den = 0;
    if (!parseRate(rest, &num, &den))
        return refuse("the rate '" + std::string(rest) +
                      "' is not frames a second (25, 29.97, 30000/1001) followed by p or i");
    // The reason is collected apart so that refuse can put the user's text in front of it.
    std::string why;
    if (!makeOutputFormat(toInt(w), toInt(h), num, den, order, an, ad, out, &why))
        return refuse(why);
    return true;
}

} // namespace vlmhost
