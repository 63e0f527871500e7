#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text_encoding.h"

namespace korvane::standin {

// A request body read the way Tally reads it: under the charset that its Content-Type declares.
struct DecodedBody {
    bool ok = false;             // false: the body does not match its declared charset
    AnswerCharset answer = AnswerCharset::Ascii;
    std::string text;            // UTF-8
};
DecodedBody DecodeRequestBody(std::string_view content_type, std::string_view body);

enum class RequestKind {
    Import,             // "Import Data" (the probe is one, with an empty TALLYMESSAGE)
    Export,             // "Export Data" of the add-on's report "TallyToTally"
    MastersReport,      // "Export Data" of "List of Accounts" (all masters)
    DayBook,            // "Export Data" of "Day Book"
    VoucherDateCount,   // "Export" of the collection "KorvaneVoucherDateCount"
    OpenCompanies,      // "Export" of the collection "KorvaneOpenCompanies"
    UnknownReport,      // "Export Data" of any other report
    UnknownCollection,  // "Export" of any other collection
    Unknown,            // not an envelope Tally would act on
};

struct Envelope {
    RequestKind kind = RequestKind::Unknown;
    std::string report;                  // REPORTNAME (or the collection's ID) as sent
    std::optional<std::string> from;     // SVFROMDATE text, if present
    std::optional<std::string> to;       // SVTODATE text, if present
    std::optional<std::string> company;  // SVCURRENTCOMPANY text, if present
    std::size_t import_objects = 0;      // elements inside the TALLYMESSAGE of an import
};
Envelope ReadEnvelope(std::string_view utf8);

// The counters of Tally's answer to an import, in the order Tally writes them.
struct ImportCounters {
    std::size_t created = 0;
    std::size_t altered = 0;
    std::size_t deleted = 0;
    std::uint64_t last_voucher_id = 0;  // LASTVCHID
    std::uint64_t last_master_id = 0;   // LASTMID
    std::size_t combined = 0;
    std::size_t ignored = 0;
    std::size_t errors = 0;
    std::size_t cancelled = 0;
    std::size_t exceptions = 0;
};

// The answers, as UTF-8 text before encoding.
// Tally's answer to an import: a LINEERROR for each text in `line_errors` (raw text, escaped
// here), then the counters; EXCEPTIONS only when `with_exceptions` (TallyPrime writes it).
std::string ImportAnswer(const ImportCounters& counters,
                         const std::vector<std::string>& line_errors, bool with_exceptions);
// What an import is answered by a server that books nothing: every object IGNORED.
std::string ImportAnswer(std::size_t ignored);
// An import for a company that is not open: nothing booked, every counter 0.
std::string CompanyNotSetAnswer(std::string_view company);
// An import that Tally refused as a whole (the import-error fault).
std::string VoucherTotalsAnswer();
std::string NoCompanyAnswer(bool import);
std::string NoReportAnswer(std::string_view report);
std::string NoCollectionAnswer(std::string_view collection);
std::string_view UnknownRequestAnswer();
std::string_view ServerRunningAnswer();
std::string_view InternalErrorPage();

}  // namespace korvane::standin
