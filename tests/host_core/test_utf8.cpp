// The strict UTF-8 decoder every incoming text goes through.
#include "vlmhost/hostchar.h"
#include "vlmhost/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Malformed {
    const char *bytes;
    size_t offset;
    const char *why;
};

TEST(Utf8, RefusesEveryMalformedFormAtItsByte) {
    const Malformed cases[] = {
        {"a\xC0\xAF", 1, "an overlong form"},                    // '/' in two bytes
        {"\xC1\xBF", 0, "an overlong form"},                     // U+007F in two bytes
        {"ab\xE0\x80\xAF", 2, "an overlong form"},               // '/' in three bytes
        {"\xE0\x9F\xBF", 0, "an overlong form"},                 // U+07FF in three bytes
        {"\xF0\x8F\xBF\xBF", 0, "an overlong form"},             // U+FFFF in four bytes
        {"x\xED\xA0\x80", 1, "an encoded surrogate"},            // U+D800 alone
        {"\xED\xBF\xBF", 0, "an encoded surrogate"},             // U+DFFF alone
        {"\xED\xA0\xBD\xED\xB8\x80", 0, "an encoded surrogate"}, // a pair, half by half
        {"\xF4\x90\x80\x80", 0, "a code point above U+10FFFF"},
        {"\xF5\x80\x80\x80", 0, "a byte that UTF-8 never uses"},
        {"\xFF", 0, "a byte that UTF-8 never uses"},
        {"ok\x80", 2, "a continuation byte without a lead byte"},
        {"\xE2\x82", 0, "a sequence cut short"}, // the euro sign's first two bytes
        {"\xE2\x82x", 0, "a sequence cut short"},
        {"\xF0\x9F\x98", 0, "a sequence cut short"},
    };
    for (const Malformed &c : cases) {
        SCOPED_TRACE(c.why);
        vlmhost::Utf8Fault fault;
        EXPECT_FALSE(vlmhost::isUtf8(c.bytes, &fault));
        EXPECT_EQ(fault.offset, c.offset);
        EXPECT_STREQ(fault.why, c.why);
        std::u16string out = u"kept";
        EXPECT_FALSE(vlmhost::utf16FromUtf8Strict(c.bytes, &out, nullptr));
        EXPECT_EQ(out, u"kept");
    }
    vlmhost::Utf8Fault fault{4, "an overlong form"};
    EXPECT_EQ(vlmhost::utf8FaultText(fault), "not valid UTF-8 at byte 4 (an overlong form)");
}

TEST(Utf8, TakesTheEdgesOfEveryLength) {
    // U+0000 ... U+10FFFF at the first and last value of each length, and
    // the code points around the surrogates.
    const std::string text = std::string("\x00\x7F", 2) +
                             "\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF"
                             "\xEE\x80\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF";
    std::u16string out;
    ASSERT_TRUE(vlmhost::utf16FromUtf8Strict(text, &out, nullptr));
    const std::u16string expected = {0x0000, 0x007F, 0x0080, 0x07FF, 0x0800, 0xD7FF,
                                     0xE000, 0xFFFF, 0xD800, 0xDC00, 0xDBFF, 0xDFFF};
    EXPECT_EQ(out, expected);
    std::string back;
    ASSERT_TRUE(vlmhost::utf8FromUtf16Strict(out, &back, nullptr));
    EXPECT_EQ(back, text);
}

TEST(Utf8, Utf16WithALoneSurrogateIsRefusedOrReplaced) {
    const std::u16string cases[] = {u"a\xD83D", u"\xDE00z", std::u16string(u"\xDE00\xD83D")};
    for (const std::u16string &c : cases) {
        std::string out = "kept";
        vlmhost::Utf8Fault fault;
        EXPECT_FALSE(vlmhost::utf8FromUtf16Strict(c, &out, &fault));
        EXPECT_EQ(out, "kept");
        // The lenient form shows U+FFFD where the lone half was.
        EXPECT_NE(vlmhost::utf8FromUtf16(c.c_str()).find("\xEF\xBF\xBD"), std::string::npos);
    }
    // The lenient decoder: one U+FFFD a byte that starts nothing, the rest kept.
    EXPECT_EQ(vlmhost::utf16FromUtf8("A\xC0\xAF"
                                     "B\xED\xA0\x80"),
              u"A\xFFFD\xFFFD"
              u"B\xFFFD\xFFFD\xFFFD");
}

} // namespace
