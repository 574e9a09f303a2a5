// 16-bit strings and the face cache.
#include <vlmhost/host.h>

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstring>
#include <string>

// Copying and appending return the target, as strcpy and strcat do. The length of a null string is
// 0, and appending an empty string changes nothing.
TEST(HostChar, StringOperations) {
    char16_t buffer[64] = u"junk";
    EXPECT_EQ(xcslen(u""), 0);
    EXPECT_EQ(xcslen(u"Scene"), 5);
    EXPECT_EQ(xcslen(nullptr), 0);
    EXPECT_EQ(xcscpy(buffer, u"Scene"), buffer);
    EXPECT_EQ(std::u16string(buffer), u"Scene");
    EXPECT_EQ(xcscat(buffer, u" 12"), buffer);
    EXPECT_EQ(std::u16string(buffer), u"Scene 12");
    xcscat(buffer, u"");
    EXPECT_EQ(xcslen(buffer), 8);
    EXPECT_LT(xcscmp(u"abc", u"abd"), 0);
    EXPECT_EQ(xcscmp(u"abc", u"abc"), 0);
}

TEST(HostChar, FormatsAsATable) {
    struct Case {
        std::u16string got;
        const char16_t *want;
    };
    // sxprintf is not told the size of its target, so every result must fit in 80 units with its
    // terminator.
    char16_t b[16][80];
    // The comma expression formats first and then yields the buffer, which is copied into got. %s
    // takes a 16-bit string and %hs a UTF-8 one; * takes width or precision from the arguments. An
    // unknown conversion or a lone % is copied as it stands, and a null string prints as (null).
    const Case cases[] = {
        {(sxprintf(b[0], u"%d", 42), b[0]), u"42"},
        {(sxprintf(b[1], u"Scene %d", -7), b[1]), u"Scene -7"},
        {(sxprintf(b[2], u"%05d|%-4d|%4d", 12, 3, 9), b[2]), u"00012|3   |   9"},
        {(sxprintf(b[3], u"%x %X %o %u", 255u, 255u, 8u, 4000000000u), b[3]),
         u"ff FF 10 4000000000"},
        {(sxprintf(b[4], u"%s and %s", u"Größe", u"ümlaut"), b[4]), u"Größe and ümlaut"},
        {(sxprintf(b[5], u"%.2f %g", 3.14159, 0.5), b[5]), u"3.14 0.5"},
        {(sxprintf(b[6], u"%c%c %%", u'O', u'K'), b[6]), u"OK %"},
        {(sxprintf(b[7], u"[%6s][%-6s][%.3s]", u"ab", u"ab", u"abcdef"), b[7]),
         u"[    ab][ab    ][abc]"},
        {(sxprintf(b[8], u"%hs", "utf-8 \xc3\xa9"), b[8]), u"utf-8 é"},
        {(sxprintf(b[9], u"%lld %ld", 1LL << 40, -5L), b[9]), u"1099511627776 -5"},
        {(sxprintf(b[10], u"%*d|%.*s", 4, 7, 2, u"xyz"), b[10]), u"   7|xy"},
        {(sxprintf(b[11], u"%q stays"), b[11]), u"%q stays"},
        {(sxprintf(b[12], u"%s", static_cast<const char16_t *>(nullptr)), b[12]), u"(null)"},
        {(sxprintf(b[13], u"trailing %"), b[13]), u"trailing %"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.got, std::u16string(c.want));
    // The return value counts the characters written without the terminator.
    EXPECT_EQ(sxprintf(b[14], u"%d", 12345), 5);
    // The bounded form cuts and terminates, and reports the full length.
    EXPECT_EQ(sxnprintf(b[15], 4, u"%d", 123456), 6);
    // The size of 4 includes the terminator, so three digits remain, while the 6 returned above
    // tells how long the whole text would have been.
    EXPECT_EQ(std::u16string(b[15]), u"123");
}

TEST(HostFont, DefaultFaceLoadsTheCapitalM) {
    static const char16_t name[] = u"DAVID";
    void *face = nullptr;
    // The name travels as an address in an integer. Each successful call adds a holder and needs
    // one ftspReleaseFace.
    ASSERT_EQ(ftspObtainFace(reinterpret_cast<intptr_t>(name), &face), 0);
    ASSERT_NE(face, nullptr);
    FT_Face f = static_cast<FT_Face>(face);
    // FreeType takes the size in 1/64 points: 6400 is 100 points, at 300 dots per inch.
    ASSERT_EQ(FT_Set_Char_Size(f, 6400, 6400, 300, 300), 0);
    // 77 is the code of the capital M. Index 0 is FreeType's answer for a character the face
    // lacks.
    const FT_UInt index = FT_Get_Char_Index(f, 77);
    ASSERT_NE(index, 0u);
    // Without embedded bitmaps the glyph has to arrive as an outline, which the checks below read.
    ASSERT_EQ(FT_Load_Glyph(f, index, FT_LOAD_NO_BITMAP), 0);
    EXPECT_EQ(f->glyph->format, FT_GLYPH_FORMAT_OUTLINE);
    EXPECT_GT(f->glyph->outline.n_contours, 0);
    EXPECT_GT(f->glyph->metrics.height, 0);
    // Cached and counted: the same face again, two holders, then none.
    void *again = nullptr;
    ASSERT_EQ(ftspObtainFace(reinterpret_cast<intptr_t>(name), &again), 0);
    EXPECT_EQ(again, face);
    EXPECT_EQ(vlmhostFontHolders(face), 2);
    ftspReleaseFace(again);
    ftspReleaseFace(face);
    EXPECT_EQ(vlmhostFontHolders(face), 0);
    // An empty name gives the default face as well.
    void *empty = nullptr;
    ASSERT_EQ(ftspObtainFace(reinterpret_cast<intptr_t>(u""), &empty), 0);
    EXPECT_NE(empty, nullptr);
    ftspReleaseFace(empty);
    // Trimmed once every face obtained in this test has been released.
    vlmhostFontCacheTrim();
}

TEST(HostFont, NoPlaceForTheFaceFails) {
    vlmhostLogSetEcho(0);
    EXPECT_EQ(ftspObtainFace(0, nullptr), -1);
    vlmhostLogSetEcho(1);
}

// A family that is not installed renders in a substitute, and says so once
// with both names; installed and generic names say nothing.
TEST(HostFont, ASubstituteForAMissingFamilyIsTold) {
    vlmhostLogSetEcho(0);
    // The order of the cases matters: the misspelt name is told the first time and silent the
    // second. An earlier request for it in the same process would use up the warning.
    struct Case {
        const char16_t *name;
        bool told;
    } cases[] = {{u"DejaVu Sanz", true},     {u"DejaVu Sanz", false}, {u"DejaVu Sans", false},
                 {u"Cantarell:bold", false}, {u"sans-serif", false},  {u"DAVID", false}};
    for (const Case &c : cases) {
        // Entries from this index on belong to this case, so the log need not be cleared between
        // cases.
        const int before = vlmhostLogCount();
        void *face = nullptr;
        ASSERT_EQ(ftspObtainFace(reinterpret_cast<intptr_t>(c.name), &face), 0);
        ftspReleaseFace(face);
        int warnings = 0;
        for (int i = before; i < vlmhostLogCount(); ++i) {
            VlmLogEntry e{};
            ASSERT_EQ(vlmhostLogEntry(i, &e), 0);
            // The closing quote in the search keeps a longer family name, such as one with Mono at
            // the end, from passing as the substitute.
            if (e.level == LOG_LEVEL_WARNING && std::strstr(e.text, "DejaVu Sanz") &&
                std::strstr(e.text, "\"DejaVu Sans\""))
                ++warnings;
        }
        EXPECT_EQ(warnings, c.told ? 1 : 0) << vlmhost::utf8FromUtf16(c.name);
    }
    vlmhostLogSetEcho(1);
}

// A character the named face lacks comes from a face that has it; one that no
// installed face has gives 1 and no face.
TEST(HostFont, AFaceForACharacterHasIt) {
    // The id is the address of this string, so the string has to exist for as long as the id is
    // used.
    static const char16_t name[] = u"Cantarell";
    const intptr_t id = reinterpret_cast<intptr_t>(name);
    // A Latin letter, a Chinese character and one above 16 bits. The family is checked for the
    // letter alone, as the others may come from another face.
    for (uint32_t code : {0x41u, 0x4e2du, 0x1F98Au}) {
        void *face = nullptr;
        ASSERT_EQ(ftspObtainFaceForChar(id, code, &face), 0) << code;
        EXPECT_NE(FT_Get_Char_Index(static_cast<FT_Face>(face), code), 0u) << code;
        if (code == 0x41u) {
            EXPECT_STREQ(static_cast<FT_Face>(face)->family_name, "Cantarell");
        }
        ftspReleaseFace(face);
    }
    // Starts as a non-null value, so that the null below proves the call wrote it. The result 1
    // means no face was found, distinct from the -1 of a failed call, and there is nothing to
    // release.
    void *none = reinterpret_cast<void *>(1);
    EXPECT_EQ(ftspObtainFaceForChar(id, 0x10FFFDu, &none), 1);
    EXPECT_EQ(none, nullptr);
}
