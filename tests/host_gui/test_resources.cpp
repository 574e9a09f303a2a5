// The "voluma" resources: a text for every string id the effects use and an
// icon for every image id.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vlmhost/hostgui.h"
#include "vlmhost/hostres.h"

namespace {

std::vector<int> range(int from, int to) {
    std::vector<int> v;
    for (int i = from; i <= to; ++i)
        v.push_back(i);
    return v;
}

// Every string id the nine effects and the common dialogs name.
std::vector<int> usedStringIds() {
    std::vector<int> ids;
    auto add = [&ids](const std::vector<int> &more) {
        ids.insert(ids.end(), more.begin(), more.end());
    };
    add(range(101, 107));      // tiles 1 and its grid requester
    add(range(151, 155));      // tiles 2
    add({157});                // number gadgets' display word
    add(range(201, 204));      // tiles 3
    add(range(251, 263));      // video block 2
    add(range(301, 309));      // video block 1
    add(range(350, 359));      // globe
    add(range(366, 386));      // globe dialogs, archives, notice, OK/Cancel
    add({400, 401, 405, 406}); // notice, text dialog
    add(range(408, 417));      // text dialog, text flight gadgets
    add({419, 420});
    add(range(500, 504)); // settings dialog tabs
    add(range(506, 520)); // settings dialog pages
    add(range(601, 614)); // video block 3
    add({700, 701});      // text effect
    add(range(709, 716));
    return ids;
}

TEST(Resources, EveryUsedStringIdHasText) {
    ResStringSet *set = resLoadStrings("voluma");
    ASSERT_NE(set, nullptr);
    for (int id : usedStringIds()) {
        const char16_t *text = resGetString(set, id);
        ASSERT_NE(text, nullptr) << id;
        EXPECT_NE(text[0], 0) << "string " << id << " is empty";
    }
    EXPECT_EQ(std::u16string(resGetString(set, 373)), u"OK");
    EXPECT_EQ(std::u16string(resGetString(set, 374)), u"Cancel");
    EXPECT_EQ(std::u16string(resGetString(set, 500)), u"Light");
    const int count = resListStrings(set, nullptr, 0);
    EXPECT_EQ(count, static_cast<int>(usedStringIds().size()));
    // An unknown id gives an empty text, never null.
    ASSERT_NE(resGetString(set, 9999), nullptr);
    EXPECT_EQ(resGetString(set, 9999)[0], 0);
    resFreeStrings(set);
    EXPECT_EQ(resLoadStrings("other"), nullptr);
    // A freed set is refused, not read.
    EXPECT_EQ(resGetString(set, 101)[0], 0);
}

bool visible(const HgImage *image) {
    if (!image || image->width <= 0 || image->height <= 0 || !image->argb)
        return false;
    int opaque = 0;
    for (int i = 0; i < image->width * image->height; ++i)
        opaque += (image->argb[i] >> 24) > 128;
    return opaque > 10 && opaque < image->width * image->height;
}

TEST(Resources, EveryImageIdHasAnIcon) {
    ResImageSet *images = resLoadImages("voluma");
    ASSERT_NE(images, nullptr);
    for (int id : {301, 302, 303})
        EXPECT_TRUE(visible(resGetImage(images, id))) << "voluma image " << id;
    EXPECT_EQ(resGetImage(images, 1), nullptr);
    void *gui = hgGetGuiResource(20, 0, 0);
    ASSERT_NE(gui, nullptr);
    EXPECT_EQ(hgGetGuiResource(43, 0, 0), gui);
    for (int id : {1, 3, 5, 7, 11, 20, 21, 23, 25, 27, 43})
        EXPECT_TRUE(visible(resGetImage(gui, id))) << "GUI image " << id;
    // Arrows point their ways: up (21) is heavier at the top than down (25).
    const HgImage *up = resGetImage(gui, 21), *down = resGetImage(gui, 25);
    auto topWeight = [](const HgImage *im) {
        int top = 0;
        for (int i = 0; i < im->width * im->height / 3; ++i)
            top += (im->argb[i] >> 24) > 128;
        return top;
    };
    EXPECT_GT(topWeight(up), topWeight(down));
    resFreeImages(images);
    resFreeImages(reinterpret_cast<ResImageSet *>(gui)); // the host's own set stays
    EXPECT_NE(resGetImage(gui, 20), nullptr);
}

} // namespace
