#include "core/tally/import_request.h"

#include <array>
#include <charconv>
#include <iterator>

#include "core/tally/tally_errors.h"
#include "core/text/cleaner.h"
#include "core/text/windows1252.h"
#include "core/text/xml_answer_check.h"

namespace korvane {
namespace {



const char* ReportName(ImportDataReport report) {
    return report == ImportDataReport::AllMasters ? "All Masters" : "Vouchers";
}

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

constexpr std::uint64_t ImportCounters::*CounterFields[] = {
    &ImportCounters::created, &ImportCounters::altered,   &ImportCounters::deleted,
    &ImportCounters::combined, &ImportCounters::ignored,  &ImportCounters::errors,
    &ImportCounters::cancelled, &ImportCounters::exceptions};
static_assert(std::size(CounterFields) == CounterNames.size());

template <typename Counters>
auto& CounterOf(Counters& c, std::size_t index) {
    return c.*CounterFields[index];
}

// Collects the counters under RESPONSE or IMPORTRESULT and the texts of LINEERROR and ERRORMSG.
class ImportAnswerWatcher : public XmlElementWatcher {
public:
    explicit ImportAnswerWatcher(ImportAnswer& answer) : answer_(answer) {}

    void StartElement(std::string_view prefix, std::string_view name) noexcept override {
        const std::string parent = open_.empty() ? std::string() : open_.back();
        open_.emplace_back(prefix.empty() ? name : std::string_view());
        counter_ = -1;
        if (!prefix.empty() || errorDepth_ > 0) return;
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

    void EndElement() noexcept override {
        if (open_.empty()) return;
        if (counter_ >= 0) {
            const std::string line = OneLineUtf8(counterText_);
            std::uint64_t value = 0;
            const auto [end, rc] = std::from_chars(line.data(), line.data() + line.size(), value);
            if (rc != std::errc() || end != line.data() + line.size()) {
                answer_.countersReadable = false;
            } else {
                CounterOf(answer_.counters, static_cast<std::size_t>(counter_)) += value;
            }
            answer_.hasCounters = true;
            counter_ = -1;
        }
        if (errorDepth_ == open_.size()) {
            if (answer_.lineErrors.size() < XmlAnswerCheck::MaxErrorTexts) {
                // The parser's text back in the answer's own form, then for people to read.
                std::string windows1252;
                AppendAsWindows1252(errorText_, windows1252, XmlAnswerCheck::MaxErrorTextLength);
                answer_.lineErrors.push_back(OneLineUtf8(windows1252));
            }
            errorDepth_ = 0;
        }
        open_.pop_back();
    }

    void Text(std::string_view text) noexcept override {
        if (counter_ >= 0) Append(counterText_, text);
        if (errorDepth_ > 0) Append(errorText_, text);
    }

private:
    static void Append(std::string& into, std::string_view text) {
        if (into.size() < XmlAnswerCheck::MaxErrorTextLength)
            into.append(text.substr(0, XmlAnswerCheck::MaxErrorTextLength - into.size()));
    }

    ImportAnswer& answer_;
    // Names of the open elements (empty for prefixed ones); the check bounds the depth.
    std::vector<std::string> open_;
    int counter_ = -1;          // the counter whose text is being read, or -1
    std::string counterText_;
    std::size_t errorDepth_ = 0;  // depth of the open error element, or 0
    std::string errorText_;
};

}  // namespace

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

void ImportEnvelope::Add(std::string_view wrapper, std::string_view object) {
    AppendWindows1252AsUtf8(text_, wrapper);
    AppendWindows1252AsUtf8(text_, object);
    text_ += "</TALLYMESSAGE>";
}

std::string ImportEnvelope::Finish() {
    text_ += EnvelopeTail;
    return std::move(text_);
}

std::string CompanyCheckEnvelope(std::string_view company) {
    return EnvelopeHead(ImportDataReport::AllMasters, company) +
           "<TALLYMESSAGE xmlns:UDF=\"TallyUDF\"></TALLYMESSAGE>" + std::string(EnvelopeTail);
}

ImportCounters& ImportCounters::operator+=(const ImportCounters& other) {
    for (std::size_t i = 0; i < CounterNames.size(); ++i)
        CounterOf(*this, i) += CounterOf(other, i);
    return *this;
}

ImportAnswer ReadImportAnswer(std::string_view windows1252Answer) {
    ImportAnswer answer;
    ImportAnswerWatcher watcher(answer);
    XmlAnswerCheck check(&watcher);
    // Control characters that XML forbids would stop the parse before the counters.
    check.Feed(strip_invalid_xml(windows1252Answer));
    answer.wellFormed = check.Finish();
    if (!answer.wellFormed) answer.parserReason = OneLineUtf8(check.ErrorReason());
    answer.noCompany = ReadTallyErrors(answer.lineErrors).noCompany;
    return answer;
}

ImportVerdict JudgeImportAnswer(const ImportAnswer& answer, std::uint64_t objectsSent) {
    ImportVerdict verdict;
    const ImportCounters& c = answer.counters;
    if (!answer.lineErrors.empty()) {
        verdict.why = answer.lineErrors.front();
        for (std::size_t i = 1; i < answer.lineErrors.size(); ++i)
            verdict.why += " / " + answer.lineErrors[i];
    } else if (!answer.wellFormed) {
        verdict.why = "the answer is not well-formed XML (" + answer.parserReason + ")";
    } else if (!answer.hasCounters) {
        verdict.why = "the answer holds no import counters";
    } else if (!answer.countersReadable) {
        verdict.why = "the answer holds counters that are not whole numbers";
    } else if (c.errors != 0 || c.exceptions != 0) {
        verdict.why = "ERRORS " + std::to_string(c.errors) + ", EXCEPTIONS " +
                      std::to_string(c.exceptions);
    } else if (c.Accounted() != objectsSent) {
        verdict.why = "CREATED " + std::to_string(c.created) + " + ALTERED " +
                      std::to_string(c.altered) + " + COMBINED " + std::to_string(c.combined) +
                      " + IGNORED " + std::to_string(c.ignored) + " account for " +
                      std::to_string(c.Accounted()) + " of " + std::to_string(objectsSent) +
                      " objects sent";
    } else {
        verdict.confirmed = true;
    }
    return verdict;
}

}  // namespace korvane
