/*
 * Builds Tally's short XML answers as UTF-8 strings with CRLF line ends. Every import answer ends
 * with the counter elements from AppendCounters, always in one fixed order, and the failure
 * answers are ImportAnswer called with preset counters and line errors. The not-found answers
 * escape the name themselves, and the fixed answers return string_views of string literals, which
 * stay valid for the program's whole life.
 */
#include "response_answers.h"

#include "text_encoding.h"

namespace korvane::standin {
namespace {

// The counters of an import answer, one line each.
void AppendCounters(std::string& s, const ImportCounters& c, bool with_exceptions) {
    // Writes one indented line per counter, e.g. " <CREATED>3</CREATED>\r\n".
    const auto counter = [&s](const char* tag, std::uint64_t value) {
        s += " <";
        s += tag;
        s += '>';
        s += std::to_string(value);
        s += "</";
        s += tag;
        s += ">\r\n";
    };
    counter("CREATED", c.created);
    counter("ALTERED", c.altered);
    counter("DELETED", c.deleted);
    counter("LASTVCHID", c.last_voucher_id);
    counter("LASTMID", c.last_master_id);
    counter("COMBINED", c.combined);
    counter("IGNORED", c.ignored);
    counter("ERRORS", c.errors);
    counter("CANCELLED", c.cancelled);
    if (with_exceptions) counter("EXCEPTIONS", c.exceptions);
}

// "Could not find Report 'NAME'!" and the like, the name escaped as Tally escapes it.
std::string NotFoundAnswer(std::string_view what, std::string_view name) {
    std::string s = "<RESPONSE>\r\n <LINEERROR>Could not find ";
    s += what;
    s += " &apos;";
    // Escapes only &, <, > and the single quote, so a name such as A&B comes out as
    // &apos;A&amp;B&apos;. Double quotes pass through unchanged.
    for (const char c : name) {
        switch (c) {
            case '&': s += "&amp;"; break;
            case '<': s += "&lt;"; break;
            case '>': s += "&gt;"; break;
            case '\'': s += "&apos;"; break;
            default: s.push_back(c);
        }
    }
    s += "&apos;!</LINEERROR>\r\n</RESPONSE>\r\n";
    return s;
}

}  // namespace

std::string ImportAnswer(const ImportCounters& c, const std::vector<std::string>& line_errors,
                         bool with_exceptions) {
    std::string s = "<RESPONSE>\r\n";
    for (const std::string& text : line_errors) {
        // Text content: the quotes of Tally's texts stay as they are.
        s += " <LINEERROR>" + EscapeXml(text, false) + "</LINEERROR>\r\n";
    }
    AppendCounters(s, c, with_exceptions);
    s += "</RESPONSE>\r\n";
    return s;
}

// Uses no line errors and no EXCEPTIONS, so ignored 5 gives IGNORED 5 and every other counter 0.
std::string ImportAnswer(std::size_t ignored) {
    ImportCounters c;
    c.ignored = ignored;
    return ImportAnswer(c, {}, false);
}

std::string CompanyNotSetAnswer(std::string_view company) {
    // The company name goes in raw here; ImportAnswer escapes the whole text once.
    return ImportAnswer({}, {"Could not set 'SVCurrentCompany' to '" + std::string(company) + "'!"},
                        true);
}

std::string VoucherTotalsAnswer() {
    ImportCounters c;
    // Only EXCEPTIONS is set to 1, and it is written because with_exceptions is true; every other
    // counter stays 0.
    c.exceptions = 1;
    return ImportAnswer(c, {"Voucher Totals do not match!"}, true);
}

std::string NoCompanyAnswer(bool import) {
    // This LINEERROR carries ID="1", unlike those from ImportAnswer. The import variant appends
    // counters with ERRORS 1 and no EXCEPTIONS element.
    std::string s = "<RESPONSE>\r\n <LINEERROR ID=\"1\">Could not find Company ''</LINEERROR>\r\n";
    if (import) {
        ImportCounters c;
        c.errors = 1;
        AppendCounters(s, c, false);
    }
    s += "</RESPONSE>\r\n";
    return s;
}

std::string NoReportAnswer(std::string_view report) { return NotFoundAnswer("Report", report); }

std::string NoCollectionAnswer(std::string_view collection) {
    return NotFoundAnswer("Collection", collection);
}

std::string_view UnknownRequestAnswer() {
    return "<RESPONSE>Unknown Request, cannot be processed</RESPONSE>";
}

std::string_view ServerRunningAnswer() { return "<RESPONSE>TallyPrime Server is Running</RESPONSE>"; }

std::string_view InternalErrorPage() {
    return "<!DOCTYPE html>\r\n<html><head><title>500 Internal Server Error</title></head>\r\n"
           "<body><h1>Internal Server Error</h1>\r\n"
           "<p>The gateway could not complete the request to the upstream server.</p>\r\n"
           "</body></html>\r\n";
}

}  // namespace korvane::standin
