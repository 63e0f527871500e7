#include "text_encoding.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace korvane::standin {
namespace {

// Length of the UTF-8 sequence that starts with `lead`; our own texts are always valid UTF-8.
int SequenceLength(unsigned char lead) {
    // Only the lead byte is looked at, so callers pass only valid UTF-8, where a continuation byte
    // never arrives here as a lead.
    if (lead < 0x80) return 1;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    return 4;
}

// Four bytes (the low half of `bytes`) spread to four 16-bit units, as UTF-16LE holds them in
// memory on a little-endian machine.
static_assert(std::endian::native == std::endian::little);
std::uint64_t Widen4(std::uint64_t bytes) {
    // Example: "ABCD" read as 0x44434241 becomes 0x0000444300004241 here and 0x0044004300420041 on
    // the next line, which lies in memory as 41 00 42 00 43 00 44 00, four UTF-16LE units.
    bytes = (bytes | (bytes << 16)) & 0x0000FFFF0000FFFFu;
    return (bytes | (bytes << 8)) & 0x00FF00FF00FF00FFu;
}

}  // namespace

std::string EscapeXml(std::string_view raw, bool quotes) {
    std::string out;
    // Reserves only the unescaped size; each entity grows the string past it.
    out.reserve(raw.size());
    for (const char c : raw) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            // With quotes false both quote characters are copied as they are, for text content.
            case '"': out += quotes ? "&quot;" : "\""; break;
            case '\'': out += quotes ? "&apos;" : "'"; break;
            default: out.push_back(c);
        }
    }
    return out;
}

void AppendUtf8(char32_t cp, std::string& out) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        // Two bytes hold 11 bits: U+00E9 gives 0xC0|3 = C3 and then 0x80|0x29 = A9.
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        // Both callers in this file pass at most U+10FFFF, the largest value a surrogate pair
        // decodes to.
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string_view ContentTypeFor(AnswerCharset charset) {
    // ASCII answers carry the utf-8 label, since every byte they hold is below 0x80 and reads the
    // same in UTF-8.
    return charset == AnswerCharset::Utf16Le ? "text/xml; charset=utf-16" : "text/xml; charset=utf-8";
}

void AppendEncoded(std::string_view utf8, AnswerCharset charset, std::string& out) {
    // Appends after whatever out already holds; old marks where this call's bytes begin.
    const std::size_t old = out.size();
    const std::size_t n = utf8.size();
    const auto* in = reinterpret_cast<const unsigned char*>(utf8.data());
    if (charset == AnswerCharset::Ascii) {
        // The ASCII form is never longer than the input, at most one byte per input byte, so it is
        // written in place and trimmed afterwards.
        out.resize(old + n);
        char* p = out.data() + old;
        for (std::size_t i = 0; i < n;) {
            const unsigned char c = in[i];
            if (c < 0x80) {
                *p++ = static_cast<char>(c);
                ++i;
            } else {
                *p++ = '?';
                // Skips the whole sequence so one character yields one "?": "é" (C3 A9) becomes a
                // single "?".
                i += static_cast<std::size_t>(SequenceLength(c));
            }
        }
        // Trims to the bytes written, keeping everything out held before old.
        out.resize(static_cast<std::size_t>(p - out.data()));
        return;
    }
    // Each UTF-8 byte gives at most two bytes of UTF-16 (four-byte sequences give a surrogate pair).
    out.resize(old + 2 * n);
    char* p = out.data() + old;
    for (std::size_t i = 0; i < n;) {
        // Runs of ASCII, the bulk of an answer, eight bytes at a time.
        while (n - i >= 8) {
            std::uint64_t word;
            std::memcpy(&word, in + i, sizeof word);
            // A byte with its top bit set ends the fast path; the code below handles that one
            // character, and the outer loop then goes back to eight-byte runs.
            if ((word & 0x8080808080808080u) != 0) break;
            // On a little-endian machine the first four input bytes sit in the low half of word,
            // so units[0] holds them and is written first.
            const std::uint64_t units[2] = {Widen4(word & 0xFFFFFFFFu), Widen4(word >> 32)};
            std::memcpy(p, units, sizeof units);
            p += sizeof units;
            i += 8;
        }
        // Reached when the input ends exactly at the end of an eight-byte run.
        if (i == n) break;
        const unsigned char c = in[i];
        char32_t cp;
        if (c < 0x80) {
            *p++ = static_cast<char>(c);
            *p++ = 0;
            ++i;
            continue;
        }
        const int len = SequenceLength(c);
        if (len == 2) {
            // Continuation bytes are read without a bound check; valid UTF-8 always has them
            // inside utf8.
            cp = (char32_t(c & 0x1F) << 6) | (in[i + 1] & 0x3F);
        } else if (len == 3) {
            cp = (char32_t(c & 0x0F) << 12) | (char32_t(in[i + 1] & 0x3F) << 6) | (in[i + 2] & 0x3F);
        } else {
            cp = (char32_t(c & 0x07) << 18) | (char32_t(in[i + 1] & 0x3F) << 12) |
                 (char32_t(in[i + 2] & 0x3F) << 6) | (in[i + 3] & 0x3F);
        }
        i += static_cast<std::size_t>(len);
        auto unit = [&p](std::uint16_t u) {
            *p++ = static_cast<char>(u & 0xFF);
            *p++ = static_cast<char>(u >> 8);
        };
        // Example: U+1F600 less 0x10000 is 0xF600, giving units D83D and DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            unit(static_cast<std::uint16_t>(0xD800 | (cp >> 10)));
            unit(static_cast<std::uint16_t>(0xDC00 | (cp & 0x3FF)));
        } else {
            unit(static_cast<std::uint16_t>(cp));
        }
    }
    // Trims the 2 * n reserve down to the bytes actually written.
    out.resize(static_cast<std::size_t>(p - out.data()));
}

std::string Encode(std::string_view utf8, AnswerCharset charset) {
    std::string out;
    AppendEncoded(utf8, charset, out);
    return out;
}

bool IsValidUtf8(std::string_view bytes) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int len;
        char32_t cp;
        // C0 and C1 are refused as leads because they could only start overlong two-byte forms; F5
        // to FF would start values past U+10FFFF.
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the input is invalid.
        if (i + static_cast<std::size_t>(len) > n) return false;
        for (int k = 1; k < len; ++k) {
            const unsigned char cc = s[i + static_cast<std::size_t>(k)];
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF)) {
            // Example: E0 80 80 decodes to 0 with len 3, below 0x800, and is refused here.
            return false;
        }
        i += static_cast<std::size_t>(len);
    }
    // Empty input counts as valid.
    return true;
}

std::optional<std::string> Utf16LeToUtf8(std::string_view bytes) {
    // An odd length cannot be whole 16-bit units.
    if (bytes.size() % 2 != 0) return std::nullopt;
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t i = 0;
    // FE FF is the big-endian byte-order mark.
    if (bytes.size() >= 2 && s[0] == 0xFE && s[1] == 0xFF) return std::nullopt;
    // The little-endian mark is skipped rather than copied as U+FEFF.
    if (bytes.size() >= 2 && s[0] == 0xFF && s[1] == 0xFE) i = 2;
    std::string out;
    out.reserve(bytes.size() / 2 + 16);
    while (i < bytes.size()) {
        // Length and i are both even here, so s[i + 1] is always inside bytes.
        char32_t u = char32_t(s[i]) | (char32_t(s[i + 1]) << 8);
        i += 2;
        // A low surrogate with no high surrogate before it is refused.
        if (u >= 0xDC00 && u <= 0xDFFF) return std::nullopt;
        if (u >= 0xD800 && u <= 0xDBFF) {
            // A high surrogate in the last unit has no partner.
            if (i >= bytes.size()) return std::nullopt;
            const char32_t low = char32_t(s[i]) | (char32_t(s[i + 1]) << 8);
            if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
            i += 2;
            // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
        }
        AppendUtf8(u, out);
    }
    return out;
}

std::string Latin1ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    // Bytes 0x80 to 0xFF become two UTF-8 bytes: 0xE9 gives C3 A9.
    for (const char c : bytes) AppendUtf8(static_cast<unsigned char>(c), out);
    return out;
}

}  // namespace korvane::standin
