#include "core/exportfile/branch_objects.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <optional>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "core/platform/input_file.h"
#include "core/platform/text_file.h"
#include "core/text/piece_worker.h"
#include "core/text/windows1252.h"

namespace korvane {
namespace {

// A fact of an object (a name, a number, a date) longer than this is cut: it is only shown.
constexpr std::size_t MaxFactBytes = 1024;
// Deeper nesting than the XML check allows means the text is not what was checked; the scanner
// then stops following it.
constexpr std::size_t MaxDepth = 20000;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }


// The code point of a reference's body ("amp", "#8377", "#x20B9"), or nothing.
std::optional<char32_t> Referenced(std::string_view body) {
    if (body == "amp") return U'&';
    if (body == "lt") return U'<';
    if (body == "gt") return U'>';
    if (body == "quot") return U'"';
    if (body == "apos") return U'\'';
    if (body.size() < 2 || body[0] != '#') return std::nullopt;
    const bool hex = body[1] == 'x';
    const std::string_view digits = body.substr(hex ? 2 : 1);
    if (digits.empty() || digits.size() > 8) return std::nullopt;
    char32_t cp = 0;
    for (const char c : digits) {
        int d = -1;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        if (d < 0) return std::nullopt;
        cp = cp * (hex ? 16 : 10) + static_cast<char32_t>(d);
    }
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    return cp;
}

// The bytes that end a name in a tag: blanks, '/' and '>'.
constexpr auto NameEnds = [] {
    std::array<bool, 256> ends{};
    for (const unsigned char c : {' ', '\t', '\r', '\n', '/', '>'}) ends[c] = true;
    return ends;
}();

// The '>' that ends the start or end tag opening at `lt`, found as the lexer finds it (quoted
// values passed over, the byte after '<' never taken for the end); null when the tag does not
// end before `end`, is longer than any markup is kept, or is a comment, CDATA section,
// declaration or processing instruction, which the lexer reads.
const char* EndOfWholeTag(const char* lt, const char* end) {
    if (end - lt < 3 || lt[1] == '!' || lt[1] == '?') return nullptr;
    const char* const last = end - lt > static_cast<std::ptrdiff_t>(MaxObjectBytes)
                                 ? lt + MaxObjectBytes
                                 : end;
    char quote = 0;
    for (const char* q = lt + 2; q < last; ++q) {
        const char c = *q;
        if (quote != 0) {
            if (c == quote) quote = 0;
        } else if (c == '>') {
            return q;
        } else if (c == '"' || c == '\'') {
            quote = c;
        }
    }
    return nullptr;
}

// The bytes of a name that hold no quote: in such a name no quoted value can begin.
constexpr auto PlainNameBytes = [] {
    std::array<bool, 256> plain{};
    plain.fill(true);
    for (const unsigned char c : {' ', '\t', '\r', '\n', '/', '>', '"', '\''}) plain[c] = false;
    return plain;
}();

// The element name of a start or end tag ("<LEDGER NAME=..." -> "LEDGER").
std::string_view NameOf(std::string_view tag) {
    const std::size_t at = tag.size() > 1 && tag[1] == '/' ? 2 : 1;
    std::size_t end = at;
    while (end < tag.size() && !NameEnds[static_cast<unsigned char>(tag[end])]) ++end;
    return tag.substr(at, end - at);
}

// The '>' of a tag without attributes ("<NAME>", "<NAME/>", "</NAME>", the most of an answer)
// at `lt`, found in one look at each byte of the name; null for any other tag, which
// EndOfWholeTag reads. Where it finds one, EndOfWholeTag finds the same.
const char* EndOfPlainTag(const char* lt, const char* end) {
    if (end - lt < 3 || lt[1] == '!' || lt[1] == '?') return nullptr;
    const char* const name = lt + (lt[1] == '/' ? 2 : 1);
    const char* const last = end - lt > static_cast<std::ptrdiff_t>(MaxObjectBytes)
                                 ? lt + MaxObjectBytes
                                 : end;
    const char* q = name;
    while (q < last && PlainNameBytes[static_cast<unsigned char>(*q)]) ++q;
    if (q == name || q >= last) return nullptr;
    if (*q == '>') return q;
    if (*q == '/' && q + 1 < last && q[1] == '>') return q + 1;
    return nullptr;
}

// The next '<' from `p`, or null: most are a few bytes ahead, found before memchr is called.
const char* NextOpen(const char* p, const char* end) {
    constexpr std::ptrdiff_t Near = 4;
    const char* const near = end - p > Near ? p + Near : end;
    for (const char* q = p; q < near; ++q) {
        if (*q == '<') return q;
    }
    return near == end ? nullptr
                       : static_cast<const char*>(std::memchr(near, '<', end - near));
}

// Whether the end tag from `lt` to `gt` ('<' to '>') names `name`, as NameOf would read it.
bool EndTagNames(const char* lt, const char* gt, std::string_view name) {
    const char* at = lt + 2;
    if (static_cast<std::size_t>(gt - at) < name.size()) return false;
    for (const char c : name) {
        if (*at++ != c) return false;
    }
    return NameEnds[static_cast<unsigned char>(*at)];
}

// The attributes of a start tag, raw (name, value without quotes, whole "name=..." text).
struct RawAttribute {
    std::string_view name;
    std::string_view value;
    std::string_view whole;
};
template <typename Each>
void ForEachAttribute(std::string_view tag, Each each) {
    std::size_t i = 1 + NameOf(tag).size();
    while (i < tag.size()) {
        while (i < tag.size() && IsBlank(tag[i])) ++i;
        const std::size_t nameStart = i;
        while (i < tag.size() && !IsBlank(tag[i]) && tag[i] != '=' && tag[i] != '>' &&
               tag[i] != '/')
            ++i;
        if (i == nameStart) return;
        const std::string_view name = tag.substr(nameStart, i - nameStart);
        while (i < tag.size() && (IsBlank(tag[i]) || tag[i] == '=')) ++i;
        if (i >= tag.size() || (tag[i] != '"' && tag[i] != '\'')) return;
        const char quote = tag[i];
        const std::size_t valueStart = ++i;
        while (i < tag.size() && tag[i] != quote) ++i;
        if (i >= tag.size()) return;
        each(RawAttribute{name, tag.substr(valueStart, i - valueStart),
                          tag.substr(nameStart, i + 1 - nameStart)});
        ++i;
    }
}

std::string AttributeText(std::string_view tag, std::string_view name) {
    std::string value;
    ForEachAttribute(tag, [&](const RawAttribute& a) {
        if (a.name == name && value.empty()) value = XmlTextToUtf8(a.value);
    });
    return value;
}

// The prefix a namespace declaration binds ("xmlns:UDF" -> "UDF", "xmlns" -> ""), or nothing.
std::optional<std::string_view> DeclaredPrefix(std::string_view attributeName) {
    if (attributeName == "xmlns") return std::string_view();
    if (attributeName.starts_with("xmlns:")) return attributeName.substr(6);
    return std::nullopt;
}

// Why VOUCHER elements that the import would not send as vouchers keep the file from being
// imported; `where` says where they are.
std::string LeftOutVouchers(std::uint64_t count, const std::string& where) {
    return "The file holds " + std::to_string(count) + " VOUCHER element" +
           (count == 1 ? "" : "s") + " " + where +
           ". Tally writes each voucher directly in a TALLYMESSAGE, and the import sends only "
           "those as vouchers, so nothing is imported rather than leave " +
           (count == 1 ? "it" : "them") + " out.";
}

}  // namespace

std::string XmlTextToUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b == '&') {
            const std::size_t semicolon = text.find(';', i);
            if (semicolon != std::string_view::npos && semicolon - i <= 10) {
                if (const auto cp = Referenced(text.substr(i + 1, semicolon - i - 1))) {
                    if (*cp >= 0x20 || *cp == '\t') AppendUtf8(*cp == '\t' ? U' ' : *cp, out);
                    i = semicolon;
                    continue;
                }
            }
        }
        if (b < 0x20) {
            if (IsBlank(static_cast<char>(b))) out.push_back(' ');
            continue;
        }
        AppendUtf8(Windows1252ToUnicode(b), out);
    }
    const auto first = out.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return out.substr(first, out.find_last_not_of(' ') + 1 - first);
}

BranchObjectScanner::BranchObjectScanner(Sink sink, bool keepText)
    : sink_(std::move(sink)), keepText_(keepText) {}

void BranchObjectScanner::Feed(std::string_view plain) {
    const char* p = plain.data();
    const char* const end = p + plain.size();
    pieceBegin_ = p;
    pieceEnd_ = end;
    struct AtTheEnd {
        BranchObjectScanner& scanner;
        ~AtTheEnd() {
            scanner.AppendPendingBytes();
            scanner.pieceBegin_ = scanner.pieceEnd_ = nullptr;
        }
    } atTheEnd{*this};
    const auto take = [this](const char* from, const char* to) {
        if (markup_.size() + static_cast<std::size_t>(to - from) > MaxObjectBytes + 1) {
            markupTooLong_ = true;
            return;
        }
        markup_.append(from, to);
    };
    while (p < end) {
        switch (lex_) {
        case Lex::Text: {
            if (passedOver_ && !inCompany_) p = PassOver(p, end);
            const char* lt = static_cast<const char*>(std::memchr(p, '<', end - p));
            const char* stop = lt != nullptr ? lt : end;
            if (stop > p) {
                OnObjectBytes(std::string_view(p, stop - p));
                OnFactText(std::string_view(p, stop - p));
            }
            if (lt == nullptr) return;
            // A start or end tag whole in this piece is read where it stands, uncopied.
            const char* gt = EndOfPlainTag(lt, end);
            if (gt == nullptr) gt = EndOfWholeTag(lt, end);
            if (gt != nullptr) {
                markupTooLong_ = false;
                p = gt + 1;
                OnMarkup(std::string_view(lt, static_cast<std::size_t>(p - lt)));
                break;
            }
            markup_.assign(1, '<');
            markupTooLong_ = false;
            p = lt + 1;
            lex_ = Lex::Open;
            break;
        }
        case Lex::Open:
            if (*p == '!') {
                lex_ = Lex::Bang;
            } else if (*p == '?') {
                lex_ = Lex::Skip;
                terminator_ = "?>";
                opener_ = 2;
            } else {
                lex_ = Lex::Tag;
                quote_ = 0;
            }
            markup_.push_back(*p++);
            break;
        case Lex::Bang:
            // "<!--" opens a comment, "<![CDATA[" a CDATA section; anything else ends at '>'.
            markup_.push_back(*p++);
            if (markup_ == "<!--") {
                lex_ = Lex::Skip;
                terminator_ = "-->";
                opener_ = markup_.size();
            } else if (markup_ == "<![CDATA[") {
                lex_ = Lex::Skip;
                terminator_ = "]]>";
                opener_ = markup_.size();
            } else if (!std::string_view("<!--").starts_with(markup_) &&
                       !std::string_view("<![CDATA[").starts_with(markup_)) {
                lex_ = Lex::Tag;
                quote_ = 0;
                if (markup_.back() == '>') {
                    lex_ = Lex::Text;
                    OnMarkup(markup_);
                }
            }
            break;
        case Lex::Tag: {
            const char* q = p;
            if (quote_ == 0) {
                // Most tags hold no quoted value before their '>': found at memchr's pace.
                const char* gt = static_cast<const char*>(std::memchr(p, '>', end - p));
                const char* stop = gt != nullptr ? gt : end;
                if (std::memchr(p, '"', stop - p) == nullptr &&
                    std::memchr(p, '\'', stop - p) == nullptr)
                    q = stop;
            }
            for (; q < end; ++q) {
                if (quote_ != 0) {
                    if (*q == quote_) quote_ = 0;
                } else if (*q == '"' || *q == '\'') {
                    quote_ = *q;
                } else if (*q == '>') {
                    break;
                }
            }
            if (q == end) {
                take(p, end);
                return;
            }
            take(p, q + 1);
            p = q + 1;
            lex_ = Lex::Text;
            OnMarkup(markup_);
            break;
        }
        case Lex::Skip: {
            const char last = terminator_.back();
            const char* q = static_cast<const char*>(std::memchr(p, last, end - p));
            if (q == nullptr) {
                take(p, end);
                return;
            }
            take(p, q + 1);
            p = q + 1;
            if (std::string_view(markup_).ends_with(terminator_) &&
                markup_.size() >= opener_ + terminator_.size()) {
                lex_ = Lex::Text;
                OnMarkup(markup_);
            }
            break;
        }
        }
    }
}

// Inside an object passed over nothing is kept and no fact read: its elements are only
// followed, each end tag matched with its start tag, at the pace of memchr. Stops at the end
// tag of the object itself, and at any markup the lexer must read (one cut by the piece's end, a
// comment, a CDATA section...): the '<' it stops at, or the piece's end.
const char* BranchObjectScanner::PassOver(const char* p, const char* end) {
    for (;;) {
        const char* lt = NextOpen(p, end);
        if (lt == nullptr) return end;
        const char* gt = EndOfPlainTag(lt, end);
        if (gt == nullptr) gt = EndOfWholeTag(lt, end);
        if (gt == nullptr) return lt;
        if (lt[1] == '/') {
            if (open_.Size() <= objectDepth_) return lt;
            if (!EndTagNames(lt, gt, open_.Top())) misnested_ = true;
            open_.Pop();
            declarations_.pop_back();
        } else if (open_.Size() < MaxDepth && gt[-1] != '/') {
            open_.Push(NameOf(std::string_view(lt, static_cast<std::size_t>(gt + 1 - lt))));
            declarations_.emplace_back();
        }
        p = gt + 1;
    }
}

void BranchObjectScanner::OnObjectBytes(std::string_view bytes) {
    if (objectDepth_ == 0 || objectTooLarge_ || passedOver_) return;
    objectBytes_ += bytes.size();
    if (objectBytes_ > MaxObjectBytes || markupTooLong_) {
        objectTooLarge_ = true;
        pendingBegin_ = pendingEnd_ = nullptr;
        std::string().swap(object_.text);
        return;
    }
    if (!keepText_ || bytes.empty()) return;
    const char* const from = bytes.data();
    const char* const to = from + bytes.size();
    const std::less_equal<const char*> notAfter;
    if (from == pendingEnd_) {
        pendingEnd_ = to;
    } else if (pieceBegin_ != nullptr && notAfter(pieceBegin_, from) && notAfter(to, pieceEnd_)) {
        AppendPendingBytes();
        pendingBegin_ = from;
        pendingEnd_ = to;
    } else {
        // Markup gathered across pieces: it will not stay where it is.
        AppendPendingBytes();
        object_.text.append(bytes);
    }
}

void BranchObjectScanner::AppendPendingBytes() {
    if (pendingBegin_ != pendingEnd_) object_.text.append(pendingBegin_, pendingEnd_);
    pendingBegin_ = pendingEnd_ = nullptr;
}

void BranchObjectScanner::OnFactText(std::string_view text) {
    if (field_ != nullptr && field_->size() < MaxFactBytes)
        field_->append(text.substr(0, MaxFactBytes - field_->size()));
    if (inCompany_ && companyText_.size() < MaxFactBytes)
        companyText_.append(text.substr(0, MaxFactBytes - companyText_.size()));
}

void BranchObjectScanner::OnMarkup(std::string_view tag) {
    if (tag.starts_with("</")) {
        OnObjectBytes(tag);
        EndElement(NameOf(tag));
    } else if (tag.starts_with("<?") || tag.starts_with("<!")) {
        OnObjectBytes(tag);
        if (tag.starts_with("<![CDATA[") && tag.size() >= 12)
            OnFactText(tag.substr(9, tag.size() - 12));
    } else {
        StartElement(tag, tag.ends_with("/>"));
    }
}

void BranchObjectScanner::StartElement(std::string_view tag, bool empty) {
    if (open_.Size() >= MaxDepth) return;
    const std::string_view name = NameOf(tag);
    const std::size_t depth = open_.Size() + 1;
    std::vector<std::shared_ptr<const std::string>> declared;
    if (depth == 1) {
        if (root_.empty()) root_ = name;
        else misnested_ = true;  // a second root
        if (empty) rootClosed_ = true;
    }

    if (objectDepth_ > 0) {
        OnObjectBytes(tag);
        if (depth == objectDepth_ + 1 && !empty && field_ == nullptr && !passedOver_) {
            std::string* fact = nullptr;
            if (name == "DATE") fact = &object_.date;
            else if (name == "VOUCHERTYPENAME") fact = &object_.voucherType;
            else if (name == "VOUCHERNUMBER") fact = &object_.number;
            else if (name == "GUID") fact = &object_.guid;
            else if (name == "ISCANCELLED") fact = &object_.cancelled;
            else if (name == "ISOPTIONAL") fact = &object_.optional;
            if (fact != nullptr && fact->empty()) {
                field_ = fact;
                fieldDepth_ = depth;
            }
        }
    } else if (messageDepth_ > 0) {
        if (depth == messageDepth_ + 1) {
            // An object begins.
            pendingBegin_ = pendingEnd_ = nullptr;
            object_ = BranchObject{};
            object_.type = name;
            object_.name = AttributeText(tag, "NAME");
            if (object_.IsVoucher()) {
                object_.remoteId = AttributeText(tag, "REMOTEID");
                object_.voucherType = AttributeText(tag, "VCHTYPE");
            }
            passedOver_ = wanted_ && !wanted_(object_);
            if (keepText_ && !passedOver_) object_.wrapper = wrapper_;
            objectBytes_ = wrapperBytes_;
            objectTooLarge_ = markupTooLong_ || wrapperTooLarge_;
            objectDepth_ = depth;
            OnObjectBytes(tag);
            if (empty) {
                Emit();
                return;
            }
        }
    } else if (name == "TALLYMESSAGE") {
        if (empty) return;
        messageDepth_ = depth;
        OnMessageStart(tag);
    } else {
        if (name == "SVCURRENTCOMPANY" && !companyDone_ && !empty) {
            inCompany_ = true;
            companyText_.clear();
        }
        if (name == "VOUCHER") {
            if (strayVouchers_++ == 0 && !open_.Empty()) strayParent_ = open_.Top();
        }
        ForEachAttribute(tag, [&](const RawAttribute& a) {
            if (DeclaredPrefix(a.name))
                declared.push_back(std::make_shared<const std::string>(a.whole));
        });
    }
    if (empty) return;
    open_.Push(name);
    declarations_.push_back(std::move(declared));
}

void BranchObjectScanner::OnMessageStart(std::string_view tag) {
    // The namespaces bound around it go along, unless it binds the prefix itself; they count
    // toward the size of each of its objects, and are shared by them.
    std::vector<std::string_view> own;
    ForEachAttribute(tag, [&](const RawAttribute& a) {
        if (const auto prefix = DeclaredPrefix(a.name)) own.push_back(*prefix);
    });
    wrapper_ = MessageStartTag{};
    wrapperBytes_ = tag.size();
    for (auto level = declarations_.rbegin(); level != declarations_.rend(); ++level) {
        for (const auto& declaration : *level) {
            const std::string_view whole(*declaration);
            const auto prefix = DeclaredPrefix(whole.substr(0, whole.find('=')));
            if (!prefix || std::find(own.begin(), own.end(), *prefix) != own.end()) continue;
            own.push_back(*prefix);
            wrapper_.inherited.push_back(declaration);
            wrapperBytes_ += 1 + whole.size();
        }
    }
    // A start tag cut short (longer than any markup is kept) is never sent.
    wrapperTooLarge_ = markupTooLong_ || wrapperBytes_ > MaxObjectBytes;
    if (wrapperTooLarge_ || !keepText_) {
        wrapper_ = MessageStartTag{};
    } else {
        wrapper_.own = std::make_shared<const std::string>(tag.substr(0, tag.size() - 1));
    }
}

bool BranchObjectScanner::Whole() const {
    return rootClosed_ && !misnested_ && open_.Empty() && lex_ == Lex::Text && !markupTooLong_;
}

void BranchObjectScanner::EndElement(std::string_view name) {
    if (open_.Empty()) {
        misnested_ = true;
        return;
    }
    if (open_.Top() != name) misnested_ = true;
    const std::size_t depth = open_.Size();
    if (depth == 1) rootClosed_ = true;
    if (field_ != nullptr && depth == fieldDepth_) field_ = nullptr;
    if (depth == objectDepth_) Emit();
    if (depth == messageDepth_) messageDepth_ = 0;
    if (inCompany_ && open_.Top() == "SVCURRENTCOMPANY") {
        company_ = XmlTextToUtf8(companyText_);
        companyRaw_ = companyText_;
        inCompany_ = false;
        companyDone_ = true;
    }
    open_.Pop();
    declarations_.pop_back();
}

void BranchObjectScanner::Emit() {
    AppendPendingBytes();
    objectDepth_ = 0;
    field_ = nullptr;
    if (passedOver_) {
        passedOver_ = false;
        return;
    }
    if (objectTooLarge_) {
        if (oversized_.empty()) oversized_ = object_.type + " " + object_.name;
        return;
    }
    if (object_.type == "COMPANY" && !keepCompanies_) {
        ++companiesLeftOut_;
        return;
    }
    for (std::string* fact :
         {&object_.voucherType, &object_.number, &object_.date, &object_.guid,
          &object_.cancelled, &object_.optional}) {
        *fact = XmlTextToUtf8(*fact);
    }
    sink_(std::move(object_));
}

std::vector<std::string_view> MessageStartTag::Pieces() const {
    std::vector<std::string_view> pieces;
    if (!own) return pieces;
    pieces.emplace_back(*own);
    for (const auto& declaration : inherited) {
        pieces.emplace_back(" ");
        pieces.emplace_back(*declaration);
    }
    pieces.emplace_back(">");
    return pieces;
}

std::size_t MessageStartTag::Size() const {
    std::size_t size = 0;
    for (const std::string_view piece : Pieces()) size += piece.size();
    return size;
}

std::string MessageStartTag::Text() const {
    std::string text;
    for (const std::string_view piece : Pieces()) text += piece;
    return text;
}

std::string HashText(std::uint64_t hash) {
    static constexpr char Digits[] = "0123456789abcdef";
    std::string text(16, '0');
    for (int i = 15; i >= 0; --i, hash >>= 4)
        text[static_cast<std::size_t>(i)] = Digits[hash & 0xF];
    return text;
}

BranchFileSurvey SurveyBranchFile(InputFile& file, const CipherKey& key) {
    BranchFileSurvey survey;
    std::vector<std::pair<std::string, std::uint64_t>> masterTypes;
    std::string lastType;
    BranchObjectScanner scanner(
        [&](BranchObject&& object) {
            if (object.IsVoucher()) {
                ++survey.vouchers;
                return;
            }
            ++survey.masters;
            if (object.type != lastType || survey.masterRuns.empty()) {
                if (survey.masterRuns.size() < MaxMasterRuns) survey.masterRuns.push_back(0);
                lastType = object.type;
            }
            ++survey.masterRuns.back();
            const auto known = std::find_if(masterTypes.begin(), masterTypes.end(),
                                            [&](const auto& t) { return t.first == object.type; });
            if (known != masterTypes.end()) {
                ++known->second;
            } else if (masterTypes.size() < MaxMasterNames) {
                masterTypes.emplace_back(object.type, 1);
            } else {
                survey.problem = "The file holds masters of more than " +
                                 std::to_string(MaxMasterNames) + " kinds.";
            }
        },
        false);
    // The objects are found on a thread of their own while the parser checks the same text:
    // the two take about as long, and the survey comes before anything is sent.
    PieceWorker objects(
        [&scanner](std::string_view plain) {
            scanner.Feed(plain);
            return true;
        },
        [] {});
    TextHandover& toObjects = objects.Handover();
    bool objectsGaveUp = false;
    ExportInspector inspector(key, [&](std::string_view plain) {
        while (!plain.empty() && !objectsGaveUp) {
            Piece piece = toObjects.Acquire();
            if (!piece.Usable()) {
                objectsGaveUp = true;  // the scanner threw; Join() says what
                return;
            }
            const std::size_t n = std::min(plain.size(), PieceSize);
            piece.bytes.assign(plain.data(), n);
            piece.size = n;
            toObjects.Put(std::move(piece));
            plain.remove_prefix(n);
        }
    });

    XXH3_state_t hashState;
    XXH3_64bits_reset(&hashState);
    std::string buffer(1024 * 1024, '\0');
    std::uint64_t offset = 0;
    while (const std::size_t n = file.ReadAt(offset, buffer.data(), buffer.size())) {
        XXH3_64bits_update(&hashState, buffer.data(), n);
        inspector.Feed(std::string_view(buffer.data(), n));
        offset += n;
    }
    survey.inspection = inspector.Finish();
    objects.Join();
    survey.size = offset;
    survey.hash = XXH3_64bits_digest(&hashState);
    survey.company = scanner.Company();
    survey.companiesLeftOut = scanner.CompaniesLeftOut();
    survey.types = std::move(masterTypes);
    if (survey.vouchers > 0) survey.types.emplace_back("VOUCHER", survey.vouchers);
    if (!scanner.Oversized().empty()) {
        survey.problem = "The file holds an object larger than " +
                         std::to_string(MaxObjectBytes / (1024 * 1024)) + " MiB (" +
                         scanner.Oversized() + ", the start tag of its TALLYMESSAGE counted), "
                         "more than a request to Tally may carry.";
    } else if (const std::uint64_t stray = scanner.StrayVouchers(); stray > 0) {
        // Imported without them, the head office's books would lack them with nothing but a
        // line in the account to say so; refused, nothing is lost.
        const std::string parent = scanner.StrayVoucherParent();
        survey.problem = LeftOutVouchers(stray, "outside any TALLYMESSAGE (the first " +
                                                    (parent.empty() ? std::string("at the top")
                                                                    : "directly in " + parent) +
                                                    ")") +
                         " Export the branch's books again, or put each such voucher in a "
                         "TALLYMESSAGE of its own.";
    } else if (survey.inspection.IsWhole() && survey.inspection.vouchers > survey.vouchers) {
        // A VOUCHER inside another object (a ledger, a voucher, the branch's COMPANY) would go
        // to Tally only as a part of that object, never as a voucher of its own: left out as a
        // stray one would be, while inspect counts it.
        survey.problem =
            LeftOutVouchers(survey.inspection.vouchers - survey.vouchers,
                            "inside other objects, of " +
                                std::to_string(survey.inspection.vouchers) + " in all") +
            " Export the branch's books again.";
    } else if (survey.Objects() == 0 && survey.problem.empty()) {
        survey.problem = "The file holds no TALLYMESSAGE objects: there is nothing to import.";
    }
    return survey;
}

BranchObjectReader::BranchObjectReader(InputFile& file, std::uint64_t surveyedSize,
                                       bool vouchers, std::uint64_t skip, const CipherKey& key)
    : file_(file), plainSize_(surveyedSize >= 2 ? surveyedSize - 2 : 0), cipher_(key, false),
      cipherText_(64 * 1024, '\0'), plain_(64 * 1024, '\0') {
    // The file must still be the one surveyed (an export file is replaced, never changed in
    // place, so an open file keeps its bytes; a different size means another file).
    if (file_.Size() != surveyedSize) throw IoError(100, "the file changed since it was checked");
    scanner_ = std::make_unique<BranchObjectScanner>(
        [this, vouchers, skip, seen = std::uint64_t{0}](BranchObject&& object) mutable {
            if (object.IsVoucher() != vouchers) return;
            if (seen++ < skip) return;
            ready_.push_back(std::move(object));
        },
        true);
}

BranchObjectReader::~BranchObjectReader() = default;

bool BranchObjectReader::Next(BranchObject& object) {
    while (ready_.empty() && offset_ < plainSize_) {
        const auto want = static_cast<std::size_t>(
            std::min<std::uint64_t>(cipherText_.size(), plainSize_ - offset_));
        const std::size_t n = file_.ReadAt(offset_, cipherText_.data(), want);
        if (n == 0) throw IoError(100, IoErrorMessage(100));
        cipher_.Process(reinterpret_cast<const std::uint8_t*>(cipherText_.data()), n,
                        reinterpret_cast<std::uint8_t*>(plain_.data()));
        offset_ += n;
        scanner_->Feed(std::string_view(plain_.data(), n));
    }
    if (ready_.empty()) return false;
    object = std::move(ready_.front());
    ready_.pop_front();
    return true;
}

}  // namespace korvane
