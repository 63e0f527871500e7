#pragma once
#include <cstdint>
#include <string_view>

namespace korvane {

// Follows XML text as it is written, in pieces cut anywhere, and says whether a character
// reference ("&#8377;") may stand at the end of what it has seen so far: in character data and
// in attribute values, where an XML reader turns it back into the character. Inside a tag's or
// an attribute's name, a comment, a processing instruction (the XML declaration too), a CDATA
// section or a document type declaration a reference would be no reference, or would break the
// document.
//
// It reads markup as a parser does, not as a checker: it never refuses text, and text that is
// not well-formed leaves it in some state, whose answer then matters little, since the parser
// refuses that text anyway.
class ReferencePlaces {
public:
    void Follow(std::string_view text);
    bool ReferenceMayStand() const { return state_ == Text || state_ == Value; }
    // Inside a processing instruction (the XML declaration too), where a '?' before a '>'
    // would end it.
    bool InProcessingInstruction() const { return state_ == Skip && terminator_ == PiEnd; }
    static constexpr std::string_view PiEnd = "?>";

private:
    enum State : std::uint8_t {
        Text,         // character data (also before and after the root element)
        Open,         // just after "<"
        Bang,         // after "<!": a comment, a CDATA section or a declaration
        Tag,          // inside a start or end tag, outside quotes
        Value,        // inside a quoted attribute value
        Skip,         // inside a comment, CDATA section or processing instruction
        Declaration,  // inside "<!DOCTYPE ...>" or another "<!" declaration
    };

    const char* FollowElements(const char* p, const char* end);
    static State Next(State state, char stop, char& quote);
    const char* FollowBang(const char* p, const char* end);
    const char* FollowSkip(const char* p, const char* end);
    const char* FollowDeclaration(const char* p, const char* end);
    void SkipTo(std::string_view terminator);

    State state_ = Text;
    char quote_ = 0;            // Value, Declaration: the quote that closes the value, or 0
    std::uint8_t matched_ = 0;  // Bang: characters after "<!"; Skip: of the terminator
    std::uint32_t depth_ = 0;   // Declaration: open "[" of an internal subset
    std::string_view terminator_;
};

}  // namespace korvane
