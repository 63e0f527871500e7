#pragma once
// Tally's short answers, RESPONSE elements as UTF-8 text before encoding: to an import, the
// errors, and the status page.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::standin {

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
