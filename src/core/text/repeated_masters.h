#pragma once
// Drops the Day Book's repeated masters from its raw answer (UTF-16LE), before it is decoded.
//
// Over HTTP the Day Book writes each voucher's masters before it, in its TALLYMESSAGE, for every
// voucher: its answers are several times the size of the books, and decoding, cleaning and
// scanning those copies only for the joiner to drop them would cost most of an export's time.
// This filter drops them where they arrive: a copy whose bytes are those of the master's first
// whole element (as Tally writes them every time) is dropped by its length and hash, unread;
// another is read markup by markup to its end.
//
// A master here is a child element of a TALLYMESSAGE, other than VOUCHER and COMPANY, whose
// first NAME attribute holds a name (no control character, and more than spaces outside its
// references); it is a copy when its element name and that attribute's raw text are those of one
// met before, in this answer or an earlier one of the run. The joiner drops every such copy too
// (it knows a master by type and name): the filter only does it earlier. Whatever it cannot be
// sure of passes unchanged for the joiner to decide: a name written otherwise, a start tag
// cut by more than a few megabytes, an answer in another encoding. Markup is read as the
// joiner's scanner reads it (quoted values, comments, CDATA sections and processing
// instructions passed over whole), except inside a child that is kept, where only the markup
// that may end or nest it is looked at. A dropped element leaves its line feeds behind, and a
// space for each character after its last one, so that what follows keeps its line and
// column. Only the element's own end is looked for in a copy: its inner nesting is not
// checked, as the copies the joiner drops never reach the XML check either.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace korvane {

class RepeatedMasterFilter {
public:
    // A new answer: its reading starts afresh; the masters met so far stay known.
    void BeginAnswer();
    // Appends what is kept of the next bytes of the answer (UTF-16LE, after any byte-order mark)
    // to `out`.
    void Feed(const unsigned char* data, std::size_t size, std::string& out);
    // The answer ends: bytes still held back go out.
    void Finish(std::string& out);

    // Bytes dropped, over the run.
    std::uint64_t DroppedBytes() const { return dropped_; }

private:
    enum class Level { Outside, InMessage, InChild, Off };

    // What a master's element was when it was first met whole in one chunk: a copy of the same
    // bytes is then dropped at once, by their length and hash, without being read.
    struct Shape {
        std::uint64_t bytes = 0;  // 0: not known yet
        std::uint64_t hash = 0;
        std::uint64_t breaks = 0;
        std::uint64_t unitsAfterBreak = 0;
    };

    void Process(const unsigned char* p, const unsigned char* end, std::string& out);
    // The markup from `lt` ('<') to `end` (past its '>') read whole, its fate decided; returns
    // where reading goes on (past a copy dropped whole, which `chunkEnd` may allow).
    const unsigned char* OnMarkup(const unsigned char* lt, const unsigned char* end,
                                  const unsigned char* chunkEnd, std::string& out);
    // A child of a TALLYMESSAGE begins: kept or dropped, and followed to its end.
    const unsigned char* OnChild(const unsigned char* lt, const unsigned char* end,
                                 const unsigned char* chunkEnd, std::string& out);
    void Keep(const unsigned char* from, const unsigned char* to, std::string& out);
    void Drop(const unsigned char* from, const unsigned char* to);
    void EndSkip(std::string& out);
    // Line feeds in [from, to), and the characters after the last one (or all, if none).
    static std::uint64_t CountBreaks(const unsigned char* from, const unsigned char* to,
                                     std::uint64_t& unitsAfterBreak);

    // The masters met: element name, NUL, NAME's raw text (UTF-16LE), with their shape. Looked
    // up once for every child of every TALLYMESSAGE, so hashed with XXH3.
    struct KeyHash {
        std::size_t operator()(const std::string& key) const;
    };
    std::unordered_map<std::string, Shape, KeyHash> seen_;
    std::string key_;        // scratch for a key
    std::u16string name_;    // scratch for a name
    Level level_ = Level::Outside;
    bool skipping_ = false;     // in a copy being dropped
    std::u16string child_;      // the name of the TALLYMESSAGE's child being read
    std::size_t childDepth_ = 0;
    // Where the child began, when in the chunk being read, and the shape it may teach.
    const unsigned char* childStart_ = nullptr;
    Shape* shapeToLearn_ = nullptr;

    // Markup cut by the end of a chunk, held until its end arrives.
    std::string held_;
    int oddByte_ = -1;             // a byte of a unit cut by a chunk's end

    // Of the copy being dropped: its line feeds, and its characters after the last one.
    std::uint64_t droppedBreaks_ = 0;
    std::uint64_t unitsAfterBreak_ = 0;
    std::uint64_t dropped_ = 0;
};

}  // namespace korvane
