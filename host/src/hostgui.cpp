// The host's GUI toolkit over a virtual ARGB screen, and the GUI scripting
// (events, screenshots, the log of what was shown).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unordered_map>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <png.h>

#include "gui_state.h"
#include "vlmhost/hostfont.h"
#include "vlmhost/hostgfx.h"
#include "vlmhost/hostopcommon.h"
#include "vlmhost/logger.h"
#include "vlmhost/filesafety.h"
#include "vlmhost/hostchar.h"
#include "vlmhost/utf8.h"

namespace gui {
namespace {

const char *const kSource = "src\\hostgui";

// Look.
constexpr uint32_t kBackdrop = 0xFF1C1E22;
// These colours are ARGB with full alpha, because fill stores them as they are, without blending.
constexpr uint32_t kPanel = 0xFF3A3D43;
constexpr uint32_t kLight = 0xFF62676F;
constexpr uint32_t kDark = 0xFF1A1C20;
constexpr uint32_t kField = 0xFF25282D;
constexpr uint32_t kText = 0xFFE8E8E8;
constexpr uint32_t kTextDim = 0xFF80848B;
constexpr uint32_t kAccent = 0xFF3D7FD6;
constexpr uint32_t kAccentDim = 0xFF4A5566;
constexpr uint32_t kButton = 0xFF4A4F58;
constexpr uint32_t kTitle = 0xFF2B5C9E;
constexpr uint32_t kTabOff = 0xFF2E3136;
constexpr uint32_t kTabOn = 0xFF454A52;

// The size FreeType renders at. The layout works with kFontHeight instead, so the two have to fit
// each other: rowHeight gives 16 + 4 + 4 = 24 pixels for a line of text.
constexpr int kFontPixels = 13;
constexpr int kFontHeight = 16;
constexpr int kAddHeight = 4;

// ---------------------------------------------------------------- text

class Font {
  public:
    // One rendered character as it stays in the cache: a coverage byte per pixel, rows packed
    // without padding. A character that cannot be rendered remains an empty glyph with advance 0
    // and takes no room in a text.
    struct Glyph {
        int width = 0, height = 0, left = 0, top = 0, advance = 0;
        std::vector<uint8_t> coverage;
    };
    Font() {
        // The host's font service resolves the name through fontconfig and
        // keeps the face; the toolkit holds it for the life of the process.
        static const char16_t kFamily[] = u"DejaVu Sans";
        void *handle = nullptr;
        if (ftspObtainFace(reinterpret_cast<intptr_t>(kFamily), &handle) == -1 || !handle) {
            log(LOG_LEVEL_ERROR, __LINE__, kSource,
                "no GUI font: DejaVu Sans cannot be opened; texts are left out");
            return;
        }
        face_ = static_cast<FT_Face>(handle);
        size();
        // FreeType gives these in 1/64 pixel, hence the shift, and the descender as a negative
        // number: -192 becomes 3. The size has to be set first, since the metrics belong to the
        // current size.
        ascent_ = static_cast<int>(face_->size->metrics.ascender >> 6);
        descent_ = static_cast<int>(-(face_->size->metrics.descender >> 6));
    }
    // Runs at the end of the process, as font() keeps the object in a static. The host's face
    // cache is never destroyed, so the release still finds it.
    ~Font() {
        if (face_)
            ftspReleaseFace(face_);
    }
    // A copy would give back the same hold a second time.
    Font(const Font &) = delete;
    Font &operator=(const Font &) = delete;

    bool ok() const { return face_ != nullptr; }
    int ascent() const { return ascent_; }
    int descent() const { return descent_; }

    // Renders a character at its first use and serves it from the cache afterwards. The reference
    // stays good while further glyphs are added, since unordered_map does not move its elements.
    const Glyph &glyph(char32_t code) {
        auto it = cache_.find(code);
        if (it != cache_.end())
            return it->second;
        Glyph g;
        if (face_)
            size();
        if (face_ && FT_Load_Char(face_, code, FT_LOAD_RENDER) == 0) {
            FT_GlyphSlot slot = face_->glyph;
            g.width = static_cast<int>(slot->bitmap.width);
            g.height = static_cast<int>(slot->bitmap.rows);
            g.left = slot->bitmap_left;
            g.top = slot->bitmap_top;
            g.advance = static_cast<int>(slot->advance.x >> 6);
            g.coverage.resize(static_cast<size_t>(g.width) * static_cast<size_t>(g.height));
            // Copied row by row, because FreeType's rows may be longer than the glyph is wide.
            for (int r = 0; r < g.height; ++r)
                std::memcpy(g.coverage.data() + static_cast<size_t>(r) * g.width,
                            slot->bitmap.buffer + static_cast<ptrdiff_t>(r) * slot->bitmap.pitch,
                            static_cast<size_t>(g.width));
        }
        // A failed character is stored too, so it is not tried again at each drawing.
        return cache_.emplace(code, std::move(g)).first->second;
    }

  private:
    // The face is shared: set the toolkit's size before every rendering.
    void size() { FT_Set_Pixel_Sizes(face_, 0, kFontPixels); }
    FT_Face face_ = nullptr;
    // These values hold when no face could be opened, so that baselineIn still has something to
    // work with.
    int ascent_ = 12, descent_ = 3;
    std::unordered_map<char32_t, Glyph> cache_;
};

Font &font() {
    static Font f;
    return f;
}

// Joins surrogate pairs: 0xD83D followed by 0xDE00 becomes 0x1F600. A surrogate without its
// partner passes through as it is and simply becomes a glyph lookup of its own.
std::u32string codePoints(const std::u16string &text) {
    std::u32string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        out.push_back(c);
    }
    return out;
}

// ---------------------------------------------------------------- drawing

struct Clip {
    int x0, y0, x1, y1; // x1, y1 exclusive
};

Clip screenClip() {
    const State &st = state();
    return Clip{0, 0, st.width, st.height};
}

// The overlap of a clip and a rectangle, so nested calls can only narrow the area. Without an
// overlap x1 may lie before x0 or y1 before y0; the drawing loops then do not run, and other users
// have to allow for it.
Clip intersect(Clip a, int x, int y, int w, int h) {
    return Clip{std::max(a.x0, x), std::max(a.y0, y), std::min(a.x1, x + w), std::min(a.y1, y + h)};
}

// Mixes one pixel with alpha from 0 to 255, rounding by the added 127: 200 over 100 at alpha 128
// gives (25600 + 12700 + 127) / 255 = 150. Except at alpha 0, which returns the old pixel
// untouched, the result is opaque.
inline uint32_t blend(uint32_t dst, uint32_t src, unsigned alpha) {
    if (alpha >= 255)
        return src | 0xFF000000u;
    if (alpha == 0)
        return dst;
    uint32_t out = 0xFF000000u;
    for (int shift = 0; shift <= 16; shift += 8) {
        unsigned d = (dst >> shift) & 0xFF, s = (src >> shift) & 0xFF;
        out |= ((s * alpha + d * (255 - alpha) + 127) / 255) << shift;
    }
    return out;
}

// Stores the colour without blending, cut to the clip, so callers may pass rectangles that reach
// outside the screen or have no area.
void fill(const Clip &clip, int x, int y, int w, int h, uint32_t colour) {
    State &st = state();
    Clip c = intersect(clip, x, y, w, h);
    for (int yy = c.y0; yy < c.y1; ++yy) {
        uint32_t *row = st.screen.data() + static_cast<size_t>(yy) * st.width;
        // The maximum keeps the end from lying before the start when the clip and the rectangle do
        // not overlap sideways.
        std::fill(row + c.x0, row + std::max(c.x0, c.x1), colour);
    }
}

// A frame one pixel wide, lit from the top left. The lower and right edges are drawn last and
// therefore own the top right and bottom left corners.
void bevel(const Clip &clip, int x, int y, int w, int h, bool raised) {
    uint32_t hi = raised ? kLight : kDark, lo = raised ? kDark : kLight;
    fill(clip, x, y, w, 1, hi);
    fill(clip, x, y, 1, h, hi);
    fill(clip, x, y + h - 1, w, 1, lo);
    fill(clip, x + w - 1, y, 1, h, lo);
}

void drawPicture(const Clip &clip, int x, int y, const Picture &p) {
    State &st = state();
    Clip c = intersect(clip, x, y, p.width, p.height);
    for (int yy = c.y0; yy < c.y1; ++yy)
        for (int xx = c.x0; xx < c.x1; ++xx) {
            // The index counts from the picture's own corner, so a picture cut at the left or top
            // loses those pixels instead of being shifted.
            uint32_t s = p.argb[static_cast<size_t>(yy - y) * p.width + (xx - x)];
            uint32_t &d = st.screen[static_cast<size_t>(yy) * st.width + xx];
            d = blend(d, s, s >> 24);
        }
}

// The width is the sum of the advances, the same steps drawText makes, so centred text and drawn
// text agree. Without a font it is 0.
int measure(const std::u16string &text) {
    Font &f = font();
    int w = 0;
    for (char32_t c : codePoints(text))
        w += f.glyph(c).advance;
    return w;
}

// Text with its baseline at y.
void drawText(const Clip &clip, int x, int baseline, const std::u16string &text, uint32_t colour) {
    State &st = state();
    Font &f = font();
    if (!f.ok())
        return;
    for (char32_t c : codePoints(text)) {
        const Font::Glyph &g = f.glyph(c);
        // `left` and `top` place the bitmap relative to the pen. `top` counts upwards from the
        // baseline while screen rows count downwards, hence the subtraction.
        int gx = x + g.left, gy = baseline - g.top;
        Clip cl = intersect(clip, gx, gy, g.width, g.height);
        for (int yy = cl.y0; yy < cl.y1; ++yy)
            for (int xx = cl.x0; xx < cl.x1; ++xx) {
                unsigned a = g.coverage[static_cast<size_t>(yy - gy) * g.width + (xx - gx)];
                uint32_t &d = st.screen[static_cast<size_t>(yy) * st.width + xx];
                d = blend(d, colour, a);
            }
        // The pen also moves on for a character that was clipped away, so the rest of the text
        // keeps its place.
        x += g.advance;
    }
}

// Centres ascent plus descent in the height. With 12 and 3 in a row of 24 the baseline lies (24 -
// 15) / 2 + 12 = 16 pixels below y.
int baselineIn(int y, int h) {
    Font &f = font();
    return y + (h - (f.ascent() + f.descent())) / 2 + f.ascent();
}

// Text wider than the box starts left of it and is clipped on both sides, so its middle stays
// visible.
void textCentred(const Clip &clip, int x, int y, int w, int h, const std::u16string &text,
                 uint32_t colour) {
    int tw = measure(text);
    drawText(intersect(clip, x, y, w, h), x + (w - tw) / 2, baselineIn(y, h), text, colour);
}

// Four rows of 9, 7, 5 and 3 pixels, from cy - 2 down to cy + 1.
void triangleDown(const Clip &clip, int cx, int cy, uint32_t colour) {
    for (int i = 0; i < 4; ++i)
        fill(clip, cx - 4 + i, cy - 2 + i, 9 - 2 * i, 1, colour);
}

// ---------------------------------------------------------------- geometry

void absPos(const HgPanel *p, int &ax, int &ay) {
    ax = p->x;
    ay = p->y;
    // Positions are relative to the parent, so the screen position is the sum along the chain up
    // to the root panel.
    for (const HgPanel *q = p->parent; q; q = q->parent) {
        ax += q->x;
        ay += q->y;
    }
}

// Looks the address up among the live panels before anything is read through it, so a handle that
// was already removed is refused without touching its memory. This depends on forget taking out
// each panel before it is destroyed.
bool validPanel(const HgPanel *p) {
    return p && state().panels.count(p) != 0;
}
// The same check for elements; forget and clearPage take them out of the set.
bool validElement(const HgElement *e) {
    return e && state().elements.count(e) != 0;
}

// ---------------------------------------------------------------- values

// A value format from the caller is used only when it holds exactly one
// integer conversion (flags, width, l or ll, then d, i, u, x or X); other
// text is copied and "%%" gives "%". Anything else falls back to "%ld".
std::string formatValue(const std::u16string &format16, int32_t value) {
    std::string format = toUtf8(format16);
    std::string out;
    bool converted = false;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            out += format[i];
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        // The directive is put together anew: flags and width are kept, the caller's l or ll is
        // dropped and "ll" is set in its place, because the value is passed as a long long. "%5ld"
        // turns into "%5lld".
        size_t j = i + 1;
        std::string directive = "%";
        while (j < format.size() && std::strchr("-+ 0#", format[j]))
            directive += format[j++];
        // The width stops once the directive is 6 characters long. A longer one leaves a digit
        // where the conversion should stand, and the plain number is used: "%1234567d" ends that
        // way.
        while (j < format.size() && std::isdigit(static_cast<unsigned char>(format[j])) &&
               directive.size() < 6)
            directive += format[j++];
        while (j < format.size() && format[j] == 'l')
            ++j;
        // A second conversion, a precision or a letter such as s makes the whole format unusable,
        // including the text collected so far.
        if (converted || j >= format.size() || !std::strchr("diuxX", format[j]))
            return std::to_string(value);
        char conv = format[j];
        char buf[64];
        if (conv == 'd' || conv == 'i')
            std::snprintf(buf, sizeof buf, (directive + "lld").c_str(),
                          static_cast<long long>(value));
        else
            std::snprintf(buf, sizeof buf, (directive + "ll" + conv).c_str(),
                          static_cast<unsigned long long>(static_cast<uint32_t>(value)));
        out += buf;
        converted = true;
        i = j;
    }
    // A format without any conversion would hide the value, so the number itself is shown.
    return converted ? out : std::to_string(value);
}

// The value as the user reads it. paintElement draws it for sliders, sliderGeometry sizes the
// value box by it and updateShown records it for all kinds that are logged.
std::u16string valueText(HgElement *e) {
    switch (e->kind) {
    case Kind::Slider: {
        // The caller's own display function goes before the format text.
        if (e->display) {
            char16_t buf[64] = {};
            e->display(e, e->value, buf, 64);
            // Ends the text even if the display function filled the whole buffer.
            buf[63] = 0;
            return buf;
        }
        return fromUtf8(formatValue(e->format.empty() ? u"%ld" : e->format, e->value));
    }
    case Kind::Popup:
        // An image entry has no text, so its number stands in for it: entry 2 reads "[image 2]". A
        // value outside the list, as in an empty popup, gives an empty text.
        if (e->value >= 0 && e->value < static_cast<int32_t>(e->entries.size()))
            return e->entries[static_cast<size_t>(e->value)].kind == HG_ENTRY_TEXT
                       ? e->entries[static_cast<size_t>(e->value)].text
                       : u"[image " + fromUtf8(std::to_string(e->value)) + u"]";
        return u"";
    case Kind::CheckBox:
        return e->value ? u"on" : u"off";
    case Kind::Tab:
        return e->value ? u"selected" : u"";
    default:
        return u"";
    }
}

// Brings a value into the range of its element. It takes 64 bits so that callers can add 1 to
// INT32_MAX and have the result limited here instead of overflowing. Slider limits may come in
// either order, an empty popup gives 0, and check boxes and tabs know just 0 and 1.
int32_t clampValue(const HgElement *e, int64_t v) {
    switch (e->kind) {
    case Kind::Slider: {
        int64_t lo = std::min(e->minimum, e->maximum), hi = std::max(e->minimum, e->maximum);
        return static_cast<int32_t>(std::clamp<int64_t>(v, lo, hi));
    }
    case Kind::Popup:
        if (e->entries.empty())
            return 0;
        return static_cast<int32_t>(
            std::clamp<int64_t>(v, 0, static_cast<int64_t>(e->entries.size()) - 1));
    case Kind::CheckBox:
    case Kind::Tab:
        return v ? 1 : 0;
    default:
        return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
    }
}

// ---------------------------------------------------------------- sliders

constexpr int kSliderKnob = 10;
constexpr uint32_t kKnob = 0xFFD3D7DE;
constexpr uint32_t kKnobDim = 0xFF6A6E75;

// A slider's parts, relative to the element: the track from 0 to
// trackWidth, the knob from knobX; style A has a value box right of it.
struct SliderGeometry {
    bool valueBox;
    int trackWidth;
    int knobX;
};

// Example with a value box: width 200 and a short text give a box of 56 and a track of 200 - 56 -
// 6 = 138. The knob can travel 138 - 4 - 10 = 124, so 50 in a range of 0 to 100 puts it at 2 + 62
// = 64.
SliderGeometry sliderGeometry(HgElement *e, const std::u16string &shownValue) {
    SliderGeometry g{};
    g.valueBox = (e->flags & 0xFF0000u) != HG_SLIDER_STYLE_B;
    // The box is at least 56 wide and grows with the text, but takes at most half the element, so
    // that a narrow slider keeps a track.
    const int vw = g.valueBox ? std::min(std::max(56, measure(shownValue) + 14), e->width / 2) : 0;
    g.trackWidth = e->width - vw - (g.valueBox ? 6 : 0);
    const int64_t span = static_cast<int64_t>(e->maximum) - e->minimum;
    // With the maximum below the minimum both differences are negative, the quotient stays between
    // 0 and 1 and the slider runs the other way round. Equal limits put the knob at the left
    // instead of dividing by zero.
    double t = span != 0 ? double(int64_t(e->value) - e->minimum) / double(span) : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    g.knobX = 2 + static_cast<int>(std::lround(t * (g.trackWidth - 4 - kSliderKnob)));
    return g;
}

// The value a pointer at x (relative to the element) gives: the knob's
// centre under the pointer, the nearest value.
int64_t sliderValueAt(HgElement *e, int x) {
    const SliderGeometry g = sliderGeometry(e, valueText(e));
    // Has to be the same travel sliderGeometry uses, as this is its inverse: with a track of 138,
    // x = 69 gives (69 - 2 - 5) / 124 = 0.5, the middle of the range.
    const int travel = g.trackWidth - 4 - kSliderKnob;
    // A track too short for the knob to move leaves the value as it is and avoids the division.
    if (travel <= 0)
        return e->value;
    const double t = std::clamp(double(x - 2 - kSliderKnob / 2) / travel, 0.0, 1.0);
    return e->minimum + std::llround(t * double(static_cast<int64_t>(e->maximum) - e->minimum));
}

// ---------------------------------------------------------------- painting

void paintLabel(const Clip &clip, HgElement *e, int ax, int ay) {
    if (e->label.empty())
        return;
    int tw = measure(e->label);
    // The label ends 8 pixels left of the element. The element's x must leave room for it, since
    // the panel's clip cuts off what lies outside.
    int x = ax - 8 - tw;
    drawText(clip, x, baselineIn(ay, e->height), e->label, e->enabled ? kText : kTextDim);
}

// Draws one element, with px and py as the screen position of its panel. Nothing is kept between
// calls: all that is shown comes from the element's fields, and what is drawn later covers what
// came before.
void paintElement(const Clip &panelClip, HgElement *e, int px, int py) {
    int ax = px + e->x, ay = py + e->y, w = e->width, h = e->height;
    const uint32_t text = e->enabled ? kText : kTextDim;
    Clip clip = panelClip;
    switch (e->kind) {
    case Kind::Slider: {
        paintLabel(clip, e, ax, ay);
        const std::u16string vt = valueText(e);
        const SliderGeometry g = sliderGeometry(e, vt);
        const int tw = g.trackWidth;
        fill(clip, ax, ay + 2, tw, h - 4, kField);
        bevel(clip, ax, ay + 2, tw, h - 4, false);
        const int kx = ax + g.knobX;
        // The coloured part runs from the inner edge to the knob; at the lowest position its width
        // is 0.
        fill(clip, ax + 2, ay + 4, kx - ax - 2, h - 8, e->enabled ? kAccent : kAccentDim);
        fill(clip, kx, ay + 3, kSliderKnob, h - 6, e->enabled ? kKnob : kKnobDim);
        bevel(clip, kx, ay + 3, kSliderKnob, h - 6, true);
        if (g.valueBox) {
            const int vw = w - tw - 6;
            fill(clip, ax + tw + 6, ay + 2, vw, h - 4, kField);
            bevel(clip, ax + tw + 6, ay + 2, vw, h - 4, false);
            textCentred(clip, ax + tw + 6, ay, vw, h, vt, text);
        } else {
            // Over the track: light text with a dark shadow; over the light
            // knob the same text in dark, so a value under the knob stays
            // readable.
            const Clip left = intersect(clip, ax, ay, kx - ax, h);
            const Clip right = intersect(clip, kx + kSliderKnob, ay, ax + tw - kx - kSliderKnob, h);
            const Clip onKnob = intersect(clip, kx, ay, kSliderKnob, h);
            // The same centred text is drawn through separate clips, so the pieces fit together
            // across the knob's edges. Within each part the shadow, one pixel right and down, must
            // come before the text.
            for (const Clip &part : {left, right}) {
                textCentred(part, ax + 1, ay + 1, tw, h, vt, 0xFF101114);
                textCentred(part, ax, ay, tw, h, vt, text);
            }
            textCentred(onKnob, ax, ay, tw, h, vt, e->enabled ? 0xFF101114 : 0xFF2A2C30);
        }
        break;
    }
    case Kind::Popup: {
        paintLabel(clip, e, ax, ay);
        fill(clip, ax, ay + 1, w, h - 2, kField);
        bevel(clip, ax, ay + 1, w, h - 2, false);
        // An empty popup has the value 0 but no entry 0, so the index is checked before use.
        if (e->value >= 0 && e->value < static_cast<int32_t>(e->entries.size())) {
            const Entry &en = e->entries[static_cast<size_t>(e->value)];
            // Leaves the 20 pixels at the right to the arrow, so long entries end before it.
            Clip inner = intersect(clip, ax + 2, ay, w - 22, h);
            if (en.kind == HG_ENTRY_IMAGE)
                drawPicture(inner, ax + 6, ay + (h - en.image.height) / 2, en.image);
            else
                drawText(inner, ax + 8, baselineIn(ay, h), en.text, text);
        }
        fill(clip, ax + w - 20, ay + 4, 1, h - 8, kDark);
        triangleDown(clip, ax + w - 10, ay + h / 2, text);
        break;
    }
    case Kind::CheckBox: {
        paintLabel(clip, e, ax, ay);
        int s = std::min(h - 4, 16);
        int bx = ax, by = ay + (h - s) / 2;
        fill(clip, bx, by, s, s, kField);
        bevel(clip, bx, by, s, s, false);
        if (e->value) {
            uint32_t c = e->enabled ? kAccent : kAccentDim;
            // The tick is two strokes of 2 x 2 dots. For a box of 16 there are 16 / 3 = 5 dots
            // going down and 16 - 6 - 5 + 1 = 6 going up again.
            for (int i = 0; i < s / 3; ++i)
                fill(clip, bx + 3 + i, by + s / 2 + i - 1, 2, 2, c);
            for (int i = 0; i < s - 6 - s / 3 + 1; ++i)
                fill(clip, bx + 3 + s / 3 + i, by + s / 2 + s / 3 - 2 - i, 2, 2, c);
        }
        if (!e->text.empty())
            drawText(clip, bx + s + 6, baselineIn(ay, h), e->text, text);
        break;
    }
    case Kind::TextButton: {
        paintLabel(clip, e, ax, ay);
        fill(clip, ax, ay, w, h, kButton);
        bevel(clip, ax, ay, w, h, true);
        textCentred(clip, ax, ay, w, h, e->text, text);
        break;
    }
    case Kind::ImageButton: {
        fill(clip, ax, ay, w, h, kButton);
        bevel(clip, ax, ay, w, h, true);
        int iw = e->hasImage ? e->image.width : 0;
        int tw = e->text.empty() ? 0 : measure(e->text);
        // The text appears beside the image only if both fit with 14 pixels to spare: an image of
        // 40 and a text of 50 need a button 104 wide. Otherwise the image stands alone, centred.
        bool caption = tw > 0 && iw + tw + 14 <= w;
        int total = caption ? iw + 6 + tw : iw;
        int ix = ax + (w - total) / 2;
        if (e->hasImage)
            drawPicture(intersect(clip, ax + 1, ay + 1, w - 2, h - 2), ix,
                        ay + (h - e->image.height) / 2, e->image);
        if (caption)
            drawText(clip, ix + iw + 6, baselineIn(ay, h), e->text, text);
        // Crosses out every second line in the panel's colour, which dims the image and the text
        // alike; this has to come after both.
        if (!e->enabled)
            for (int yy = ay + 1; yy < ay + h - 1; yy += 2)
                fill(clip, ax + 1, yy, w - 2, 1, 0xFF3A3D43);
        break;
    }
    case Kind::Label:
        drawText(intersect(clip, ax, ay, w, h), ax, baselineIn(ay, h), e->text, text);
        break;
    case Kind::Tab: {
        uint32_t bg = e->value ? kTabOn : kTabOff;
        fill(clip, ax, ay, w, h, bg);
        fill(clip, ax, ay, w, 1, kLight);
        fill(clip, ax, ay, 1, h, kLight);
        fill(clip, ax + w - 1, ay, 1, h, kDark);
        if (e->value)
            fill(clip, ax + 1, ay + 1, w - 2, 2, kAccent);
        // The brightness of a tab's text follows its selection, not its enabled state.
        textCentred(clip, ax, ay, w, h, e->text, e->value ? kText : kTextDim);
        break;
    }
    }
}

// Paints one panel without its children, from the bottom up: background, frame or bevel, boxes,
// pictures, elements. The clip is the panel within the screen, so nothing set on a panel can draw
// outside it.
void paintSelf(HgPanel *p, bool force) {
    int ax, ay;
    absPos(p, ax, ay);
    Clip clip = intersect(screenClip(), ax, ay, p->width, p->height);
    // A backdrop is filled again only when forced. paintTree does not repaint the children of a
    // backdrop that is merely dirty, so filling it then would wipe them from the screen.
    if (!p->backdrop || force) {
        uint32_t bg = p->backdrop ? kBackdrop : (p->userPanel || p->extension) ? kTabOn : kPanel;
        fill(clip, ax, ay, p->width, p->height, bg);
    }
    if (p->frame) {
        Requester *r = p->requester;
        fill(clip, ax, ay, p->width, rowHeight(), kTitle);
        drawText(intersect(clip, ax, ay, p->width - 8, rowHeight()), ax + 8,
                 baselineIn(ay, rowHeight()), r ? r->title : u"", kText);
        bevel(clip, ax, ay, p->width, p->height, true);
    } else if (p->tabs) {
        bevel(clip, ax, ay + p->tabHeight, p->width, p->height - p->tabHeight, true);
    } else if (!p->backdrop && !p->userPanel && !p->extension && !(p->flags & HG_PANEL_PLAIN)) {
        bevel(clip, ax, ay, p->width, p->height, true);
    }
    for (const HgPanel::Box &b : p->boxes) {
        int x0 = std::min(b.x0, b.x1), x1 = std::max(b.x0, b.x1);
        int y0 = std::min(b.y0, b.y1), y1 = std::max(b.y0, b.y1);
        // The corners may come in any order and both belong to the box: 10 to 19 is 10 pixels
        // wide. The box looks raised when style1 is not greater than style2.
        bevel(clip, ax + x0, ay + y0, x1 - x0 + 1, y1 - y0 + 1, b.style1 <= b.style2);
    }
    for (const HgPanel::Placed &pic : p->pictures)
        drawPicture(clip, ax + pic.x, ay + pic.y, pic.picture);
    for (auto &e : p->elements)
        paintElement(clip, e.get(), ax, ay); // labels stay inside the panel too
}

// Paints the dirty panels of a tree and tells whether anything was drawn. A painted panel covers
// its children, so they are forced to follow; under a backdrop they keep their pixels unless the
// whole tree is forced.
bool paintTree(HgPanel *p, bool force) {
    bool paint = force || p->dirty;
    if (paint)
        paintSelf(p, force);
    p->dirty = false;
    bool any = paint;
    // The recursive call stands before `|| any` on purpose: the other way round, the first painted
    // child would keep its siblings from being visited.
    for (auto &c : p->children)
        any = paintTree(c.get(), paint && !p->backdrop ? true : force) || any;
    return any;
}

// Lets flush pass over a requester in which nothing has changed.
bool anyDirty(const HgPanel *p) {
    if (p->dirty)
        return true;
    for (auto &c : p->children)
        if (anyDirty(c.get()))
            return true;
    return false;
}

// The last requester on the stack is the one that gets messages and input. Null when none is open.
Requester *topmost() {
    State &st = state();
    return st.stack.empty() ? nullptr : st.stack.back().get();
}

// Every element of a requester, latest first.
void collect(HgPanel *p, std::vector<HgElement *> &out) {
    // The elements of child panels go in before the panel's own, each group in the order of
    // adding; findById relies on this by walking the list from its end.
    for (auto &c : p->children)
        collect(c.get(), out);
    for (auto &e : p->elements)
        out.push_back(e.get());
}

// Searches from the end of the list: a panel's own elements before those of its children, the
// newest first. So with a duplicate id the newest element of a panel wins. An element that was
// given no id is not found, not even under 0.
HgElement *findById(Requester *r, uintptr_t id) {
    std::vector<HgElement *> all;
    collect(r->rootPanel.get(), all);
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        if ((*it)->idSet && (*it)->id == id)
            return *it;
    return nullptr;
}

// Checks the element alone. The panel handed in is not compared with the element's, so callers
// must mark e->panel for repainting and not their argument.
HgElement *ensureElement(HgPanel *panel, HgElement *element, int line) {
    if (!validElement(element)) {
        log(LOG_LEVEL_ERROR, line, kSource, "unknown element handle");
        return nullptr;
    }
    (void)panel;
    return element;
}

// Empties a tab's page but keeps the page panel, so a handle from hgGetTabUserPanel remains valid.
// The log records of the contents stay and are marked as removed.
void clearPage(HgPanel *page) {
    for (auto &c : page->children)
        forget(c.get());
    // The children are destroyed here, after forget has taken them and their contents out of the
    // live sets.
    page->children.clear();
    for (auto &e : page->elements) {
        if (e->shown >= 0)
            state().shown[static_cast<size_t>(e->shown)].removed = 1;
        state().elements.erase(e.get());
    }
    page->elements.clear();
    page->boxes.clear();
    page->pictures.clear();
    markDirty(page);
}

// The common path of a value change: limit it, settle the group, update the log, mark the panel.
// It does not paint; callers follow it with flush when the change should be seen at once.
void setValue(HgElement *e, int64_t v) {
    e->value = clampValue(e, v);
    // Check boxes of one panel with the same group above 0 exclude each other. Switching one on
    // clears the rest; switching one off leaves the group without a choice.
    if (e->kind == Kind::CheckBox && e->value && e->group > 0)
        for (auto &other : e->panel->elements)
            if (other.get() != e && other->kind == Kind::CheckBox && other->group == e->group) {
                other->value = 0;
                updateShown(other.get());
            }
    updateShown(e);
    markDirty(e->panel);
}

// A user working the element: the value the script gives (or the natural
// one: a check box toggles, a button gives 1), a tab selects its page.
void operate(HgElement *e, bool hasValue, int32_t value) {
    switch (e->kind) {
    case Kind::CheckBox:
        setValue(e, hasValue ? value : !e->value);
        break;
    case Kind::Tab:
        // Selecting the tab that is already selected must not empty its page. Otherwise the old
        // tab is switched off and the contents of the page are removed before the new one is
        // marked.
        if (!e->value) {
            for (auto &t : e->panel->elements)
                if (t->kind == Kind::Tab && t->value) {
                    t->value = 0;
                    updateShown(t.get());
                }
            if (e->panel->page)
                clearPage(e->panel->page);
        }
        setValue(e, 1);
        break;
    case Kind::TextButton:
    case Kind::ImageButton:
        // No repaint is asked for, because a button is not drawn by its value.
        e->value = hasValue ? value : 1;
        updateShown(e);
        break;
    default:
        // Sliders and popups have no natural next value, so without one from the script they keep
        // theirs and the message still goes out.
        if (hasValue)
            setValue(e, value);
        break;
    }
}

// Zeroes the whole structure first, because hgMsgQReceive copies it to the caller as raw bytes,
// and numbers the messages in the order they are made.
HgMessage makeMessage(uint16_t cls, uintptr_t element, int32_t value, uintptr_t panel) {
    HgMessage m;
    std::memset(&m, 0, sizeof m);
    m.msgClass = cls;
    m.sequence = ++state().sequence;
    m.element = element;
    m.value = value;
    m.panel = panel;
    return m;
}

// Names the element by its id or, if none was set, by its address. nextFromUser compares this
// field to recognise the cancel gadget.
HgMessage gadgetMessage(HgElement *e) {
    return makeMessage(HGMSG_GADGETUP, e->idSet ? e->id : reinterpret_cast<uintptr_t>(e), e->value,
                       reinterpret_cast<uintptr_t>(e->panel));
}

// A scripted event that a user could not have given: logged, and kept for
// the hosts that check their scripts.
void scriptFault(const Event &ev, const std::string &text) {
    const std::string line =
        (ev.where.empty() ? std::string("scripted event") : ev.where) + ": " + text;
    log(LOG_LEVEL_WARNING, __LINE__, kSource, line);
    state().scriptFaults.push_back(line);
}

// A picture that cannot be written is noted as a fault of the script; the events after it still
// run.
void saveScreenshotEvent(const Event &ev) {
    std::string error;
    const State &st = state();
    if (!writePng(ev.path, st.screen, st.width, st.height, &error))
        scriptFault(ev, "screenshot not saved: " + error);
}

// An element with the id in an open requester under the topmost one.
bool shownBelow(const Requester *top, uintptr_t id) {
    // Used just to word the fault: it tells an id that is covered by the topmost requester from
    // one that is not shown at all.
    for (auto &r : state().stack)
        if (r.get() != top && findById(r.get(), id))
            return true;
    return false;
}

// The next message of the scripted events for requester r; false when the
// script has run out.
bool nextScripted(Requester *r, HgMessage &out) {
    State &st = state();
    while (!st.events.empty()) {
        Event ev = st.events.front();
        // The event leaves the queue before it is handled, so one that is skipped is not met again
        // at the next call.
        st.events.pop_front();
        switch (ev.type) {
        case Event::Screenshot:
            // Changes marked but not yet painted have to reach the screen before it is saved. A
            // screenshot makes no message, so the loop goes on to the next event.
            flush();
            saveScreenshotEvent(ev);
            continue;
        case Event::Close:
            out = makeMessage(static_cast<uint16_t>(ev.msgClass), 0, 0, 0);
            return true;
        case Event::Ok:
        case Event::Cancel: {
            // Without an open requester there is no gadget either, and the event is skipped as a
            // fault.
            HgElement *g = r ? (ev.type == Event::Ok ? r->ok : r->cancel) : nullptr;
            if (!g) {
                scriptFault(ev, std::string(ev.type == Event::Ok ? "OK" : "Cancel") +
                                    ": the requester has no such gadget; event skipped");
                continue;
            }
            operate(g, false, 0);
            out = gadgetMessage(g);
            return true;
        }
        case Event::Gadget: {
            HgElement *e = r ? findById(r, ev.id) : nullptr;
            // An unknown id still produces a message with the scripted value, but no element
            // changes and the panel field is 0. The fault is recorded besides.
            if (!e) {
                scriptFault(ev, "gadget " + std::to_string(ev.id) +
                                    (shownBelow(r, ev.id) ? ": hidden under the topmost requester"
                                                          : ": no element with this id is shown") +
                                    "; the message is sent as it is");
                out = makeMessage(HGMSG_GADGETUP, ev.id, ev.hasValue ? ev.value : 0, 0);
                return true;
            }
            // A disabled element is passed over without a message, the way userInput ignores it
            // for a person.
            if (!e->enabled) {
                scriptFault(ev, "gadget " + std::to_string(ev.id) +
                                    " is disabled; a user cannot work it, event skipped");
                continue;
            }
            operate(e, ev.hasValue, ev.value);
            flush();
            out = gadgetMessage(e);
            return true;
        }
        }
    }
    return false;
}

// Takes a JSON integer or a string in C notation: "0x10" gives 16 and "010" gives 8. The whole
// string must be a number, so "12a" is refused.
bool parseId(const nlohmann::json &v, uintptr_t &id) {
    if (v.is_number_integer()) {
        id = static_cast<uintptr_t>(v.get<long long>());
        return true;
    }
    if (v.is_string()) {
        const std::string s = v.get<std::string>();
        char *end = nullptr;
        unsigned long long n = std::strtoull(s.c_str(), &end, 0);
        if (!s.empty() && end && *end == 0) {
            id = static_cast<uintptr_t>(n);
            return true;
        }
    }
    return false;
}

// Appends events to `out` as it goes, so after a failure the list may be partly filled; loadEvents
// therefore passes a local one. The parser runs with exceptions off and reports bad JSON through
// is_discarded.
bool parseEvents(const std::string &text, const std::string &origin, std::deque<Event> &out,
                 std::string &error) {
    nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
    if (doc.is_discarded()) {
        error = origin + ": not valid JSON";
        return false;
    }
    // Both a bare array and an object with an "events" member are accepted.
    if (doc.is_object() && doc.contains("events"))
        doc = doc["events"];
    if (!doc.is_array()) {
        error = origin + ": expected an array of events";
        return false;
    }
    size_t n = 0;
    for (const auto &item : doc) {
        // Counts from 1, as the messages to the script's writer name events by this number.
        ++n;
        const std::string where = origin + ": event " + std::to_string(n);
        Event ev;
        ev.where = where;
        if (item.is_string()) {
            std::string s = item.get<std::string>();
            if (s == "ok")
                ev.type = Event::Ok;
            else if (s == "cancel")
                ev.type = Event::Cancel;
            else if (s == "close")
                ev.type = Event::Close;
            else {
                error = where + ": unknown event \"" + s + "\"";
                return false;
            }
            out.push_back(ev);
            continue;
        }
        if (!item.is_object()) {
            error = where + ": expected an object or a string";
            return false;
        }
        // The keys are tried in a fixed order and the first one present decides, so "gadget" wins
        // over "ok" in the same object.
        if (item.contains("gadget")) {
            ev.type = Event::Gadget;
            if (!parseId(item["gadget"], ev.id)) {
                error = where + ": \"gadget\" must be a number or a numeric string";
                return false;
            }
            if (item.contains("value")) {
                if (!item["value"].is_number_integer() && !item["value"].is_boolean()) {
                    error = where + ": \"value\" must be an integer";
                    return false;
                }
                long long v = item["value"].is_boolean() ? (item["value"].get<bool>() ? 1 : 0)
                                                         : item["value"].get<long long>();
                // Checked as a long long, before the cast to 32 bits could change the number.
                if (v < INT32_MIN || v > INT32_MAX) {
                    error = where + ": \"value\" out of range";
                    return false;
                }
                ev.hasValue = true;
                ev.value = static_cast<int32_t>(v);
            }
        } else if (item.contains("ok")) {
            ev.type = Event::Ok;
        } else if (item.contains("cancel")) {
            ev.type = Event::Cancel;
        } else if (item.contains("class")) {
            ev.type = Event::Close;
            if (!item["class"].is_number_integer() ||
                (item["class"].get<int>() != 6 && item["class"].get<int>() != 7)) {
                error = where + ": \"class\" must be 6 or 7";
                return false;
            }
            ev.msgClass = item["class"].get<int>();
        } else if (item.contains("screenshot")) {
            ev.type = Event::Screenshot;
            if (!item["screenshot"].is_string() || item["screenshot"].get<std::string>().empty()) {
                error = where + ": \"screenshot\" must be a file name";
                return false;
            }
            ev.path = item["screenshot"].get<std::string>();
        } else {
            error =
                where + ": expected \"gadget\", \"ok\", \"cancel\", \"class\" or \"screenshot\"";
            return false;
        }
        out.push_back(ev);
    }
    return true;
}

// Puts the path in front of the reader's reason, so the message tells which file was meant.
bool readFile(const char *path, std::string &text, std::string &error) {
    std::string why;
    if (!vlmhost::readInputText(path, &text, &why)) {
        error = std::string(path) + ": " + why;
        return false;
    }
    return true;
}

// Replaces the script as a whole or not at all: after a failure the events already queued stay,
// lastError says why and the result is -1. A success also clears the faults and the error of the
// script before.
int loadEvents(const std::string &text, const std::string &origin) {
    State &st = state();
    std::deque<Event> events;
    std::string error;
    vlmhost::Utf8Fault fault;
    // Tested before parsing, so that a bad encoding is reported as such and not as broken JSON.
    if (!vlmhost::isUtf8(text, &fault))
        error = origin + ": " + vlmhost::utf8FaultText(fault);
    if (!error.empty() || !parseEvents(text, origin, events, error)) {
        st.lastError = error;
        log(LOG_LEVEL_ERROR, __LINE__, kSource, error);
        return -1;
    }
    st.events = std::move(events);
    st.scriptFaults.clear();
    st.lastError.clear();
    return 0;
}

// ---------------------------------------------------------------- a person

// The element under screen point x, y in requester r: the panels drawn last
// are on top, elements only inside their panel.
HgElement *hit(HgPanel *p, int x, int y) {
    int ax, ay;
    absPos(p, ax, ay);
    // The right and lower edges are exclusive. A point outside the panel ends the search here,
    // even if a child reaches beyond its parent, which matches the clipping idea of taking input
    // within the panel.
    if (x < ax || y < ay || x >= ax + p->width || y >= ay + p->height)
        return nullptr;
    // Children are painted after their panel's own elements and later ones over earlier ones, so
    // the search runs backwards and asks the children first.
    for (auto it = p->children.rbegin(); it != p->children.rend(); ++it)
        if (HgElement *e = hit(it->get(), x, y))
            return e;
    for (auto it = p->elements.rbegin(); it != p->elements.rend(); ++it) {
        HgElement *e = it->get();
        // Labels take no input and let the search go on. Disabled elements are returned all the
        // same, so they shield what lies under them; userInput then turns them down.
        if (e->kind != Kind::Label && x >= ax + e->x && y >= ay + e->y &&
            x < ax + e->x + e->width && y < ay + e->y + e->height)
            return e;
    }
    return nullptr;
}

// `dragging` and `focus` are plain pointers that can outlast their element, for example when a tab
// empties its page. The lookup gives null for such a pointer without reading through it.
HgElement *liveElement(const HgElement *e) {
    return validElement(e) ? const_cast<HgElement *>(e) : nullptr;
}

// A slider or popup moved to v: a message when its value changed.
bool moveTo(HgElement *e, int64_t v, HgMessage &out) {
    const int32_t before = e->value;
    setValue(e, v);
    // Compared after setValue, since limiting may bring the old value back: a slider at its end
    // that is pushed further sends no message.
    if (e->value == before)
        return false;
    flush();
    out = gadgetMessage(e);
    return true;
}

bool press(HgElement *e, const GuiInput &in, HgMessage &out) {
    State &st = state();
    int px, py;
    absPos(e->panel, px, py);
    switch (e->kind) {
    case Kind::Slider:
        // The slider is remembered for the motion events that follow and for the keyboard, then
        // jumps to the pointer at once.
        st.dragging = st.focus = e;
        return moveTo(e, sliderValueAt(e, in.x - px - e->x), out);
    case Kind::Popup: {
        st.focus = e;
        const int64_t n = static_cast<int64_t>(e->entries.size());
        if (n == 0)
            return false;
        // Button 3 goes one entry back by adding n - 1, which keeps the remainder from turning
        // negative: from 0 of 4 entries, (0 + 3) % 4 = 3. Both directions wrap around.
        const int64_t step = in.button == 3 ? n - 1 : 1;
        return moveTo(e, (e->value + step) % n, out);
    }
    default:
        // Check boxes, tabs and buttons send a message for each press, whether or not their value
        // changed.
        operate(e, false, 0);
        flush();
        out = gadgetMessage(e);
        return true;
    }
}

bool keyed(Requester *r, const GuiInput &in, HgMessage &out) {
    // Return and Escape stand for the requester's OK and Cancel gadgets and need no focus.
    if (in.key == GUI_KEY_RETURN || in.key == GUI_KEY_ESCAPE) {
        HgElement *g = in.key == GUI_KEY_RETURN ? r->ok : r->cancel;
        if (g && g->enabled) {
            operate(g, false, 0);
            out = gadgetMessage(g);
            return true;
        }
        // Escape still closes the window when there is no cancel gadget or it is disabled; Return
        // in the same case does nothing.
        if (in.key == GUI_KEY_ESCAPE) {
            out = makeMessage(HGMSG_CLOSE, 0, 0, 0);
            return true;
        }
        return false;
    }
    HgElement *e = liveElement(state().focus);
    if (!e || !e->enabled)
        return false;
    switch (in.key) {
    // The arrows move by one and stop at the ends, unlike a press on a popup, which wraps.
    case GUI_KEY_LEFT:
    case GUI_KEY_DOWN:
        return moveTo(e, int64_t(e->value) - 1, out);
    case GUI_KEY_RIGHT:
    case GUI_KEY_UP:
        return moveTo(e, int64_t(e->value) + 1, out);
    case GUI_KEY_HOME:
        // The smaller limit, whichever way round the slider was set up. For a popup the limits are
        // 0 and the last entry.
        return moveTo(e, std::min(e->minimum, e->maximum), out);
    case GUI_KEY_END:
        return moveTo(e, std::max(e->minimum, e->maximum), out);
    default:
        return false;
    }
}

// One input of the user for the topmost requester r: true with a message
// when it worked an element (or closed the window).
bool userInput(Requester *r, const GuiInput &in, HgMessage &out) {
    State &st = state();
    switch (in.type) {
    case GUI_INPUT_CLOSE:
        out = makeMessage(HGMSG_CLOSE, 0, 0, 0);
        return true;
    case GUI_INPUT_KEY:
        return keyed(r, in, out);
    case GUI_INPUT_RELEASE:
        // Ends a drag wherever the pointer is at that moment.
        st.dragging = nullptr;
        return false;
    case GUI_INPUT_MOTION: {
        // The slider being dragged gets the motion, not the element under the pointer, so the drag
        // goes on when the pointer leaves the slider.
        HgElement *e = liveElement(st.dragging);
        if (!e || !e->enabled)
            return false;
        int px, py;
        absPos(e->panel, px, py);
        return moveTo(e, sliderValueAt(e, in.x - px - e->x), out);
    }
    case GUI_INPUT_PRESS:
    case GUI_INPUT_WHEEL: {
        HgElement *e = hit(r->rootPanel.get(), in.x, in.y);
        if (!e || !e->enabled)
            return false;
        // Button 1 works all kinds of element, button 3 only popups, where it steps backwards.
        if (in.type == GUI_INPUT_PRESS)
            return in.button == 1 || (in.button == 3 && e->kind == Kind::Popup) ? press(e, in, out)
                                                                                : false;
        // The wheel moves sliders and popups by one, whatever the size of the wheel step, and
        // gives them the keyboard focus.
        if (e->kind != Kind::Slider && e->kind != Kind::Popup)
            return false;
        st.focus = e;
        return moveTo(e, int64_t(e->value) + (in.wheel > 0 ? 1 : -1), out);
    }
    default:
        return false;
    }
}

// The user's next message from the input source; false when there is none.
bool nextFromUser(Requester *r, HgMessage &out) {
    State &st = state();
    if (!st.inputSource || !r)
        return false;
    // Asks the source again and again until an input yields a message, so the call lasts as long
    // as the user does nothing that counts.
    for (;;) {
        // Brings the screen up to date before the source is handed its pixels.
        flush();
        GuiInput in{};
        // A result other than 0 means the source has ended; the requester is told to close and the
        // run counts as cancelled.
        if (st.inputSource(st.inputUser, st.screen.data(), st.width, st.height, &in) != 0) {
            st.userCancelled = true;
            out = makeMessage(HGMSG_CLOSE, 0, 0, 0);
            return true;
        }
        if (userInput(r, in, out)) {
            // Both a closed window and the cancel gadget count as cancelling. The gadget is
            // recognised by the element field of its message, so it must not share its id with
            // another element.
            const bool cancel = out.msgClass != HGMSG_GADGETUP ||
                                (r->cancel && out.element == gadgetMessage(r->cancel).element);
            if (cancel)
                st.userCancelled = true;
            return true;
        }
    }
}

} // namespace

// ---------------------------------------------------------------- shared

State::State() : screen(static_cast<size_t>(width) * height, 0xFF000000u) {}

// The one State of the process, made at first use. Panels, elements, the screen and the script all
// live in it.
State &state() {
    static State st;
    return st;
}

// An empty text is logged as a single blank.
void log(int level, int line, const char *source, const std::string &text) {
    loggerMessage(level, line, source, kModule, text.empty() ? " " : text.c_str());
}

std::string toUtf8(const char16_t *text) {
    return text ? toUtf8(std::u16string(text)) : std::string();
}

std::string toUtf8(const std::u16string &text) {
    // Passes a plain pointer, so the conversion ends at the first zero character, even if the
    // string goes on.
    return vlmhost::utf8FromUtf16(text.c_str());
}

std::u16string fromUtf8(const std::string &s) {
    return vlmhost::utf16FromUtf8(s);
}

// 24 pixels, used for a requester's title bar and as the first height of a tab row.
int rowHeight() {
    return kFontHeight + kAddHeight + 4;
}
int textWidth(const std::u16string &text) {
    return measure(text);
}

// Only sets the flag. The pixels change at the next flush, so several changes can share one
// repaint.
void markDirty(HgPanel *panel) {
    if (panel)
        panel->dirty = true;
}

// Paints what is dirty, from the lowest requester to the topmost, unless refreshing is switched
// off; the dirty flags then wait for a later call.
void flush() {
    State &st = state();
    if (st.refreshOff > 0)
        return;
    bool force = false;
    for (auto &r : st.stack) {
        // Once a requester has been painted it may have drawn over those above it, so all that
        // follow are painted in full.
        if (force || anyDirty(r->rootPanel.get()))
            force = paintTree(r->rootPanel.get(), force) || force;
    }
}

// Cuts the text to fit with its end mark; `cap` must be at least 1. If the first byte left out
// continues a character, the cut moves back to its start: "abé" with a cap of 4 gives "ab".
static void copyText(char *dst, size_t cap, const std::string &src) {
    size_t n = std::min(cap - 1, src.size());
    // Do not cut a UTF-8 sequence.
    while (n > 0 && n < src.size() && (static_cast<unsigned char>(src[n]) & 0xC0) == 0x80)
        --n;
    std::memcpy(dst, src.data(), n);
    dst[n] = 0;
}

// Adds a record to the log of what was shown and returns its index. Elements and panels keep that
// index, so records are marked as removed instead of being erased; guiScriptReset alone empties
// the list.
int addShown(int kind, const std::u16string &label, int requester) {
    State &st = state();
    GuiShownElement s;
    std::memset(&s, 0, sizeof s);
    s.kind = kind;
    s.requester = requester;
    s.enabled = 1;
    copyText(s.label, sizeof s.label, toUtf8(label));
    st.shown.push_back(s);
    return static_cast<int>(st.shown.size()) - 1;
}

// Brings an element's log record in line with its present state. It has to be called after each
// change that scripts may check, and it needs e->panel for the screen position.
void updateShown(const HgElement *ce) {
    State &st = state();
    if (ce->shown < 0 || ce->shown >= static_cast<int>(st.shown.size()))
        return;
    auto *e = const_cast<HgElement *>(ce);
    GuiShownElement &s = st.shown[static_cast<size_t>(e->shown)];
    // An element without an id reports 0, which cannot be told from an id that was set to 0.
    s.id = e->idSet ? e->id : 0;
    s.value = e->value;
    s.minimum = e->minimum;
    s.maximum = e->maximum;
    s.enabled = e->enabled ? 1 : 0;
    int px, py;
    absPos(e->panel, px, py);
    s.x = px + e->x;
    s.y = py + e->y;
    s.width = e->width;
    s.height = e->height;
    // Elements without a label of their own, such as buttons and tabs, are logged under their
    // text.
    std::u16string label = e->label.empty() ? e->text : e->label;
    copyText(s.label, sizeof s.label, toUtf8(label));
    copyText(s.valueText, sizeof s.valueText, toUtf8(valueText(e)));
}

// Takes copies of the records of a closing requester, in the order the elements were added, while
// the elements still exist. The list of the requester closed before is replaced.
void keepClosedElements(Requester *r) {
    State &st = state();
    std::vector<HgElement *> all;
    collect(r->rootPanel.get(), all);
    std::sort(all.begin(), all.end(),
              [](const HgElement *a, const HgElement *b) { return a->shown < b->shown; });
    st.closedElements.clear();
    for (HgElement *e : all)
        if (e->shown >= 0 && e->shown < static_cast<int>(st.shown.size())) {
            // One last update, so the copy holds the values at closing time.
            updateShown(e);
            st.closedElements.push_back(st.shown[static_cast<size_t>(e->shown)]);
        }
    if (st.dragging && !validElement(st.dragging))
        st.dragging = nullptr;
}

HgElement *addElement(HgPanel *panel, std::unique_ptr<HgElement> element) {
    // Indexed by Kind, so the order must follow that enumeration. A label has no entry here and
    // must not reach the lookup.
    static const int kinds[] = {GUI_SHOWN_SLIDER,      GUI_SHOWN_POPUP,      GUI_SHOWN_CHECKBOX,
                                GUI_SHOWN_IMAGEBUTTON, GUI_SHOWN_TEXTBUTTON, GUI_SHOWN_TAB};
    HgElement *e = element.get();
    e->panel = panel;
    // Limits the starting value before it is logged or drawn, so callers may pass one outside the
    // range.
    e->value = clampValue(e, e->value);
    if (e->kind != Kind::Label) // a requester's own texts are logged with it
        e->shown = addShown(kinds[static_cast<int>(e->kind)], u"",
                            panel->requester ? panel->requester->number : 0);
    // The panel owns the element from here on. The raw pointer stays good, because moving a
    // unique_ptr does not move the object, and it serves the caller as handle.
    panel->elements.push_back(std::move(element));
    state().elements.insert(e);
    updateShown(e);
    markDirty(panel);
    flush();
    return e;
}

// Takes a panel and all below it out of the live sets and marks their records as removed. It frees
// nothing: the caller destroys the panel afterwards, and doing so without this call would leave
// handles that still pass as valid.
void forget(HgPanel *p) {
    State &st = state();
    for (auto &c : p->children)
        forget(c.get());
    for (auto &e : p->elements) {
        if (e->shown >= 0 && e->shown < static_cast<int>(st.shown.size()))
            st.shown[static_cast<size_t>(e->shown)].removed = 1;
        st.elements.erase(e.get());
    }
    if (p->shown >= 0 && p->shown < static_cast<int>(st.shown.size()))
        st.shown[static_cast<size_t>(p->shown)].removed = 1;
    st.panels.erase(p);
}

// Copies the pixels, so the caller's image need not outlive the call. A null, empty or oversized
// image gives a picture of width 0, which hgAddImageButton takes as no image.
Picture pictureOf(const HgImage *image) {
    Picture p;
    if (!image || !image->argb || image->width <= 0 || image->height <= 0 || image->width > 4096 ||
        image->height > 4096)
        return p;
    p.width = image->width;
    p.height = image->height;
    p.argb.assign(image->argb, image->argb + static_cast<size_t>(p.width) * p.height);
    return p;
}

// Writes 8-bit RGB and drops the alpha byte. `error` must not be null, and after a failure once
// the file was opened it is removed, so no half-written picture remains.
bool writePng(const std::string &path, const std::vector<uint32_t> &argb, int width, int height,
              std::string *error) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) {
        *error = path + ": cannot be written (" + std::strerror(errno) + ")";
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        std::remove(path.c_str());
        *error = path + ": out of memory for the PNG writer";
        return false;
    }
    // Created before setjmp, since a longjmp must not pass over the construction of an object that
    // has a destructor.
    std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
    // libpng reports its errors by jumping back here with a value other than 0, from any of the
    // png calls below.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        std::remove(path.c_str());
        *error = path + ": PNG writing failed";
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        const uint32_t *src = argb.data() + static_cast<size_t>(y) * width;
        for (int x = 0; x < width; ++x) {
            row[static_cast<size_t>(x) * 3 + 0] = static_cast<uint8_t>(src[x] >> 16);
            row[static_cast<size_t>(x) * 3 + 1] = static_cast<uint8_t>(src[x] >> 8);
            row[static_cast<size_t>(x) * 3 + 2] = static_cast<uint8_t>(src[x]);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    // Buffered data may reach the disk only at this point, so a full disk can show up here for the
    // first time.
    if (std::fclose(f) != 0) {
        std::remove(path.c_str());
        *error = path + ": cannot be written";
        return false;
    }
    return true;
}

} // namespace gui

using namespace gui;

extern "C" {

// ---------------------------------------------------------------- screen

VLMHOST_API HgMonitor *hgGetDefaultMonitor(void) {
    // The monitor is just a handle. The functions here that take one ignore it, as there is a
    // single screen.
    return reinterpret_cast<HgMonitor *>(&state());
}

// A count and not a flag, so pairs of disable and enable can be nested.
VLMHOST_API void hgDisableRefresh(HgMonitor *monitor) {
    (void)monitor;
    ++state().refreshOff;
}

VLMHOST_API void hgEnableRefresh(HgMonitor *monitor) {
    (void)monitor;
    State &st = state();
    // An enable too many does not take the count below 0. The flush that follows does nothing
    // until the outermost pair is closed, then paints all that has gathered.
    if (st.refreshOff > 0)
        --st.refreshOff;
    flush();
}

VLMHOST_API void hgRefresh(HgMonitor *monitor, int x0, int y0, int x1, int y1) {
    // The virtual screen is its own display: nothing to copy anywhere.
    (void)monitor;
    (void)x0;
    (void)y0;
    (void)x1;
    (void)y1;
}

VLMHOST_API int hgGetScreenWidth(void) {
    return state().width;
}
VLMHOST_API int hgGetScreenHeight(void) {
    return state().height;
}
// Points into the screen's vector, so the address is good until guiSetScreenSize sets a new size.
VLMHOST_API uint32_t *hgGetVGAScreenAddress(void) {
    return state().screen.data();
}

// The right and lower edges are inclusive: a screen 320 wide gives 319. A null pointer is simply
// left out.
VLMHOST_API void hgGetVisibleArea(int *left, int *top, int *right, int *bottom) {
    const State &st = state();
    if (left)
        *left = 0;
    if (top)
        *top = 0;
    if (right)
        *right = st.width - 1;
    if (bottom)
        *bottom = st.height - 1;
}

// ---------------------------------------------------------------- layout

VLMHOST_API int hgGetFontHeightMonitor(HgMonitor *monitor) {
    (void)monitor;
    return kFontHeight;
}
VLMHOST_API int hgGetAddHeight(void) {
    return kAddHeight;
}
VLMHOST_API int hgConvertWidth(int n) {
    return n;
}
VLMHOST_API int hgConvertHeight(int n) {
    return n;
}
VLMHOST_API int hgConvertGadgetWidth(int n) {
    // A quarter more, rounded down for positive widths: 80 gives 100 and 81 gives 101.
    return n * 5 / 4;
}
VLMHOST_API int hgTextLength(const char16_t *text) {
    return text ? measure(text) : 0;
}

// ---------------------------------------------------------------- panels

VLMHOST_API HgPanel *hgCreatePanel(HgPanel *parent, int x, int y, int width, int height,
                                   uint32_t flags, uint32_t flags2, intptr_t reserved) {
    (void)reserved;
    // The parent must be a live panel, so a window of its own cannot be made here.
    if (!validPanel(parent)) {
        log(LOG_LEVEL_ERROR, __LINE__, kSource, "hgCreatePanel: unknown parent panel");
        return nullptr;
    }
    // The upper limit is the largest number that fits the 16-bit fields of HgRect, in which
    // hgGetPanelRect reports the size.
    if (width <= 0 || height <= 0 || width > 32767 || height > 32767) {
        log(LOG_LEVEL_ERROR, __LINE__, kSource,
            "hgCreatePanel: bad size " + std::to_string(width) + " x " + std::to_string(height));
        return nullptr;
    }
    auto p = std::make_unique<HgPanel>();
    p->parent = parent;
    p->requester = parent->requester;
    p->flags = flags | flags2;
    // Centring ignores the given x: 200 in a parent of 640 starts at 220.
    p->x = (p->flags & HG_PANEL_CENTRE_X) ? (parent->width - width) / 2 : x;
    p->y = y;
    p->width = width;
    p->height = height;
    HgPanel *raw = p.get();
    // A tab panel gets its page at once, below the tab row and 2 pixels in from the edges. A panel
    // of 400 x 300 with a row of 24 has its page at 2, 26 with 396 x 272 pixels.
    if (p->flags & HG_PANEL_TABS) {
        raw->tabs = true;
        raw->tabHeight = rowHeight();
        auto page = std::make_unique<HgPanel>();
        page->parent = raw;
        page->requester = raw->requester;
        page->userPanel = true;
        page->x = 2;
        page->y = raw->tabHeight + 2;
        page->width = std::max(1, width - 4);
        page->height = std::max(1, height - raw->tabHeight - 4);
        // This pointer does not own the page; the list of children does, so it must not outlive
        // its entry there.
        raw->page = page.get();
        state().panels.insert(page.get());
        raw->children.push_back(std::move(page));
    }
    raw->shown = addShown(GUI_SHOWN_PANEL, u"", raw->requester ? raw->requester->number : 0);
    int ax, ay;
    // `p` is empty after this line, which is why the rest works with `raw`.
    parent->children.push_back(std::move(p));
    state().panels.insert(raw);
    absPos(raw, ax, ay);
    GuiShownElement &s = state().shown[static_cast<size_t>(raw->shown)];
    s.x = ax;
    s.y = ay;
    s.width = width;
    s.height = height;
    markDirty(raw);
    flush();
    return raw;
}

VLMHOST_API void hgRemovePanel(HgPanel *panel) {
    if (!validPanel(panel)) {
        log(LOG_LEVEL_ERROR, __LINE__, kSource, "hgRemovePanel: unknown panel");
        return;
    }
    // These panels are held by a pointer in their owner as well, or by the stack, so removing them
    // here would leave that pointer behind.
    if (!panel->parent || panel->userPanel || panel->extension) {
        log(LOG_LEVEL_ERROR, __LINE__, kSource,
            "hgRemovePanel: a requester window or tab page is removed with its owner");
        return;
    }
    HgPanel *parent = panel->parent;
    int ax, ay;
    absPos(panel, ax, ay);
    // Wiped at once, because a backdrop parent does not fill its background at an ordinary repaint
    // and the old picture would remain.
    fill(screenClip(), ax, ay, panel->width, panel->height, parent->backdrop ? kBackdrop : kPanel);
    // Must come before the erase below, which destroys the panel.
    forget(panel);
    auto &kids = parent->children;
    kids.erase(
        std::remove_if(kids.begin(), kids.end(),
                       [panel](const std::unique_ptr<HgPanel> &c) { return c.get() == panel; }),
        kids.end());
    markDirty(parent);
    flush();
}

// Gives the position on the screen, not the one relative to the parent.
VLMHOST_API int hgGetPanelRect(HgPanel *panel, HgRect *rect) {
    if (!validPanel(panel) || !rect)
        return -1;
    int ax, ay;
    absPos(panel, ax, ay);
    rect->x = static_cast<int16_t>(ax);
    rect->y = static_cast<int16_t>(ay);
    rect->width = static_cast<int16_t>(panel->width);
    rect->height = static_cast<int16_t>(panel->height);
    return 0;
}

VLMHOST_API int hgDrawBoxNew(HgPanel *panel, int x0, int y0, int x1, int y1, int style1, int style2,
                             int a, int b) {
    (void)a;
    (void)b;
    if (!validPanel(panel)) {
        log(LOG_LEVEL_ERROR, __LINE__, kSource, "hgDrawBoxNew: unknown panel");
        return -1;
    }
    // The boxes are kept and drawn again at each repaint, so their number is limited; further ones
    // fail without a log entry.
    if (panel->boxes.size() >= 1000)
        return -1;
    panel->boxes.push_back({x0, y0, x1, y1, style1, style2});
    markDirty(panel);
    flush();
    return 0;
}

VLMHOST_API int hgFillBackground(HgPanel *panel) {
    if (!validPanel(panel))
        return -1;
    // paintSelf leaves a backdrop's background alone unless forced, so it has to be filled here.
    // For other panels the dirty flag is enough.
    if (panel->backdrop) {
        int ax, ay;
        absPos(panel, ax, ay);
        fill(screenClip(), ax, ay, panel->width, panel->height, kBackdrop);
    }
    markDirty(panel);
    flush();
    return 0;
}

// ---------------------------------------------------------------- tabs

VLMHOST_API int hgGetTabPanelHeightFromUserHeight(int pageHeight, int tabHeight) {
    // The inverse of the page height hgCreatePanel works out: a page of 272 with a row of 24 needs
    // 272 + 24 + 4 = 300.
    return pageHeight + tabHeight + 4;
}

VLMHOST_API HgPanel *hgAddTabPanelExtension(HgPanel *tabPanel, int width, int height) {
    if (!validPanel(tabPanel) || !tabPanel->tabs || width <= 0 || height <= 0) {
        log(LOG_LEVEL_ERROR, __LINE__, kSource, "hgAddTabPanelExtension: not a tab panel");
        return nullptr;
    }
    // There is one extension per tab panel; a second call returns it and ignores the new size.
    if (tabPanel->extensionPanel)
        return tabPanel->extensionPanel;
    auto p = std::make_unique<HgPanel>();
    p->parent = tabPanel;
    p->requester = tabPanel->requester;
    p->extension = true;
    // The extension sits at the right end of the tab row and is cut to fit: 100 x 30 in a panel
    // 400 wide with a row of 24 becomes 100 x 22 at 298, 1.
    p->width = std::min(width, tabPanel->width);
    p->height = std::min(height, std::max(1, tabPanel->tabHeight - 2));
    p->x = tabPanel->width - p->width - 2;
    p->y = std::max(0, (tabPanel->tabHeight - p->height) / 2);
    HgPanel *raw = p.get();
    tabPanel->extensionPanel = raw;
    tabPanel->children.push_back(std::move(p));
    state().panels.insert(raw);
    markDirty(tabPanel);
    flush();
    return raw;
}

VLMHOST_API HgElement *hgAddTextTab(HgPanel *tabPanel, int x, int width, int height,
                                    const char16_t *text, uint32_t flags, intptr_t reserved) {
    (void)reserved;
    if (!validPanel(tabPanel) || !tabPanel->tabs || width <= 0 || height <= 0) {
        log(LOG_LEVEL_ERROR, __LINE__, kSource, "hgAddTextTab: not a tab panel");
        return nullptr;
    }
    // The row takes the height of its tabs only while the page has no elements, since moving the
    // page later would shift what is already placed on it.
    if (height != tabPanel->tabHeight && tabPanel->page && tabPanel->page->elements.empty()) {
        tabPanel->tabHeight = std::min(height, tabPanel->height - 6);
        tabPanel->page->y = tabPanel->tabHeight + 2;
        tabPanel->page->height = std::max(1, tabPanel->height - tabPanel->tabHeight - 4);
    }
    auto e = std::make_unique<HgElement>();
    e->kind = Kind::Tab;
    e->x = x;
    e->y = 0;
    e->width = width;
    e->height = tabPanel->tabHeight;
    e->flags = flags;
    e->text = text ? text : u"";
    // The starting selection is set directly and does not go through operate, so the page is not
    // emptied.
    e->value = (flags & HG_TAB_SELECTED) ? 1 : 0;
    return addElement(tabPanel, std::move(e));
}

VLMHOST_API HgPanel *hgGetTabUserPanel(HgPanel *tabPanel) {
    if (!validPanel(tabPanel) || !tabPanel->tabs) {
        log(LOG_LEVEL_ERROR, __LINE__, kSource, "hgGetTabUserPanel: not a tab panel");
        return nullptr;
    }
    return tabPanel->page;
}

// ---------------------------------------------------------------- elements

static bool checkArea(HgPanel *panel, int width, int height, const char *what, int line) {
    if (!validPanel(panel)) {
        log(LOG_LEVEL_ERROR, line, kSource, std::string(what) + ": unknown panel");
        return false;
    }
    // The same limits hgCreatePanel sets. `line` comes from the caller, so the log points to the
    // function that was called.
    if (width <= 0 || height <= 0 || width > 32767 || height > 32767) {
        log(LOG_LEVEL_ERROR, line, kSource, std::string(what) + ": bad size");
        return false;
    }
    return true;
}

VLMHOST_API HgElement *hgAddSlider(HgPanel *panel, int x, int y, int width, int height,
                                   int32_t minimum, int32_t maximum, int32_t value,
                                   const char16_t *label, const char16_t *format, uint32_t flags,
                                   const HgGadExt *extension) {
    if (!checkArea(panel, width, height, "hgAddSlider", __LINE__))
        return nullptr;
    auto e = std::make_unique<HgElement>();
    e->kind = Kind::Slider;
    e->x = x;
    e->y = y;
    e->width = width;
    e->height = height;
    e->minimum = minimum;
    e->maximum = maximum;
    e->value = value;
    e->flags = flags;
    e->enabled = !(flags & HG_ELEMENT_DISABLED);
    e->label = label ? label : u"";
    e->format = format ? format : u"";
    // valueText prefers this function to the format text. The extension itself is not kept.
    if (extension)
        e->display = extension->display;
    return addElement(panel, std::move(e));
}

VLMHOST_API HgElement *hgAddPopup(HgPanel *panel, int x, int y, int width, int height,
                                  const HostList *entries, int32_t value, const char16_t *label,
                                  intptr_t a, intptr_t b) {
    (void)a;
    (void)b;
    if (!checkArea(panel, width, height, "hgAddPopup", __LINE__))
        return nullptr;
    auto e = std::make_unique<HgElement>();
    e->kind = Kind::Popup;
    e->x = x;
    e->y = y;
    e->width = width;
    e->height = height;
    e->label = label ? label : u"";
    if (entries) {
        // Stops after 1000 nodes, so a list whose links run in a circle comes to an end.
        int guard = 0;
        for (const HostNode *n = entries->head; n && guard < 1000; n = n->next, ++guard) {
            // The cast requires that a popup entry begins with its list node.
            const auto *pe = reinterpret_cast<const HgPopupEntry *>(n);
            Entry en;
            en.kind = pe->kind;
            if (pe->kind == HG_ENTRY_IMAGE)
                en.image = pictureOf(static_cast<const HgImage *>(pe->content));
            else if (pe->content)
                en.text = static_cast<const char16_t *>(pe->content);
            e->entries.push_back(std::move(en));
        }
    }
    e->minimum = 0;
    // The limits are set for the Home and End keys; clampValue itself goes by the number of
    // entries.
    e->maximum = std::max(0, static_cast<int>(e->entries.size()) - 1);
    e->value = value;
    return addElement(panel, std::move(e));
}

VLMHOST_API HgElement *hgAddCheckBox(HgPanel *panel, int x, int y, int width, int height,
                                     int32_t value, uint32_t flags, const HgGadExt *extension) {
    if (!checkArea(panel, width, height, "hgAddCheckBox", __LINE__))
        return nullptr;
    auto e = std::make_unique<HgElement>();
    e->kind = Kind::CheckBox;
    e->x = x;
    e->y = y;
    e->width = width;
    e->height = height;
    e->value = value;
    e->maximum = 1;
    e->flags = flags;
    e->enabled = !(flags & HG_ELEMENT_DISABLED);
    if (extension) {
        e->text = extension->text ? extension->text : u"";
        e->group = extension->group;
    }
    HgElement *raw = addElement(panel, std::move(e));
    // The box had to be in the panel first. Setting it again runs the group rule of setValue, so
    // of several boxes added as checked the last one stays on.
    if (raw && raw->value && raw->group > 0)
        setValue(raw, 1);
    return raw;
}

VLMHOST_API HgElement *hgAddImageButton(HgPanel *panel, int x, int y, int width, int height,
                                        const HgImage *image) {
    if (!checkArea(panel, width, height, "hgAddImageButton", __LINE__))
        return nullptr;
    auto e = std::make_unique<HgElement>();
    e->kind = Kind::ImageButton;
    e->x = x;
    e->y = y;
    e->width = width;
    e->height = height;
    e->image = pictureOf(image);
    // A picture that was refused has width 0, and the button is then drawn without an image.
    e->hasImage = e->image.width > 0;
    return addElement(panel, std::move(e));
}

VLMHOST_API HgElement *hgAddTextButton(HgPanel *panel, int x, int y, int width, int height,
                                       const char16_t *text, intptr_t a, intptr_t b) {
    (void)a;
    (void)b;
    if (!checkArea(panel, width, height, "hgAddTextButton", __LINE__))
        return nullptr;
    auto e = std::make_unique<HgElement>();
    e->kind = Kind::TextButton;
    e->x = x;
    e->y = y;
    e->width = width;
    e->height = height;
    e->text = text ? text : u"";
    return addElement(panel, std::move(e));
}

// Zeroed memory means no display function, no text and group 0. The functions that add elements
// take what they need out of it, so it can be given to hgFreeGadExt after the call.
VLMHOST_API HgGadExt *hgAllocGadExt(void) {
    auto *ext = static_cast<HgGadExt *>(std::calloc(1, sizeof(HgGadExt)));
    if (!ext)
        log(LOG_LEVEL_ERROR, __LINE__, kSource, "hgAllocGadExt: out of memory");
    return ext;
}

VLMHOST_API void hgFreeGadExt(HgGadExt *extension) {
    std::free(extension);
}

VLMHOST_API int hgSliderCallbackFramesTime(HgElement *element, int32_t value, char16_t *text,
                                           int32_t capacity) {
    (void)element;
    if (!text || capacity <= 0)
        return -1;
    const State &st = state();
    // The frame rate comes from guiSetFrameRate if one was set, else from the output format, else
    // it is 25.
    int fps = 25;
    if (st.fpsNum > 0 && st.fpsDen > 0) {
        // Rounded to whole frames, 30000 / 1001 gives 30, and kept at 1 or more because it is a
        // divisor below.
        fps = std::max(1, static_cast<int>(std::lround(double(st.fpsNum) / st.fpsDen)));
    } else {
        VlmOutputFormat f{};
        vlmhostGetOutputFormat(&f);
        if (f.fpsNum > 0 && f.fpsDen > 0)
            fps = std::max(1, static_cast<int>(std::lround(double(f.fpsNum) / f.fpsDen)));
    }
    // Widened first, since the smallest 32-bit number has no positive counterpart in 32 bits.
    long long v = value;
    long long mag = v < 0 ? -v : v;
    char buf[64];
    // Frames, then seconds and the frames left over: -60 at 25 gives "-60 fr  -2:10". The sign is
    // written apart, so it is not lost when the seconds are 0.
    std::snprintf(buf, sizeof buf, "%lld fr  %s%lld:%02lld", v, v < 0 ? "-" : "", mag / fps,
                  mag % fps);
    std::u16string s = fromUtf8(buf);
    // The capacity counts the end mark, so one character less can be copied.
    size_t n = std::min(s.size(), static_cast<size_t>(capacity) - 1);
    std::memcpy(text, s.data(), n * sizeof(char16_t));
    text[n] = 0;
    return 0;
}

VLMHOST_API int hgChangeElement(HgPanel *panel, HgElement *element, int attribute, intptr_t value,
                                intptr_t redraw) {
    (void)redraw;
    HgElement *e = ensureElement(panel, element, __LINE__);
    if (!e)
        return -1;
    switch (attribute) {
    case HG_ATTR_ID:
        // The id is not drawn, so the log is updated but nothing is repainted.
        e->idSet = true;
        e->id = static_cast<uintptr_t>(value);
        updateShown(e);
        return 0;
    case HG_ATTR_VALUE:
    case HG_ATTR_CHECKED:
        // Goes the same way as a change by the user, with limits and groups, but sends no message.
        setValue(e, static_cast<int64_t>(value));
        flush();
        return 0;
    case HG_ATTR_STRING_SET:
        // The text follows with the string id (attribute 82).
        e->stringSet = reinterpret_cast<ResStringSet *>(value);
        return 0;
    case HG_ATTR_STRING_ID:
        // The string id can only be looked up in a set given before it, so the order of the two
        // calls matters.
        if (!e->stringSet) {
            log(LOG_LEVEL_ERROR, __LINE__, kSource,
                "hgChangeElement: string id given before the string set (attribute 80)");
            return -1;
        }
        e->text = resGetString(e->stringSet, static_cast<int>(value));
        updateShown(e);
        markDirty(e->panel);
        flush();
        return 0;
    default:
        log(LOG_LEVEL_WARNING, __LINE__, kSource,
            "hgChangeElement: unknown attribute " + std::to_string(attribute));
        return -1;
    }
}

VLMHOST_API int hgGetElementInfo(HgPanel *panel, HgElement *element, int attribute, void *address) {
    HgElement *e = ensureElement(panel, element, __LINE__);
    if (!e || !address)
        return -1;
    if (attribute != HG_ATTR_VALUE_INFO) {
        log(LOG_LEVEL_WARNING, __LINE__, kSource,
            "hgGetElementInfo: unknown attribute " + std::to_string(attribute));
        return -1;
    }
    int32_t v = e->value;
    // Copies the bytes, so the address needs no particular alignment; it must have room for 32
    // bits.
    std::memcpy(address, &v, sizeof v);
    return 0;
}

VLMHOST_API int hgEnableElement(HgPanel *panel, HgElement *element) {
    HgElement *e = ensureElement(panel, element, __LINE__);
    if (!e)
        return -1;
    e->enabled = true;
    updateShown(e);
    markDirty(e->panel);
    flush();
    return 0;
}

VLMHOST_API int hgDisableElement(HgPanel *panel, HgElement *element) {
    HgElement *e = ensureElement(panel, element, __LINE__);
    if (!e)
        return -1;
    // From now on scripted gadget events for it are skipped as faults, and pointer and keyboard
    // input pass it by.
    e->enabled = false;
    updateShown(e);
    markDirty(e->panel);
    flush();
    return 0;
}

// ---------------------------------------------------------------- images

VLMHOST_API void *hgGetGuiResource(int n, int a, int b) {
    (void)n;
    (void)a;
    (void)b;
    return guiImageSet();
}

VLMHOST_API OpImage *hgAllocImage(int kind, int width, int height) {
    (void)kind;
    if (width <= 0 || height <= 0 || width > 4096 || height > 4096) {
        log(LOG_LEVEL_ERROR, __LINE__, kSource, "hgAllocImage: bad size");
        return nullptr;
    }
    return opAllocImage(width, height, OPIMAGE_YUVA, 0);
}

VLMHOST_API int hgWriteImage(HgPanel *panel, const OpImage *image, int x, int y, int flags) {
    (void)flags;
    if (!validPanel(panel) || !image || !image->planes[0] || image->width == 0 ||
        image->height == 0) {
        log(LOG_LEVEL_ERROR, __LINE__, kSource, "hgWriteImage: bad panel or image");
        return -1;
    }
    if (image->format != OPIMAGE_YUVA && image->format != OPIMAGE_YUV420) {
        log(LOG_LEVEL_ERROR, __LINE__, kSource, "hgWriteImage: unsupported image format");
        return -1;
    }
    if (image->format == OPIMAGE_YUVA && image->bytesPerRow < 4 * image->width) {
        log(LOG_LEVEL_ERROR, __LINE__, kSource, "hgWriteImage: rows shorter than the width");
        return -1;
    }
    Picture pic;
    // The panel keeps its own ARGB copy, so the caller may free the image afterwards, and a
    // repaint can draw it again.
    pic.width = image->width;
    pic.height = image->height;
    pic.argb.resize(static_cast<size_t>(pic.width) * pic.height);
    for (int r = 0; r < pic.height; ++r)
        for (int c = 0; c < pic.width; ++c) {
            uint32_t yuva;
            if (image->format == OPIMAGE_YUVA) {
                const int bpr = image->bytesPerRow;
                // Read through memcpy, because nothing here guarantees that the row is aligned for
                // 32-bit access.
                std::memcpy(&yuva, image->planes[0] + static_cast<size_t>(r) * bpr + 4 * c, 4);
            } else {
                uint32_t Y = image->planes[0][static_cast<size_t>(r) * image->width + c];
                const int cw = image->width / 2, ch = image->height / 2;
                // 128 is the neutral chroma, so an image without chroma planes comes out grey.
                uint32_t U = 128, V = 128;
                if (cw > 0 && ch > 0) { // odd sizes: the last row and column share
                    size_t ci = static_cast<size_t>(std::min(r / 2, ch - 1)) * cw +
                                static_cast<size_t>(std::min(c / 2, cw - 1));
                    U = image->planes[1] ? image->planes[1][ci] : 128;
                    V = image->planes[2] ? image->planes[2][ci] : 128;
                }
                yuva = Y << 24 | U << 16 | V << 8 | 0xFF;
            }
            // Flag 1 makes each pixel opaque, whatever alpha the image carries.
            pic.argb[static_cast<size_t>(r) * pic.width + c] = hgYUV2ARGBExt(yuva, 1);
        }
    // A picture written again at the same place replaces the old one.
    auto &pics = panel->pictures;
    // The place is the exact x and y; a picture that merely overlaps an older one is added on top.
    pics.erase(std::remove_if(pics.begin(), pics.end(),
                              [x, y](const HgPanel::Placed &p) { return p.x == x && p.y == y; }),
               pics.end());
    // At most 64 pictures are kept per panel; the oldest one makes room.
    if (pics.size() >= 64)
        pics.erase(pics.begin());
    pics.push_back({x, y, std::move(pic)});
    markDirty(panel);
    flush();
    return 0;
}

VLMHOST_API void hgFreeImage(OpImage *image) {
    opFreeImage(image);
}

// ---------------------------------------------------------------- messages

VLMHOST_API int hgMsgQReceive(void *buffer, int timeout) {
    (void)timeout;
    if (!buffer)
        return 0;
    // The user, or a screenshot in the script, should see the state the caller has set up before
    // the answer is sought.
    flush();
    Requester *r = topmost();
    HgMessage m;
    if (r) {
        uint8_t raw[HGMSG_SIZE] = {};
        // Messages already waiting in the requester's queue go before the script and the user.
        int n = msgQReceive(r->queue, raw, HGMSG_SIZE);
        if (n > 0) {
            std::memcpy(buffer, raw, HGMSG_SIZE);
            return n >= HGMSG_SIZE ? HGMSG_SIZE : n;
        }
    }
    // The script goes first and the user's input is asked only once it has run out. With neither,
    // a close message is the answer, so a caller that loops until the window closes comes to an
    // end.
    if (!nextScripted(r, m) && !nextFromUser(r, m))
        m = makeMessage(HGMSG_CLOSE, 0, 0, 0); // the user closes the window
    std::memcpy(buffer, &m, HGMSG_SIZE);
    return HGMSG_SIZE;
}

// ---------------------------------------------------------------- scripting

VLMHOST_API int guiScriptLoadEvents(const char *path) {
    std::string text, error;
    if (!path || !readFile(path, text, error)) {
        state().lastError = path ? error : "no events file given";
        log(LOG_LEVEL_ERROR, __LINE__, kSource, state().lastError);
        return -1;
    }
    return loadEvents(text, path);
}

VLMHOST_API int guiScriptLoadEventsText(const char *json) {
    if (!json) {
        state().lastError = "no events given";
        return -1;
    }
    return loadEvents(json, "events");
}

// The text belongs to the state, so the pointer should be used before the next call that loads a
// script or resets.
VLMHOST_API const char *guiScriptLastError(void) {
    return state().lastError.c_str();
}

VLMHOST_API int guiScriptEventsLeft(void) {
    return static_cast<int>(state().events.size());
}

// Returns to the start between two runs. The screen size, the frame rate and the input source are
// kept.
VLMHOST_API void guiScriptReset(void) {
    State &st = state();
    // The callers' records may be gone already: they are not touched.
    for (auto &r : st.stack)
        forget(r->rootPanel.get());
    st.stack.clear();
    // The queues belong to others and stay; only the messages in them are dropped.
    for (const MsgQueue *q : st.queues)
        const_cast<MsgQueue *>(q)->messages.clear();
    st.events.clear();
    clearAnswers();
    st.shown.clear();
    st.lastDialog.clear();
    st.lastDialogWidth = st.lastDialogHeight = 0;
    st.refreshOff = 0;
    st.requesterCount = 0;
    st.lastError.clear();
    st.scriptFaults.clear();
    st.closedElements.clear();
    st.dragging = st.focus = nullptr;
    std::fill(st.screen.begin(), st.screen.end(), 0xFF000000u);
}

VLMHOST_API int guiSetScreenSize(int width, int height) {
    State &st = state();
    // Refused while a requester is open, because its panels keep the positions they were given on
    // the old screen.
    if (!st.stack.empty() || width < 320 || height < 200 || width > 8192 || height > 8192) {
        log(LOG_LEVEL_ERROR, __LINE__, kSource,
            "guiSetScreenSize: " + std::to_string(width) + " x " + std::to_string(height) +
                (st.stack.empty() ? " is outside 320 x 200 ... 8192 x 8192"
                                  : ": a requester is open"));
        return -1;
    }
    st.width = width;
    st.height = height;
    // Starts black, and may move the pixels, so an address from hgGetVGAScreenAddress must be
    // fetched again.
    st.screen.assign(static_cast<size_t>(width) * height, 0xFF000000u);
    return 0;
}

VLMHOST_API void guiSetFrameRate(int numerator, int denominator) {
    State &st = state();
    // An unusable rate is stored as 0 / 1, which makes hgSliderCallbackFramesTime fall back to the
    // output format.
    st.fpsNum = numerator > 0 && denominator > 0 ? numerator : 0;
    st.fpsDen = numerator > 0 && denominator > 0 ? denominator : 1;
}

VLMHOST_API int guiSaveScreenshot(const char *path) {
    if (!path) {
        log(LOG_LEVEL_ERROR, __LINE__, kSource, "guiSaveScreenshot: no file name");
        return -1;
    }
    // Paints what is still waiting, so the file shows the present state, unless refreshing is
    // switched off.
    flush();
    const State &st = state();
    std::string error;
    if (!writePng(path, st.screen, st.width, st.height, &error)) {
        log(LOG_LEVEL_ERROR, __LINE__, kSource, error);
        return -1;
    }
    return 0;
}

VLMHOST_API int guiSaveLastDialogScreenshot(const char *path) {
    const State &st = state();
    // Without a saved dialog the screen as it is now is written instead.
    if (st.lastDialog.empty())
        return guiSaveScreenshot(path);
    if (!path) {
        log(LOG_LEVEL_ERROR, __LINE__, kSource, "guiSaveLastDialogScreenshot: no file name");
        return -1;
    }
    std::string error;
    if (!writePng(path, st.lastDialog, st.lastDialogWidth, st.lastDialogHeight, &error)) {
        log(LOG_LEVEL_ERROR, __LINE__, kSource, error);
        return -1;
    }
    return 0;
}

VLMHOST_API int guiShownCount(void) {
    return static_cast<int>(state().shown.size());
}

VLMHOST_API int guiShownGet(int index, GuiShownElement *out) {
    const State &st = state();
    if (!out || index < 0 || index >= static_cast<int>(st.shown.size()))
        return -1;
    *out = st.shown[static_cast<size_t>(index)];
    return 0;
}

VLMHOST_API int guiShownFind(uintptr_t id, GuiShownElement *out) {
    const State &st = state();
    // Searches from the newest record, so an id used again gives its latest element. Removed
    // elements are found as well; the caller has to look at `removed`.
    for (auto it = st.shown.rbegin(); it != st.shown.rend(); ++it)
        if (it->id == id && it->kind != GUI_SHOWN_PANEL && it->kind != GUI_SHOWN_REQUESTER &&
            it->kind != GUI_SHOWN_TEXTREQUEST) {
            if (out)
                *out = *it;
            return 0;
        }
    return -1;
}

VLMHOST_API int guiScriptFaultCount(void) {
    return static_cast<int>(state().scriptFaults.size());
}

VLMHOST_API const char *guiScriptFault(int index) {
    const State &st = state();
    if (index < 0 || index >= static_cast<int>(st.scriptFaults.size()))
        return nullptr;
    // The pointer is good until another fault is added or the list is cleared, as either may move
    // or free the text.
    return st.scriptFaults[static_cast<size_t>(index)].c_str();
}

VLMHOST_API int guiClosedElementCount(void) {
    return static_cast<int>(state().closedElements.size());
}

VLMHOST_API int guiClosedElementGet(int index, GuiShownElement *out) {
    const State &st = state();
    if (!out || index < 0 || index >= static_cast<int>(st.closedElements.size()))
        return -1;
    *out = st.closedElements[static_cast<size_t>(index)];
    return 0;
}

// A new source starts afresh: the slider and focus of the old one are dropped and
// guiInputCancelled reports 0 again. A null source also drops the user pointer.
VLMHOST_API void guiSetInputSource(GuiInputFn source, void *user) {
    State &st = state();
    st.inputSource = source;
    st.inputUser = source ? user : nullptr;
    st.dragging = st.focus = nullptr;
    st.userCancelled = false;
}

VLMHOST_API int guiInputCancelled(void) {
    return state().userCancelled ? 1 : 0;
}

VLMHOST_API const char *guiShownJson(void) {
    // Indexed by the record's kind from 1 to 9, so the order must follow the GUI_SHOWN_ values;
    // other kinds are written as "unknown".
    static const char *const kinds[] = {"",          "panel",       "slider",     "popup",
                                        "checkbox",  "imagebutton", "textbutton", "tab",
                                        "requester", "textrequest"};
    State &st = state();
    nlohmann::json doc = nlohmann::json::array();
    for (const GuiShownElement &s : st.shown) {
        nlohmann::json j;
        j["kind"] = s.kind >= 1 && s.kind <= 9 ? kinds[s.kind] : "unknown";
        j["requester"] = s.requester;
        j["id"] = s.id;
        j["value"] = s.value;
        j["minimum"] = s.minimum;
        j["maximum"] = s.maximum;
        j["enabled"] = s.enabled != 0;
        j["removed"] = s.removed != 0;
        j["rect"] = {s.x, s.y, s.width, s.height};
        j["label"] = s.label;
        j["valueText"] = s.valueText;
        doc.push_back(std::move(j));
    }
    // Bytes that are not valid UTF-8 are replaced instead of raising an exception, which must not
    // cross the C interface. The text is kept in the state, so the pointer holds until the next
    // call.
    st.shownJson = doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return st.shownJson.c_str();
}

} // extern "C"
