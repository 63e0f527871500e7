/*
 * Counts vouchers per day from a Tally answer that arrives as Windows-1252 text.
 * VoucherCountReader passes each piece through a StreamingCleaner and then into an XmlAnswerCheck,
 * which reports elements to a CountWatcher. The watcher pairs each element's DATE and COUNT
 * children and adds the count to that day when the day lies in range. Finish flushes the cleaner,
 * finishes the check and gives no counts for malformed XML, error texts, an unreadable pair, or an
 * answer with neither a COLLECTION nor a counted day. ReadVoucherCounts does the same for an
 * answer held whole.
 */
#include "core/tally/voucher_count.h"

#include <string>
#include <utility>
#include <vector>

#include "core/text/cleaner.h"
#include "core/text/xml_answer_check.h"

namespace korvane {
namespace {

// Longer DATE or COUNT texts are no date or count; they are cut here and then refused.
constexpr std::size_t MaxFieldBytes = 64;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

// Accepts only digits after trimming, at most 18 of them, so n * 10 cannot overflow 64 bits;
// "12a", "" or blanks alone give nothing.
std::optional<std::uint64_t> WholeNumber(std::string_view text) {
    text = Trimmed(text);
    if (text.empty() || text.size() > 18) return std::nullopt;
    std::uint64_t n = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return n;
}

}  // namespace

// Reads eight digits as year, month and day and returns them as one number, so comparing two days
// compares year, then month, then day.
std::optional<int> ReadTallyDay(std::string_view text) {
    text = Trimmed(text);
    if (text.size() != 8) return std::nullopt;
    const std::optional<std::uint64_t> n = WholeNumber(text);
    if (!n) return std::nullopt;
    const int year = static_cast<int>(*n / 10000);
    const int month = static_cast<int>(*n / 100 % 100);
    const int day = static_cast<int>(*n % 100);
    // February is allowed 29 here; the leap check below refuses the 29th outside leap years.
    static constexpr int Days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > Days[month - 1])
        return std::nullopt;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (month == 2 && day == 29 && !leap) return std::nullopt;
    return static_cast<int>(*n);
}

namespace {

// Keeps one frame per open element; a DATE or COUNT child stores its text in its parent's frame,
// and the pair is counted when that parent closes.
class CountWatcher : public XmlElementWatcher {
public:
    CountWatcher(int firstDay, int lastDay) : firstDay_(firstDay), lastDay_(lastDay) {}

    void StartElement(std::string_view prefix, std::string_view name) noexcept override {
        // Set by any COLLECTION, even an empty one, so that an answer with no vouchers still
        // yields empty counts.
        if (prefix.empty() && name == "COLLECTION") collection_ = true;
        Frame frame;
        if (prefix.empty()) {
            if (name == "DATE") frame.field = Field::Date;
            if (name == "COUNT") frame.field = Field::Count;
        }
        open_.push_back(std::move(frame));
    }
    void EndElement() noexcept override {
        if (open_.empty()) return;
        Frame done = std::move(open_.back());
        open_.pop_back();
        // A closing DATE or COUNT hands its text to the enclosing element; a later child of the
        // same name overwrites the earlier one.
        if (!open_.empty() && done.field != Field::None) {
            Frame& parent = open_.back();
            (done.field == Field::Date ? parent.date : parent.count) = std::move(done.text);
            (done.field == Field::Date ? parent.hasDate : parent.hasCount) = true;
        }
        // Only an element that holds both children is counted; a bad value in either marks the
        // whole answer unreadable.
        if (!done.hasDate || !done.hasCount) return;
        const std::optional<int> day = ReadTallyDay(done.date);
        const std::optional<std::uint64_t> count = WholeNumber(done.count);
        if (!day || !count) {
            unreadable_ = true;
            return;
        }
        // Days outside the range are dropped; repeated days add up.
        if (*day >= firstDay_ && *day <= lastDay_) counts_[*day] += *count;
    }
    void Text(std::string_view text) noexcept override {
        if (open_.empty() || open_.back().field == Field::None) return;
        std::string& held = open_.back().text;
        // Text beyond MaxFieldBytes is cut, and a value that long then fails the date or number
        // check.
        if (held.size() < MaxFieldBytes) held.append(text.substr(0, MaxFieldBytes - held.size()));
    }

    bool collection_ = false;
    bool unreadable_ = false;
    VoucherCounts counts_;

private:
    int firstDay_;
    int lastDay_;
    enum class Field { None, Date, Count };
    struct Frame {
        Field field = Field::None;
        std::string text;
        std::string date;
        std::string count;
        bool hasDate = false;
        bool hasCount = false;
    };
    std::vector<Frame> open_;
};

}  // namespace

struct VoucherCountReader::State {
    // check is built with a pointer to watcher, which is declared first and so already exists.
    State(int firstDay, int lastDay) : watcher(firstDay, lastDay), check(&watcher) {}
    CountWatcher watcher;
    XmlAnswerCheck check;
    StreamingCleaner cleaner;
    std::string cleaned;
    bool wellFormed = true;
};

VoucherCountReader::VoucherCountReader(int firstDay, int lastDay,
                                       std::function<void(std::uint64_t)> progress)
    : state_(std::make_unique<State>(firstDay, lastDay)), progress_(std::move(progress)) {}

VoucherCountReader::~VoucherCountReader() = default;

void VoucherCountReader::OnText(std::string_view windows1252Text) {
    // Once the check refuses the XML, later pieces are ignored; cleaned is reused as the buffer
    // for each piece.
    if (!state_->wellFormed) return;
    state_->cleaned.clear();
    state_->cleaner.Feed(windows1252Text, state_->cleaned);
    state_->wellFormed = state_->check.Feed(state_->cleaned);
}

void VoucherCountReader::OnProgress(std::uint64_t bytesReceived) {
    if (progress_) progress_(bytesReceived);
}

std::optional<VoucherCounts> VoucherCountReader::Finish() {
    State& s = *state_;
    s.cleaned.clear();
    // Flushes whatever the cleaner held back before the check is fed its last text and finished.
    s.cleaner.Finish(s.cleaned);
    if (!s.wellFormed || !s.check.Feed(s.cleaned) || !s.check.Finish()) return std::nullopt;
    if (!s.check.ErrorTexts().empty() || s.watcher.unreadable_) return std::nullopt;
    if (!s.watcher.collection_ && s.watcher.counts_.empty()) return std::nullopt;
    return std::move(s.watcher.counts_);
}

std::optional<VoucherCounts> ReadVoucherCounts(std::string_view windows1252Answer) {
    // This range takes in every day that ReadTallyDay can return.
    VoucherCountReader reader(0, 99999999);
    reader.OnText(windows1252Answer);
    return reader.Finish();
}

}  // namespace korvane
