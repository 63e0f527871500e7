#include "core/tally/tally_errors.h"

#include <algorithm>
#include <cstring>

#include "core/text/cleaner.h"
#include "core/text/windows1252.h"
#include "core/text/xml_answer_check.h"

namespace korvane {

namespace {
constexpr std::string_view kNoCompanyTag = "<LINEERROR ID=\"1\">";

// The tag at s, with a to z of s read as A to Z and nothing else changed.
bool TagAt(const char* s) {
    for (std::size_t k = 0; k < kNoCompanyTag.size(); ++k) {
        char c = s[k];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != kNoCompanyTag[k]) return false;
    }
    return true;
}

// Found by its first quote, which stands at a fixed place in it: an answer holds far fewer
// quotes than tags.
bool ContainsTag(std::string_view text) {
    constexpr std::size_t quoteAt = kNoCompanyTag.find('"');
    const std::size_t n = text.size();
    if (n < kNoCompanyTag.size()) return false;
    const char* base = text.data();
    const std::size_t lastStart = n - kNoCompanyTag.size();
    for (std::size_t i = 0; i <= lastStart;) {
        const void* hit = std::memchr(base + i + quoteAt, '"', lastStart + 1 - i);
        if (hit == nullptr) return false;
        i = static_cast<std::size_t>(static_cast<const char*>(hit) - base) - quoteAt;
        if (TagAt(base + i)) return true;
        ++i;
    }
    return false;
}
}  // namespace

void NoCompanyScanner::Feed(std::string_view text) {
    if (found_ || blind_) return;
    std::size_t nul = text.find('\0');
    if (nul != std::string_view::npos) {
        text = text.substr(0, nul);
        blind_ = true;
    }
    constexpr std::size_t keep = kNoCompanyTag.size() - 1;
    if (!tail_.empty()) {
        // A tag that begins in the previous text and ends in this one.
        std::string joint = tail_;
        joint.append(text.substr(0, keep));
        if (ContainsTag(joint)) {
            found_ = true;
            return;
        }
    }
    if (ContainsTag(text)) {
        found_ = true;
        return;
    }
    if (text.size() >= keep) {
        tail_.assign(text.substr(text.size() - keep));
    } else {
        tail_.append(text);
        if (tail_.size() > keep) tail_.erase(0, tail_.size() - keep);
    }
}

bool HasNoCompanyLineError(std::string_view text) {
    NoCompanyScanner scanner;
    scanner.Feed(text);
    return scanner.Found();
}

namespace {

bool ContainsIgnoringCase(std::string_view text, std::string_view part) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return std::search(text.begin(), text.end(), part.begin(), part.end(), [&](char a, char b) {
               return lower(a) == lower(b);
           }) != text.end();
}

}  // namespace

TallyErrorAnswer ReadTallyErrors(const std::vector<std::string>& texts) {
    TallyErrorAnswer answer;
    for (const std::string& text : texts) {
        if (ContainsIgnoringCase(text, "Could not find Company") ||
            ContainsIgnoringCase(text, "Could not set 'SVCurrentCompany'")) {
            answer.noCompany = true;
        } else if (ContainsIgnoringCase(text, "Could not find Report")) {
            answer.missingReport = true;
        } else if (answer.otherText.empty()) {
            answer.otherText = OneLineUtf8(text);
        }
    }
    return answer;
}

TallyErrorAnswer ReadTallyErrorsOfAnswer(std::string_view answer) {
    XmlAnswerCheck check;
    // Control characters that XML forbids would stop the parse before the error elements.
    check.Feed(strip_invalid_xml(answer));
    check.Finish();
    return ReadTallyErrors(check.ErrorTexts());
}

}  // namespace korvane
