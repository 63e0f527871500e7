#include "core/text/windows1252.h"

#include <gtest/gtest.h>

#include <string>

namespace korvane {
namespace {

// What the parser reads back from an answer goes into Windows-1252 with references, and from
// there to UTF-8 for people: every character arrives.
TEST(Windows1252Text, ReferencesCarryWhatTheCodePageLacksBothWays) {
    const struct {
        const char* what;
        std::string parsedUtf8;  // as the parser hands it over
        std::string windows1252;
        std::string utf8;  // for display
    } cases[] = {
        {"Latin-1 and the code page's specials", "caf\xC3\xA9 \xC2\x80", "caf\xE9 \x80",
         "caf\xC3\xA9 \xE2\x82\xAC"},
        {"rupee, Devanagari and beyond the Basic Multilingual Plane",
         "\xE2\x82\xB9 \xE0\xA4\xB0 \xF0\x9F\x98\x80", "&#8377; &#2352; &#128512;",
         "\xE2\x82\xB9 \xE0\xA4\xB0 \xF0\x9F\x98\x80"},
        {"text that only looks like a reference stays", "&amp;#8377;", "&amp;#8377;",
         "&amp;#8377;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string windows1252;
        AppendAsWindows1252(c.parsedUtf8, windows1252, 1000);
        EXPECT_EQ(windows1252, c.windows1252);
        EXPECT_EQ(Windows1252ToUtf8(windows1252), c.utf8);
    }
}

TEST(Windows1252Text, OnlyReferencesAboveU00FFThatXmlAllowsAreRead) {
    const struct {
        std::string text;
        std::string utf8;
    } cases[] = {
        {"&#x20B9;&#x20b9;&#0000000008377;", "\xE2\x82\xB9\xE2\x82\xB9\xE2\x82\xB9"},
        {"&#X20B9;", "&#X20B9;"},  // XML's hexadecimal mark is a small x
        {"&#4;&#65;&#255;", "&#4;&#65;&#255;"},
        {"&#xFFFE;&#65535;&#xD800;&#1114112;&#123456789;",
         "&#xFFFE;&#65535;&#xD800;&#1114112;&#123456789;"},
        {"&#;&#x;&#8377&#-8377;&#+8377;&#x 20B9;&#", "&#;&#x;&#8377&#-8377;&#+8377;&#x 20B9;&#"},
        {"&#1114111;", "\xF4\x8F\xBF\xBF"},
    };
    for (const auto& c : cases) EXPECT_EQ(Windows1252ToUtf8(c.text), c.utf8) << c.text;
}

// ASCII is copied in runs: a byte above 0x7F at any place in or after such a run is converted.
TEST(Windows1252Text, EveryPlaceOfAHighByteAfterAsciiRunsIsConverted) {
    for (std::size_t before = 0; before <= 17; ++before) {
        std::string out = "x";
        AppendWindows1252AsUtf8(out, std::string(before, 'a') + "\x80\xE9" + std::string(9, 'b'));
        EXPECT_EQ(out, "x" + std::string(before, 'a') + "\xE2\x82\xAC\xC3\xA9" + std::string(9, 'b'))
            << before;
    }
}


TEST(Windows1252Text, AppendingStopsAtTheLimitWithoutHalfAReference) {
    std::string out = "ab";
    AppendAsWindows1252("c\xE2\x82\xB9" "d", out, 9);
    EXPECT_EQ(out, "abc");  // "&#8377;" would need ten bytes
    AppendAsWindows1252("\xE2\x82\xB9" "d", out, 10);
    EXPECT_EQ(out, "abc&#8377;");
}

}  // namespace
}  // namespace korvane
