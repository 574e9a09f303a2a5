// Named and custom output formats: what each name and WxH@RATE text gives,
// what cannot work and is refused, and formats that own their texts.
#include "vlmhost/host.h"
#include "vlmhost/session.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

using vlmhost::FieldOrder;
using vlmhost::OwnedFormat;
using vlmhost::parseOutputFormat;

// Each row is parsed into a fresh OwnedFormat and compared field by field. The rows pin the
// normalising: a missing scan letter means progressive, so "3840x2160@25" is named
// "3840x2160@25p"; 32:18 is reduced to 16:9; and 60000/1001 is named 59.94.
TEST(OutputFormats, NamesAndCustomTextsGiveTheirFormats) {
    struct Case {
        const char *text;
        // The rate is an exact fraction, so decimal texts must land on it: 29.97 gives 30000/1001,
        // 119.88 gives 120000/1001 and 12.5 gives 25/2.
        int width, height, num, den;
        FieldOrder order;
        // The expected pixelAspect is 1000 * width * aspectDen / (height * aspectNum), rounded to
        // nearest. For pal that is 1000 * 720 * 3 / (576 * 4) = 937.5, so 938; square pixels give
        // 1000. Rows without an aspect in a custom text take it from the size, as 1080x1920 gives
        // 9:16.
        int aspectNum, aspectDen, pixelAspect;
        // True in the 16:9 rows, false for 4:3 and for the upright 9:16.
        bool wide;
        const char *name;
    } cases[] = {
        {"pal", 720, 576, 25, 1, FieldOrder::TopFirst, 4, 3, 938, false, "pal"},
        {"ntsc169", 720, 480, 30000, 1001, FieldOrder::TopFirst, 16, 9, 844, true, "ntsc169"},
        {"1080p23.976", 1920, 1080, 24000, 1001, FieldOrder::Progressive, 16, 9, 1000, true,
         "1080p23.976"},
        {"720p59.94", 1280, 720, 60000, 1001, FieldOrder::Progressive, 16, 9, 1000, true,
         "720p59.94"},
        {"1080i29.97", 1920, 1080, 30000, 1001, FieldOrder::TopFirst, 16, 9, 1000, true,
         "1080i29.97"},
        {"2160p30", 3840, 2160, 30, 1, FieldOrder::Progressive, 16, 9, 1000, true, "2160p30"},
        {"1920x1080@29.97p", 1920, 1080, 30000, 1001, FieldOrder::Progressive, 16, 9, 1000, true,
         "1920x1080@29.97p"},
        {"1080x1920@30p", 1080, 1920, 30, 1, FieldOrder::Progressive, 9, 16, 1000, false,
         "1080x1920@30p"},
        {"3840x2160@25", 3840, 2160, 25, 1, FieldOrder::Progressive, 16, 9, 1000, true,
         "3840x2160@25p"},
        {"720x480@29.97i:4:3", 720, 480, 30000, 1001, FieldOrder::TopFirst, 4, 3, 1125, false,
         "720x480@29.97i:4:3"},
        {"720x576@25b:32:18", 720, 576, 25, 1, FieldOrder::BottomFirst, 16, 9, 703, true,
         "720x576@25b:16:9"},
        {"1280x720@60000/1001p", 1280, 720, 60000, 1001, FieldOrder::Progressive, 16, 9, 1000, true,
         "1280x720@59.94p"},
        {"640x360@12.5p", 640, 360, 25, 2, FieldOrder::Progressive, 16, 9, 1000, true,
         "640x360@12.5p"},
        {"320x240@119.88p", 320, 240, 120000, 1001, FieldOrder::Progressive, 4, 3, 1000, false,
         "320x240@119.88p"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        OwnedFormat owned;
        std::string error;
        // ASSERT ends the whole test at the first text that fails to parse, since the comparisons
        // below would read a format that was never filled.
        ASSERT_TRUE(parseOutputFormat(c.text, &owned, &error)) << error;
        const vlmhost::OutputFormat &f = owned.format();
        EXPECT_EQ(f.width, c.width);
        EXPECT_EQ(f.height, c.height);
        EXPECT_EQ(f.rateNum, c.num);
        EXPECT_EQ(f.rateDen, c.den);
        EXPECT_EQ(f.fieldOrder(), c.order);
        EXPECT_EQ(f.aspectNum, c.aspectNum);
        EXPECT_EQ(f.aspectDen, c.aspectDen);
        EXPECT_EQ(f.pixelAspect, c.pixelAspect);
        EXPECT_EQ(f.wide, c.wide);
        EXPECT_STREQ(f.name, c.name);
    }
}

// A round trip: each table entry is written out as custom text and parsed back, so the named table
// and the parser must agree on rate, pixel aspect, wide flag and description. Names are not
// compared, because a custom format is named after its own text.
TEST(OutputFormats, EveryNamedFormatIsItsOwnCustomText) {
    std::set<std::string> names;
    for (const auto &f : vlmhost::outputFormats()) {
        SCOPED_TRACE(f.name);
        EXPECT_TRUE(names.insert(f.name).second) << "two formats named " << f.name;
        // The field order matters only for interlaced formats: 'b' is bottom field first, 'i' top
        // field first.
        const char scan = !f.interlaced ? 'p' : f.bottomFieldFirst ? 'b' : 'i';
        // The aspect is always written out, because the size alone cannot tell 720x576 in 4:3
        // (pixelAspect 938) from 720x576 in 16:9 (703).
        const std::string custom = std::to_string(f.width) + "x" + std::to_string(f.height) + "@" +
                                   vlmhost::rateText(f.rateNum, f.rateDen) + scan + ":" +
                                   std::to_string(f.aspectNum) + ":" + std::to_string(f.aspectDen);
        OwnedFormat owned;
        std::string error;
        ASSERT_TRUE(parseOutputFormat(custom, &owned, &error)) << error;
        EXPECT_EQ(owned.format().rateNum, f.rateNum);
        EXPECT_EQ(owned.format().rateDen, f.rateDen);
        EXPECT_EQ(owned.format().pixelAspect, f.pixelAspect);
        EXPECT_EQ(owned.format().wide, f.wide);
        EXPECT_STREQ(owned.format().description, f.description);
    }
    // The loop above would pass with entries absent from the table, so these names are required
    // one by one.
    for (const char *wanted : {"1080p24", "1080p60", "720p23.976", "2160p25", "2160p59.94",
                               "1080i30", "1080p29.97", "1080p50"})
        EXPECT_TRUE(names.count(wanted)) << wanted;
}

// Each text breaks one rule, and the error must contain the given words. 720x574@25i has an even
// height but is still refused: interlaced needs a multiple of 4, as each field would have 287
// lines, an odd number. "axb@25p" gets a size error rather than an unknown name, unlike "secam".
TEST(OutputFormats, RefusesWhatTheRendererOrTheWritersCannotTake) {
    struct Case {
        const char *text, *says;
    } cases[] = {
        {"secam", "unknown output format 'secam'"},
        {"1921x1080@25p", "the width 1921 is odd"},
        {"1920x1081@25p", "the height 1081 is odd"},
        {"720x574@25i", "no multiple of 4"},
        {"8x8@25p", "the width 8 is not from 16 to 8192"},
        {"16384x720@25p", "not from 16 to 8192"},
        {"1920x1080@0p", "is not frames a second"},
        {"1920x1080@300p", "is not from 1 to 240 frames a second"},
        {"1920x1080@0.5p", "is not from 1 to 240"},
        {"1920x1080@25x", "the rate '25x'"},
        {"1920x1080@25.12345p", "the rate"},
        {"1920x1080@25p:0:1", "has a zero"},
        {"1920x1080@25p:16", "is not AN:AD"},
        {"1920x1080@25p:100:1", "more than 8 times"},
        {"axb@25p", "is not WxH"},
    };
    for (const Case &c : cases) {
        OwnedFormat owned;
        std::string error;
        EXPECT_FALSE(parseOutputFormat(c.text, &owned, &error)) << c.text;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.text << ": " << error;
        // A default OwnedFormat is pal, so another name here would mean that a refused text had
        // written to the result.
        EXPECT_STREQ(owned.format().name, "pal") << c.text; // untouched
    }
}

// The name and description are read as C strings, so a copy that kept the source's pointers would
// dangle once the source is destroyed. Both the copy constructor and assignment over an existing
// format are tried.
TEST(OutputFormats, AnOwnedFormatKeepsItsTextsWhenTheOneItCameFromIsGone) {
    auto first = std::make_unique<OwnedFormat>();
    std::string error;
    ASSERT_TRUE(parseOutputFormat("1080x1920@30p", first.get(), &error)) << error;
    OwnedFormat copy(*first);
    OwnedFormat assigned;
    assigned = *first;
    first.reset(); // its strings are freed
    for (const OwnedFormat *f : {&copy, &assigned}) {
        EXPECT_STREQ(f->format().name, "1080x1920@30p");
        EXPECT_STREQ(f->format().description, "1080 x 1920 progressive 30 fps 9:16");
    }
    // A session keeps its own copy too.
    vlmhost::Session s;
    {
        // The inner scope destroys the custom format before the session's format is read below.
        OwnedFormat custom;
        ASSERT_TRUE(parseOutputFormat("720x480@29.97i:4:3", &custom, &error)) << error;
        ASSERT_TRUE(s.setFormat(custom.format(), &error)) << error;
    }
    EXPECT_STREQ(s.format().name, "720x480@29.97i:4:3");
    // An interlaced frame is handled as fields: 480 lines give 240 each.
    EXPECT_EQ(s.fieldHeight(), 240);
    // With -1 for width and height the image takes its size and pixel aspect from the session's
    // format, and its height is one field, not the frame.
    vlmhost::ImagePtr image(opAllocImage(-1, -1, OPIMAGE_YUVA, 0));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 720);
    EXPECT_EQ(image->height, 240);
    EXPECT_EQ(image->aspect, 1125);
    EXPECT_FALSE(s.setFormat("720x480@29.97i:4", &error));
    EXPECT_STREQ(s.format().name, "720x480@29.97i:4:3"); // a refused format changes nothing
}
