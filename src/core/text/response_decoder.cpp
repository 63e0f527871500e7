#include "core/text/response_decoder.h"

#include "core/text/windows1252.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <stdexcept>

namespace korvane {
namespace {

// The Windows-1252 byte of each code point below kTableSize; 0 = not held. The highest
// character the code page holds is U+2122.
constexpr char32_t kTableSize = 0x2200;

// "&#1114111;", the longest reference; the spare room for references that the text of a piece
// of the answer starts with, and what is added whenever it runs out.
constexpr std::size_t kLongestReference = 10;
constexpr std::size_t kSpareRoom = 64;
constexpr std::size_t kMoreRoom = 4096;

const std::array<unsigned char, kTableSize>& Windows1252Table() {
    static const std::array<unsigned char, kTableSize> table = [] {
        std::array<unsigned char, kTableSize> t{};
        for (unsigned b = 0x80; b <= 0xFF; ++b) {
            t[Windows1252ToUnicode(static_cast<unsigned char>(b))] = static_cast<unsigned char>(b);
        }
        return t;
    }();
    return table;
}

std::uint64_t Mask(const std::array<unsigned char, 8>& bytes) {
    std::uint64_t m;
    std::memcpy(&m, bytes.data(), 8);
    return m;
}
// Eight bytes that are all ASCII; four UTF-16 units that are all ASCII, in either byte order.
const std::uint64_t kAsciiMask8 = Mask({0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80});
const std::uint64_t kAsciiMaskLE = Mask({0x80, 0xFF, 0x80, 0xFF, 0x80, 0xFF, 0x80, 0xFF});
const std::uint64_t kAsciiMaskBE = Mask({0xFF, 0x80, 0xFF, 0x80, 0xFF, 0x80, 0xFF, 0x80});

std::uint64_t Load8(const unsigned char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

// Length of the UTF-8 sequence a lead byte opens; 0 when the byte cannot open one.
int SequenceLength(unsigned char b) {
    if (b >= 0xC2 && b <= 0xDF) return 2;
    if (b >= 0xE0 && b <= 0xEF) return 3;
    if (b >= 0xF0 && b <= 0xF4) return 4;
    return 0;
}

// Whether b may stand at position index (1..3) of the sequence opened by lead. The narrower
// ranges after E0, ED, F0 and F4 rule out overlong forms, surrogates and code points above
// U+10FFFF.
bool IsContinuation(unsigned char lead, int index, unsigned char b) {
    if (index == 1) {
        switch (lead) {
            case 0xE0: return b >= 0xA0 && b <= 0xBF;
            case 0xED: return b >= 0x80 && b <= 0x9F;
            case 0xF0: return b >= 0x90 && b <= 0xBF;
            case 0xF4: return b >= 0x80 && b <= 0x8F;
            default: break;
        }
    }
    return b >= 0x80 && b <= 0xBF;
}

char32_t CodePointOf(const unsigned char* s, int length) {
    switch (length) {
        case 2: return (char32_t(s[0] & 0x1F) << 6) | (s[1] & 0x3F);
        case 3: return (char32_t(s[0] & 0x0F) << 12) | (char32_t(s[1] & 0x3F) << 6) | (s[2] & 0x3F);
        default:
            return (char32_t(s[0] & 0x07) << 18) | (char32_t(s[1] & 0x3F) << 12) |
                   (char32_t(s[2] & 0x3F) << 6) | (s[3] & 0x3F);
    }
}

// Without a label or a mark, an answer that starts with an ASCII character beside a NUL is
// UTF-16 (an XML answer starts with "<" or a blank); anything else is read as UTF-8.
ResponseDecoder::Encoding SniffedEncoding(std::string_view head) {
    if (head.size() >= 2) {
        const auto first = static_cast<unsigned char>(head[0]);
        const auto second = static_cast<unsigned char>(head[1]);
        if (first != 0 && first < 0x80 && second == 0) return ResponseDecoder::Encoding::Utf16LE;
        if (first == 0 && second != 0 && second < 0x80) return ResponseDecoder::Encoding::Utf16BE;
    }
    return ResponseDecoder::Encoding::Utf8;
}

std::string Lower(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return r;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

}  // namespace

ResponseDecoder::Encoding ResponseDecoder::EncodingOfContentType(std::string_view contentType) {
    return LabelOfContentType(contentType).value_or(Encoding::Utf8);
}

std::optional<ResponseDecoder::Encoding> ResponseDecoder::LabelOfContentType(
    std::string_view contentType) {
    // Find the charset parameter: "text/xml; charset=utf-16", possibly quoted.
    std::string lowered = Lower(contentType);
    std::string_view rest(lowered);
    std::string_view charset;
    for (std::size_t semi = rest.find(';'); semi != std::string_view::npos; semi = rest.find(';')) {
        rest.remove_prefix(semi + 1);
        std::string_view param = Trim(rest.substr(0, rest.find(';')));
        if (param.substr(0, 7) == "charset") {
            std::string_view value = Trim(param.substr(7));
            if (!value.empty() && value.front() == '=') {
                value = Trim(value.substr(1));
                if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                    value = value.substr(1, value.size() - 2);
                charset = value;
                break;
            }
        }
    }
    // Tally labels its UTF-16 answers plainly "utf-16" and sends them little-endian without a
    // byte-order mark.
    if (charset == "utf-16" || charset == "utf-16le" || charset == "ucs-2" ||
        charset == "unicode")
        return Encoding::Utf16LE;
    if (charset == "utf-16be") return Encoding::Utf16BE;
    static constexpr std::string_view kSingleByte[] = {
        "windows-1252", "cp1252", "x-cp1252", "iso-8859-1", "iso8859-1", "iso_8859-1",
        "latin1",       "l1",     "us-ascii", "ascii",      "ansi_x3.4-1968"};
    for (std::string_view name : kSingleByte)
        if (charset == name) return Encoding::SingleByte;
    if (charset == "utf-8" || charset == "utf8") return Encoding::Utf8;
    return std::nullopt;
}

ResponseDecoder::ResponseDecoder(std::string_view contentType) {
    const std::optional<Encoding> label = LabelOfContentType(contentType);
    encoding_ = label.value_or(Encoding::Utf8);
    // A UTF-8 label does not stop the sniffing: an answer that starts with an ASCII character
    // and a NUL ("<" and a NUL) is UTF-16 whatever it says, and read as UTF-8 it would lose
    // every character beyond ASCII.
    sniffs_ = !label.has_value() || *label == Encoding::Utf8;
}

void ResponseDecoder::Feed(std::string_view bytes, std::string& out) {
    if (!encodingSettled_) {
        // Hold back up to three bytes until they are known to be or not to be a byte-order mark.
        std::size_t take = std::min(bytes.size(), std::size_t{3} - head_.size());
        head_.append(bytes.substr(0, take));
        bytes.remove_prefix(take);
        std::string_view h(head_);
        std::size_t markLength = 0;
        if (h.substr(0, 3) == "\xEF\xBB\xBF") {
            encoding_ = Encoding::Utf8;
            markLength = 3;
        } else if (h.substr(0, 2) == "\xFF\xFE") {
            encoding_ = Encoding::Utf16LE;
            markLength = 2;
        } else if (h.substr(0, 2) == "\xFE\xFF") {
            encoding_ = Encoding::Utf16BE;
            markLength = 2;
        } else if (h.size() < 3 && (std::string_view("\xEF\xBB\xBF").substr(0, h.size()) == h ||
                                    h == "\xFF" || h == "\xFE")) {
            return;  // could still become a mark
        } else if (sniffs_ && h.size() < 2) {
            return;  // two bytes tell UTF-16 from the rest
        } else if (sniffs_) {
            encoding_ = SniffedEncoding(h);
        }
        encodingSettled_ = true;
        std::string head = std::move(head_);
        head_.clear();
        DecodeBody(reinterpret_cast<const unsigned char*>(head.data()) + markLength,
                   head.size() - markLength, out);
    }
    DecodeBody(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), out);
}

void ResponseDecoder::Finish(std::string& out) {
    if (!encodingSettled_) {
        if (sniffs_) encoding_ = SniffedEncoding(head_);
        // A body shorter than a byte-order mark: whatever it holds is text.
        encodingSettled_ = true;
        std::string head = std::move(head_);
        head_.clear();
        DecodeBody(reinterpret_cast<const unsigned char*>(head.data()), head.size(), out);
    }
    if (filter_ != nullptr && encoding_ == Encoding::Utf16LE) {
        filtered_.clear();
        filter_->Finish(filtered_);
        DecodeKept(reinterpret_cast<const unsigned char*>(filtered_.data()), filtered_.size(), out);
    }
    if (encoding_ == Encoding::Utf8) {
        // A sequence cut off by the end of the answer: its bytes stay as they are.
        out.append(reinterpret_cast<const char*>(pending_), pendingLength_);
        pendingLength_ = 0;
    } else if (encoding_ == Encoding::Utf16LE || encoding_ == Encoding::Utf16BE) {
        if (oddByte_ >= 0) {
            oddByte_ = -1;
            throw std::runtime_error("the answer ends inside a UTF-16 character");
        }
        if (highSurrogate_ != 0) {
            highSurrogate_ = 0;
            out.push_back('?');
            ++asQuestionMarks_;
        }
    }
}

void ResponseDecoder::DecodeBody(const unsigned char* p, std::size_t n, std::string& out) {
    if (n == 0) return;
    if (filter_ != nullptr && encoding_ == Encoding::Utf16LE) {
        filtered_.clear();
        filter_->Feed(p, n, filtered_);
        DecodeKept(reinterpret_cast<const unsigned char*>(filtered_.data()), filtered_.size(), out);
        return;
    }
    DecodeKept(p, n, out);
}

void ResponseDecoder::DecodeKept(const unsigned char* p, std::size_t n, std::string& out) {
    if (n == 0) return;
    if (encoding_ == Encoding::SingleByte) {
        out.append(reinterpret_cast<const char*>(p), n);
        return;
    }
    // Write straight into the string: a byte for each character to come (at most one per input
    // byte of UTF-8, plus a held-back sequence, or per two input bytes of UTF-16, plus a held
    // surrogate and an odd byte), and spare room for references, grown when they need more.
    const std::size_t old = out.size();
    const std::size_t room = encoding_ == Encoding::Utf8 ? n + 4 : n / 2 + 4;
    out.resize(old + room + kSpareRoom);
    out_ = &out;
    followedUpTo_ = old;
    spareRoom_ = kSpareRoom;
    char* d = out.data() + old;
    switch (encoding_) {
        case Encoding::Utf8: d = DecodeUtf8(p, n, d); break;
        case Encoding::Utf16LE: d = DecodeUtf16<false>(p, n, d); break;
        case Encoding::Utf16BE: d = DecodeUtf16<true>(p, n, d); break;
        case Encoding::SingleByte: break;
    }
    const auto end = static_cast<std::size_t>(d - out.data());
    places_.Follow(std::string_view(out.data() + followedUpTo_, end - followedUpTo_));
    out.resize(end);
    out_ = nullptr;
}

char* ResponseDecoder::PutCodePoint(char32_t cp, char* d) {
    if (cp < 0x80) {
        *d++ = static_cast<char>(cp);
        return d;
    }
    const unsigned char b = cp < kTableSize ? Windows1252Table()[cp] : 0;
    if (b == 0) return PutUnheld(cp, d);
    *d++ = static_cast<char>(b);
    return d;
}

char* ResponseDecoder::PutUnheld(char32_t cp, char* d) {
    FollowUpTo(d);
    // No reference below U+0100 (none that the cleaner would remove can arise), and none to the
    // two characters XML does not allow (surrogates never get here).
    if (cp < 0x100 || cp == 0xFFFE || cp == 0xFFFF || !places_.ReferenceMayStand())
        return PutReplacement(d);

    std::string& out = *out_;
    const auto at = static_cast<std::size_t>(d - out.data());
    char reference[kLongestReference];
    char* r = reference;
    *r++ = '&';
    *r++ = '#';
    r = std::to_chars(r, reference + kLongestReference - 1, static_cast<std::uint32_t>(cp)).ptr;
    *r++ = ';';
    const auto length = static_cast<std::size_t>(r - reference);
    if (spareRoom_ < length) {
        out.resize(out.size() + kMoreRoom);
        spareRoom_ += kMoreRoom;
        d = out.data() + at;
    }
    std::memcpy(d, reference, length);
    spareRoom_ -= length - 1;  // the character's own byte was counted already
    ++asReferences_;
    return d + length;
}

void ResponseDecoder::FollowUpTo(const char* d) {
    // What was written since the last look, a replacement for an earlier character included:
    // markup may end at it.
    const auto at = static_cast<std::size_t>(d - out_->data());
    places_.Follow(std::string_view(out_->data() + followedUpTo_, at - followedUpTo_));
    followedUpTo_ = at;
}

char* ResponseDecoder::PutReplacement(char* d) {
    FollowUpTo(d);
    // In a processing instruction a '?' followed by a '>' of the answer would end it early and
    // turn the rest of it into text; the inverted question mark cannot.
    *d++ = places_.InProcessingInstruction() ? ProcessingInstructionReplacement : '?';
    ++asQuestionMarks_;
    return d;
}

char* ResponseDecoder::DecodeUtf8(const unsigned char* p, std::size_t n, char* d) {
    std::size_t i = 0;
    // Complete a sequence begun in the previous chunk.
    while (pendingLength_ > 0 && i < n) {
        unsigned char b = p[i];
        if (!IsContinuation(pending_[0], pendingLength_, b)) {
            // Not valid UTF-8: the held bytes stay as they are and b starts afresh below.
            std::memcpy(d, pending_, pendingLength_);
            d += pendingLength_;
            pendingLength_ = 0;
            break;
        }
        pending_[pendingLength_++] = b;
        ++i;
        if (pendingLength_ == pendingNeeded_) {
            d = PutCodePoint(CodePointOf(pending_, pendingNeeded_), d);
            pendingLength_ = 0;
        }
    }
    while (i < n) {
        std::size_t start = i;
        while (i + 8 <= n && (Load8(p + i) & kAsciiMask8) == 0) i += 8;
        while (i < n && p[i] < 0x80) ++i;
        if (i > start) {
            std::memcpy(d, p + start, i - start);
            d += i - start;
        }
        if (i == n) break;

        unsigned char lead = p[i];
        int length = SequenceLength(lead);
        int valid = length > 0 ? 1 : 0;  // bytes of the sequence seen to be valid so far
        while (valid > 0 && valid < length && i + valid < n &&
               IsContinuation(lead, valid, p[i + valid]))
            ++valid;
        if (length > 0 && valid == length) {
            d = PutCodePoint(CodePointOf(p + i, length), d);
            i += length;
        } else if (valid > 0 && i + valid == n) {
            // Cut by the end of the chunk: hold the bytes for the next one.
            std::memcpy(pending_, p + i, valid);
            pendingLength_ = static_cast<std::uint8_t>(valid);
            pendingNeeded_ = static_cast<std::uint8_t>(length);
            i = n;
        } else {
            // Not valid UTF-8: keep the byte as a Windows-1252 byte and go on after it.
            *d++ = static_cast<char>(lead);
            ++i;
        }
    }
    return d;
}

template <bool bigEndian>
char* ResponseDecoder::DecodeUtf16(const unsigned char* p, std::size_t n, char* d) {
    std::size_t i = 0;
    auto unit = [](unsigned char first, unsigned char second) -> char16_t {
        return bigEndian ? char16_t((first << 8) | second) : char16_t((second << 8) | first);
    };
    auto put = [&](char16_t u) {
        if (highSurrogate_ != 0) {
            const char16_t high = highSurrogate_;
            highSurrogate_ = 0;
            if (u >= 0xDC00 && u <= 0xDFFF) {
                // A pair: one character beyond the Basic Multilingual Plane.
                d = PutUnheld(0x10000 + ((char32_t(high) - 0xD800) << 10) + (u - 0xDC00), d);
                return;
            }
            d = PutReplacement(d);  // a high surrogate without its low half
        }
        if (u >= 0xD800 && u <= 0xDBFF) {
            highSurrogate_ = u;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            d = PutReplacement(d);
        } else {
            d = PutCodePoint(u, d);
        }
    };
    if (oddByte_ >= 0 && n > 0) {
        put(unit(static_cast<unsigned char>(oddByte_), p[0]));
        oddByte_ = -1;
        i = 1;
    }
    const std::uint64_t asciiMask = bigEndian ? kAsciiMaskBE : kAsciiMaskLE;
    constexpr std::size_t low = bigEndian ? 1 : 0;
    while (i + 2 <= n) {
        if (highSurrogate_ == 0) {
            while (i + 8 <= n && (Load8(p + i) & asciiMask) == 0) {
                d[0] = static_cast<char>(p[i + low]);
                d[1] = static_cast<char>(p[i + 2 + low]);
                d[2] = static_cast<char>(p[i + 4 + low]);
                d[3] = static_cast<char>(p[i + 6 + low]);
                d += 4;
                i += 8;
            }
            if (i + 2 > n) break;
        }
        put(unit(p[i], p[i + 1]));
        i += 2;
    }
    if (i < n) oddByte_ = p[i];
    return d;
}

}  // namespace korvane
