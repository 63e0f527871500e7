#include "core/text/xml_answer_check.h"

#include <libxml/parser.h>
#include <libxml/dict.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/text/windows1252.h"

namespace korvane {

namespace {

// The parser holding back more than this means a large construct is on its way: from here on
// its attributes are counted as it arrives. Smaller tags are counted by the parser itself.
constexpr std::size_t HeldScanFrom = 4 * 1024;

// Counts the attributes of the start tags in text that the parser holds back because the tag is
// not complete yet. The parser compares every attribute of a tag with every other once the
// whole tag is in, so a tag with very many would cost time in the square of their number; they
// are counted first, while the tag arrives. A small lexer: text, markup that holds no
// attributes (end tags, comments, CDATA, declarations, processing instructions), start tags
// and their quoted values.
class HeldTagScan {
public:
    void Start(bool inCdata) {
        state_ = Text;
        if (inCdata) SkipTo("]]>");
        attributes_ = 0;
    }

    // False once a start tag has more than `max` attributes.
    bool Scan(std::string_view text, int max) {
        const char* p = text.data();
        const char* const end = p + text.size();
        while (p < end) {
            switch (state_) {
            case Text:
                p = static_cast<const char*>(std::memchr(p, '<', Left(p, end)));
                if (p == nullptr) return true;
                ++p;
                state_ = Open;
                break;
            case Open:
                if (*p == '/' || *p == '?') {
                    SkipTo(*p == '/' ? ">" : "?>");
                } else if (*p == '!') {
                    state_ = Bang;
                    bang_.clear();
                } else {
                    state_ = StartTag;  // p is at the name's first character
                    attributes_ = 0;
                    continue;
                }
                ++p;
                break;
            case Bang:
                // "<!--" opens a comment, "<![CDATA[" a CDATA section; anything else ends at '>'.
                bang_.push_back(*p++);
                if (bang_ == "--") {
                    SkipTo("-->");
                } else if (bang_ == "[CDATA[") {
                    SkipTo("]]>");
                } else if (!std::string_view("--").starts_with(bang_) &&
                           !std::string_view("[CDATA[").starts_with(bang_)) {
                    SkipTo(">");
                    if (bang_.back() == '>') state_ = Text;
                }
                break;
            case StartTag:
                for (; p < end; ++p) {
                    if (*p == '>' || *p == '"' || *p == '\'') break;
                    if (*p == '=' && ++attributes_ > max) return false;
                }
                if (p == end) return true;
                state_ = *p == '>' ? Text : Quote;
                quote_ = *p++;
                break;
            case Quote:
                p = static_cast<const char*>(std::memchr(p, quote_, Left(p, end)));
                if (p == nullptr) return true;
                ++p;
                state_ = StartTag;
                break;
            case Skip:
                for (; p < end && matched_ < terminator_.size(); ++p) {
                    if (*p == terminator_[matched_]) {
                        ++matched_;
                    } else if (*p != terminator_[0]) {
                        matched_ = 0;
                    } else if (matched_ == 0 || *p != terminator_[matched_ - 1]) {
                        // The terminators repeat only their first character ("--" of "-->",
                        // "]]" of "]]>"): a run of it keeps the match, another starts one.
                        matched_ = 1;
                    }
                }
                if (matched_ == terminator_.size()) state_ = Text;
                break;
            }
        }
        return true;
    }

private:
    enum Kind { Text, Open, Bang, StartTag, Quote, Skip };

    static std::size_t Left(const char* p, const char* end) {
        return static_cast<std::size_t>(end - p);
    }
    void SkipTo(std::string_view terminator) {
        state_ = Skip;
        terminator_ = terminator;
        matched_ = 0;
    }

    Kind state_ = Text;
    std::string_view terminator_;
    std::size_t matched_ = 0;
    std::string bang_;
    char quote_ = '"';
    int attributes_ = 0;
};

}  // namespace

struct XmlAnswerCheck::State {
    xmlParserCtxtPtr ctxt = nullptr;
    XmlElementWatcher* watcher = nullptr;
    std::uint64_t envelopes = 0;
    std::uint64_t vouchers = 0;
    std::uint64_t elements = 0;  // started so far
    std::vector<std::string> errorTexts;
    int errorDepth = 0;  // > 0 inside an error element: its depth below it, plus one
    bool isExport = false;  // the root element is ENVELOPE
    HeldTagScan heldScan;
    bool scanningHeld = false;    // heldScan follows what the parser holds back
    unsigned long heldStart = 0;  // where the held text starts (bytes consumed before it)
    std::size_t namesAtStart = 0;  // what the parser's table of names holds before the text
    bool sawContent = false;  // a byte other than a blank has arrived
    bool failed = false;
    bool finished = false;
    std::string reason;
    long line = 0;
    long column = 0;

    void Fail(std::string why, long atLine, long atColumn) {
        if (failed) return;
        failed = true;
        reason = std::move(why);
        line = atLine;
        column = atColumn;
    }

    // Stops the parser with the message, at the position it has reached.
    void StopWith(std::string message) {
        long atLine = 0;
        long atColumn = 0;
        if (ctxt != nullptr && ctxt->input != nullptr) {
            atLine = ctxt->input->line;
            atColumn = ctxt->input->col;
        }
        Fail(std::move(message), atLine, atColumn);
        if (ctxt != nullptr) xmlStopParser(ctxt);
    }

    // Stops the parser at a construct that an answer has no business holding (a document type,
    // a declaration, an external reference). Nothing of it is read, fetched or expanded.
    void Refuse(const std::string& what) { StopWith(what + " is not allowed in a Tally answer\n"); }

    void RefuseTooManyAttributes() {
        Refuse("An element with more than " + std::to_string(XmlAnswerCheck::MaxAttributes) +
               " attributes");
    }

    // Stops the parser at more of something than its bound.
    void RefuseMoreThan(const std::string& bound) { StopWith(MoreThanAllowed(bound)); }
    static std::string MoreThanAllowed(const std::string& bound) {
        return "More than " + bound + " are not allowed in a Tally answer\n";
    }
    static std::string TooManyNameBytes() {
        return MoreThanAllowed(std::to_string(XmlAnswerCheck::MaxNameBytes) +
                               " bytes of distinct names");
    }

    // Every new name goes into the parser's table of names, whose lookups slow down as it
    // fills: checked at each element and processing instruction (whose names are in by then),
    // and after each step of parsing. False after a refusal.
    bool CheckDistinctNames() {
        const int size = xmlDictSize(ctxt->dict);
        if (size < 0 || static_cast<std::size_t>(size) - namesAtStart <=
                            XmlAnswerCheck::MaxDistinctNames) {
            return true;
        }
        RefuseMoreThan(std::to_string(XmlAnswerCheck::MaxDistinctNames) + " distinct names");
        return false;
    }

    // Whether the text so far holds anything but blanks: an empty document has a message of
    // its own. Looks only until the first such byte.
    void NoteContent(std::string_view text) {
        if (sawContent) return;
        sawContent = text.find_first_not_of(" \t\r\n") != std::string_view::npos;
    }

    // Bytes the parser holds back, not parsed yet: an incomplete tag, comment or processing
    // instruction, or a little text.
    std::size_t Held() const {
        if (ctxt == nullptr || ctxt->input == nullptr || ctxt->input->cur == nullptr) return 0;
        return static_cast<std::size_t>(ctxt->input->end - ctxt->input->cur);
    }

    // Before the parser gets `next`: while it holds back a large construct, the attributes of
    // start tags are counted as the text arrives. False after a refusal.
    bool GuardHeld(std::string_view next) {
        const std::size_t held = Held();
        if (held < HeldScanFrom) {
            scanningHeld = false;
            return true;
        }
        const auto start = static_cast<unsigned long>(xmlByteConsumed(ctxt));
        bool ok = true;
        if (!scanningHeld || start != heldStart) {
            // The held text starts afresh: scan it from its start.
            scanningHeld = true;
            heldStart = start;
            heldScan.Start(ctxt->instate == XML_PARSER_CDATA_SECTION);
            ok = heldScan.Scan(
                std::string_view(reinterpret_cast<const char*>(ctxt->input->cur), held),
                XmlAnswerCheck::MaxAttributes);
        }
        if (ok) ok = heldScan.Scan(next, XmlAnswerCheck::MaxAttributes);
        if (!ok) RefuseTooManyAttributes();
        return ok;
    }

    // After the parser had a step: what it holds back must not grow without bound.
    void CheckHeldSize() {
        if (Held() <= XmlAnswerCheck::MaxHeldBytes) return;
        Refuse("A tag, comment or processing instruction longer than " +
               std::to_string(XmlAnswerCheck::MaxHeldBytes / (1024 * 1024)) + " MiB");
    }
};

namespace {

using State = XmlAnswerCheck::State;

State& Of(void* userData) { return *static_cast<State*>(userData); }

std::string_view TextOf(const xmlChar* text) {
    return text != nullptr ? std::string_view(reinterpret_cast<const char*>(text))
                           : std::string_view();
}

void OnStartElement(void* userData, const xmlChar* localName, const xmlChar* prefix,
                    const xmlChar* /*uri*/, int nbNamespaces, const xmlChar** /*namespaces*/,
                    int nbAttributes, int /*nbDefaulted*/, const xmlChar** /*attributes*/) {
    State& s = Of(userData);
    // The parser keeps the names of all open elements: the depth bounds that memory. (A large
    // tag with too many attributes was refused before it arrived whole; this catches the rest.)
    if (s.ctxt->nameNr >= XmlAnswerCheck::MaxDepth) {
        s.Refuse("Nesting deeper than " + std::to_string(XmlAnswerCheck::MaxDepth) + " elements");
        return;
    }
    if (nbAttributes + nbNamespaces > XmlAnswerCheck::MaxAttributes) {
        s.RefuseTooManyAttributes();
        return;
    }
    // The parser's table of namespaces holds a prefix and a name for each declaration in scope,
    // this element's included.
    if (s.ctxt->nsNr / 2 > XmlAnswerCheck::MaxNamespacesInScope) {
        s.RefuseMoreThan(std::to_string(XmlAnswerCheck::MaxNamespacesInScope) +
                         " namespace declarations in scope");
        return;
    }
    if (!s.CheckDistinctNames()) return;
    const bool root = s.elements++ == 0;
    if (s.errorDepth > 0) ++s.errorDepth;
    if (s.watcher != nullptr) s.watcher->StartElement(TextOf(prefix), TextOf(localName));
    // Only the exact, unprefixed names count: "voucher" or "X:VOUCHER" are other elements.
    if (prefix != nullptr) return;
    const char* name = reinterpret_cast<const char*>(localName);
    if (name[0] == 'V' && std::strcmp(name, "VOUCHER") == 0) {
        ++s.vouchers;
    } else if (name[0] == 'E' && std::strcmp(name, "ENVELOPE") == 0) {
        ++s.envelopes;
        if (root) s.isExport = true;
        if (root && s.watcher == nullptr) {
            // An export nobody watches: nothing of its text is wanted, so the parser need not
            // hand it over.
            s.ctxt->sax->characters = nullptr;
            s.ctxt->sax->ignorableWhitespace = nullptr;
            s.ctxt->sax->cdataBlock = nullptr;
            s.ctxt->sax->endElementNs = nullptr;
        }
    } else if (!s.isExport && s.errorDepth == 0 &&
               s.errorTexts.size() < XmlAnswerCheck::MaxErrorTexts &&
               (std::strcmp(name, "LINEERROR") == 0 || std::strcmp(name, "ERRORMSG") == 0)) {
        s.errorTexts.emplace_back();
        s.errorDepth = 1;
    }
}

void OnEndElement(void* userData, const xmlChar*, const xmlChar*, const xmlChar*) {
    State& s = Of(userData);
    if (s.errorDepth > 0) --s.errorDepth;
    if (s.watcher != nullptr) s.watcher->EndElement();
}

// Text inside an error element goes back into the answer's Windows-1252 form; a character that
// a reference brought in becomes a reference again.
void OnCharacters(void* userData, const xmlChar* text, int length) {
    State& s = Of(userData);
    if (s.watcher != nullptr) {
        s.watcher->Text(std::string_view(reinterpret_cast<const char*>(text),
                                         static_cast<std::size_t>(length)));
    }
    if (s.errorDepth == 0) return;
    AppendAsWindows1252(
        std::string_view(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length)),
        s.errorTexts.back(), XmlAnswerCheck::MaxErrorTextLength);
}

void OnProcessingInstruction(void* userData, const xmlChar*, const xmlChar*) {
    Of(userData).CheckDistinctNames();
}

void OnInternalSubset(void* userData, const xmlChar*, const xmlChar*, const xmlChar*) {
    Of(userData).Refuse("A document type declaration");
}
void OnExternalSubset(void* userData, const xmlChar*, const xmlChar*, const xmlChar*) {
    Of(userData).Refuse("An external document type");
}
void OnEntityDecl(void* userData, const xmlChar*, int, const xmlChar*, const xmlChar*, xmlChar*) {
    Of(userData).Refuse("An entity declaration");
}
void OnUnparsedEntityDecl(void* userData, const xmlChar*, const xmlChar*, const xmlChar*,
                          const xmlChar*) {
    Of(userData).Refuse("An entity declaration");
}
void OnNotationDecl(void* userData, const xmlChar*, const xmlChar*, const xmlChar*) {
    Of(userData).Refuse("A notation declaration");
}
void OnAttributeDecl(void* userData, const xmlChar*, const xmlChar*, int, int, const xmlChar*,
                     xmlEnumerationPtr tree) {
    xmlFreeEnumeration(tree);  // the handler owns it
    Of(userData).Refuse("An attribute declaration");
}
void OnElementDecl(void* userData, const xmlChar*, int, xmlElementContentPtr) {
    Of(userData).Refuse("An element declaration");
}
xmlParserInputPtr OnResolveEntity(void* userData, const xmlChar*, const xmlChar*) {
    Of(userData).Refuse("An external reference");
    return nullptr;
}
// The five predefined entities never reach these: the parser answers them itself. Any other
// name is unknown (declarations are refused), which the parser reports as a fatal error.
xmlEntityPtr OnGetEntity(void*, const xmlChar*) { return nullptr; }
xmlEntityPtr OnGetParameterEntity(void*, const xmlChar*) { return nullptr; }

void OnError(void* userData, xmlErrorPtr error) {
    if (error == nullptr || error->level < XML_ERR_ERROR) return;  // warnings do not count
    // A stop the check asked for itself has its reason already.
    if (error->code == XML_ERR_USER_STOP) return;
    State& s = Of(userData);
    if (error->code == XML_ERR_NO_MEMORY && s.ctxt != nullptr && s.ctxt->dict != nullptr &&
        xmlDictGetUsage(s.ctxt->dict) + 1024 >= XmlAnswerCheck::MaxNameBytes) {
        // The dictionary of names is full: the parser reports it as a failed allocation.
        s.Fail(State::TooManyNameBytes(), error->line, error->int2);
        return;
    }
    if (error->code == XML_ERR_NAME_TOO_LONG) {
        // The parser's own limit for one name (10,000,000 bytes) lies beyond the bound of all
        // names together, which such a name breaks on its own.
        s.Fail(State::TooManyNameBytes(), error->line, error->int2);
        return;
    }
    Of(userData).Fail(error->message != nullptr ? error->message : "Unknown XML error\n",
                      error->line, error->int2);
}

xmlSAXHandler MakeHandler() {
    xmlSAXHandler sax;
    std::memset(&sax, 0, sizeof sax);
    sax.initialized = XML_SAX2_MAGIC;
    sax.startElementNs = OnStartElement;
    sax.endElementNs = OnEndElement;
    sax.characters = OnCharacters;
    sax.ignorableWhitespace = OnCharacters;
    sax.cdataBlock = OnCharacters;
    sax.processingInstruction = OnProcessingInstruction;
    sax.internalSubset = OnInternalSubset;
    sax.externalSubset = OnExternalSubset;
    sax.entityDecl = OnEntityDecl;
    sax.unparsedEntityDecl = OnUnparsedEntityDecl;
    sax.notationDecl = OnNotationDecl;
    sax.attributeDecl = OnAttributeDecl;
    sax.elementDecl = OnElementDecl;
    sax.resolveEntity = OnResolveEntity;
    sax.getEntity = OnGetEntity;
    sax.getParameterEntity = OnGetParameterEntity;
    sax.serror = OnError;
    return sax;
}

// Hands the parser the text in steps of this size, so that what it holds back is checked often
// and a tag that begins and ends within one step is small enough for the parser's own count of
// attributes (MaxAttributes). While it holds back a large construct, HeldTagScan counts every
// tag in the text before the parser gets it, and the steps may be larger (the parser looks
// through all it holds back at every step).
constexpr std::size_t Step = 16 * 1024;
constexpr std::size_t HeldStep = 1024 * 1024;

}  // namespace

XmlAnswerCheck::XmlAnswerCheck() : XmlAnswerCheck(nullptr) {}

XmlAnswerCheck::XmlAnswerCheck(XmlElementWatcher* watcher) : state_(std::make_unique<State>()) {
    state_->watcher = watcher;
    xmlInitParser();
    xmlSAXHandler sax = MakeHandler();  // copied into the context
    state_->ctxt = xmlCreatePushParserCtxt(&sax, state_.get(), nullptr, 0, nullptr);
    if (state_->ctxt == nullptr) throw std::bad_alloc();
    // No network, no DTD loading, no entity substitution (XML_PARSE_NOENT left out on purpose),
    // and the declared encoding is ignored: the parser always gets the widened text as UTF-8.
    // (A byte-order mark or the like cannot occur in widened text without NULs, which the
    // cleaner removed, so the parser's own guess from the first bytes is always UTF-8 too.)
    // XML_PARSE_HUGE lifts the parser's size limits (a text or an attribute over 10 MB, a name
    // over 50,000 bytes, the nesting depth); what matters for memory and time is bounded by the
    // check itself (MaxDepth and the rest), and the distinct names are kept to MaxNameBytes.
    xmlCtxtUseOptions(state_->ctxt, XML_PARSE_NONET | XML_PARSE_IGNORE_ENC | XML_PARSE_HUGE);
    xmlDictSetLimit(state_->ctxt->dict, XmlAnswerCheck::MaxNameBytes);
    // The parser adds three names of its own when the text begins; they are in before the
    // count starts, so that the bound counts the names of the text.
    for (const char* own : {"xml", "xmlns", reinterpret_cast<const char*>(XML_XML_NAMESPACE)})
        xmlDictLookup(state_->ctxt->dict, reinterpret_cast<const xmlChar*>(own), -1);
    state_->namesAtStart = static_cast<std::size_t>(std::max(0, xmlDictSize(state_->ctxt->dict)));
}

bool XmlAnswerCheck::IsAscii(std::string_view text) {
    std::uint64_t high = 0;
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        high |= word;
    }
    for (; i < text.size(); ++i) high |= static_cast<unsigned char>(text[i]);
    return (high & 0x8080808080808080ULL) == 0;
}

std::size_t XmlAnswerCheck::WidenLatin1(std::string_view text, char* out) {
    const char* in = text.data();
    const std::size_t n = text.size();
    char* p = out;
    std::size_t i = 0;
    while (i < n) {
        // Runs of plain ASCII, the bulk of an answer, are copied eight bytes at a time.
        for (; i + 8 <= n; i += 8, p += 8) {
            std::uint64_t word;
            std::memcpy(&word, in + i, 8);
            if ((word & 0x8080808080808080ULL) != 0) break;
            std::memcpy(p, &word, 8);
        }
        for (const std::size_t end = std::min(n, i + 8); i < end; ++i) {
            const auto b = static_cast<unsigned char>(in[i]);
            if (b < 0x80) {
                *p++ = static_cast<char>(b);
            } else {
                *p++ = static_cast<char>(0xC0 | (b >> 6));
                *p++ = static_cast<char>(0x80 | (b & 0x3F));
            }
        }
    }
    return static_cast<std::size_t>(p - out);
}

bool XmlAnswerCheck::Feed(std::string_view chunk) {
    if (IsAscii(chunk)) return FeedWidened(chunk);
    std::string widened(2 * chunk.size(), '\0');
    widened.resize(WidenLatin1(chunk, widened.data()));
    return FeedWidened(widened);
}

XmlAnswerCheck::~XmlAnswerCheck() {
    if (state_->ctxt != nullptr) xmlFreeParserCtxt(state_->ctxt);
}

bool XmlAnswerCheck::FeedWidened(std::string_view chunk) {
    State& s = *state_;
    while (!s.failed && !s.finished && !chunk.empty()) {
        const std::size_t n = std::min(chunk.size(), s.Held() >= HeldScanFrom ? HeldStep : Step);
        if (!s.GuardHeld(chunk.substr(0, n))) break;
        s.NoteContent(chunk.substr(0, n));
        const int rc = xmlParseChunk(s.ctxt, chunk.data(), static_cast<int>(n), 0);
        if (!s.failed) s.CheckHeldSize();
        if (!s.failed) s.CheckDistinctNames();
        if (rc != 0 && !s.failed) {
            const xmlError* last = xmlCtxtGetLastError(s.ctxt);
            s.Fail(last != nullptr && last->message != nullptr ? last->message
                                                               : "Unknown XML error\n",
                   last != nullptr ? last->line : 0, last != nullptr ? last->int2 : 0);
        }
        chunk.remove_prefix(n);
    }
    if (!s.failed && !s.ctxt->wellFormed) s.Fail("Unknown XML error\n", 0, 0);
    return !s.failed;
}

bool XmlAnswerCheck::Finish() {
    State& s = *state_;
    if (!s.failed && !s.finished) {
        s.finished = true;
        const int rc = xmlParseChunk(s.ctxt, nullptr, 0, 1);
        if (!s.failed && (rc != 0 || !s.ctxt->wellFormed)) {
            const xmlError* last = xmlCtxtGetLastError(s.ctxt);
            s.Fail(last != nullptr && last->message != nullptr ? last->message
                                                               : "Unknown XML error\n",
                   last != nullptr ? last->line : 0, last != nullptr ? last->int2 : 0);
        }
        // The parser calls a text without markup "extra content"; it is an empty document.
        if (s.failed && !s.sawContent) s.reason = "Document is empty\n";
    }
    return !s.failed;
}

bool XmlAnswerCheck::Failed() const { return state_->failed; }
std::uint64_t XmlAnswerCheck::EnvelopeCount() const { return state_->envelopes; }
std::uint64_t XmlAnswerCheck::VoucherCount() const { return state_->vouchers; }
const std::vector<std::string>& XmlAnswerCheck::ErrorTexts() const { return state_->errorTexts; }
const std::string& XmlAnswerCheck::ErrorReason() const { return state_->reason; }
long XmlAnswerCheck::ErrorLine() const { return state_->line; }
long XmlAnswerCheck::ErrorColumn() const { return state_->column; }

}  // namespace korvane
