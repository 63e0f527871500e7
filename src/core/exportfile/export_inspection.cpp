/*
 * Inspects an enciphered export file in one streaming pass. ExportInspector deciphers each piece
 * with a StreamCipher and passes the plain text to a ReferenceCounter, to the XML answer check
 * (which drives a Watcher that tallies masters, voucher dates and the company) and to an optional
 * tap. Each Feed holds back the last two enciphered bytes, so Finish can test them against a
 * literal CR LF that is never deciphered. Call Feed any number of times, then Finish, which picks
 * the state in a fixed order: cut short, not well-formed, no envelope, else whole. InspectionJson
 * and InspectionText render the resulting ExportInspection.
 */
#include "core/exportfile/export_inspection.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "core/platform/input_file.h"
#include "core/platform/text_file.h"
#include "core/text/windows1252.h"
#include "core/text/xml_answer_check.h"

namespace korvane {
namespace {

// Deciphered text goes to the parser in pieces of at most this size.
constexpr std::size_t PieceSize = 1024 * 1024;
// A DATE text longer than this is no date; what comes beyond it is not kept.
constexpr std::size_t MaxDateText = 64;

// Gregorian rule: 2024 and 2000 are leap years, 1900 is not.
bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The date as yyyymmdd when the text (blanks around it allowed) is a valid one, else empty.
std::string YyyymmddOf(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    // After trimming, exactly eight digits are required, so "2024-1-1" or "2024011" yield empty.
    if (text.size() != 8 || !std::all_of(text.begin(), text.end(),
                                         [](char c) { return c >= '0' && c <= '9'; })) {
        return {};
    }
    const auto number = [text](std::size_t at, std::size_t digits) {
        int n = 0;
        for (std::size_t i = at; i < at + digits; ++i) n = n * 10 + (text[i] - '0');
        return n;
    };
    const int year = number(0, 4);
    const int month = number(4, 2);
    const int day = number(6, 2);
    static constexpr int DaysIn[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Worked case: "20230229" gives month 2, days 28 because 2023 is not a leap year, and 29 > 28
    // returns empty; "20240229" passes.
    if (year == 0 || month < 1 || month > 12 || day < 1) return {};
    const int days = DaysIn[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
    if (day > days) return {};
    // The trimmed digits are returned as they stand; fixed-width yyyymmdd compares as text in date
    // order, which EndElement relies on.
    return std::string(text);
}

// What each open element is to the inspection; one byte per level of nesting, which the
// parser's own depth limit bounds.
enum class Kind : unsigned char { Other, TallyMessage, Voucher, VoucherDate, Company };

// Watches the parse for masters and voucher dates; the check itself counts envelopes and
// vouchers.
class Watcher : public XmlElementWatcher {
public:
    explicit Watcher(ExportInspection& result) : result_(result) {}

    // Classifies the new element by its own name and its parent's kind: DATE counts only directly
    // inside VOUCHER, and SVCURRENTCOMPANY only while no company has been recorded, so the first
    // one wins wherever it stands.
    void StartElement(std::string_view prefix, std::string_view localName) noexcept override {
        const Kind parent = open_.empty() ? Kind::Other : open_.back();
        const bool plain = prefix.empty();
        Kind kind = Kind::Other;
        if (plain && localName == "TALLYMESSAGE") {
            kind = Kind::TallyMessage;
        } else if (plain && localName == "VOUCHER") {
            kind = Kind::Voucher;
        } else if (plain && localName == "DATE" && parent == Kind::Voucher) {
            kind = Kind::VoucherDate;
            dateText_.clear();
        } else if (plain && localName == "SVCURRENTCOMPANY" && !result_.company) {
            kind = Kind::Company;
            companyText_.clear();
        }
        // Every element child of TALLYMESSAGE except VOUCHER is counted as a master, a prefixed
        // one under "prefix:name" such as "UDF:X"; COMPANY children are counted here too.
        if (parent == Kind::TallyMessage && kind != Kind::Voucher) {
            CountMaster(plain ? std::string(localName)
                              : std::string(prefix) + ':' + std::string(localName));
        }
        open_.push_back(kind);
    }

    void EndElement() noexcept override {
        if (open_.empty()) return;
        if (open_.back() == Kind::Company) result_.company = OneLineUtf8(companyText_);
        if (open_.back() == Kind::VoucherDate) {
            // Text over MaxDateText is rejected without parsing; a valid date widens the
            // first/last range by plain string comparison, which is date order for yyyymmdd.
            const std::string date = dateText_.size() <= MaxDateText ? YyyymmddOf(dateText_) : "";
            if (!date.empty()) {
                if (result_.firstVoucherDate.empty() || date < result_.firstVoucherDate)
                    result_.firstVoucherDate = date;
                if (result_.lastVoucherDate.empty() || date > result_.lastVoucherDate)
                    result_.lastVoucherDate = date;
            }
        }
        open_.pop_back();
    }

    // Text of one element may arrive in several calls, so both collectors append rather than
    // assign.
    void Text(std::string_view text) noexcept override {
        if (open_.empty()) return;
        if (open_.back() == Kind::Company) {
            // Back in the file's own form, as Windows-1252 with references.
            AppendAsWindows1252(text, companyText_, MaxCompanyNameBytes);
            return;
        }
        if (open_.back() != Kind::VoucherDate) return;
        // One character beyond the limit is enough to know that it is no date.
        if (dateText_.size() <= MaxDateText)
            dateText_.append(text.substr(0, MaxDateText + 1 - dateText_.size()));
    }

private:
    // The first MaxMasterNames distinct names get their own entry in order of first appearance,
    // with index_ mapping each name to its position in result_.masters; later new names only raise
    // mastersOfOtherNames.
    void CountMaster(std::string name) {
        const auto found = index_.find(name);
        if (found != index_.end()) {
            ++result_.masters[found->second].second;
        } else if (result_.masters.size() < MaxMasterNames) {
            index_.emplace(name, result_.masters.size());
            result_.masters.emplace_back(std::move(name), 1);
        } else {
            ++result_.mastersOfOtherNames;
        }
    }

    ExportInspection& result_;
    std::vector<Kind> open_;
    std::string dateText_;
    std::string companyText_;
    std::unordered_map<std::string, std::size_t> index_;
};

// Counts the character references to characters above U+00FF, decimal ("&#8377;") or
// hexadecimal ("&#x20B9;"), in text that arrives in pieces cut anywhere. Only the text is read:
// a reference in a comment counts too, though the export never writes one there.
class ReferenceCounter {
public:
    // Jumps to the next '&' with memchr, then reads one character at a time; step_ survives
    // between calls, so a reference cut across two pieces is counted once.
    void Feed(std::string_view text) {
        const char* p = text.data();
        const char* const end = p + text.size();
        while (p < end) {
            if (step_ == Step::Outside) {
                p = static_cast<const char*>(std::memchr(p, '&', static_cast<std::size_t>(end - p)));
                if (p == nullptr) return;
                ++p;
                step_ = Step::Ampersand;
                continue;
            }
            Read(*p++);
        }
    }
    std::uint64_t Count() const { return count_; }

private:
    enum class Step : unsigned char { Outside, Ampersand, Hash, Decimal, Hex };
    static constexpr int MaxDigits = 8;

    // Hex letters count as digits only in the Hex step; elsewhere they end the reference.
    void Read(char c) {
        const int digit = c >= '0' && c <= '9'                  ? c - '0'
                          : step_ == Step::Hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : step_ == Step::Hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                                      : -1;
        switch (step_) {
            case Step::Ampersand:
                // "&&#233;" works because a second '&' restarts the reference instead of dropping
                // it.
                step_ = c == '#' ? Step::Hash : c == '&' ? Step::Ampersand : Step::Outside;
                return;
            case Step::Hash:
                // Only a lower-case 'x' opens a hexadecimal reference; "&#X20B9;" is not counted.
                if (c == 'x') {
                    Start(Step::Hex);
                    return;
                }
                // The first decimal digit both starts the Decimal step and is read again as its
                // first digit.
                if (digit >= 0) {
                    Start(Step::Decimal);
                    Read(c);
                    return;
                }
                break;
            case Step::Decimal:
            case Step::Hex:
                if (digit >= 0) {
                    // Leading zeros are allowed and count for nothing; more significant digits
                    // than any character needs make it no reference to one.
                    if (value_ != 0 || digit != 0) ++digits_;
                    if (digits_ > MaxDigits) break;
                    value_ = value_ * (step_ == Step::Hex ? 16 : 10) + static_cast<unsigned>(digit);
                    return;
                }
                // Only a ';' ends a counted reference, and only for U+0100 to U+10FFFF: "&#233;"
                // (0xE9) is not counted.
                if (c == ';' && value_ > 0xFF && value_ <= 0x10FFFF) ++count_;
                break;
            case Step::Outside: break;
        }
        // A '&' that breaks off a reference begins a new one.
        step_ = c == '&' ? Step::Ampersand : Step::Outside;
    }
    void Start(Step step) {
        step_ = step;
        value_ = 0;
        digits_ = 0;
    }

    Step step_ = Step::Outside;
    std::uint64_t value_ = 0;
    int digits_ = 0;
    std::uint64_t count_ = 0;
};

}  // namespace

std::uint64_t ExportInspection::MasterCount() const {
    std::uint64_t n = mastersOfOtherNames;
    for (const auto& master : masters) n += master.second;
    return n;
}

// Empty for a whole file; each damaged state has a fixed sentence.
std::string DamageMessage(const ExportInspection& inspection) {
    switch (inspection.state) {
        case ExportInspection::State::Whole: return {};
        case ExportInspection::State::CutShort:
            return "The file is damaged: it does not end in CR LF, as every export file does, so "
                   "it was cut short (most often in transfer).";
        case ExportInspection::State::NotWellFormed:
            return "The file is damaged, or was enciphered with another key.";
        case ExportInspection::State::NoEnvelope:
            return "The file holds no ENVELOPE element, which every export file holds: it is not "
                   "an export file, or was enciphered with another key.";
    }
    return {};
}

struct ExportInspector::Impl {
    // Member order matters: result precedes watcher, which holds a reference to it, and watcher
    // precedes check, which is given its address.
    Impl(const CipherKey& key, ExportInspector::PlainTap tap)
        : cipher(key, false), check(&watcher), plainTap(std::move(tap)) {}

    ExportInspection result;
    Watcher watcher{result};
    StreamCipher cipher;
    XmlAnswerCheck check;
    ExportInspector::PlainTap plainTap;
    ReferenceCounter references;
    std::uint64_t size = 0;
    // The last two bytes seen: the CR LF that ends the file, unless more bytes follow.
    std::string held;
    // One PieceSize buffer reused for every deciphered piece.
    std::string plain = std::string(PieceSize, '\0');

    // Once the check has failed, later text is neither deciphered nor counted nor tapped; the
    // result will be NotWellFormed unless the ending already makes it CutShort.
    void Decipher(std::string_view enciphered) {
        while (!enciphered.empty() && !check.Failed()) {
            const std::size_t n = std::min(enciphered.size(), plain.size());
            cipher.Process(reinterpret_cast<const std::uint8_t*>(enciphered.data()), n,
                           reinterpret_cast<std::uint8_t*>(plain.data()));
            references.Feed(std::string_view(plain.data(), n));
            check.Feed(std::string_view(plain.data(), n));
            if (plainTap) plainTap(std::string_view(plain.data(), n));
            enciphered.remove_prefix(n);
        }
    }
};

ExportInspector::ExportInspector(const CipherKey& key, PlainTap plainTap)
    : impl_(std::make_unique<Impl>(key, std::move(plainTap))) {}
ExportInspector::~ExportInspector() = default;

// size counts every byte fed, the closing CR LF included.
void ExportInspector::Feed(std::string_view enciphered) {
    Impl& s = *impl_;
    s.size += enciphered.size();
    // Pieces of 0 or 1 byte go through held. Example: held "ab", feed "c": held becomes "abc",
    // extra is 1, "a" is deciphered and held keeps "bc".
    if (enciphered.size() < 2) {
        s.held.append(enciphered);
        if (s.held.size() <= 2) return;
        const std::size_t extra = s.held.size() - 2;
        s.Decipher(std::string_view(s.held).substr(0, extra));
        s.held.erase(0, extra);
        return;
    }
    // The held bytes come before the new piece in the stream, so they are deciphered first; then
    // all but its last two, which become the new held bytes.
    s.Decipher(s.held);
    s.Decipher(enciphered.substr(0, enciphered.size() - 2));
    s.held.assign(enciphered.substr(enciphered.size() - 2));
}

ExportInspection ExportInspector::Finish() {
    Impl& s = *impl_;
    ExportInspection& r = s.result;
    r.fileSize = s.size;
    // Fewer than two bytes in all, or any other ending, makes the file CutShort before the parser
    // is asked.
    if (s.held != "\r\n") {
        r.state = ExportInspection::State::CutShort;
    } else if (!s.check.Finish()) {
        r.state = ExportInspection::State::NotWellFormed;
        r.parserReason = s.check.ErrorReason();
        // Trailing line breaks of the parser's reason are stripped so it fits one line.
        while (!r.parserReason.empty() &&
               (r.parserReason.back() == '\n' || r.parserReason.back() == '\r'))
            r.parserReason.pop_back();
        r.line = s.check.ErrorLine();
        r.column = s.check.ErrorColumn();
    } else if (s.check.EnvelopeCount() == 0) {
        r.state = ExportInspection::State::NoEnvelope;
    }
    // Counts are copied in every state, also for a damaged file.
    r.envelopes = s.check.EnvelopeCount();
    r.vouchers = s.check.VoucherCount();
    r.charactersAsReferences = s.references.Count();
    return r;
}

ExportInspection InspectExportFile(const std::string& path, const CipherKey& key) {
    InputFile file(path);
    ExportInspector inspector(key);
    std::string buffer(PieceSize, '\0');
    // Reads until Read returns 0 bytes.
    while (const std::size_t n = file.Read(buffer.data(), buffer.size()))
        inspector.Feed(std::string_view(buffer.data(), n));
    return inspector.Finish();
}

namespace {

// A JSON string: quotes, backslashes and control characters escaped; a byte that is not part
// of valid UTF-8 becomes U+FFFD, so the result is always valid JSON.
std::string JsonString(std::string_view text) {
    std::string out = "\"";
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            switch (c) {
                case '"': out += "\\\""; break;
                case '\\': out += "\\\\"; break;
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                default:
                    if (c < 0x20 || c == 0x7F) {
                        char code[8];
                        std::snprintf(code, sizeof code, "\\u%04x", c);
                        out += code;
                    } else {
                        out += static_cast<char>(c);
                    }
            }
            ++i;
            continue;
        }
        // The length of a well-formed UTF-8 sequence starting here, or 0.
        std::size_t length = 0;
        // Lead bytes 0x80 to 0xC1 and 0xF5 and above never start a valid sequence, so length stays
        // 0.
        if (c >= 0xC2 && c <= 0xDF) length = 2;
        else if (c >= 0xE0 && c <= 0xEF) length = 3;
        else if (c >= 0xF0 && c <= 0xF4) length = 4;
        // A sequence cut by the end of the text is invalid.
        bool valid = length > 0 && i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k)
            valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        if (valid && length >= 3) {
            const auto second = static_cast<unsigned char>(text[i + 1]);
            // No overlong forms, no surrogates, nothing beyond U+10FFFF.
            if ((c == 0xE0 && second < 0xA0) || (c == 0xED && second > 0x9F) ||
                (c == 0xF0 && second < 0x90) || (c == 0xF4 && second > 0x8F))
                valid = false;
        }
        if (valid) {
            out.append(text.substr(i, length));
            i += length;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    out += '"';
    return out;
}

// A yyyymmdd date as day/month/year, the form of the export's own dates.
std::string DayMonthYear(const std::string& yyyymmdd) {
    return std::to_string(std::stoi(yyyymmdd.substr(6, 2))) + "/" +
           std::to_string(std::stoi(yyyymmdd.substr(4, 2))) + "/" + yyyymmdd.substr(0, 4);
}

const char* StateName(ExportInspection::State state) {
    switch (state) {
        case ExportInspection::State::Whole: return "whole";
        case ExportInspection::State::CutShort: return "cut-short";
        case ExportInspection::State::NotWellFormed: return "not-well-formed";
        case ExportInspection::State::NoEnvelope: return "no-envelope";
    }
    return "";
}

}  // namespace

// A damaged file gets its message, plus parser reason, line and column only for NotWellFormed;
// counts appear only for a whole file.
std::string InspectionJson(const ExportInspection& r, std::string_view fileName) {
    std::string out = "{\"file\":" + JsonString(fileName) +
                      ",\"size\":" + std::to_string(r.fileSize) + ",\"state\":\"" +
                      StateName(r.state) + "\",\"whole\":" + (r.IsWhole() ? "true" : "false");
    if (!r.IsWhole()) {
        out += ",\"message\":" + JsonString(DamageMessage(r));
        if (r.state == ExportInspection::State::NotWellFormed) {
            out += ",\"reason\":" + JsonString(r.parserReason) +
                   ",\"line\":" + std::to_string(r.line) +
                   ",\"column\":" + std::to_string(r.column);
        }
        return out + "}";
    }
    out += ",\"envelopes\":" + std::to_string(r.envelopes) +
           ",\"vouchers\":" + std::to_string(r.vouchers) +
           ",\"masterCount\":" + std::to_string(r.MasterCount()) + ",\"masters\":{";
    for (std::size_t i = 0; i < r.masters.size(); ++i) {
        if (i > 0) out += ',';
        out += JsonString(r.masters[i].first) + ":" + std::to_string(r.masters[i].second);
    }
    out += "}";
    // Written only when some master names overflowed MaxMasterNames.
    if (r.mastersOfOtherNames > 0)
        out += ",\"mastersOfOtherNames\":" + std::to_string(r.mastersOfOtherNames);
    // An empty date and a missing company are written as JSON null.
    const auto date = [](const std::string& d) { return d.empty() ? "null" : JsonString(d); };
    out += ",\"firstVoucherDate\":" + date(r.firstVoucherDate) +
           ",\"lastVoucherDate\":" + date(r.lastVoucherDate) +
           ",\"company\":" + (r.company ? JsonString(*r.company) : "null") +
           ",\"charactersAsReferences\":" + std::to_string(r.charactersAsReferences) + "}";
    return out;
}

// A damaged file is reported by name, size and state only.
std::string InspectionText(const ExportInspection& r, std::string_view fileName) {
    std::string out = "File: " + std::string(fileName) + "\n";
    out += "Size: " + std::to_string(r.fileSize) + " bytes\n";
    if (!r.IsWhole()) {
        out += "State: damaged\n";
        return out;
    }
    out += "State: whole\n";
    out += "Envelopes: " + std::to_string(r.envelopes) + "\n";
    out += "Vouchers: " + std::to_string(r.vouchers) + "\n";
    out += "Masters: " + std::to_string(r.MasterCount());
    // The per-type list appears only when there is at least one master.
    if (r.MasterCount() > 0) {
        out += " (";
        for (std::size_t i = 0; i < r.masters.size(); ++i) {
            if (i > 0) out += ", ";
            out += r.masters[i].first + " " + std::to_string(r.masters[i].second);
        }
        if (r.mastersOfOtherNames > 0)
            out += ", " + std::to_string(r.mastersOfOtherNames) + " of further names";
        out += ")";
    }
    out += "\n";
    if (r.firstVoucherDate.empty()) {
        out += "Voucher dates: none\n";
    } else {
        out += "Voucher dates: " + r.firstVoucherDate + " to " + r.lastVoucherDate + " (" +
               DayMonthYear(r.firstVoucherDate) + " to " + DayMonthYear(r.lastVoucherDate) +
               ")\n";
    }
    if (r.company) out += "Company: " + *r.company + "\n";
    out += "Characters kept as references: " + std::to_string(r.charactersAsReferences) + "\n";
    return out;
}

}  // namespace korvane
