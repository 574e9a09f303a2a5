// Resources: the "voluma" string and image sets and the host's GUI images.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>

#include "gui_state.h"
#include "vlmhost/hostres.h"
#include "vlmhost/logger.h"

// Builds tables of UTF-16 texts and small ARGB icons, each keyed by an integer id, and hands them
// out through a C interface. The icons are not read from anywhere: a shape function says which
// points of a unit square are covered, render samples it into pixels, and add stores the result in
// a set. A load call fills a new set and enters its address in a live list. The get, list and free
// calls look the pointer up in that list before they read through it. The GUI image set goes
// through the same list, but it is built once on first use and stays until the program ends.
struct ResStringSet {
    std::map<int, std::u16string> texts;
};

// The argb pointer of each entry in images points into the vector stored under the same id in
// pixels, so the two maps must change together. A copied set would still point at the pixels of
// the set it came from.
struct ResImageSet {
    std::map<int, HgImage> images;
    std::map<int, std::vector<uint32_t>> pixels;
};

namespace {

const char *const kSource = "src\\hostres";
const char16_t kEmpty[] = u"";

struct Text {
    int id;
    const char16_t *text;
};

// The project's English texts, by string id.
const Text kVolumaStrings[] = {
    // Tiles: flipping tiles.
    {101, u"Columns"},
    {102, u"Rows"},
    {103, u"Background image"},
    {104, u"Direction"},
    {105, u"Light settings"},
    {106, u"Tiles"},
    {107, u"Tile grid"},
    // Tiles flying off.
    {151, u"Columns"},
    {152, u"Rows"},
    {153, u"Flight direction"},
    {154, u"Towards the viewer"},
    {155, u"Away from the viewer"},
    {157, u"tiles"},
    // Tiles turning edge-on.
    {201, u"Columns"},
    {202, u"Rows"},
    {203, u"Direction"},
    {204, u"Light settings"},
    // Receding video block.
    {251, u"Spin axes"},
    {252, u"X, Y and Z"},
    {253, u"X"},
    {254, u"Y"},
    {255, u"Z"},
    {256, u"X and Y"},
    {257, u"Y and Z"},
    {258, u"X and Z"},
    {259, u"Spin speed"},
    {260, u"Slow"},
    {261, u"Normal"},
    {262, u"Fast"},
    {263, u"Light settings"},
    // Video block over one scene.
    {301, u"Side scenes"},
    {302, u"Motion"},
    {303, u"Video block"},
    {304, u"Scenes on the block's sides"},
    {305, u"Scene"},
    {306, u"Direction"},
    {307, u"Spin"},
    {308, u"Pause"},
    {309, u"Top and bottom colour"},
    // Globe.
    {350, u"The globe positions can only be set on an effect with a length."},
    {351, u"Map"},
    {352, u"Plain"},
    {353, u"Borders"},
    {354, u"Cities"},
    {355, u"Start position"},
    {356, u"End position"},
    {357, u"Zoom"},
    {358, u"Tilt"},
    {359, u"Turn"},
    {366, u"Archive"},
    {367, u"Load a globe position"},
    {368, u"Save the globe position"},
    {369, u"Delete a globe position"},
    {370, u"Light settings"},
    {371, u"Hold"},
    {372, u"Place the effect on the storyboard and give it a length first."},
    {373, u"OK"},
    {374, u"Cancel"},
    {375, u"Tilt direction"},
    {376, u"Shorter way"},
    {377, u"Longer way"},
    {378, u"Always backward"},
    {379, u"Always forward"},
    {380, u"Turn direction"},
    {381, u"Shorter way"},
    {382, u"Longer way"},
    {383, u"Always forward"},
    {384, u"Always backward"},
    {385, u"Borders and cities"},
    {386, u"More cities"},
    // Text effects.
    {400, u"The light settings can only be changed on an effect with a length."},
    {401, u"Text"},
    {405, u"Text"},
    {406, u"Font"},
    {408, u"Caps show a picture"},
    {409, u"Caps show a scene"},
    {410, u"Side picture"},
    {411, u"Spin axis"},
    {412, u"No spin"},
    {413, u"X"},
    {414, u"Y"},
    {415, u"Z"},
    {416, u"Flight direction"},
    {417, u"Pause"},
    {419, u"Spin through the pause"},
    {420, u"Depth"},
    // Common light settings dialog.
    {500, u"Light"},
    {501, u"Position"},
    {502, u"Material"},
    {503, u"Ambient"},
    {504, u"Diffuse"},
    {506, u"Light"},
    {507, u"Off"},
    {508, u"On"},
    {509, u"On with shadows"},
    {510, u"Fade in"},
    {511, u"Fade out"},
    {512, u"X"},
    {513, u"Y"},
    {514, u"Z"},
    {515, u"Red"},
    {516, u"Green"},
    {517, u"Blue"},
    {518, u"Shininess"},
    {519, u"Light the background"},
    {520, u"Defaults"},
    // Receding video block with a picture.
    {601, u"Spin axes"},
    {602, u"X, Y and Z"},
    {603, u"X"},
    {604, u"Y"},
    {605, u"Z"},
    {606, u"X and Y"},
    {607, u"Y and Z"},
    {608, u"X and Z"},
    {609, u"Spin speed"},
    {610, u"Slow"},
    {611, u"Normal"},
    {612, u"Fast"},
    {613, u"Light settings"},
    {614, u"Picture"},
    // Text effect.
    {700, u"The text position and light settings can only be changed on an effect with a "
          u"length."},
    {701, u"Text"},
    {709, u"Position"},
    {710, u"Fade frames"},
    {711, u"Position X"},
    {712, u"Position Y"},
    {713, u"Position Z"},
    {714, u"Rotation X"},
    {715, u"Rotation Y"},
    {716, u"Rotation Z"},
};

// ---------------------------------------------------------------- icons

constexpr int kIcon = 20;

using Shape = std::function<bool(double, double)>; // unit square, y down

// Tests on which side of each edge the point lies. The corners may be given in either turning
// direction, because only a mix of signs means outside. A point exactly on an edge gives zero
// there, which counts for neither sign, so the border belongs to the triangle.
bool inTriangle(double x, double y, double ax, double ay, double bx, double by, double cx,
                double cy) {
    auto side = [](double px, double py, double qx, double qy, double rx, double ry) {
        return (qx - px) * (ry - py) - (qy - py) * (rx - px);
    };
    // For the corners (0,0), (1,0), (0,1), the point (0.25,0.25) gives 0.25, 0.5 and 0.25: one
    // sign, inside. The point (1,1) gives 1 for the first edge and -1 for the second: mixed,
    // outside.
    double d1 = side(ax, ay, bx, by, x, y), d2 = side(bx, by, cx, cy, x, y),
           d3 = side(cx, cy, ax, ay, x, y);
    bool neg = d1 < 0 || d2 < 0 || d3<0, pos = d1> 0 || d2 > 0 || d3 > 0;
    return !(neg && pos);
}

// The shaft starts at y 0.5, just above the head's base at 0.52, so the two parts overlap and
// leave no gap.
bool arrowUp(double x, double y) {
    return inTriangle(x, y, 0.5, 0.12, 0.14, 0.52, 0.86, 0.52) ||
           (x >= 0.38 && x <= 0.62 && y >= 0.5 && y <= 0.88);
}

// The up arrow turned by quarter turns clockwise.
Shape arrow(int quarters) {
    // The sample point is turned, not the shape. With one quarter, (0.88, 0.5) becomes (0.5,
    // 0.12), the tip of the up arrow, so the drawn arrow points right. The count is captured by
    // value because the returned function outlives this call.
    return [quarters](double x, double y) {
        for (int i = 0; i < quarters; ++i) {
            // The old x is needed for the new y after x has been overwritten.
            double t = x;
            x = y;
            y = 1.0 - t;
        }
        return arrowUp(x, y);
    };
}

// True within r of the line from a to b, so r is half the stroke width and the ends are round. The
// two ends must differ, since the squared length is a divisor.
bool segment(double x, double y, double ax, double ay, double bx, double by, double r) {
    double dx = bx - ax, dy = by - ay;
    // Position along the line of the point nearest to (x, y); the clamp keeps it between the ends,
    // 0 at a and 1 at b.
    double t = std::clamp(((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    double px = ax + t * dx - x, py = ay + t * dy - y;
    return px * px + py * py <= r * r;
}

bool cross(double x, double y) {
    return segment(x, y, 0.22, 0.22, 0.78, 0.78, 0.09) ||
           segment(x, y, 0.78, 0.22, 0.22, 0.78, 0.09);
}

// Takes 4 x 4 samples at the centres of a pixel's sub-cells and turns the share that hits into
// alpha, which smooths the edges. The colour is not multiplied by alpha, and even fully clear
// pixels carry it.
std::vector<uint32_t> render(const Shape &shape, uint32_t colour) {
    std::vector<uint32_t> px(kIcon * kIcon);
    for (int y = 0; y < kIcon; ++y)
        for (int x = 0; x < kIcon; ++x) {
            int hits = 0;
            for (int sy = 0; sy < 4; ++sy)
                for (int sx = 0; sx < 4; ++sx)
                    hits += shape((x + (sx + 0.5) / 4.0) / kIcon, (y + (sy + 0.5) / 4.0) / kIcon);
            // 16 hits give 255, 8 hits give 127 (2040 / 16 rounded down), none gives 0.
            uint32_t a = static_cast<uint32_t>(hits * 255 / 16);
            // The mask keeps a top byte in the given colour from mixing into the alpha.
            px[static_cast<size_t>(y) * kIcon + x] = a << 24 | (colour & 0xFFFFFF);
        }
    return px;
}

void add(ResImageSet &set, int id, const Shape &shape, uint32_t colour) {
    set.pixels[id] = render(shape, colour);
    HgImage img{};
    img.width = kIcon;
    img.height = kIcon;
    // Taken from the vector inside the map, not from a temporary. Map entries keep their place
    // when other ids are added, so the pointer holds.
    img.argb = set.pixels[id].data();
    img.id = id;
    set.images[id] = img;
}

constexpr uint32_t kIconColour = 0xE8E8E8;

// These ids are separate from the string ids: 301 is an icon here and an unrelated text in the
// string table.
void fillVoluma(ResImageSet &set) {
    add(set, 301, cross, 0xE05050); // delete
    add(
        set, 302, // defaults: a ring with an arrow head
        [](double x, double y) {
            double dx = x - 0.5, dy = y - 0.5, r = std::sqrt(dx * dx + dy * dy);
            // With y running down, the excluded part is the wedge from three o'clock up to the
            // upper right diagonal. The arrow head sits at the diagonal end of that gap.
            bool ring = r >= 0.24 && r <= 0.36 && !(dx > 0 && dy < 0 && dy > -dx);
            return ring || inTriangle(x, y, 0.62, 0.06, 0.98, 0.22, 0.64, 0.42);
        },
        kIconColour);
    add(set, 303, cross, kIconColour); // close
}

// Ids 1, 3, 5 and 7 point up, right, down and left; the same id plus 20 gets the same picture.
void fillGui(ResImageSet &set) {
    // Direction arrows of the effect panels and dialogs.
    for (int id : {1, 21})
        add(set, id, arrow(0), kIconColour);
    for (int id : {3, 23})
        add(set, id, arrow(1), kIconColour);
    for (int id : {5, 25})
        add(set, id, arrow(2), kIconColour);
    for (int id : {7, 27})
        add(set, id, arrow(3), kIconColour);
    // A filled disc. The 0.06 is a squared radius, so the radius is about 0.245 of the side, close
    // to 5 of the 20 pixels.
    add(
        set, 11,
        [](double x, double y) { return (x - 0.5) * (x - 0.5) + (y - 0.5) * (y - 0.5) <= 0.06; },
        kIconColour);
    // Position: the panel moves between bottom and top.
    add(
        set, 20,
        [](double x, double y) {
            return inTriangle(x, y, 0.5, 0.05, 0.2, 0.38, 0.8, 0.38) ||
                   inTriangle(x, y, 0.5, 0.95, 0.2, 0.62, 0.8, 0.62) ||
                   (x >= 0.42 && x <= 0.58 && y >= 0.3 && y <= 0.7);
        },
        kIconColour);
    // Compact: a large frame with a small filled box.
    add(
        set, 43,
        [](double x, double y) {
            // The outer rectangle less an inner one, which leaves a border 0.08 wide, or 1.6
            // pixels.
            bool frame = x >= 0.08 && x <= 0.92 && y >= 0.15 && y <= 0.85 &&
                         !(x > 0.16 && x < 0.84 && y > 0.23 && y < 0.77);
            bool box = x >= 0.52 && x <= 0.78 && y >= 0.48 && y <= 0.7;
            return frame || box;
        },
        kIconColour);
}

// Live sets, so that a stale or foreign pointer is refused, not read.
std::vector<const void *> &liveImageSets() {
    // Holds addresses of ResImageSet objects only; resGetImage and resListImages rely on that when
    // they cast back from void.
    static std::vector<const void *> sets;
    return sets;
}
std::vector<const ResStringSet *> &liveStringSets() {
    static std::vector<const ResStringSet *> sets;
    return sets;
}

// Compares addresses only and never reads through p, so it can be asked about a pointer that may
// no longer be valid.
template <class V, class T> bool contains(const V &v, const T *p) {
    return std::find(v.begin(), v.end(), p) != v.end();
}

} // namespace

namespace gui {
ResImageSet *guiImageSet() {
    // The lambda runs on the first call only, so the set is filled and registered once and every
    // call returns the same address. The set has static storage and must not be deleted.
    static ResImageSet *set = [] {
        static ResImageSet s;
        fillGui(s);
        liveImageSets().push_back(&s);
        return &s;
    }();
    return set;
}
} // namespace gui

extern "C" {

// Each successful call makes a separate set, which the caller gives back through resFreeStrings.
// An unknown or null name is logged and gives null.
VLMHOST_API ResStringSet *resLoadStrings(const char *name) {
    if (!name || std::strcmp(name, "voluma") != 0) {
        gui::log(LOG_LEVEL_ERROR, __LINE__, kSource,
                 std::string("resLoadStrings: no string set \"") + (name ? name : "") + "\"");
        return nullptr;
    }
    auto *set = new (std::nothrow) ResStringSet;
    if (!set)
        return nullptr;
    // The texts are copied into the set. If the table held an id twice, the later text would win.
    for (const Text &t : kVolumaStrings)
        set->texts[t.id] = t.text;
    liveStringSets().push_back(set);
    return set;
}

VLMHOST_API ResImageSet *resLoadImages(const char *name) {
    if (!name || std::strcmp(name, "voluma") != 0) {
        gui::log(LOG_LEVEL_ERROR, __LINE__, kSource,
                 std::string("resLoadImages: no image set \"") + (name ? name : "") + "\"");
        return nullptr;
    }
    auto *set = new (std::nothrow) ResImageSet;
    if (!set)
        return nullptr;
    // Filled before it is registered, so a set found in the live list already has its images.
    fillVoluma(*set);
    liveImageSets().push_back(set);
    return set;
}

// Does not return null: an unknown set or id is logged and answered with kEmpty. Otherwise the
// text belongs to the set and is valid until resFreeStrings deletes it.
VLMHOST_API const char16_t *resGetString(ResStringSet *set, int id) {
    if (!set || !contains(liveStringSets(), set)) {
        gui::log(LOG_LEVEL_ERROR, __LINE__, kSource, "resGetString: unknown string set");
        return kEmpty;
    }
    // A lookup with find, because operator[] would insert an empty entry for a missing id and
    // change what resListStrings reports.
    auto it = set->texts.find(id);
    if (it == set->texts.end()) {
        gui::log(LOG_LEVEL_WARNING, __LINE__, kSource,
                 "resGetString: no string " + std::to_string(id) + " in the set");
        return kEmpty;
    }
    return it->second.c_str();
}

// Unlike resGetString this returns null on failure, so callers must test the result. The image and
// its pixels belong to the set and last as long as it does.
VLMHOST_API const HgImage *resGetImage(void *set, int id) {
    // The check has to come before the cast below, as the untyped pointer could be anything.
    if (!set || !contains(liveImageSets(), set)) {
        gui::log(LOG_LEVEL_ERROR, __LINE__, kSource, "resGetImage: unknown image set");
        return nullptr;
    }
    auto *images = static_cast<ResImageSet *>(set);
    auto it = images->images.find(id);
    if (it == images->images.end()) {
        gui::log(LOG_LEVEL_WARNING, __LINE__, kSource,
                 "resGetImage: no image " + std::to_string(id) + " in the set");
        return nullptr;
    }
    return &it->second;
}

// Null, unknown and already freed sets are ignored without a log entry. Taking the address off the
// list is what makes a second call with it do nothing.
VLMHOST_API void resFreeStrings(ResStringSet *set) {
    auto &live = liveStringSets();
    auto it = std::find(live.begin(), live.end(), set);
    if (!set || it == live.end())
        return;
    live.erase(it);
    delete set;
}

VLMHOST_API void resFreeImages(ResImageSet *set) {
    // Must run before the search below: its first call appends to the live list, which could move
    // the elements and invalidate the iterator.
    const ResImageSet *guiSet = gui::guiImageSet(); // registers it first
    auto &live = liveImageSets();
    auto it = std::find(live.begin(), live.end(), set);
    // The GUI set is in the live list too, but it was not made with new, so it is refused here.
    if (!set || it == live.end() || set == guiSet)
        return;
    live.erase(it);
    delete set;
}

// Returns the number of ids in the set, not the number written, and 0 for an unknown set. Callers
// can pass null ids to learn the size first. The ids come in ascending order, as the map keeps
// them.
VLMHOST_API int resListStrings(const ResStringSet *set, int *ids, int capacity) {
    if (!set || !contains(liveStringSets(), set))
        return 0;
    int n = 0;
    for (const auto &kv : set->texts) {
        if (ids && n < capacity)
            ids[n] = kv.first;
        ++n;
    }
    return n;
}

VLMHOST_API int resListImages(const void *set, int *ids, int capacity) {
    if (!set || !contains(liveImageSets(), set))
        return 0;
    int n = 0;
    for (const auto &kv : static_cast<const ResImageSet *>(set)->images) {
        // Counting goes on when the buffer is full: the "voluma" images with a capacity of 2 write
        // 301 and 302 and return 3.
        if (ids && n < capacity)
            ids[n] = kv.first;
        ++n;
    }
    return n;
}

} // extern "C"
