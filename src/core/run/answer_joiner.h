#pragma once
// Joins the answers of Tally's own reports (the masters' answer, then the Day Book's pieces in
// date order) into one data-interchange ENVELOPE, as a stream: each object of an answer (a
// child of a TALLYMESSAGE) goes out in a TALLYMESSAGE of its own as soon as it is whole. Each
// master goes out once, where it is first met: the Day Book repeats a voucher's masters before
// it, and those copies are dropped by type and name. Tally's COMPANY block goes out once, at the
// end. The vouchers of a piece must all carry a DATE within its days.
//
// Memory: one object at a time (the scanner's bound, MaxObjectBytes), the names of the masters
// seen, and the first bytes of each answer (to read an error answer of Tally's).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>

#include "core/exportfile/branch_objects.h"
#include "core/tally/tally_errors.h"

namespace korvane {

// Why an answer cannot be joined; thrown by Feed (a voucher outside the piece, an object too
// large) as soon as it shows, or by EndAnswer.
class JoinFailure : public std::runtime_error {
public:
    enum class Kind {
        TallyError,  // not an export: Tally's own error answer (see `tallyError`)
        Unreadable,  // the answer ends early, nests wrongly or is no ENVELOPE (what())
        OutsidePiece,  // a voucher dated outside the piece (`day`, 0 when it had no date)
        Oversized,   // an object larger than MaxObjectBytes (what())
    };
    JoinFailure(Kind kind, const std::string& what) : std::runtime_error(what), kind(kind) {}
    Kind kind;
    TallyErrorAnswer tallyError;
    int day = 0;
};

// What one answer brought.
struct AnswerFacts {
    std::uint64_t bytes = 0;        // of cleaned text
    std::uint64_t newMasters = 0;   // masters not met before
    std::uint64_t vouchers = 0;
    // Vouchers neither cancelled nor optional, as Tally's count counts them.
    std::uint64_t countable = 0;
};

class AnswerJoiner {
public:
    // Receives the joined text (Windows-1252, as the answers have it).
    using Output = std::function<void(std::string_view)>;
    explicit AnswerJoiner(Output output);
    ~AnswerJoiner();

    // The masters' answer (its vouchers, if any, are left out: the pieces bring every voucher).
    void BeginMasters();
    // A piece's answer: its vouchers must be dated from the first to the last day (yyyymmdd).
    void BeginPiece(int firstDay, int lastDay);
    // The next cleaned text of the answer begun.
    void Feed(std::string_view cleanedText);
    AnswerFacts EndAnswer();
    // After the last answer: the COMPANY block and the end of the ENVELOPE.
    void Finish();

    // SVCURRENTCOMPANY of the first answer that names one (UTF-8); empty when none did.
    const std::string& Company() const { return company_; }
    // Line breaks written so far: the line of the joined text where the next answer begins is
    // one more.
    std::uint64_t LinesWritten() const { return lines_; }

private:
    void Begin(std::optional<std::pair<int, int>> days);
    void OnObject(BranchObject&& object);
    void Write(std::string_view text);
    void WriteObject(const BranchObject& object);
    void WriteHead();

    Output output_;
    std::unique_ptr<BranchObjectScanner> scanner_;
    std::optional<std::pair<int, int>> days_;
    AnswerFacts facts_;
    std::string answerHead_;  // the first bytes of the answer
    std::unordered_set<std::string> mastersSeen_;
    std::optional<BranchObject> companyBlock_;
    std::string company_;
    std::string companyText_;
    bool headWritten_ = false;
    std::uint64_t lines_ = 0;
};

}  // namespace korvane
