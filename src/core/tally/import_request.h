#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

// Tally's "Import Data" requests and the strict reading of their answers.
//
// Tally answers an import with a RESPONSE of counters (CREATED, ALTERED, DELETED, LASTVCHID,
// LASTMID, COMBINED, IGNORED, ERRORS, CANCELLED, EXCEPTIONS); TallyPrime's newer form puts the
// same under ENVELOPE/BODY/DATA/IMPORTRESULT. The counters alone do not tell success: a failed
// object can come back with ERRORS 0 and only a LINEERROR or EXCEPTIONS saying so.

enum class ImportDataReport { AllMasters, Vouchers };

// Builds an "Import Data" envelope (UTF-8, ready for PostToTallyStreaming) object by object.
// The objects arrive as the Windows-1252 text of an export file and are only converted, never
// re-serialised, so nothing of them is lost.
class ImportEnvelope {
public:
    // `company` (UTF-8, plain text) goes into SVCURRENTCOMPANY; empty means the company that is
    // open in Tally.
    ImportEnvelope(ImportDataReport report, std::string_view company);
    // One TALLYMESSAGE: its start tag as the file has it, then the object.
    void Add(std::string_view wrapper, std::string_view object);
    // The whole envelope; the builder is empty afterwards.
    std::string Finish();

private:
    std::string text_;
};

// An import request with nothing to import that names the company: Tally answers it with its
// no-company line error, or "Could not set 'SVCurrentCompany'" when that company is not open.
std::string CompanyCheckEnvelope(std::string_view company);

// Plain text as XML character data: & < > " ' escaped.
std::string XmlEscaped(std::string_view text);

struct ImportCounters {
    std::uint64_t created = 0;
    std::uint64_t altered = 0;
    std::uint64_t deleted = 0;
    std::uint64_t combined = 0;
    std::uint64_t ignored = 0;
    std::uint64_t errors = 0;
    std::uint64_t cancelled = 0;
    std::uint64_t exceptions = 0;

    std::uint64_t Accounted() const { return created + altered + combined + ignored; }
    ImportCounters& operator+=(const ImportCounters& other);
};

// What an answer to an import says, read with the hardened XML check.
struct ImportAnswer {
    bool wellFormed = false;
    std::string parserReason;      // when not well-formed
    bool hasCounters = false;      // a RESPONSE or IMPORTRESULT with counters was found
    bool countersReadable = true;  // every counter found was a whole number
    ImportCounters counters;       // summed over every RESPONSE or IMPORTRESULT
    // The texts of LINEERROR (anywhere) and ERRORMSG, UTF-8 on one line, in order.
    std::vector<std::string> lineErrors;
    bool noCompany = false;  // one of them says the company is not open (tally_errors)
};

// Reads an answer (Windows-1252 text, as the exchange decodes it).
ImportAnswer ReadImportAnswer(std::string_view windows1252Answer);

struct ImportVerdict {
    bool confirmed = false;
    // When not confirmed: Tally's own text, or what does not add up, in one line (UTF-8).
    std::string why;
};

// A batch of `objectsSent` objects is confirmed only when the answer holds counters, no
// LINEERROR, ERRORS 0 and EXCEPTIONS 0, and CREATED + ALTERED + COMBINED + IGNORED accounts
// for every object sent.
ImportVerdict JudgeImportAnswer(const ImportAnswer& answer, std::uint64_t objectsSent);

}  // namespace korvane
