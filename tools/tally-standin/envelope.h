#pragma once
// The data-interchange envelope of Tally's export answers: ENVELOPE, HEADER ("Import Data"),
// BODY/IMPORTDATA with REQUESTDESC (report "All Masters", SVCURRENTCOMPANY) and REQUESTDATA,
// whose TALLYMESSAGE elements are indented by four blanks.
#include <cstddef>
#include <string>
#include <string_view>

namespace korvane::standin {

void WriteEnvelopeHead(std::string& out, std::string_view escaped_company);
void WriteEnvelopeTail(std::string& out);

// The lines that open and close a TALLYMESSAGE.
void OpenMessage(std::string& out);
void CloseMessage(std::string& out);
// One TALLYMESSAGE holding `element` (indented by five blanks, ending with CR LF).
void WriteMessage(std::string& out, std::string_view element);
// An object kept as sent: the message's lines around it are Tally's, the object's text as it is.
void WrapInMessage(std::string& out, std::string_view object);
// The TALLYMESSAGE that ends a Day Book: the COMPANY block naming the company by its GUID.
void WriteCompanyMessage(std::string& out, std::string_view company_guid,
                         std::string_view escaped_company, std::string_view state);

// What Tally answers an export that holds nothing.
inline constexpr std::string_view kEmptyEnvelope = "<ENVELOPE>\r\n</ENVELOPE>\r\n";

// Produces an export answer piece by piece: the envelope's head, then what `next_objects`
// appends, called until it returns false (having appended nothing), then the tail.
class EnvelopePieces {
public:
    // Appends about `want` bytes or a little more; false, appending nothing, once complete.
    template <class NextObjects>
    bool Next(std::string& out, std::size_t want, std::string_view escaped_company,
              NextObjects&& next_objects) {
        const std::size_t start = out.size();
        while (out.size() - start < want && stage_ != Stage::Done) {
            switch (stage_) {
                case Stage::Head:
                    WriteEnvelopeHead(out, escaped_company);
                    stage_ = Stage::Objects;
                    break;
                case Stage::Objects:
                    if (!next_objects(out)) stage_ = Stage::Tail;
                    break;
                case Stage::Tail:
                    WriteEnvelopeTail(out);
                    stage_ = Stage::Done;
                    break;
                case Stage::Done:
                    break;
            }
        }
        return out.size() > start;
    }

private:
    enum class Stage { Head, Objects, Tail, Done } stage_ = Stage::Head;
};

}  // namespace korvane::standin
