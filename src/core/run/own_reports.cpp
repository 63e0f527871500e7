#include "core/run/own_reports.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/run/answer_joiner.h"
#include "core/run/own_report_messages.h"
#include "core/run/parse_error_report.h"
#include "core/run/piece_plan.h"
#include "core/text/piece_worker.h"
#include "core/text/text_handover.h"
#include "core/settings/date_check.h"
#include "core/tally/exchange_failure.h"
#include "core/tally/own_report_requests.h"
#include "core/tally/tally_client.h"
#include "core/tally/tally_result.h"
#include "core/tally/transfer_stop.h"
#include "core/tally/voucher_count.h"
#include "core/text/cleaner.h"
#include "core/text/line_breaks.h"
#include "core/text/repeated_masters.h"

namespace korvane {
namespace {

// One answer on its way into the joiner: cleaned as every answer is on the receiving thread,
// then read by the joiner on a thread of its own, so that the Day Book's repeated masters are
// scanned while the next bytes arrive and are decoded. The text goes over in pieces of about
// PieceSize bytes, and its position is followed there, for a message that names where the
// answer broke off.
class JoiningConsumer : public TallyAnswerConsumer {
public:
    JoiningConsumer(AnswerJoiner& joiner, RepeatedMasterFilter& masterCopies, AnswerSink& sink,
                    std::uint64_t bytesBefore)
        : joiner_(joiner), masterCopies_(masterCopies), sink_(sink), bytesBefore_(bytesBefore),
          worker_(
              [this](std::string_view cleaned) {
                  Join(cleaned);
                  return true;
              },
              [] {}) {
        masterCopies_.BeginAnswer();
    }

    void OnText(std::string_view text) override {
        // Text is gathered into a piece until it holds PieceSize bytes: a piece per network
        // read would wake the joiner's thread hundreds of thousands of times for the Day
        // Book's gigabytes. A part of at most PieceSize bytes cleans into at most as many, so
        // a piece never outgrows its storage.
        while (!text.empty()) {
            const std::string_view part = text.substr(0, PieceSize);
            text.remove_prefix(part.size());
            if (!piece_.Usable()) piece_ = AcquirePiece();
            cleaner_.Feed(part, piece_.bytes);
            if (piece_.bytes.size() >= PieceSize) Pass(std::move(piece_));
        }
    }
    void OnProgress(std::uint64_t bytesReceived) override {
        sink_.OnProgress(bytesBefore_ + bytesReceived);
    }
    // The masters that the joiner would drop as copies are dropped before they are decoded.
    RepeatedMasterFilter* RawFilter() override { return &masterCopies_; }
    // The answer is whole: waits until the joiner has read all of it, and throws what the
    // joiner threw (a JoinFailure, or the writer's failure).
    void Finish() {
        if (!piece_.Usable()) piece_ = AcquirePiece();
        cleaner_.Finish(piece_.bytes);
        Pass(std::move(piece_));
        worker_.Join();
    }
    // Where the joiner was, after Finish or once it failed.
    long Line() const { return line_; }
    long Column() const { return column_; }

private:
    // A free piece, emptied; once the joiner failed, what it threw.
    Piece AcquirePiece() {
        Piece piece = worker_.Handover().Acquire();
        if (!piece.Usable()) {
            worker_.Join();
            throw std::logic_error("the joiner gave up without a reason");
        }
        piece.bytes.clear();  // keeps the storage
        return piece;
    }
    void Pass(Piece&& piece) {
        piece.size = piece.bytes.size();
        worker_.Handover().Put(std::move(piece));
        piece = Piece{};
    }
    // On the joiner's thread.
    void Join(std::string_view cleaned) {
        const auto breaks = static_cast<long>(CountLineBreaks(cleaned));
        if (breaks == 0) {
            column_ += static_cast<long>(cleaned.size());
        } else {
            line_ += static_cast<long>(breaks);
            column_ = static_cast<long>(cleaned.size() - cleaned.rfind('\n'));
        }
        joiner_.Feed(cleaned);
    }

    AnswerJoiner& joiner_;
    RepeatedMasterFilter& masterCopies_;
    AnswerSink& sink_;
    std::uint64_t bytesBefore_;
    StreamingCleaner cleaner_;
    Piece piece_;  // being filled on the receiving thread
    long line_ = 1;
    long column_ = 1;
    PieceWorker worker_;  // last: its thread starts once everything it uses exists
};

// The run's state between its requests.
class OwnReportsRun {
public:
    OwnReportsRun(const ExportSettings& settings, std::int32_t port, AnswerPipeline& answer,
                  ExportObserver& observer, ReplacedCharacters& replaced, std::uint64_t bytesBefore)
        : settings_(settings), port_(port), answer_(answer), observer_(observer),
          replaced_(replaced), bytesReceived_(bytesBefore),
          joiner_([&answer](std::string_view text) { answer.Sink().OnCleanText(text); }) {}

    ExportOutcome Run();

private:
    struct Asked {
        std::optional<ExportOutcome> stop;  // set when the run ends here
        AnswerFacts facts;
    };
    // One request whose answer goes into the joiner, begun by `begin`.
    template <typename Begin>
    Asked AskJoined(const std::string& request, const std::string& asked, Begin begin);
    std::optional<ExportOutcome> StopAfterExchange(const TallyExchangeResult& exchange,
                                                   const std::string& asked);
    ExportOutcome StopOnJoinFailure(const JoinFailure& failure, const std::string& asked,
                                    const JoiningConsumer& consumer);
    // Gives the observer its chance to stop the run between two requests.
    void BetweenRequests() { answer_.Sink().OnProgress(bytesReceived_); }
    std::optional<VoucherCounts> AskVoucherCounts(const CalendarDate& from,
                                                  const CalendarDate& to,
                                                  std::optional<ExportOutcome>& stop);
    // Where the joined text's line `line` came from.
    std::string AskedAtLine(long line) const;

    const ExportSettings& settings_;
    std::int32_t port_;
    AnswerPipeline& answer_;
    ExportObserver& observer_;
    ReplacedCharacters& replaced_;
    std::uint64_t bytesReceived_;
    AnswerJoiner joiner_;
    RepeatedMasterFilter masterCopies_;  // knows the masters of every answer so far
    std::string pieceName_;  // of the piece being asked
    // The first line of the joined text that each answer gave, with what was asked.
    std::vector<std::pair<std::uint64_t, std::string>> answerLines_;
};

template <typename Begin>
OwnReportsRun::Asked OwnReportsRun::AskJoined(const std::string& request,
                                              const std::string& asked, Begin begin) {
    BetweenRequests();
    answerLines_.emplace_back(joiner_.LinesWritten() + 1, asked);
    begin();
    JoiningConsumer consumer(joiner_, masterCopies_, answer_.Sink(), bytesReceived_);
    Asked result;
    try {
        const TallyExchangeResult exchange = PostToTallyStreaming(
            request, settings_.serverAddress, port_, consumer, settings_.limits);
        bytesReceived_ += exchange.bytesReceived;
        replaced_.asReferences += exchange.charactersAsReferences;
        replaced_.asQuestionMarks += exchange.charactersAsQuestionMarks;
        if ((result.stop = StopAfterExchange(exchange, asked))) return result;
        consumer.Finish();
        result.facts = joiner_.EndAnswer();
    } catch (const JoinFailure& failure) {
        result.stop = StopOnJoinFailure(failure, asked, consumer);
        return result;
    }
    if (result.facts.bytes == 0) {
        observer_.ProgressLine(NoDataWhileAskingLine(asked));
        result.stop = ExportOutcome::NoData;
    }
    return result;
}

std::optional<ExportOutcome> OwnReportsRun::StopAfterExchange(const TallyExchangeResult& exchange,
                                                              const std::string& asked) {
    if (exchange.code == TALLY_OK) return std::nullopt;
    if (exchange.code == TALLY_NO_COMPANY) {
        observer_.FatalStop(NoCompanyMessage);
        return ExportOutcome::NoCompany;
    }
    observer_.ExchangeFailed(FailureDetailLine(exchange.cause) + WhileAsking(asked));
    observer_.FatalStop(UnreachableMessage);
    return ExportOutcome::TallyUnreachable;
}

ExportOutcome OwnReportsRun::StopOnJoinFailure(const JoinFailure& failure,
                                               const std::string& asked,
                                               const JoiningConsumer& consumer) {
    switch (failure.kind) {
    case JoinFailure::Kind::TallyError:
        if (failure.tallyError.noCompany) {
            observer_.FatalStop(NoCompanyMessage);
            return ExportOutcome::NoCompany;
        }
        observer_.ProgressLine(TallyErrorWhileAskingLine(asked, failure.tallyError.otherText));
        return ExportOutcome::AddonMissing;
    case JoinFailure::Kind::OutsidePiece:
        observer_.FatalStop(PeriodNotHonouredMessage(pieceName_, failure.day));
        return ExportOutcome::CheckFailed;
    case JoinFailure::Kind::Unreadable:
    case JoinFailure::Kind::Oversized:
        break;
    }
    ReportParseError(observer_, UnreadableAnswerReason(asked, failure.what()), consumer.Line(),
                     consumer.Column());
    // Parse.err receives what was joined before: the writer has had all of it once it ended.
    answer_.EndOfAnswer();
    answer_.Verdict();
    answer_.WriteParseErr();
    return ExportOutcome::ParseError;
}

std::optional<VoucherCounts> OwnReportsRun::AskVoucherCounts(const CalendarDate& from,
                                                             const CalendarDate& to,
                                                             std::optional<ExportOutcome>& stop) {
    BetweenRequests();
    const int first = DayNumber(from);
    const int last = DayNumber(to);
    const ExportRequest request =
        BuildVoucherCountRequest(DayText(first), DayText(last), joiner_.Company());
    // Read while it arrives: only the period's dates are kept, whatever the answer's size.
    VoucherCountReader reader(first, last, [this](std::uint64_t bytes) {
        answer_.Sink().OnProgress(bytesReceived_ + bytes);
    });
    const TallyExchangeResult exchange = PostToTallyStreaming(
        request.text, settings_.serverAddress, port_, reader, settings_.limits);
    bytesReceived_ += exchange.bytesReceived;
    if ((stop = StopAfterExchange(exchange, VoucherCountAsked))) return std::nullopt;
    return reader.Finish();
}

std::string OwnReportsRun::AskedAtLine(long line) const {
    std::string asked;
    for (const auto& [first, what] : answerLines_) {
        if (first > static_cast<std::uint64_t>(std::max(line, 1L))) break;
        asked = what;
    }
    return asked;
}

ExportOutcome OwnReportsRun::Run() {
    const int year = CurrentLocalYear();
    const std::optional<CalendarDate> from = ParseDayMonthYear(settings_.fromDate, year);
    const std::optional<CalendarDate> to = ParseDayMonthYear(settings_.toDate, year);
    if (!from || !to) {
        observer_.FatalStop("Invalid Date");
        return ExportOutcome::TallyUnreachable;
    }

    // The masters first: their answer names the company that every later request asks.
    Asked masters = AskJoined(BuildMastersRequest().text, MastersAsked,
                              [this] { joiner_.BeginMasters(); });
    if (masters.stop) return *masters.stop;
    observer_.ProgressLine(MastersLine(masters.facts.newMasters));

    std::optional<ExportOutcome> stop;
    const std::optional<VoucherCounts> counts = AskVoucherCounts(*from, *to, stop);
    if (stop) return *stop;
    std::optional<std::uint64_t> counted;
    if (counts) {
        counted = 0;
        for (const auto& [day, n] : *counts) *counted += n;
    }
    observer_.ProgressLine(VoucherCountedLine(counted));

    for (const VoucherPiece& piece : PlanVoucherPieces(*from, *to, counts)) {
        const std::string name = piece.Name();
        const std::string asked = VouchersAsked(name);
        pieceName_ = name;
        const ExportRequest request = BuildDayBookRequest(
            DayText(piece.firstDay), DayText(piece.lastDay), joiner_.Company());
        const Asked vouchers = AskJoined(request.text, asked, [&] {
            joiner_.BeginPiece(piece.firstDay, piece.lastDay);
        });
        if (vouchers.stop) return *vouchers.stop;
        observer_.ProgressLine(PieceLine(name, vouchers.facts.vouchers));
        if (piece.counted && *piece.counted != vouchers.facts.countable) {
            observer_.FatalStop(CountDifferenceMessage(name, vouchers.facts.countable,
                                                       *piece.counted));
            return ExportOutcome::CheckFailed;
        }
    }
    joiner_.Finish();
    answer_.EndOfAnswer();

    const XmlAnswerCheck& check = answer_.Verdict();
    if (check.Failed()) {
        std::string reason = check.ErrorReason();
        const std::string asked = AskedAtLine(check.ErrorLine());
        if (!asked.empty()) {
            while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r'))
                reason.pop_back();
            reason += " (in Tally's answer" + WhileAsking(asked).substr(1) + ")";
        }
        ReportParseError(observer_, reason, check.ErrorLine(), check.ErrorColumn());
        answer_.WriteParseErr();
        return ExportOutcome::ParseError;
    }
    return ExportOutcome::Completed;
}

}  // namespace

ExportOutcome AskOwnReports(const ExportSettings& settings, std::int32_t port,
                            AnswerPipeline& answer, ExportObserver& observer,
                            ReplacedCharacters& replaced, std::uint64_t bytesBefore) {
    OwnReportsRun run(settings, port, answer, observer, replaced, bytesBefore);
    return run.Run();
}

}  // namespace korvane
