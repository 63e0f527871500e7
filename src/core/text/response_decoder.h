#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/text/reference_places.h"
#include "core/text/repeated_masters.h"

namespace korvane {

// Turns the bytes of a Tally answer into Windows-1252 text, chunk by chunk. The encoding is
// taken from a byte-order mark, else from the charset of the Content-Type, else (no charset or
// one not known here) from the first two bytes: an ASCII character and a NUL is UTF-16LE, a NUL
// and an ASCII character UTF-16BE; else UTF-8. The first two bytes also overrule a UTF-8 label:
// an answer that plainly is UTF-16 is read as such whatever its label says.
//
// A character Windows-1252 cannot hold is written as a decimal character reference ("&#8377;")
// where the answer's XML allows one (character data and attribute values), so that any XML
// reader gets it back; elsewhere, and for the few characters below U+0100 that the code page
// lacks or those XML does not allow, it becomes '?', and inside a processing instruction, where
// a '?' before a '>' would end it, ProcessingInstructionReplacement. Both are counted (the
// latter with the question marks). The references are plain ASCII and always above 255, so the
// cleaner's removal of "&#4;" never meets one. Bytes that are not valid UTF-8 are kept as
// Windows-1252 bytes.
class ResponseDecoder {
public:
    explicit ResponseDecoder(std::string_view contentType);
    void Feed(std::string_view bytes, std::string& out);  // appends
    // Ends the answer. Throws std::runtime_error on a cut-off character that cannot be decoded
    // (half a UTF-16 unit); a cut-off UTF-8 sequence is kept as bytes.
    void Finish(std::string& out);
    // Characters Windows-1252 cannot hold, written as character references and as '?'.
    std::uint64_t CharactersAsReferences() const { return asReferences_; }
    std::uint64_t CharactersAsQuestionMarks() const { return asQuestionMarks_; }

    // A UTF-16LE answer passes through `filter` (which outlives the decoder) before it is
    // decoded: the Day Book's repeated masters are dropped unread.
    void SetRepeatedMasterFilter(RepeatedMasterFilter* filter) { filter_ = filter; }

    // U+00BF, the inverted question mark, in Windows-1252.
    static constexpr char ProcessingInstructionReplacement = '\xBF';

    enum class Encoding { Utf8, Utf16LE, Utf16BE, SingleByte };
    // The encoding named by the Content-Type's charset (UTF-8 when there is none or it is
    // unknown). Labels of the Latin single-byte sets all mean Windows-1252 here, as browsers
    // read them: an answer labelled ISO-8859-1 or US-ASCII keeps every byte as it is.
    static Encoding EncodingOfContentType(std::string_view contentType);
    // The same, or nothing when the Content-Type names no charset known here.
    static std::optional<Encoding> LabelOfContentType(std::string_view contentType);

private:
    void DecodeBody(const unsigned char* p, std::size_t n, std::string& out);
    void DecodeKept(const unsigned char* p, std::size_t n, std::string& out);
    char* DecodeUtf8(const unsigned char* p, std::size_t n, char* d);
    template <bool bigEndian>
    char* DecodeUtf16(const unsigned char* p, std::size_t n, char* d);
    char* PutCodePoint(char32_t cp, char* d);
    // A character outside the code page, written where d points; returns the new end.
    char* PutUnheld(char32_t cp, char* d);
    // '?', or inside a processing instruction ProcessingInstructionReplacement.
    char* PutReplacement(char* d);
    // Lets places_ read what was written up to d.
    void FollowUpTo(const char* d);

    // While DecodeBody runs: the text it appends to, and where the text not yet followed by
    // places_ begins.
    std::string* out_ = nullptr;
    std::size_t followedUpTo_ = 0;
    // Bytes of `out_` beyond one for each character still to come: room for references.
    std::size_t spareRoom_ = 0;
    ReferencePlaces places_;

    Encoding encoding_;
    bool sniffs_;  // no label, or a UTF-8 label: the first two bytes may still say UTF-16
    bool encodingSettled_ = false;  // false while the first bytes might still be a byte-order mark
    std::string head_;  // bytes held back while looking for a byte-order mark or sniffing

    // UTF-8: the lead byte and continuation bytes of a sequence cut by a chunk border.
    unsigned char pending_[4] = {};
    std::uint8_t pendingLength_ = 0;
    std::uint8_t pendingNeeded_ = 0;  // whole length of the pending sequence
    // UTF-16: an odd byte, and a high surrogate waiting for its low half.
    int oddByte_ = -1;
    char16_t highSurrogate_ = 0;

    std::uint64_t asReferences_ = 0;
    std::uint64_t asQuestionMarks_ = 0;

    RepeatedMasterFilter* filter_ = nullptr;
    std::string filtered_;  // what the filter kept of the chunk being decoded
};

}  // namespace korvane
