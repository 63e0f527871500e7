/*
 * Joins Tally's answers into one ENVELOPE as a stream: each answer gets a fresh scanner whose
 * filter skips repeated masters unread, and OnObject writes each wanted object through Write.
 * Calls go Begin…, Feed as often as needed, then EndAnswer, repeated for each answer, and Finish
 * once at the end. The seen masters, the kept COMPANY block, the company name and the head-written
 * flag span all answers, while facts_ and answerHead_ are reset per answer.
 */
#include "core/run/answer_joiner.h"

#include <algorithm>
#include <utility>

#include "core/tally/voucher_count.h"
#include "core/text/line_breaks.h"

namespace korvane {
namespace {

// An error answer of Tally's is short; this much of an answer is kept to read one.
constexpr std::size_t AnswerHeadBytes = 64 * 1024;

// The request head is split around SVCURRENTCOMPANY: WriteHead puts the company's text between
// these two parts, or nothing when no answer named one.
constexpr std::string_view HeadBeforeCompany =
    "<ENVELOPE>\r\n<HEADER>\r\n<TALLYREQUEST>Import Data</TALLYREQUEST>\r\n</HEADER>\r\n<BODY>\r\n"
    "<IMPORTDATA>\r\n<REQUESTDESC>\r\n<REPORTNAME>All Masters</REPORTNAME>\r\n<STATICVARIABLES>"
    "\r\n";
constexpr std::string_view HeadAfterCompany =
    "</STATICVARIABLES>\r\n</REQUESTDESC>\r\n<REQUESTDATA>\r\n";
constexpr std::string_view Tail = "</REQUESTDATA>\r\n</IMPORTDATA>\r\n</BODY>\r\n</ENVELOPE>\r\n";

// Only these three spellings count as yes; any other value leaves a voucher countable.
bool IsYes(std::string_view text) { return text == "Yes" || text == "yes" || text == "YES"; }

// A master is known by its type and name; one without a name by its whole text.
std::string MasterKey(const BranchObject& object) {
    std::string key = object.type;
    // The marker byte keeps a named key apart from an unnamed one. For example, LEDGER named
    // "Cash" gives "LEDGER\0Cash", but an unnamed LEDGER whose text is "Cash" gives
    // "LEDGER\x01Cash".
    key += object.name.empty() ? '\x01' : '\x00';
    key += object.name.empty() ? object.text : object.name;
    return key;
}

}  // namespace

AnswerJoiner::AnswerJoiner(Output output) : output_(std::move(output)) {}

AnswerJoiner::~AnswerJoiner() = default;

void AnswerJoiner::BeginMasters() { Begin(std::nullopt); }

void AnswerJoiner::BeginPiece(int firstDay, int lastDay) {
    Begin(std::make_pair(firstDay, lastDay));
}

// Only per-answer state is reset here; mastersSeen_, companyBlock_ and the company are kept, so
// repeats are dropped across pieces.
void AnswerJoiner::Begin(std::optional<std::pair<int, int>> days) {
    days_ = days;
    facts_ = AnswerFacts{};
    answerHead_.clear();
    scanner_ = std::make_unique<BranchObjectScanner>(
        [this](BranchObject&& object) { OnObject(std::move(object)); }, true);
    scanner_->KeepCompanyObjects();
    // The Day Book repeats a voucher's masters before it: a copy of one already written is
    // passed over unread, as is any COMPANY block after the first.
    scanner_->SetFilter([this](const BranchObject& object) {
        // Returning true means the object is read. A COMPANY block is read only until one has been
        // kept.
        if (object.type == "COMPANY") return !companyBlock_.has_value();
        // Vouchers and unnamed masters are always read: an unnamed master's key is its whole text,
        // checked in OnObject.
        if (object.IsVoucher() || object.name.empty()) return true;
        return !mastersSeen_.contains(MasterKey(object));
    });
}

void AnswerJoiner::Feed(std::string_view cleanedText) {
    facts_.bytes += cleanedText.size();
    // Only the first AnswerHeadBytes are kept. For example, with 60 KiB held and 10 KiB fed, only
    // 4 KiB is appended.
    if (answerHead_.size() < AnswerHeadBytes)
        answerHead_.append(cleanedText.substr(0, AnswerHeadBytes - answerHead_.size()));
    scanner_->Feed(cleanedText);
    if (!scanner_->Oversized().empty()) {
        throw JoinFailure(JoinFailure::Kind::Oversized,
                          "an object larger than " + std::to_string(MaxObjectBytes >> 20) +
                              " MB (" + scanner_->Oversized() + ")");
    }
}

AnswerFacts AnswerJoiner::EndAnswer() {
    const std::string root = scanner_->RootName();
    // A root other than ENVELOPE is a Tally error only when ReadTallyErrorsOfAnswer recognises
    // one; otherwise it is unreadable. An answer with no root passes.
    if (!root.empty() && root != "ENVELOPE") {
        JoinFailure failure(JoinFailure::Kind::TallyError, "an error answer of Tally's");
        failure.tallyError = ReadTallyErrorsOfAnswer(answerHead_);
        const TallyErrorAnswer& error = failure.tallyError;
        if (error.noCompany || error.missingReport || !error.otherText.empty()) throw failure;
        throw JoinFailure(JoinFailure::Kind::Unreadable,
                          "the answer is not an export: its root element is " + root);
    }
    // An answer of zero bytes counts as complete.
    if (facts_.bytes > 0 && !scanner_->Whole()) {
        throw JoinFailure(JoinFailure::Kind::Unreadable,
                          "the answer ends early or its elements do not nest");
    }
    // The company comes from the first answer that names one, whether it is read here, in OnObject
    // or in WriteHead.
    if (company_.empty() && companyText_.empty()) {
        company_ = scanner_->Company();
        companyText_ = scanner_->CompanyText();
    }
    scanner_.reset();
    return facts_;
}

void AnswerJoiner::OnObject(BranchObject&& object) {
    // Objects under another root are dropped here; EndAnswer then throws for the answer.
    if (scanner_->RootName() != "ENVELOPE") return;  // told at the end of the answer
    if (company_.empty() && companyText_.empty()) {
        company_ = scanner_->Company();
        companyText_ = scanner_->CompanyText();
    }
    if (object.type == "COMPANY") {
        if (!companyBlock_) companyBlock_ = std::move(object);
        return;
    }
    if (object.IsVoucher()) {
        // Vouchers in the masters' answer are neither counted nor written.
        if (!days_) return;
        const std::optional<int> day = ReadTallyDay(object.date);
        // A voucher whose day is missing, before firstDay or after lastDay stops the join. A
        // missing day is reported as 0.
        if (!day || *day < days_->first || *day > days_->second) {
            JoinFailure failure(JoinFailure::Kind::OutsidePiece, "a voucher outside the piece");
            failure.day = day.value_or(0);
            throw failure;
        }
        ++facts_.vouchers;
        if (!IsYes(object.cancelled) && !IsYes(object.optional)) ++facts_.countable;
        WriteObject(object);
        return;
    }
    // insert fails for a key already written, which catches unnamed repeats that the filter let
    // through.
    if (!mastersSeen_.insert(MasterKey(object)).second) return;
    ++facts_.newMasters;
    WriteObject(object);
}

void AnswerJoiner::WriteHead() {
    // The head is written once, on the first object or at Finish, so the scanner's company can
    // still go into it.
    if (headWritten_) return;
    headWritten_ = true;
    if (company_.empty() && companyText_.empty() && scanner_) {
        company_ = scanner_->Company();
        companyText_ = scanner_->CompanyText();
    }
    std::string head(HeadBeforeCompany);
    if (!companyText_.empty())
        head += "<SVCURRENTCOMPANY>" + companyText_ + "</SVCURRENTCOMPANY>\r\n";
    head += HeadAfterCompany;
    Write(head);
}

void AnswerJoiner::WriteObject(const BranchObject& object) {
    WriteHead();
    // The wrapper's pieces open the object's own TALLYMESSAGE, which is closed below.
    for (const std::string_view piece : object.wrapper.Pieces()) Write(piece);
    Write(object.text);
    Write("</TALLYMESSAGE>\r\n");
}

void AnswerJoiner::Finish() {
    WriteHead();
    // The kept COMPANY block goes last, just before the tail.
    if (companyBlock_) WriteObject(*companyBlock_);
    Write(Tail);
}

void AnswerJoiner::Write(std::string_view text) {
    // Every byte handed to output_ passes through here, so lines_ counts all line breaks written.
    lines_ += CountLineBreaks(text);
    output_(text);
}

}  // namespace korvane
