#pragma once
#include <cstddef>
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

}  // namespace korvane::standin
