#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/tally/tally_client.h"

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
    // One TALLYMESSAGE: its start tag as the file has it, in pieces (held apart by the caller
    // so that no object copies them) written one after the other, then the object.
    void Add(const std::vector<std::string_view>& startTag, std::string_view object);
    // The whole envelope; the builder is empty afterwards.
    std::string Finish();

private:
    std::string text_;
};

// Tally's answer to an import is a few hundred bytes: one of more than this is not one, and
// the exchange ends there instead of reading on (an endless answer would never end it).
constexpr std::uint64_t MaxImportAnswerBytes = 1024 * 1024;
// Tally makes its answer to an import whole before it sends the first byte, so from its status
// line on the answer is in within a round trip. A minute leaves room for the retransmissions of
// a poor network link (their back-off reaches tens of seconds) and for a whole 1 MiB at 20 KB/s,
// and still ends an answer dripped out byte by byte within a minute. Tally's own time to book
// a batch comes before the status line: only the silence limit, the user's, covers it.
constexpr std::chrono::seconds ImportAnswerDeadline{60};

// The limits of an exchange of the import: the caller's silence limit, the bound and the
// deadline of an import's answer, and only a 2xx status as an answer. The export's exchanges
// keep their own limits (its answer is as large and as long as the books).
ExchangeLimits ImportExchangeLimits(const ExchangeLimits& caller);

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

    // CREATED + ALTERED + COMBINED + IGNORED; nothing when the sum passes 64 bits.
    std::optional<std::uint64_t> Accounted() const;
};

// A text of Tally's and how often the answer holds it.
struct TallyTextCount {
    std::string text;  // UTF-8, one line
    std::uint64_t times = 0;
};

// What an answer to an import says, read with the hardened XML check. Elements are known by
// their local name, with or without a prefix: an answer that names its error "t:LINEERROR"
// still says it failed.
struct ImportAnswer {
    bool wellFormed = false;
    std::string parserReason;      // when not well-formed
    bool hasCounters = false;      // a RESPONSE or IMPORTRESULT with counters was found
    bool countersReadable = true;  // every counter found was a whole number of 64 bits
    std::string repeatedCounter;   // the first counter the answer holds twice, when one does
    ImportCounters counters;       // each read once, from RESPONSE or IMPORTRESULT
    std::uint8_t countersPresent = 0;  // bit i: the counter of CounterFields' index i was there
    // The texts of LINEERROR (anywhere) and ERRORMSG, UTF-8 on one line, in order (the first
    // few).
    std::vector<std::string> lineErrors;
    // The same texts each once with how often it came, in the order first seen (the first few
    // distinct ones), and how many came beyond those.
    std::vector<TallyTextCount> distinctErrors;
    std::uint64_t otherErrors = 0;
    bool noCompany = false;  // one of them says the company is not open (tally_errors)

    bool Has(std::uint64_t ImportCounters::*counter) const;
};

// Reads an answer (Windows-1252 text, as the exchange decodes it).
ImportAnswer ReadImportAnswer(std::string_view windows1252Answer);

struct ImportVerdict {
    bool confirmed = false;
    // When not confirmed: Tally's own text, or what does not add up, in one line (UTF-8).
    std::string why;
};

// A batch of `objectsSent` objects is confirmed only when the answer holds no LINEERROR, each
// of CREATED, ALTERED, COMBINED, IGNORED, ERRORS and EXCEPTIONS exactly once (a counter that is
// missing is not a zero), ERRORS 0 and EXCEPTIONS 0, and CREATED + ALTERED + COMBINED + IGNORED
// accounts for every object sent, without passing 64 bits. Only an answer with an HTTP status
// of 2xx can confirm (the exchange ends on any other, tally_client's ExchangeLimits).
ImportVerdict JudgeImportAnswer(const ImportAnswer& answer, std::uint64_t objectsSent);

}  // namespace korvane
