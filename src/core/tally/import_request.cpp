/*
 * Builds the Import Data envelopes posted to Tally, then reads and judges Tally's answers.
 * ImportEnvelope starts with the header for All Masters or Vouchers and the escaped company. Add
 * appends each object converted from Windows-1252 to UTF-8 and closed by </TALLYMESSAGE>. Finish
 * then closes and moves the text out, so it comes last and once. ReadImportAnswer runs the cleaned
 * answer through XmlAnswerCheck, with ImportAnswerWatcher filling an ImportAnswer.
 * JudgeImportAnswer then decides from it whether every object sent is accounted for. CounterNames
 * and CounterFields line up index by index, and each index is also a bit of countersPresent.
 */
#include "core/tally/import_request.h"

#include <array>
#include <charconv>
#include <iterator>
#include <limits>

#include "core/tally/tally_errors.h"
#include "core/text/cleaner.h"
#include "core/text/windows1252.h"
#include "core/text/xml_answer_check.h"

namespace korvane {
namespace {

const char* ReportName(ImportDataReport report) {
    return report == ImportDataReport::AllMasters ? "All Masters" : "Vouchers";
}

// The company sits in element content, so it is escaped: "A & B" goes in as "A &amp; B".
std::string EnvelopeHead(ImportDataReport report, std::string_view company) {
    return std::string("<ENVELOPE><HEADER><TALLYREQUEST>Import Data</TALLYREQUEST></HEADER><BODY>"
                       "<IMPORTDATA><REQUESTDESC><REPORTNAME>") +
           ReportName(report) + "</REPORTNAME><STATICVARIABLES><SVCURRENTCOMPANY>" +
           XmlEscaped(company) +
           "</SVCURRENTCOMPANY></STATICVARIABLES></REQUESTDESC><REQUESTDATA>";
}

constexpr std::string_view EnvelopeTail = "</REQUESTDATA></IMPORTDATA></BODY></ENVELOPE>";

// The counters of an import answer, by element name, in ImportCounters' order.
constexpr std::array<std::string_view, 8> CounterNames = {
    "CREATED", "ALTERED", "DELETED", "COMBINED", "IGNORED", "ERRORS", "CANCELLED", "EXCEPTIONS"};

// Entry i names the same counter as CounterNames[i] and owns bit 1 << i of countersPresent. The
// static_assert keeps both tables the same length, and eight entries fill the eight bits of a
// uint8_t exactly.
constexpr std::uint64_t ImportCounters::*CounterFields[] = {
    &ImportCounters::created, &ImportCounters::altered,   &ImportCounters::deleted,
    &ImportCounters::combined, &ImportCounters::ignored,  &ImportCounters::errors,
    &ImportCounters::cancelled, &ImportCounters::exceptions};
static_assert(std::size(CounterFields) == CounterNames.size());

// A template so that the same lookup serves const and non-const counters, returning a reference
// into them.
template <typename Counters>
auto& CounterOf(Counters& c, std::size_t index) {
    return c.*CounterFields[index];
}

// Collects the counters under RESPONSE or IMPORTRESULT and the texts of LINEERROR and ERRORMSG,
// by local name: a prefix does not hide an element from this reading.
class ImportAnswerWatcher : public XmlElementWatcher {
public:
    explicit ImportAnswerWatcher(ImportAnswer& answer) : answer_(answer) {}

    // The parent is taken before the push, and counter_ is reset at every start. A counter
    // therefore only counts when no element opens inside it.
    void StartElement(std::string_view /*prefix*/, std::string_view name) noexcept override {
        const std::string parent = open_.empty() ? std::string() : open_.back();
        open_.emplace_back(name);
        counter_ = -1;
        // Elements nested in an error are still tracked in open_, but are not taken as counters or
        // new errors. Their text still joins errorText_.
        if (errorDepth_ > 0) return;
        if (name == "LINEERROR" || name == "ERRORMSG") {
            errorDepth_ = open_.size();
            errorText_.clear();
        } else if (parent == "RESPONSE" || parent == "IMPORTRESULT") {
            for (std::size_t i = 0; i < CounterNames.size(); ++i) {
                if (name == CounterNames[i]) counter_ = static_cast<int>(i);
            }
            counterText_.clear();
        }
    }

    // Counters and errors are read at their end tag because their text can arrive in several Text
    // calls.
    void EndElement() noexcept override {
        if (open_.empty()) return;
        if (counter_ >= 0) ReadCounter(static_cast<std::size_t>(counter_));
        // Matching the recorded depth picks the error element's own end, not the end of an element
        // nested in it.
        if (errorDepth_ == open_.size()) {
            // The parser's text back in the answer's own form, then for people to read.
            std::string windows1252;
            AppendAsWindows1252(errorText_, windows1252, XmlAnswerCheck::MaxErrorTextLength);
            AddError(OneLineUtf8(windows1252));
            errorDepth_ = 0;
        }
        open_.pop_back();
    }

    void Text(std::string_view text) noexcept override {
        if (counter_ >= 0) Append(counterText_, text);
        if (errorDepth_ > 0) Append(errorText_, text);
    }

private:
    // One cap covers the whole collected text. With a limit of L and L−3 characters already held,
    // only 3 more are kept.
    static void Append(std::string& into, std::string_view text) {
        if (into.size() < XmlAnswerCheck::MaxErrorTextLength)
            into.append(text.substr(0, XmlAnswerCheck::MaxErrorTextLength - into.size()));
    }

    // A counter is read once: a second one of the same name (which a sum could wrap round to
    // anything) makes the answer unusable, as does a number beyond 64 bits.
    void ReadCounter(std::size_t index) {
        answer_.hasCounters = true;
        counter_ = -1;
        // Index 0 (CREATED) gives bit 1 and index 7 (EXCEPTIONS) gives bit 128.
        const auto bit = static_cast<std::uint8_t>(1u << index);
        if ((answer_.countersPresent & bit) != 0) {
            // Only the first repeated name is kept, and the field keeps the first occurrence's
            // value.
            if (answer_.repeatedCounter.empty()) answer_.repeatedCounter = CounterNames[index];
            return;
        }
        answer_.countersPresent |= bit;
        const std::string line = OneLineUtf8(counterText_);
        std::uint64_t value = 0;
        // The counter is left at 0 and the counters are marked unreadable when the text is empty,
        // carries a sign, has anything after the digits, or exceeds 2^64−1 (out of range).
        const auto [end, rc] = std::from_chars(line.data(), line.data() + line.size(), value);
        if (rc != std::errc() || end != line.data() + line.size()) {
            answer_.countersReadable = false;
        } else {
            CounterOf(answer_.counters, index) = value;
        }
    }

    // lineErrors keeps occurrences in order, up to the cap, and takes a copy first because the
    // text is moved into distinctErrors below. Once distinctErrors is full, a new text only raises
    // otherErrors, while known texts still count up.
    void AddError(std::string text) {
        if (answer_.lineErrors.size() < XmlAnswerCheck::MaxErrorTexts)
            answer_.lineErrors.push_back(text);
        for (TallyTextCount& known : answer_.distinctErrors) {
            if (known.text == text) {
                ++known.times;
                return;
            }
        }
        if (answer_.distinctErrors.size() < XmlAnswerCheck::MaxErrorTexts) {
            answer_.distinctErrors.push_back({std::move(text), 1});
        } else {
            ++answer_.otherErrors;
        }
    }

    ImportAnswer& answer_;
    // Local names of the open elements; the check bounds the depth.
    std::vector<std::string> open_;
    int counter_ = -1;          // the counter whose text is being read, or -1
    std::string counterText_;
    std::size_t errorDepth_ = 0;  // depth of the open error element, or 0
    std::string errorText_;
};

// A member missing from CounterFields gives 0, so Has reports it absent.
std::uint8_t BitOf(std::uint64_t ImportCounters::*counter) {
    for (std::size_t i = 0; i < std::size(CounterFields); ++i) {
        if (CounterFields[i] == counter) return static_cast<std::uint8_t>(1u << i);
    }
    return 0;
}

}  // namespace

// All five special characters are escaped, so the result fits element content and attribute values
// alike. Other bytes, non-ASCII included, pass unchanged.
std::string XmlEscaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default: out.push_back(c);
        }
    }
    return out;
}

ImportEnvelope::ImportEnvelope(ImportDataReport report, std::string_view company)
    : text_(EnvelopeHead(report, company)) {}

void ImportEnvelope::Add(const std::vector<std::string_view>& startTag,
                         std::string_view object) {
    for (const std::string_view piece : startTag) AppendWindows1252AsUtf8(text_, piece);
    AppendWindows1252AsUtf8(text_, object);
    text_ += "</TALLYMESSAGE>";
}

std::string ImportEnvelope::Finish() {
    text_ += EnvelopeTail;
    return std::move(text_);
}

// Everything else the caller set is kept; only the answer bound, the answer deadline and the
// 2xx-only rule are imposed.
ExchangeLimits ImportExchangeLimits(const ExchangeLimits& caller) {
    ExchangeLimits limits = caller;
    limits.answerBytes = MaxImportAnswerBytes;
    limits.answerDeadline = ImportAnswerDeadline;
    limits.only2xx = true;
    return limits;
}

// An import of one empty message into the named company, which sends no object to create. Its
// answer can therefore only speak of the company itself.
std::string CompanyCheckEnvelope(std::string_view company) {
    return EnvelopeHead(ImportDataReport::AllMasters, company) +
           "<TALLYMESSAGE xmlns:UDF=\"TallyUDF\"></TALLYMESSAGE>" + std::string(EnvelopeTail);
}

// Overflow is checked before each addition. If created is 2^64−1 and altered is 1, the result is
// nullopt instead of wrapping to 0.
std::optional<std::uint64_t> ImportCounters::Accounted() const {
    std::uint64_t sum = 0;
    for (const std::uint64_t part : {created, altered, combined, ignored}) {
        if (part > std::numeric_limits<std::uint64_t>::max() - sum) return std::nullopt;
        sum += part;
    }
    return sum;
}

bool ImportAnswer::Has(std::uint64_t ImportCounters::*counter) const {
    return (countersPresent & BitOf(counter)) != 0;
}

ImportAnswer ReadImportAnswer(std::string_view windows1252Answer) {
    ImportAnswer answer;
    ImportAnswerWatcher watcher(answer);
    XmlAnswerCheck check(&watcher);
    // Control characters that XML forbids would stop the parse before the counters.
    check.Feed(strip_invalid_xml(windows1252Answer));
    answer.wellFormed = check.Finish();
    if (!answer.wellFormed) answer.parserReason = OneLineUtf8(check.ErrorReason());
    // noCompany is derived from the line errors collected above, so it is capped like them.
    answer.noCompany = ReadTallyErrors(answer.lineErrors).noCompany;
    return answer;
}

// The first matching check supplies the only reason shown, so the order sets precedence. DELETED
// and CANCELLED may be absent without causing a failure.
ImportVerdict JudgeImportAnswer(const ImportAnswer& answer, std::uint64_t objectsSent) {
    ImportVerdict verdict;
    const ImportCounters& c = answer.counters;
    const std::optional<std::uint64_t> accounted = c.Accounted();
    std::string missing;
    for (std::size_t i = 0; i < CounterNames.size(); ++i) {
        if (CounterFields[i] == &ImportCounters::deleted ||
            CounterFields[i] == &ImportCounters::cancelled || answer.Has(CounterFields[i]))
            continue;
        missing += (missing.empty() ? "" : ", ") + std::string(CounterNames[i]);
    }
    // Tally's own error texts win over every structural complaint, even over an answer that did
    // not parse.
    if (!answer.lineErrors.empty()) {
        verdict.why = answer.lineErrors.front();
        for (std::size_t i = 1; i < answer.lineErrors.size(); ++i)
            verdict.why += " / " + answer.lineErrors[i];
    } else if (!answer.wellFormed) {
        verdict.why = "the answer is not well-formed XML (" + answer.parserReason + ")";
    } else if (!answer.hasCounters) {
        verdict.why = "the answer holds no import counters";
    } else if (!answer.countersReadable) {
        verdict.why = "the answer holds counters that are not whole numbers of 64 bits";
    } else if (!answer.repeatedCounter.empty()) {
        verdict.why = "the answer holds " + answer.repeatedCounter + " more than once";
    } else if (!missing.empty()) {
        verdict.why = "the answer lacks the counters " + missing;
    } else if (c.errors != 0 || c.exceptions != 0) {
        verdict.why = "ERRORS " + std::to_string(c.errors) + ", EXCEPTIONS " +
                      std::to_string(c.exceptions);
    } else if (accounted != objectsSent) {
        verdict.why = "CREATED " + std::to_string(c.created) + " + ALTERED " +
                      std::to_string(c.altered) + " + COMBINED " + std::to_string(c.combined) +
                      " + IGNORED " + std::to_string(c.ignored) + " account for " +
                      (accounted ? std::to_string(*accounted) : "more than 64 bits hold") +
                      " of " + std::to_string(objectsSent) + " objects sent";
    } else {
        // Reached only when the answer is well-formed, each required counter appears exactly once
        // as a whole number, errors and exceptions are zero, and the sum matches objectsSent.
        verdict.confirmed = true;
    }
    return verdict;
}

}  // namespace korvane
