#include "core/text/repeated_masters.h"

#include <algorithm>
#include <cstring>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "core/text/line_breaks.h"

namespace korvane {
namespace {

// A markup longer than this (it would have to be cut by a chunk's end and still go on) is not
// followed: from there on the answer passes whole, and the joiner decides. The joiner's
// scanner refuses markup half this long.
constexpr std::size_t MaxHeldBytes = 4u << 20;

char16_t UnitAt(const unsigned char* p) {
    return static_cast<char16_t>(p[0] | (p[1] << 8));
}

// The first unit `c` (ASCII) in [p, end), or `end`; p and end are an even number of bytes
// apart, p at a unit's start. memchr finds the candidates: a byte c is that unit only at an
// even offset with a zero byte after it.
const unsigned char* FindUnit(const unsigned char* p, const unsigned char* end, unsigned char c) {
    while (p < end) {
        const auto* r = static_cast<const unsigned char*>(
            std::memchr(p, c, static_cast<std::size_t>(end - p)));
        if (r == nullptr) return end;
        if (((r - p) & 1) != 0) {
            p = r + 1;
        } else if (r[1] == 0) {
            return r;
        } else {
            p = r + 2;
        }
    }
    return end;
}

bool IsNameEnd(char16_t u) {
    return u == ' ' || u == '\t' || u == '\r' || u == '\n' || u == '/' || u == '>';
}

// The end ('>' passed) of the tag whose quoted values start being looked for at `q`, read as
// the joiner's scanner reads it (a '>' inside a quoted value does not end it); null when it
// does not end before `end`. Most tags hold no quote: one look for '>' and for quotes before it.
const unsigned char* TagEnd(const unsigned char* q, const unsigned char* end) {
    for (;;) {
        const unsigned char* gt = FindUnit(q, end, '>');
        const unsigned char* quote = FindUnit(q, gt, '"');
        quote = FindUnit(q, quote, '\'');
        if (quote == gt) return gt == end ? nullptr : gt + 2;
        const unsigned char* close = FindUnit(quote + 2, end, quote[0]);
        if (close == end) return nullptr;
        q = close + 2;
    }
}

// The end of a comment, CDATA section or processing instruction from `lt`: past the first '>'
// after `tail` (its units) that leaves the markup at least `least` units long.
const unsigned char* SectionEnd(const unsigned char* lt, const unsigned char* end,
                                std::u16string_view tail, std::size_t least) {
    const std::size_t tailBytes = 2 * (tail.size() - 1);
    for (const unsigned char* q = lt + 4; q < end;) {
        const unsigned char* gt = FindUnit(q, end, '>');
        if (gt == end) return nullptr;
        const std::size_t units = static_cast<std::size_t>(gt + 2 - lt) / 2;
        bool ends = units >= least;
        for (std::size_t i = 0; ends && i + 1 < tail.size(); ++i)
            ends = UnitAt(gt - tailBytes + 2 * i) == tail[i];
        if (ends) return gt + 2;
        q = gt + 2;
    }
    return nullptr;
}

// The end of the markup that opens at `lt` ('<'), past its '>', as the joiner's scanner finds
// it; null when the markup does not end before `end`.
const unsigned char* MarkupEnd(const unsigned char* lt, const unsigned char* end) {
    const std::size_t units = static_cast<std::size_t>(end - lt) / 2;
    if (units < 2) return nullptr;
    const char16_t second = UnitAt(lt + 2);
    if (second == '?') return SectionEnd(lt, end, u"?>", 4);
    if (second != '!') return TagEnd(lt + 4, end);  // the unit after '<' is never its end
    // "<!--" opens a comment, "<![CDATA[" a CDATA section; anything else is read as a tag from
    // the unit where it stops being either.
    static constexpr std::u16string_view Comment = u"<!--";
    static constexpr std::u16string_view CData = u"<![CDATA[";
    for (std::size_t i = 2; i < units; ++i) {
        const char16_t u = UnitAt(lt + 2 * i);
        const bool comment = i < Comment.size() && u == Comment[i];
        const bool cdata = i < CData.size() && u == CData[i];
        if (comment && i + 1 == Comment.size()) return SectionEnd(lt, end, u"-->", 7);
        if (cdata && i + 1 == CData.size()) return SectionEnd(lt, end, u"]]>", 12);
        if (!comment && !cdata) return u == '>' ? lt + 2 * i + 2 : TagEnd(lt + 2 * i + 2, end);
    }
    return nullptr;
}

// The element name of a start tag (from `at`, after "<") or end tag (after "</").
std::u16string_view NameAt(const unsigned char* at, const unsigned char* end,
                           std::u16string& scratch) {
    scratch.clear();
    for (; at < end; at += 2) {
        const char16_t u = UnitAt(at);
        if (IsNameEnd(u)) break;
        scratch.push_back(u);
    }
    return scratch;
}

bool NameIs(const unsigned char* at, const unsigned char* end, std::u16string_view name) {
    if (static_cast<std::size_t>(end - at) / 2 <= name.size()) return false;
    for (const char16_t c : name) {
        if (UnitAt(at) != c) return false;
        at += 2;
    }
    return IsNameEnd(UnitAt(at));
}

bool IsBlank(char16_t u) { return u == ' ' || u == '\t' || u == '\r' || u == '\n'; }

// The raw value of the start tag's first NAME attribute, when the name the joiner reads from it
// cannot be empty: no control character, and something besides spaces outside its references.
// Attributes are read as the joiner's scanner reads them.
bool PlainNameValue(const unsigned char* p, const unsigned char* gt, std::string_view& value) {
    auto unit = [&](const unsigned char* q) { return q < gt ? UnitAt(q) : u'>'; };
    while (p < gt) {
        while (p < gt && IsBlank(unit(p))) p += 2;
        const unsigned char* nameStart = p;
        while (p < gt && !IsBlank(unit(p)) && unit(p) != '=' && unit(p) != '>' && unit(p) != '/')
            p += 2;
        if (p == nameStart) return false;
        const bool isName = p - nameStart == 8 && UnitAt(nameStart) == 'N' &&
                            UnitAt(nameStart + 2) == 'A' && UnitAt(nameStart + 4) == 'M' &&
                            UnitAt(nameStart + 6) == 'E';
        while (p < gt && (IsBlank(unit(p)) || unit(p) == '=')) p += 2;
        if (p >= gt || (unit(p) != '"' && unit(p) != '\'')) return false;
        const char16_t quote = unit(p);
        p += 2;
        const unsigned char* valueStart = p;
        while (p < gt && unit(p) != quote) p += 2;
        if (p >= gt) return false;
        if (isName) {
            // Something must be left of it however its references turn out ("&#4;" alone is
            // dropped by the cleaner, leaving a name the joiner knows by the whole text).
            bool substantial = false;
            for (const unsigned char* q = valueStart; q < p; q += 2) {
                const char16_t u = UnitAt(q);
                if (u < 0x20) return false;
                if (u == '&') {
                    const unsigned char* semicolon = q + 2;
                    while (semicolon < p && semicolon - q <= 20 && UnitAt(semicolon) != ';')
                        semicolon += 2;
                    if (semicolon < p && UnitAt(semicolon) == ';') {
                        q = semicolon;
                        continue;
                    }
                }
                if (u != ' ' && (u < 0xD800 || u > 0xDFFF) && u != 0xFFFE && u != 0xFFFF)
                    substantial = true;
            }
            value = std::string_view(reinterpret_cast<const char*>(valueStart),
                                     static_cast<std::size_t>(p - valueStart));
            return substantial;
        }
        p += 2;
    }
    return false;
}

}  // namespace

std::size_t RepeatedMasterFilter::KeyHash::operator()(const std::string& key) const {
    return static_cast<std::size_t>(XXH3_64bits(key.data(), key.size()));
}

void RepeatedMasterFilter::BeginAnswer() {
    level_ = Level::Outside;
    skipping_ = false;
    child_.clear();
    childDepth_ = 0;
    childStart_ = nullptr;
    shapeToLearn_ = nullptr;
    held_.clear();
    oddByte_ = -1;
    droppedBreaks_ = 0;
    unitsAfterBreak_ = 0;
}

void RepeatedMasterFilter::Feed(const unsigned char* data, std::size_t size, std::string& out) {
    if (size == 0) return;
    if (oddByte_ >= 0) {
        const unsigned char unit[2] = {static_cast<unsigned char>(oddByte_), data[0]};
        oddByte_ = -1;
        ++data;
        --size;
        Feed(unit, 2, out);
    }
    if (size % 2 != 0) {
        oddByte_ = data[size - 1];
        --size;
    }
    const unsigned char* const end = data + size;
    // Markup cut by the last chunk: its end is looked for in growing steps, so that only the
    // markup, not the chunk, is copied.
    while (!held_.empty() && data < end) {
        const std::size_t step = std::min<std::size_t>(
            static_cast<std::size_t>(end - data), std::max<std::size_t>(held_.size(), 4096));
        held_.append(reinterpret_cast<const char*>(data), step);
        data += step;
        const auto* h = reinterpret_cast<const unsigned char*>(held_.data());
        const unsigned char* e = MarkupEnd(h, h + held_.size());
        if (e != nullptr) {
            data -= (h + held_.size()) - e;  // what followed the markup is read from the chunk
            std::string markup = std::move(held_);
            held_.clear();
            const auto* m = reinterpret_cast<const unsigned char*>(markup.data());
            OnMarkup(m, e - h + m, e - h + m, out);
            childStart_ = nullptr;  // a child begun in held bytes is not learnt from
        } else if (held_.size() > MaxHeldBytes) {
            // Not followed any further.
            std::string markup = std::move(held_);
            held_.clear();
            const auto* m = reinterpret_cast<const unsigned char*>(markup.data());
            if (skipping_) Drop(m, m + markup.size());
            else Keep(m, m + markup.size(), out);
            level_ = Level::Off;
            skipping_ = false;
        }
    }
    Process(data, end, out);
}

void RepeatedMasterFilter::Finish(std::string& out) {
    out.append(held_);
    held_.clear();
    if (oddByte_ >= 0) out.push_back(static_cast<char>(oddByte_));
    oddByte_ = -1;
}

void RepeatedMasterFilter::Process(const unsigned char* p, const unsigned char* end,
                                   std::string& out) {
    const unsigned char* from = p;  // from here to p nothing is kept or dropped yet
    while (p < end && level_ != Level::Off) {
        const unsigned char* lt = FindUnit(p, end, '<');
        if (lt == end) {
            p = end;
            break;
        }
        // Inside a child that is kept, only markup that may end it or nest it matters: other
        // tags are passed at memchr's pace, their ends not looked for. (Read so, a '<' inside a
        // quoted value, which no well-formed answer holds, can only make more pass, or fail the
        // XML check of what the joiner writes.) A copy being dropped is read markup by markup.
        if (level_ == Level::InChild && !skipping_ &&
            static_cast<std::size_t>(end - lt) >= 2 * (child_.size() + 3)) {
            const char16_t second = UnitAt(lt + 2);
            const bool plain = second == '/' ? !NameIs(lt + 4, end, child_)
                                             : second != '!' && second != '?' &&
                                                   !NameIs(lt + 2, end, child_);
            if (plain) {
                p = lt + 2;
                continue;
            }
        }
        if (skipping_) Drop(from, lt);
        else Keep(from, lt, out);
        const unsigned char* e = MarkupEnd(lt, end);
        if (e == nullptr) {
            held_.assign(reinterpret_cast<const char*>(lt), static_cast<std::size_t>(end - lt));
            from = p = end;
            break;
        }
        from = p = OnMarkup(lt, e, end, out);
    }
    if (skipping_) Drop(from, end);
    else Keep(from, end, out);
    // A child that goes on into the next chunk is not learnt from.
    childStart_ = nullptr;
}

const unsigned char* RepeatedMasterFilter::OnMarkup(const unsigned char* lt,
                                                    const unsigned char* end,
                                                    const unsigned char* chunkEnd,
                                                    std::string& out) {
    const char16_t second = UnitAt(lt + 2);
    const bool endTag = second == '/';
    const bool startTag = !endTag && second != '!' && second != '?';
    const bool empty = startTag && end - lt >= 8 && UnitAt(end - 4) == '/';
    switch (level_) {
    case Level::Outside:
        Keep(lt, end, out);
        if (startTag && !empty && NameIs(lt + 2, end, u"TALLYMESSAGE")) level_ = Level::InMessage;
        return end;
    case Level::InMessage:
        if (startTag) return OnChild(lt, end, chunkEnd, out);
        Keep(lt, end, out);
        if (endTag) level_ = Level::Outside;  // the TALLYMESSAGE's end, as the scanner has it
        return end;
    case Level::InChild:
        if (skipping_) Drop(lt, end);
        else Keep(lt, end, out);
        if (endTag && NameIs(lt + 4, end, child_)) {
            if (--childDepth_ == 0) {
                if (shapeToLearn_ != nullptr && childStart_ != nullptr) {
                    Shape& shape = *shapeToLearn_;
                    shape.bytes = static_cast<std::uint64_t>(end - childStart_);
                    shape.hash = XXH3_64bits(childStart_, shape.bytes);
                    shape.breaks = CountBreaks(childStart_, end, shape.unitsAfterBreak);
                }
                shapeToLearn_ = nullptr;
                childStart_ = nullptr;
                level_ = Level::InMessage;
                if (skipping_) EndSkip(out);
                skipping_ = false;
            }
        } else if (startTag && !empty && NameIs(lt + 2, end, child_)) {
            ++childDepth_;
        }
        return end;
    case Level::Off:
        Keep(lt, end, out);
        return end;
    }
    return end;
}

const unsigned char* RepeatedMasterFilter::OnChild(const unsigned char* lt,
                                                   const unsigned char* end,
                                                   const unsigned char* chunkEnd,
                                                   std::string& out) {
    const bool empty = end - lt >= 8 && UnitAt(end - 4) == '/';
    NameAt(lt + 2, end, name_);
    if (name_.empty()) {
        Keep(lt, end, out);
        level_ = Level::Off;
        return end;
    }
    std::string_view value;
    Shape* shape = nullptr;
    bool copy = false;
    if (name_ != u"VOUCHER" && name_ != u"COMPANY" &&
        PlainNameValue(lt + 2 + 2 * name_.size(), end - 2, value)) {
        key_.assign(reinterpret_cast<const char*>(name_.data()), 2 * name_.size());
        key_.append(2, '\0');
        key_.append(value);
        auto found = seen_.find(key_);
        copy = found != seen_.end();
        if (!copy) found = seen_.emplace(key_, Shape{}).first;
        shape = &found->second;
    }
    if (copy && shape->bytes > 0 &&
        static_cast<std::uint64_t>(chunkEnd - lt) >= shape->bytes &&
        XXH3_64bits(lt, shape->bytes) == shape->hash) {
        // The same bytes as the element first met: dropped whole, unread.
        dropped_ += shape->bytes;
        droppedBreaks_ = shape->breaks;
        unitsAfterBreak_ = shape->unitsAfterBreak;
        EndSkip(out);
        return lt + shape->bytes;
    }
    if (copy) {
        Drop(lt, end);
        if (empty) EndSkip(out);
    } else {
        Keep(lt, end, out);
    }
    if (!empty) {
        level_ = Level::InChild;
        child_ = name_;
        childDepth_ = 1;
        skipping_ = copy;
        // Learnt from the first whole element of the master, kept or dropped.
        shapeToLearn_ = shape != nullptr && shape->bytes == 0 ? shape : nullptr;
        childStart_ = lt;
    }
    return end;
}

void RepeatedMasterFilter::Keep(const unsigned char* from, const unsigned char* to,
                                std::string& out) {
    out.append(reinterpret_cast<const char*>(from), static_cast<std::size_t>(to - from));
}

std::uint64_t RepeatedMasterFilter::CountBreaks(const unsigned char* from,
                                                const unsigned char* to,
                                                std::uint64_t& unitsAfterBreak) {
    const std::uint64_t breaks =
        CountLineBreaksUtf16Le(from, static_cast<std::size_t>(to - from) / 2);
    if (breaks == 0) {
        unitsAfterBreak = static_cast<std::uint64_t>(to - from) / 2;
        return 0;
    }
    const unsigned char* last = to - 2;
    while (UnitAt(last) != '\n') last -= 2;
    unitsAfterBreak = static_cast<std::uint64_t>(to - last) / 2 - 1;
    return breaks;
}

void RepeatedMasterFilter::Drop(const unsigned char* from, const unsigned char* to) {
    dropped_ += static_cast<std::uint64_t>(to - from);
    std::uint64_t after = 0;
    const std::uint64_t breaks = CountBreaks(from, to, after);
    droppedBreaks_ += breaks;
    unitsAfterBreak_ = breaks > 0 ? after : unitsAfterBreak_ + after;
}

void RepeatedMasterFilter::EndSkip(std::string& out) {
    // A line feed for each one dropped, then a space for each character after the last: units
    // whose second byte is zero, written in one go.
    const std::size_t at = out.size();
    const std::size_t breaks = static_cast<std::size_t>(droppedBreaks_);
    out.append(2 * (breaks + static_cast<std::size_t>(unitsAfterBreak_)), '\0');
    char* unit = out.data() + at;
    for (std::size_t i = 0; i < breaks; ++i, unit += 2) *unit = '\n';
    for (char* const end = out.data() + out.size(); unit < end; unit += 2) *unit = ' ';
    droppedBreaks_ = 0;
    unitsAfterBreak_ = 0;
}

}  // namespace korvane
