#include "core/run/export_run.h"

#include <cstdint>
#include <optional>
#include <string_view>

#include <libxml/parser.h>

#include "core/platform/text_file.h"
#include "core/run/answer_pipeline.h"
#include "core/run/own_report_messages.h"
#include "core/run/own_reports.h"
#include "core/run/parse_error_report.h"
#include "core/settings/port_text.h"
#include "core/tally/exchange_failure.h"
#include "core/tally/export_request.h"
#include "core/tally/tally_client.h"
#include "core/tally/tally_errors.h"
#include "core/tally/tally_result.h"
#include "core/tally/transfer_stop.h"

namespace korvane {
namespace {

// The end of a run whose exchange failed: the fatal stop that says why.
ExportOutcome StopAfterFailedExchange(ExportObserver& observer,
                                      const TallyExchangeResult& exchange) {
    if (exchange.code == TALLY_NO_COMPANY) {
        observer.FatalStop(NoCompanyMessage);
        return ExportOutcome::NoCompany;
    }
    observer.ExchangeFailed(FailureDetailLine(exchange.cause));
    observer.FatalStop(UnreachableMessage);
    return ExportOutcome::TallyUnreachable;
}

// The end of a run whose answer held no ENVELOPE: Tally's own error elements tell a company
// that is not open, or another error of Tally's, from the missing add-on.
ExportOutcome StopWithoutEnvelope(ExportObserver& observer, const TallyErrorAnswer& error) {
    if (error.noCompany) {
        observer.FatalStop(NoCompanyMessage);
        return ExportOutcome::NoCompany;
    }
    if (!error.otherText.empty()) {
        observer.ProgressLine(NothingWrittenTallyErrorLine(error.otherText));
        return ExportOutcome::AddonMissing;
    }
    observer.AddonMessage(AddonMessageText);
    observer.ProgressLine(NothingWrittenLine);
    return ExportOutcome::AddonMissing;
}

}  // namespace

ExportOutcome RunExport(const ExportSettings& settings, ExportObserver& observer,
                        const std::function<std::string()>& timeText) {
    xmlInitParser();  // once, on this thread, before a second thread uses the parser

    // The request.
    ExportRequest request;
    try {
        request = BuildExportRequest(settings.fromDate, settings.toDate);
    } catch (const XmlParseFailure& failure) {
        ReportParseError(observer, failure.reason, failure.line, failure.linePos);
        WriteTextFile(failure.text, ParseErrorFileName);
        return ExportOutcome::ParseError;
    } catch (const FatalStopError& stop) {
        // Without a request nothing can be asked of Tally: it ends like a failed exchange.
        observer.FatalStop(stop.what());
        return ExportOutcome::TallyUnreachable;
    }

    observer.ProgressLine("Process started at " + timeText());
    observer.ProgressLine("Retrieving data...");
    const std::int32_t port = PortTextToInt(settings.serverPortText);

    // Temporary files that a killed or crashed earlier run left behind go first.
    RemoveStaleTemporaries(settings.outputFileName);
    RemoveStaleTemporaries(ParseErrorFileName);

    // The exchange: the answer streams through cleaning, checking and encipherment while it
    // arrives.
    std::optional<AnswerPipeline> answer;
    answer.emplace(settings.outputFileName, observer);
    // An output that cannot be written fails now, not after a long answer that it cannot keep.
    answer->RequireOutputFile();
    ReplacedCharacters replaced;
    std::uint64_t vouchers = 0;
    std::uint64_t bytesReceived = 0;
    // Source auto asks "TallyToTally" first and Tally's own reports when that holds nothing.
    const bool fallBack = settings.source == ExportSource::Auto;
    bool ownReports = settings.source == ExportSource::Tally;
    if (!ownReports) {
        TallyExchangeResult exchange;
        try {
            exchange = PostToTallyStreaming(request.text, settings.serverAddress, port,
                                            answer->Sink(), settings.limits);
            if (exchange.code == TALLY_OK) answer->EndOfAnswer();
        } catch (const TransferStopped&) {
            answer->Discard();
            return ExportOutcome::Stopped;
        }
        if (exchange.code != TALLY_OK) {
            answer->Discard();
            return StopAfterFailedExchange(observer, exchange);
        }
        replaced = {exchange.charactersAsReferences, exchange.charactersAsQuestionMarks};
        bytesReceived = exchange.bytesReceived;

        // The checks of the answer.
        if (answer->DecodedBytes() == 0) {
            answer->Discard();
            observer.ProgressLine("No data retrieved from the Tally Company.");
            return ExportOutcome::NoData;
        }
        {
            const XmlAnswerCheck& check = answer->Verdict();
            if (check.Failed()) {
                ReportParseError(observer, check.ErrorReason(), check.ErrorLine(),
                                 check.ErrorColumn());
                answer->WriteParseErr();
                return ExportOutcome::ParseError;
            }
            if (check.EnvelopeCount() == 0) {
                // Not the export the add-on makes: any earlier file is kept.
                const TallyErrorAnswer error = ReadTallyErrors(check.ErrorTexts());
                if (!fallBack || error.noCompany) {
                    answer->Discard();
                    return StopWithoutEnvelope(observer, error);
                }
                ownReports = true;
            } else if (fallBack && answer->MessageObjects() == 0) {
                ownReports = true;
            }
            vouchers = check.VoucherCount();
        }
        if (ownReports) {
            answer->Discard();
            observer.ProgressLine(AskingOwnReportsLine);
            answer.emplace(settings.outputFileName, observer);
            answer->RequireOutputFile();
            replaced = {};
        }
    }
    if (ownReports) {
        ExportOutcome asked{};
        try {
            asked = AskOwnReports(settings, port, *answer, observer, replaced, bytesReceived);
        } catch (const TransferStopped&) {
            answer->Discard();
            return ExportOutcome::Stopped;
        }
        if (asked != ExportOutcome::Completed) {
            answer->Discard();
            return asked;
        }
        vouchers = answer->Verdict().VoucherCount();
    }

    // The outcome, and the replacement of the file.
    observer.ProgressLine(VoucherCountLine(settings.outputFileName, vouchers));
    answer->CommitExport();
    if (replaced.asReferences > 0 || replaced.asQuestionMarks > 0) {
        observer.ProgressLine(
            ReplacedCharactersLine(replaced.asReferences, replaced.asQuestionMarks));
    }
    observer.ProgressLine("Process completed at " + timeText());
    return ExportOutcome::Completed;
}

}  // namespace korvane
