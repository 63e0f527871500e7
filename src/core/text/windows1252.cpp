/*
 * Converts between Windows-1252 bytes and UTF-8 in both directions. Windows1252ToUnicode gives
 * each byte's character and AppendUtf8 encodes it; the widening functions build on these two.
 * AppendAsWindows1252 goes back from parser UTF-8 to bytes and decimal references.
 * Windows1252ToUtf8 also turns XML references above U+00FF into the characters they name, and
 * OneLineUtf8 folds its result onto one line.
 */
#include "core/text/windows1252.h"

#include <charconv>
#include <cstdint>
#include <cstring>

namespace korvane {

char16_t Windows1252ToUnicode(unsigned char byte) {
    // 0x80 to 0x9F hold the code page's specials; every other byte is its Latin-1 character.
    static constexpr char16_t kHigh[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    // Bytes 0x80 to 0x9F index kHigh at byte - 0x80; every other byte is returned as its own
    // value.
    return byte >= 0x80 && byte < 0xA0 ? kHigh[byte - 0x80] : char16_t(byte);
}

void AppendUtf8(char32_t c, std::string& out) {
    // The number of bytes follows the size of c: for example 0xE9 is below 0x800, so it becomes
    // 0xC0|3 = 0xC3 and 0x80|0x29 = 0xA9.
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

void AppendWindows1252AsUtf8(std::string& out, std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t ascii = i;
        // Runs of ASCII are found eight bytes at a time.
        for (std::uint64_t word; ascii + 8 <= text.size(); ascii += 8) {
            std::memcpy(&word, text.data() + ascii, 8);
            // A word with any high bit set stops the fast scan; the byte loop below then finds the
            // exact non-ASCII byte.
            if ((word & 0x8080808080808080ULL) != 0) break;
        }
        while (ascii < text.size() && static_cast<unsigned char>(text[ascii]) < 0x80) ++ascii;
        out.append(text.substr(i, ascii - i));
        // The rest of the text was ASCII and is already appended.
        if (ascii == text.size()) return;
        AppendUtf8(Windows1252ToUnicode(static_cast<unsigned char>(text[ascii])), out);
        i = ascii + 1;
    }
}

void AppendAsWindows1252(std::string_view text, std::string& out, std::size_t limit) {
    std::size_t i = 0;
    while (i < text.size() && out.size() < limit) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The length comes from the lead byte alone; continuation bytes are not checked here.
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // A character cut off at the end of text is dropped rather than appended in part.
        if (i + length > text.size()) return;  // the parser gives whole characters only
        char32_t c = length == 1   ? lead
                     : length == 2 ? lead & 0x1F
                     : length == 3 ? lead & 0x0F
                                   : lead & 0x07;
        for (std::size_t k = 1; k < length; ++k)
            c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        i += length;
        // Characters below U+0100 are single bytes: U+00E9 becomes the byte 0xE9, while U+20B9
        // becomes "&#8377;", seven bytes.
        if (c < 0x100) {
            out.push_back(static_cast<char>(c));
            continue;
        }
        char reference[16] = {'&', '#'};
        char* end = std::to_chars(reference + 2, reference + 15, static_cast<std::uint32_t>(c)).ptr;
        *end++ = ';';
        const auto size = static_cast<std::size_t>(end - reference);
        // A reference is appended whole or not at all: with three bytes left before limit,
        // "&#8377;" is not written and the loop stops.
        if (out.size() + size > limit) return;
        out.append(reference, size);
    }
}

namespace {

// The character of the reference at the start of text ("&#...;"), when it is one above U+00FF
// that XML allows; its length goes to `length`.
char32_t ReferenceAt(std::string_view text, std::size_t& length) {
    // "&#1;" is the shortest possible reference: four bytes.
    if (text.size() < 4 || text[0] != '&' || text[1] != '#') return 0;
    const bool hex = text[2] == 'x';
    // digits is the index of the first digit: after "&#" for decimal, after "&#x" for hexadecimal.
    // A semicolon at that index means there are no digits.
    const std::size_t digits = hex ? 3 : 2;
    const std::size_t semicolon = text.find(';', digits);
    if (semicolon == std::string_view::npos || semicolon == digits) return 0;
    const char* first = text.data() + digits;
    const char* const last = text.data() + semicolon;
    while (last - first > 1 && *first == '0') ++first;  // leading zeros count for nothing
    std::uint32_t value = 0;
    const auto parsed = std::from_chars(first, last, value, hex ? 16 : 10);
    // Eight digits hold any character; more would overflow.
    if (last - first > 8 || parsed.ptr != last || parsed.ec != std::errc()) return 0;
    // References at or below U+00FF are refused, so "&#233;" stays as text, as do surrogates,
    // U+FFFE and U+FFFF.
    if (value <= 0xFF || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF) ||
        value == 0xFFFE || value == 0xFFFF)
        return 0;
    length = semicolon + 1;
    return value;
}

}  // namespace

std::string Windows1252ToUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = 0;
        if (text[i] == '&') {
            // When this is not a reference that qualifies, the '&' falls through and is converted
            // as an ordinary byte.
            if (const char32_t c = ReferenceAt(text.substr(i), length)) {
                AppendUtf8(c, out);
                i += length;
                continue;
            }
        }
        AppendUtf8(Windows1252ToUnicode(static_cast<unsigned char>(text[i])), out);
        ++i;
    }
    return out;
}

std::string OneLineUtf8(std::string_view text) {
    std::string line;
    bool blank = false;
    for (const char c : Windows1252ToUtf8(text)) {
        // Bytes of a multi-byte UTF-8 character are all 0x80 or above, so only ASCII blanks and
        // controls reach this branch. A blank is remembered only after text, so "  a \r\n b "
        // gives "a b".
        if (static_cast<unsigned char>(c) <= 0x20) {
            blank = !line.empty();
            continue;
        }
        if (blank) line.push_back(' ');
        blank = false;
        line.push_back(c);
    }
    return line;
}

}  // namespace korvane
