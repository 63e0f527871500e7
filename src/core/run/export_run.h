#pragma once
#include <functional>
#include <string>

#include "core/run/export_observer.h"
#include "core/run/run_messages.h"
#include "core/settings/export_source.h"
#include "core/tally/tally_client.h"

namespace korvane {

// What the user entered, as typed (UTF-8).
struct ExportSettings {
    std::string fromDate;
    std::string toDate;
    std::string outputFileName;
    std::string serverAddress;
    std::string serverPortText;
    ExchangeLimits limits;  // none: wait for Tally as long as it takes
    ExportSource source = ExportSource::Auto;
};

// How a run ended.
enum class ExportOutcome {
    Completed,      // file written
    NoData,         // Tally returned an empty answer; nothing written
    TallyUnreachable,
    NoCompany,
    ParseError,     // the answer did not parse; Parse.err written
    AddonMissing,   // no ENVELOPE in the answer (the add-on is missing, or Tally answered with
                    // an error of its own); nothing written
    Stopped,        // BytesReceived gave up on the transfer (TransferStopped); nothing written
    CheckFailed,    // Tally's own reports sent a voucher outside the piece asked for, or another
                    // number of vouchers than Tally counted; nothing written
};

// One export: request, exchange, cleaning, checks, encipherment, atomic replacement of the
// output file. Throws ConversionError for a port text that is not a whole number (after the
// first two lines) and IoError when the output or Parse.err cannot be written: an output whose
// folder cannot take the temporary file fails so before Tally is asked, and a write that fails
// while the answer arrives ends the transfer at once, before any further line.
//
// The answer streams through (answer_pipeline.h): memory stays flat whatever its size, and
// every observer call happens on the caller's thread. A request that cannot be built at all
// ends as a fatal stop with the outcome TallyUnreachable (nothing could be asked of Tally); one
// that does not parse gives the parse-error report and ParseError.
ExportOutcome RunExport(const ExportSettings& settings, ExportObserver& observer,
                        const std::function<std::string()>& timeText = LocalTimeText);

}  // namespace korvane
