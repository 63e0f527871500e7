#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

// Sees the elements of a text while XmlAnswerCheck parses it, for a reader that wants more than
// the counts. Names and text arrive as the parser has them (UTF-8 of the widened text). Called
// on the parsing thread from inside the parser: a callback must not throw.
class XmlElementWatcher {
public:
    virtual ~XmlElementWatcher() = default;
    // prefix is empty for an unprefixed name.
    virtual void StartElement(std::string_view prefix, std::string_view localName) noexcept = 0;
    virtual void EndElement() noexcept = 0;
    // Character data (also of CDATA sections) in the innermost open element, in pieces.
    virtual void Text(std::string_view text) noexcept = 0;
};

// Checks a cleaned Tally answer while it arrives: is it well-formed XML, and how many elements
// named exactly ENVELOPE and VOUCHER (no prefix, letter case as written) does it hold at any
// depth. The text is Windows-1252; whatever its XML declaration says, it is read byte for byte
// as Latin-1, which accepts the same bytes and gives the same structure and positions. The
// parser itself reads UTF-8: Feed widens the text first; a caller on another thread may widen
// with WidenLatin1 and hand over the result with FeedWidened, so that the parsing thread does
// no more work than a plain parse of UTF-8 text.
//
// The parser is hardened against hostile answers: it never touches the network or a file, and
// a DOCTYPE, an entity declaration or a reference to an entity it does not know stops it with
// a parse error, so no entity can be expanded at all.
//
// Text, attributes and names have no size limit of their own, so any well-formed answer of any
// size passes; what would make memory or time grow without bound is bounded instead, far beyond
// what Tally writes, each with a parse error that names the bound: the nesting depth, the
// attributes of one element (the parser compares each with every other), one tag, comment or
// processing instruction (the parser holds it whole), the namespace declarations in scope (the
// parser looks each element's namespace up through all of them), and the distinct names, in
// number (the parser's table of names slows down past a few tens of thousands) and in bytes.

class XmlAnswerCheck {
public:
    XmlAnswerCheck();
    // With a watcher that sees every element and text (which it must outlive).
    explicit XmlAnswerCheck(XmlElementWatcher* watcher);
    ~XmlAnswerCheck();
    XmlAnswerCheck(const XmlAnswerCheck&) = delete;
    XmlAnswerCheck& operator=(const XmlAnswerCheck&) = delete;

    // Parses the next piece. Returns false once the text is known not to be well-formed; later
    // pieces are then ignored.
    bool Feed(std::string_view chunk);
    // The same for a piece that went through WidenLatin1.
    bool FeedWidened(std::string_view utf8);

    // True when no byte is above 127; such text needs no widening.
    static bool IsAscii(std::string_view text);
    // Writes the text with every byte above 127 as the UTF-8 form of the same code; `out` must
    // have room for twice the text. Returns the number of bytes written.
    static std::size_t WidenLatin1(std::string_view text, char* out);
    // Ends the text. Returns true when the whole text was well-formed.
    bool Finish();

    bool Failed() const;
    std::uint64_t EnvelopeCount() const;
    std::uint64_t VoucherCount() const;

    // The texts of Tally's own error elements, LINEERROR and ERRORMSG (exact names, no prefix),
    // in Windows-1252 as the answer has them (a character beyond the code page as a decimal
    // character reference), in the order they stand: at most
    // MaxErrorTexts, each cut after MaxErrorTextLength bytes. An answer whose root element is
    // ENVELOPE is an export and is not searched for them.
    const std::vector<std::string>& ErrorTexts() const;
    static constexpr std::size_t MaxErrorTexts = 8;
    static constexpr std::size_t MaxErrorTextLength = 1024;

    // The first error: the parser's own message (its trailing line break kept), line and column.
    const std::string& ErrorReason() const;
    long ErrorLine() const;
    long ErrorColumn() const;

    static constexpr long MaxDepth = 10000;
    static constexpr int MaxAttributes = 1000;  // namespace declarations included
    static constexpr std::size_t MaxHeldBytes = 12 * 1024 * 1024;  // of the widened text
    static constexpr std::size_t MaxNameBytes = 4 * 1000 * 1000;
    // Tally's answers declare one prefix (UDF) on each TALLYMESSAGE, so one is in scope at a
    // time; every element's name is looked up through all that are.
    static constexpr int MaxNamespacesInScope = 64;
    // Element and attribute names, prefixes, namespace names and processing-instruction
    // targets: an answer uses a few hundred. libxml2's table of names stops growing at 4,608
    // slots, so that each lookup walks a chain of names/4,608 on average: about 22 here, where
    // a million names would cost 217 for every element.
    static constexpr std::size_t MaxDistinctNames = 100'000;

    struct State;  // the parser context and what it found; opaque

private:
    std::unique_ptr<State> state_;
};

}  // namespace korvane
