#include "core/text/reference_places.h"

#include <bit>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__) && !defined(KORVANE_PORTABLE)
#include <emmintrin.h>
#define KORVANE_REFERENCE_PLACES_SSE2 1
#endif

namespace korvane {
namespace {

constexpr std::string_view CommentOpener = "--";
constexpr std::string_view CdataOpener = "[CDATA[";

// Where the characters that lead from text to tags to values and back stand in a block of 16
// bytes, one bit for each byte (bit i for p[i]).
constexpr std::ptrdiff_t BlockSize = 16;
struct Marks {
    std::uint32_t open;           // <
    std::uint32_t close;          // >
    std::uint32_t doubleQuote;    // "
    std::uint32_t singleQuote;    // '
    std::uint32_t bangOrQuestion; // ! and ?, which after "<" open the rarer markup
};

#if defined(KORVANE_REFERENCE_PLACES_SSE2)
Marks MarksOf(const char* p) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const auto equal = [v](char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
    const auto bits = [](__m128i m) { return static_cast<std::uint32_t>(_mm_movemask_epi8(m)); };
    return {bits(equal('<')), bits(equal('>')), bits(equal('"')), bits(equal('\'')),
            bits(_mm_or_si128(equal('!'), equal('?')))};
}
#else
Marks MarksOf(const char* p) {
    Marks m{};
    for (int i = 0; i < BlockSize; ++i) {
        const std::uint32_t bit = 1u << i;
        switch (p[i]) {
            case '<': m.open |= bit; break;
            case '>': m.close |= bit; break;
            case '"': m.doubleQuote |= bit; break;
            case '\'': m.singleQuote |= bit; break;
            case '!':
            case '?': m.bangOrQuestion |= bit; break;
            default: break;
        }
    }
    return m;
}
#endif

}  // namespace

void ReferencePlaces::Follow(std::string_view text) {
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        switch (state_) {
            case Text:
            case Tag:
            case Value: p = FollowElements(p, end); break;
            case Open:
                if (*p == '!') {
                    state_ = Bang;
                    matched_ = 0;
                    ++p;
                } else if (*p == '?') {
                    SkipTo(PiEnd);
                    ++p;
                } else {
                    state_ = Tag;  // a name or "/": the tag reads it
                }
                break;
            case Bang: p = FollowBang(p, end); break;
            case Skip: p = FollowSkip(p, end); break;
            case Declaration: p = FollowDeclaration(p, end); break;
        }
    }
}

// Character data, tags and attribute values, the bulk of an answer, block by block with each
// block's marks taken at once; the bytes short of a block at the end one by one. Leaves at "<!"
// and "<?", whose markup Follow reads. A "<" inside a tag opens a new one: then the last "<"
// or ">" of a block without quotes tells where the block ends, without reading its stops one
// by one, whatever the text.
const char* ReferencePlaces::FollowElements(const char* p, const char* end) {
    State state = state_;
    char quote = quote_;
    const auto leave = [&](const char* at, State s) {
        state_ = s;
        quote_ = quote;
        return at;
    };
    for (; end - p >= BlockSize; p += BlockSize) {
        const Marks m = MarksOf(p);
        if (state == Open) {
            if (m.bangOrQuestion & 1) return leave(p, Open);
            state = Tag;
        }
        if (state != Value && (m.doubleQuote | m.singleQuote) == 0 &&
            ((m.open << 1) & m.bangOrQuestion) == 0) {
            if ((m.open | m.close) != 0) {
                state = std::bit_width(m.open) <= std::bit_width(m.close) ? Text
                        : (m.open >> (BlockSize - 1)) != 0                ? Open
                                                                          : Tag;
            }
            continue;
        }
        const std::uint32_t tagStops = m.open | m.close | m.doubleQuote | m.singleQuote;
        int at = 0;  // the bits below are read
        for (;;) {
            if (state == Open) {
                if (at == BlockSize) break;  // the next block tells
                if ((m.bangOrQuestion >> at) & 1) return leave(p + at, Open);
                state = Tag;
            }
            const std::uint32_t stops = state == Text  ? m.open
                                        : state == Tag ? tagStops
                                        : quote == '"' ? m.doubleQuote
                                                       : m.singleQuote;
            const std::uint32_t ahead = stops & (0xFFFFu << at);
            if (ahead == 0) break;
            const int i = std::countr_zero(ahead);
            at = i + 1;
            state = Next(state, p[i], quote);
        }
    }
    for (; p < end; ++p) {
        if (state == Open) {
            if (*p == '!' || *p == '?') return leave(p, Open);
            state = Tag;
        }
        const char c = *p;
        const bool stop = state == Text  ? c == '<'
                          : state == Tag ? c == '<' || c == '>' || c == '"' || c == '\''
                                         : c == quote;
        if (stop) state = Next(state, c, quote);
    }
    return leave(p, state);
}

// Text, Tag or Value after one of their stops.
ReferencePlaces::State ReferencePlaces::Next(State state, char stop, char& quote) {
    if (state == Value) return Tag;
    if (stop == '<') return Open;
    if (stop == '>') return Text;
    quote = stop;
    return Value;
}

// "<!--" opens a comment and "<![CDATA[" a CDATA section; anything else after "<!" is a
// declaration, which ends at its ">".
const char* ReferencePlaces::FollowBang(const char* p, const char* end) {
    for (; p < end; ++p) {
        if (matched_ == 0) {
            if (*p != CommentOpener[0] && *p != CdataOpener[0]) break;
            terminator_ = *p == CommentOpener[0] ? CommentOpener : CdataOpener;
        } else if (*p != terminator_[matched_]) {
            break;
        }
        if (++matched_ == terminator_.size()) {
            SkipTo(terminator_ == CommentOpener ? "-->" : "]]>");
            return p + 1;
        }
    }
    if (p < end) {
        state_ = Declaration;  // the character at p is read again as part of it
        quote_ = 0;
        depth_ = 0;
    }
    return p;
}

const char* ReferencePlaces::FollowSkip(const char* p, const char* end) {
    for (; p < end; ++p) {
        if (*p == terminator_[matched_]) {
            if (++matched_ == terminator_.size()) {
                state_ = Text;
                return p + 1;
            }
        } else if (*p != terminator_[0]) {
            matched_ = 0;
        } else if (matched_ == 0 || *p != terminator_[matched_ - 1]) {
            // The terminators repeat only their first character ("--" of "-->", "]]" of
            // "]]>"): a run of it keeps the match, another starts one.
            matched_ = 1;
        }
    }
    return p;
}

// Quoted literals may hold ">" and "[", an internal subset in brackets may hold whole
// declarations: the declaration ends at the first ">" outside both.
const char* ReferencePlaces::FollowDeclaration(const char* p, const char* end) {
    for (; p < end; ++p) {
        const char c = *p;
        if (quote_ != 0) {
            if (c == quote_) quote_ = 0;
        } else if (c == '"' || c == '\'') {
            quote_ = c;
        } else if (c == '[') {
            ++depth_;
        } else if (c == ']') {
            if (depth_ > 0) --depth_;
        } else if (c == '>' && depth_ == 0) {
            state_ = Text;
            return p + 1;
        }
    }
    return p;
}

void ReferencePlaces::SkipTo(std::string_view terminator) {
    state_ = Skip;
    terminator_ = terminator;
    matched_ = 0;
}

}  // namespace korvane
