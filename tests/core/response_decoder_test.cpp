/*
 * Tests ResponseDecoder, which turns a response body in UTF-8, UTF-16LE, UTF-16BE or a single-byte
 * charset into Windows-1252 text. It also tests the scan for the no-company line error. Helpers
 * build input bytes from UTF-16 text, run a decoder in one feed or in pieces, and read its two
 * counters of characters that Windows-1252 cannot hold. A decoder is used in this order: construct
 * it with the content type, Feed it one or more times into the same output string, then Finish.
 * The tests check how the encoding is chosen, how broken input is handled, where references may
 * stand, agreement with the system table, and that any chunking gives the same result.
 */
#include "core/text/response_decoder.h"
#include "core/tally/tally_errors.h"

#include <gtest/gtest.h>

#include "feed_in_pieces.h"
#include "system_cp1252.h"

#include <algorithm>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvane {
namespace {

// Characters outside Windows-1252: kept as references, written as '?'.
struct Unheld {
    // Characters written as a decimal reference such as "&#8377;", as returned by
    // CharactersAsReferences.
    std::uint64_t asReferences = 0;
    std::uint64_t asQuestionMarks = 0;
    // The defaulted equality lets EXPECT_EQ compare both counters at once, and the operator<<
    // below lets gtest print a failing pair readably.
    bool operator==(const Unheld&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Unheld& u) {
    return os << u.asReferences << " as references, " << u.asQuestionMarks << " as '?'";
}
// DecodeWhole calls this only after Finish, so characters still held back at the end of the input
// are included.
Unheld CountsOf(const ResponseDecoder& decoder) {
    return {decoder.CharactersAsReferences(), decoder.CharactersAsQuestionMarks()};
}

// Decodes with a single Feed followed by Finish. Passing null for unheld skips reading the
// counters.
std::string DecodeWhole(std::string_view contentType, std::string_view bytes,
                        Unheld* unheld = nullptr) {
    ResponseDecoder decoder(contentType);
    std::string out;
    decoder.Feed(bytes, out);
    // Finish writes out what Feed held back, for example the cut-off "\xE2\x82" of "ab\xE2\x82".
    // For UTF-16 ending on half a unit it throws instead.
    decoder.Finish(out);
    if (unheld != nullptr) *unheld = CountsOf(decoder);
    return out;
}

// Unlike DecodeWhole, unheld is dereferenced unconditionally, so it must not be null. The cuts are
// byte offsets handed to FeedInPieces.
std::string DecodeInPieces(std::string_view contentType, std::string_view bytes,
                           const std::vector<std::size_t>& cuts, Unheld* unheld) {
    ResponseDecoder decoder(contentType);
    std::string out = test_support::FeedInPieces(decoder, bytes, cuts);
    *unheld = CountsOf(decoder);
    return out;
}

// Writes each 16-bit unit as two bytes, unit by unit, so surrogate pairs and lone halves come
// through exactly as given. For example, U+20AC gives 0x20 0xAC big-endian and 0xAC 0x20
// little-endian.
std::string Utf16(std::u16string_view units, bool bigEndian) {
    std::string bytes;
    for (char16_t u : units) {
        char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        bytes += bigEndian ? std::string{hi, lo} : std::string{lo, hi};
    }
    return bytes;
}

// Text as UTF-8, with the surrogate pairs of the UTF-16 text joined.
std::string Utf8(std::u16string_view text) {
    std::string utf8;
    // A high surrogate that has a unit after it is joined with that unit. For example, D83D DE00
    // gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A trailing high surrogate or a lone low one
    // falls through as a three-byte sequence.
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size())
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[++i] - 0xDC00);
        // Chooses one to four bytes by the size of cp. For U+20AC: 0xE0|(0x20AC>>12) = 0xE2, then
        // 0x80|(0x82&0x3F) = 0x82, then 0x80|0x2C = 0xAC.
        if (cp < 0x80)
            utf8 += char(cp);
        else if (cp < 0x800)
            utf8 += {char(0xC0 | (cp >> 6)), char(0x80 | (cp & 0x3F))};
        else if (cp < 0x10000)
            utf8 += {char(0xE0 | (cp >> 12)), char(0x80 | ((cp >> 6) & 0x3F)),
                     char(0x80 | (cp & 0x3F))};
        else
            utf8 += {char(0xF0 | (cp >> 18)), char(0x80 | ((cp >> 12) & 0x3F)),
                     char(0x80 | ((cp >> 6) & 0x3F)), char(0x80 | (cp & 0x3F))};
    }
    return utf8;
}

// One table row. The text in what labels failures, and unheld defaults to zero for both counts.
struct DecodeCase {
    const char* what;
    std::string contentType;
    std::string bytes;
    std::string expected;
    Unheld unheld;
};

// Each row is decoded in a single feed. Bytes that are not valid UTF-8 pass through unchanged. A
// byte-order mark overrides any label. With no usable label or mark, the first two bytes decide
// between UTF-16 and UTF-8.
TEST(ResponseDecoder, DecodesEachEncodingToWindows1252) {
    // The bare utf-16 label; the rows show it is read as little-endian when no mark is present.
    const std::string le = "text/xml; charset=utf-16";
    const std::vector<DecodeCase> cases = {
        {"no content type: UTF-8", "", "A\xC3\xA9\xE2\x82\xAC", "A\xE9\x80", {}},
        {"rupee, Devanagari and an emoji as references", "text/xml; charset=utf-8",
         "\xE2\x82\xB9 \xE0\xA4\x95 \xF0\x9F\x98\x80", "&#8377; &#2325; &#128512;", {3, 0}},
        {"below U+0100 no reference: U+0080 is not held, U+0081 round-trips", "text/xml",
         "\xC2\x80\xC2\x81\xC5\x92\xC3\xBF", "?\x81\x8C\xFF", {0, 1}},
        {"U+FFFE and U+FFFF are no XML characters, U+FFFD is", le,
         Utf16(u"x\uFFFE\uFFFF\uFFFD", false), "x??&#65533;", {1, 2}},
        {"lone Windows-1252 byte kept", "text/xml", "caf\xE9!", "caf\xE9!", {}},
        {"broken sequence: lead kept, next byte read afresh", "text/xml", "\xC3(\xE2\x82x",
         "\xC3(\xE2\x82x", {}},
        {"overlong, surrogate, beyond U+10FFFF and F5 are not UTF-8", "text/xml",
         "\xC0\x80\xED\xA0\x80\xF4\x90\x80\x80\xF5", "\xC0\x80\xED\xA0\x80\xF4\x90\x80\x80\xF5",
         {}},
        {"sequence cut off by the end stays as bytes", "text/xml", "ab\xE2\x82", "ab\xE2\x82", {}},
        {"UTF-16 as Tally sends it: little-endian, no mark", le,
         Utf16(u"<A>\u00E9\u20B9\u20AC</A>", false), "<A>\xE9&#8377;\x80</A>", {1, 0}},
        {"charset is read case-blind and quoted", "Text/XML; Charset=\"UTF-16LE\"",
         Utf16(u"x\u00E9", false), "x\xE9", {}},
        {"UTF-16BE by charset", "text/xml;charset=utf-16be", Utf16(u"x\u0152", true), "x\x8C", {}},
        {"a surrogate pair is one reference; lone halves are '?' each", le,
         Utf16(u"a\U0001F600b", false) + Utf16(std::u16string{0xD800, u'c', 0xDC00}, false),
         "a&#128512;b?c?", {1, 2}},
        {"a high surrogate at the end", le, Utf16(std::u16string{u'a', 0xD83D}, false), "a?",
         {0, 1}},
        {"U+0000 comes through", le, Utf16(std::u16string(u"a\0b", 3), false),
         std::string("a\0b", 3), {}},
        {"byte-order mark beats the charset: UTF-8", le, "\xEF\xBB\xBF\xC3\xA9", "\xE9", {}},
        {"byte-order mark beats the charset: UTF-16LE", "text/xml; charset=windows-1252",
         "\xFF\xFE" + Utf16(u"\u00E9", false), "\xE9", {}},
        {"byte-order mark beats the charset: UTF-16BE", "", "\xFE\xFF" + Utf16(u"\u20AC", true),
         "\x80", {}},
        {"byte-order mark beats a UTF-8 label", "text/xml; charset=utf-8",
         "\xFF\xFE" + Utf16(u"<A>\u20B9</A>", false), "<A>&#8377;</A>", {1, 0}},
        {"windows-1252 passes every byte", "text/xml; charset=windows-1252", "\x80\x81\xE9\xFF",
         "\x80\x81\xE9\xFF", {}},
        {"latin1 and ascii labels read as Windows-1252", "text/xml; charset=ISO-8859-1", "\x93\xE9",
         "\x93\xE9", {}},
        {"us-ascii keeps high bytes", "text/plain; charset=us-ascii", "\xE9", "\xE9", {}},
        {"unknown charset falls back to UTF-8", "text/xml; charset=klingon", "\xC3\xA9", "\xE9",
         {}},
        {"shorter than a mark", "", "\xEF\xBB", "\xEF\xBB", {}},
        // Without a label or a mark the first two bytes tell UTF-16 from UTF-8.
        {"no label, no mark: UTF-16LE", "text/xml", Utf16(u"<A>\u00E9\u20B9\u20AC</A>", false),
         "<A>\xE9&#8377;\x80</A>", {1, 0}},
        {"no content type, no mark: UTF-16LE after a blank", "", Utf16(u"\r\n<A/>", false),
         "\r\n<A/>", {}},
        {"unknown label, no mark: UTF-16LE", "text/xml; charset=klingon", Utf16(u"<\u00E9", false),
         "<\xE9", {}},
        {"no label, no mark: UTF-16BE", "text/xml", Utf16(u"<A>\u0152</A>", true), "<A>\x8C</A>",
         {}},
        // A UTF-8 label does not hold against bytes that plainly are UTF-16.
        {"UTF-8 label, UTF-16LE bytes", "text/xml; charset=utf-8",
         Utf16(u"<A>\u20B9</A>", false), "<A>&#8377;</A>", {1, 0}},
        {"UTF-8 label, UTF-16BE bytes", "text/xml; charset=UTF-8", Utf16(u"<A>\u00E9</A>", true),
         "<A>\xE9</A>", {}},
        {"a single-byte label beats the sniffing", "text/xml; charset=windows-1252",
         std::string("<\0A\0", 4), std::string("<\0A\0", 4), {}},
        {"one byte without a label", "", "<", "<", {}},
        {"UTF-8 mark without a label", "text/xml", "\xEF\xBB\xBF<\xC3\xA9", "<\xE9", {}},
        {"empty", le, "", "", {}},
    };
    // Both the text and the two counts are checked, with the row's description attached to any
    // failure.
    for (const DecodeCase& c : cases) {
        Unheld unheld;
        EXPECT_EQ(DecodeWhole(c.contentType, c.bytes, &unheld), c.expected) << c.what;
        EXPECT_EQ(unheld, c.unheld) << c.what;
    }
}

// Where the XML allows a reference (character data, attribute values) a character outside
// Windows-1252 becomes one; everywhere else '?'. Each row through UTF-8 and UTF-16, whole and
// in pieces of one, two and three bytes.
TEST(ResponseDecoder, ReferencesStandOnlyWhereXmlReadsThem) {
    // The place names the markup context in which the unheld character stands. One expected string
    // serves both input encodings and every chunking.
    const struct {
        const char* place;
        std::u16string text;
        std::string expected;
    } rows[] = {
        {"character data", u"<A>x\u20B9</A>", "<A>x&#8377;</A>"},
        {"attribute value in double quotes", u"<A N=\"\u20B9\"/>", "<A N=\"&#8377;\"/>"},
        {"attribute value in single quotes, holding > and \"",
         u"<A N='>\"\u20B9' M=\"\u0915\">", "<A N='>\"&#8377;' M=\"&#2325;\">"},
        {"element name", u"<A\u20B9>x</A\u20B9>", "<A?>x</A?>"},
        {"first character of a name", u"<\u20B9/>", "<?/>"},
        {"attribute name", u"<A N\u20B9=\"1\"/>", "<A N?=\"1\"/>"},
        {"between attributes", u"<A N=\"1\" \u20B9/>", "<A N=\"1\" ?/>"},
        {"comment, a tag inside it", u"<A><!-- <B> \u20B9 -->\u20B9</A>",
         "<A><!-- <B> ? -->&#8377;</A>"},
        {"CDATA section, ended after a run of ]", u"<A><![CDATA[\u20B9<B>]]]>\u20B9</A>",
         "<A><![CDATA[?<B>]]]>&#8377;</A>"},
        // In a processing instruction the replacement is the inverted question mark (0xBF),
        // which cannot form the "?>" that would end it early.
        {"processing instruction holding >", u"<?pi a>\u20B9 ?><A>\u20B9</A>",
         "<?pi a>\xBF ?><A>&#8377;</A>"},
        {"processing instruction, a '>' after the character",
         u"<?korvane note\u20B9>kept inside?><A/>", "<?korvane note\xBF>kept inside?><A/>"},
        {"processing instruction, a C1 control before '>'", u"<?pi \u0080>kept?><A/>",
         "<?pi \xBF>kept?><A/>"},
        {"processing instruction after one, in text", u"<?pi \u20B9?>\u0080<A/>",
         "<?pi \xBF?>?<A/>"},
        {"XML declaration", u"<?xml version=\"1.0\" encoding=\"\u20B9\"?><A>\u20B9</A>",
         "<?xml version=\"1.0\" encoding=\"\xBF\"?><A>&#8377;</A>"},
        {"document type with an internal subset",
         u"<!DOCTYPE A [<!ENTITY e \"\u20B9>]\">]><A>\u20B9</A>",
         "<!DOCTYPE A [<!ENTITY e \"?>]\">]><A>&#8377;</A>"},
        {"another declaration", u"<!X \u20B9><A>\u20B9</A>", "<!X ?><A>&#8377;</A>"},
        {"beyond the Basic Multilingual Plane, in a name and in text",
         u"<A\U0001F600>\U0001F600</A\U0001F600>", "<A?>&#128512;</A?>"},
    };
    // Each row is encoded as UTF-8 and as UTF-16LE, each under its own label.
    for (const auto& row : rows) {
        const std::pair<std::string, std::string> inputs[] = {
            {"text/xml; charset=utf-8", Utf8(row.text)},
            {"text/xml; charset=utf-16", Utf16(row.text, false)}};
        for (const auto& [contentType, bytes] : inputs) {
            SCOPED_TRACE(std::string(row.place) + ", " + contentType);
            EXPECT_EQ(DecodeWhole(contentType, bytes), row.expected);
            // A cut every size bytes, never at 0 or at the end. For 6 bytes and size 2, the cuts
            // are 2 and 4, giving three pieces.
            for (std::size_t size : {1, 2, 3}) {
                std::vector<std::size_t> cuts;
                for (std::size_t c = size; c < bytes.size(); c += size) cuts.push_back(c);
                Unheld unheld;
                EXPECT_EQ(DecodeInPieces(contentType, bytes, cuts, &unheld), row.expected)
                    << "pieces of " << size;
            }
        }
    }
}

// Three bytes leave half a 16-bit unit at the end. Finish must throw std::runtime_error for both
// the little- and big-endian labels, while Feed must not throw.
TEST(ResponseDecoder, Utf16AnswerEndingInsideACharacterCannotBeDecoded) {
    for (std::string ct : {"text/xml; charset=utf-16", "text/xml; charset=utf-16be"}) {
        ResponseDecoder decoder(ct);
        std::string out;
        // The explicit length keeps the embedded zero byte in the input.
        decoder.Feed(std::string_view("a\0b", 3), out);
        EXPECT_THROW(decoder.Finish(out), std::runtime_error) << ct;
    }
}

// Every code point of the Basic Multilingual Plane (and a few beyond), through UTF-8, UTF-16LE
// and UTF-16BE, against the system's own Windows-1252 table. The text starts with "<A>", so
// that the UTF-8 is not taken for UTF-16 and everything stands in character data.
TEST(ResponseDecoder, AgreesWithTheSystemOnEveryCharacter) {
    // The input text and its expected output are built in step, one code point at a time, so a
    // position in one matches a position in the other.
    std::u16string text = u"<A>";
    std::string expected = "<A>";
    Unheld expectedUnheld;
    // The branches are tried in order: a character the system table holds, one of the undefined
    // bytes, a reference, and finally '?'. For example, if U+20B9 is not held, it becomes
    // "&#8377;", since 0x20B9 is 8377.
    auto add = [&](char32_t cp) {
        const std::optional<char> held = test_support::SystemCp1252(cp);
        // Windows keeps its five undefined bytes as the matching C1 controls.
        const bool undefinedByte =
            cp == 0x81 || cp == 0x8D || cp == 0x8F || cp == 0x90 || cp == 0x9D;
        if (held) {
            expected += *held;
        } else if (undefinedByte) {
            expected += static_cast<char>(cp);
        } else if (cp > 0xFF && cp != 0xFFFE && cp != 0xFFFF) {
            expected += "&#" + std::to_string(static_cast<std::uint32_t>(cp)) + ";";
            ++expectedUnheld.asReferences;
        } else {
            expected += '?';
            ++expectedUnheld.asQuestionMarks;
        }
        // A pair is built for code points beyond the plane. For U+1F600: 0xF600 >> 10 = 0x3D gives
        // D83D, and 0xF600 & 0x3FF = 0x200 gives DE00.
        if (cp < 0x10000) {
            text += char16_t(cp);
        } else {
            text += char16_t(0xD800 + ((cp - 0x10000) >> 10));
            text += char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
        }
    };
    // Surrogate code points are skipped because they cannot stand as characters on their own.
    // U+0000 is included.
    for (char32_t cp = 0; cp < 0x10000; ++cp)
        if (cp < 0xD800 || cp > 0xDFFF) add(cp);
    // The first code point beyond the plane, one in the middle, and the highest.
    for (char32_t cp : {0x10000u, 0x1F600u, 0x10FFFFu}) add(cp);

    const std::pair<const char*, std::string> inputs[] = {
        {"text/xml; charset=utf-8", Utf8(text)},
        {"text/xml; charset=utf-16", Utf16(text, false)},
        {"text/xml; charset=utf-16be", Utf16(text, true)}};
    for (const auto& [contentType, bytes] : inputs) {
        Unheld unheld;
        const std::string got = DecodeWhole(contentType, bytes, &unheld);
        // std::mismatch reports the first differing position instead of printing megabytes of
        // text. Both iterators must reach their ends, so a length difference alone also fails.
        const auto [g, e] = std::mismatch(got.begin(), got.end(), expected.begin(), expected.end());
        EXPECT_TRUE(g == got.end() && e == expected.end())
            << contentType << ": first difference at byte " << (g - got.begin()) << " of "
            << got.size() << " (expected " << expected.size() << ")";
        EXPECT_EQ(unheld, expectedUnheld) << contentType;
    }
}

// Chunk borders may fall anywhere: inside a mark, a UTF-8 sequence, a UTF-16 unit, a surrogate
// pair or markup whose place decides between a reference and '?'. Feeding in pieces must give
// what feeding at once gives.
TEST(ResponseDecoder, PiecesGiveTheSameTextAsTheWhole) {
    // The fixed seed makes the pieces and the random cuts the same on every run, so a failure can
    // be repeated.
    std::mt19937 random(20240611);
    // The pieces mix held and unheld characters, a pair beyond the plane, and each markup context
    // that decides between a reference and '?'.
    const std::vector<std::u16string> pieces = {
        u"<VOUCHER>",        u"plain ascii text here ", u"\u00E9",
        u"\u20AC",           u"\u20B9",                 u"\u0915\u093E",
        u"\U0001F600",       u"\r\n",                   u"&amp;",
        u"<A N=\"\u20B9\">", u"<!-- \u20B9 -->",        u"<![CDATA[\u0915]]>",
        u"<?pi \u20B9?>",    u"<?pi \u20B9>\u0080>?>", u"</VOUCHER>"};
    std::u16string text = u"<ENVELOPE>";  // an ASCII start tells unlabelled UTF-16 apart
    std::string utf8 = Utf8(text);
    for (int i = 0; i < 3000; ++i) {
        const std::u16string& piece = pieces[random() % pieces.size()];
        text += piece;
        utf8 += Utf8(piece);
        // Added only to the UTF-8 form, starting at i = 0, so the UTF-8 inputs also cover the
        // passthrough of invalid bytes.
        if (i % 97 == 0) utf8 += "\xE9\xC3";  // bytes that are not UTF-8
    }
    // The inputs cover a UTF-8 label, a UTF-8 mark, a UTF-16 label, both UTF-16 marks, and
    // unlabelled UTF-16 in each byte order.
    struct {
        const char* contentType;
        std::string bytes;
    } inputs[] = {{"text/xml; charset=utf-8", utf8},
                  {"", "\xEF\xBB\xBF" + utf8},
                  {"text/xml; charset=utf-16", Utf16(text, false)},
                  {"", "\xFF\xFE" + Utf16(text, false)},
                  {"", "\xFE\xFF" + Utf16(text, true)},
                  {"text/xml", Utf16(text, false)},
                  {"", Utf16(text, true)}};
    for (const auto& in : inputs) {
        Unheld wholeUnheld;
        const std::string whole = DecodeWhole(in.contentType, in.bytes, &wholeUnheld);
        // Guarantees that the text really produces both kinds of replacement; otherwise equal
        // results would prove little.
        ASSERT_GT(wholeUnheld.asReferences, 0u) << in.contentType;
        ASSERT_GT(wholeUnheld.asQuestionMarks, 0u) << in.contentType;
        // Pieces of 1, 2, 3 and 1000 bytes, then cuts at random.
        const std::size_t fixedSizes[] = {1, 2, 3, 1000};
        // Rounds 0 to 3 use fixed piece sizes; each later round draws random cuts.
        for (int round = 0; round < 40; ++round) {
            std::vector<std::size_t> cuts;
            if (round < 4) {
                for (std::size_t c = fixedSizes[round]; c < in.bytes.size(); c += fixedSizes[round])
                    cuts.push_back(c);
            } else {
                // The first cut falls between 0 and 6, and each gap is 1 to round*5 bytes, so
                // pieces grow as the rounds go on: round 4 uses gaps of 1 to 20. A cut at 0 gives
                // an empty first piece.
                for (std::size_t c = random() % 7; c < in.bytes.size();
                     c += 1 + random() % (round * 5))
                    cuts.push_back(c);
            }
            Unheld unheld;
            ASSERT_EQ(DecodeInPieces(in.contentType, in.bytes, cuts, &unheld), whole)
                << in.contentType << " round " << round;
            ASSERT_EQ(unheld, wholeUnheld) << in.contentType << " round " << round;
        }
    }
}

// Found only for the exact bytes <LINEERROR ID="1">, with the letters compared case-blind. The
// quotes, spacing, closing '>' and value must match exactly. Earlier quoted attributes do not hide
// the tag. A zero byte before it prevents the match, but one after it does not.
TEST(NoCompanyScan, FindsOnlyTheExactTagWithLettersCaseBlind) {
    const struct {
        std::string text;
        bool found;
    } cases[] = {
        {"<RESPONSE><LINEERROR ID=\"1\">Could not find Company ''</LINEERROR></RESPONSE>", true},
        {"x<lineerror id=\"1\">", true},
        {"<LineError Id=\"1\">", true},
        {"<A B=\"1\" C='\"'>\"\"<LINEERROR ID=\"1\">", true},
        {"<LINEERROR ID=\"10\">", false},
        {"<LINEERROR ID='1'>", false},
        {"<LINEERROR  ID=\"1\">", false},
        {"<LINEERROR ID = \"1\">", false},
        {"<LINEERROR ID=\"1\"", false},
        {"<LINEERROR>Could not find Report</LINEERROR>", false},
        {std::string("ok\0<LINEERROR ID=\"1\">", 21), false},
        {std::string("<LINEERROR ID=\"1\">\0", 19), true},
        {"", false},
    };
    // The case text is streamed on failure; the scan itself reads each case with its embedded zero
    // byte.
    for (const auto& c : cases) EXPECT_EQ(HasNoCompanyLineError(c.text), c.found) << c.text;
}

TEST(NoCompanyScan, FindsTheTagAcrossChunkBordersButNotAfterANul) {
    const std::string text = "<ENVELOPE>..<LINEERROR id=\"1\">no company</LINEERROR>";
    // Every pair a <= b splits the text into three pieces, some of them empty, so the tag must be
    // found wherever the borders fall.
    for (std::size_t a = 0; a <= text.size(); ++a) {
        for (std::size_t b = a; b <= text.size(); ++b) {
            NoCompanyScanner scanner;
            scanner.Feed(std::string_view(text).substr(0, a));
            scanner.Feed(std::string_view(text).substr(a, b - a));
            scanner.Feed(std::string_view(text).substr(b));
            ASSERT_TRUE(scanner.Found()) << a << "/" << b;
        }
    }
    // One byte per Feed: the scanner must carry its partial match from call to call.
    NoCompanyScanner byteByByte;
    for (char c : text) byteByByte.Feed(std::string_view(&c, 1));
    EXPECT_TRUE(byteByByte.Found());

    // A zero byte in an earlier feed keeps the scanner from finding the tag in any later feed.
    NoCompanyScanner blind;
    blind.Feed(std::string_view("<LINEERR\0", 9));
    blind.Feed("<LINEERROR ID=\"1\">");
    EXPECT_FALSE(blind.Found());
}

}  // namespace
}  // namespace korvane
