#include "tally_request.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace korvane::standin {
namespace {

std::string Lower(std::string_view s) {
    std::string out(s);
    // std::tolower follows the current C locale.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string_view Trim(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

// The charset parameter of a Content-Type value, lower-cased and unquoted; empty when absent.
std::string CharsetOf(std::string_view content_type) {
    const std::string lower = Lower(content_type);
    std::size_t at = 0;
    // Takes the first "charset" that is followed, after any spaces, by '=': `text/xml;
    // Charset="UTF-16"` gives "utf-16".
    while ((at = lower.find("charset", at)) != std::string::npos) {
        std::size_t p = at + 7;
        while (p < lower.size() && lower[p] == ' ') ++p;
        if (p < lower.size() && lower[p] == '=') {
            ++p;
            // With no ';' after the value, end is npos and the value runs to the end of the
            // string.
            std::size_t end = lower.find(';', p);
            std::string_view value = Trim(std::string_view(lower).substr(p, end - p));
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
                value = value.substr(1, value.size() - 2);
            }
            return std::string(value);
        }
        // A "charset" with no '=' after it is passed over and the search goes on.
        at = p;
    }
    return {};
}

struct DocDeleter {
    void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};

bool NameIs(const xmlNode* n, const char* name) {
    return n->type == XML_ELEMENT_NODE && n->ns == nullptr &&
           xmlStrcmp(n->name, reinterpret_cast<const xmlChar*>(name)) == 0;
}

// Depth-first in document order, so the first match at any depth wins.
const xmlNode* FindElement(const xmlNode* n, const char* name) {
    for (; n != nullptr; n = n->next) {
        if (n->type != XML_ELEMENT_NODE) continue;
        if (NameIs(n, name)) return n;
        if (const xmlNode* found = FindElement(n->children, name)) return found;
    }
    return nullptr;
}

std::string TextOf(const xmlNode* n) {
    xmlChar* content = xmlNodeGetContent(n);
    std::string out = content != nullptr ? reinterpret_cast<const char*>(content) : "";
    xmlFree(content);
    return out;
}

// Counts the element children of every TALLYMESSAGE found at any depth, without looking inside
// them; an empty TALLYMESSAGE counts 0.
std::size_t CountImportObjects(const xmlNode* n) {
    std::size_t count = 0;
    for (; n != nullptr; n = n->next) {
        if (n->type != XML_ELEMENT_NODE) continue;
        if (NameIs(n, "TALLYMESSAGE")) {
            for (const xmlNode* c = n->children; c != nullptr; c = c->next) {
                if (c->type == XML_ELEMENT_NODE) ++count;
            }
        } else {
            count += CountImportObjects(n->children);
        }
    }
    return count;
}

}  // namespace

DecodedBody DecodeRequestBody(std::string_view content_type, std::string_view body) {
    DecodedBody out;
    const std::string charset = CharsetOf(content_type);
    if (charset == "utf-16" || charset == "utf-16le" || charset == "unicode") {
        // The answer charset is set before decoding, so it stays UTF-16LE even when ok stays
        // false.
        out.answer = AnswerCharset::Utf16Le;
        auto text = Utf16LeToUtf8(body);
        // A NUL character means the body was not UTF-16 text after all.
        if (!text || text->find('\0') != std::string::npos) return out;
        out.text = std::move(*text);
        out.ok = true;
        return out;
    }
    out.answer = AnswerCharset::Ascii;
    // NUL bytes in a body declared single-byte or UTF-8: a UTF-16 body under the wrong label.
    if (body.find('\0') != std::string_view::npos) return out;
    // These single-byte labels map each byte on its own; any other label, or none, requires valid
    // UTF-8.
    if (charset == "iso-8859-1" || charset == "latin1" || charset == "windows-1252" ||
        charset == "cp1252") {
        out.text = Latin1ToUtf8(body);
    } else {
        if (!IsValidUtf8(body)) return out;
        out.text = std::string(body);
    }
    out.ok = true;
    return out;
}

Envelope ReadEnvelope(std::string_view utf8) {
    Envelope env;
    // The decoded text is UTF-8 whatever its XML declaration says; no network, no entities.
    std::unique_ptr<xmlDoc, DocDeleter> doc(
        xmlReadMemory(utf8.data(), static_cast<int>(utf8.size()), nullptr, "UTF-8",
                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    // A body that does not parse, or has no ENVELOPE root or TALLYREQUEST, stays Unknown.
    if (!doc) return env;
    const xmlNode* root = xmlDocGetRootElement(doc.get());
    if (root == nullptr || !NameIs(root, "ENVELOPE")) return env;
    const xmlNode* request = FindElement(root->children, "TALLYREQUEST");
    if (request == nullptr) return env;
    const std::string verb = Lower(Trim(TextOf(request)));
    // HEADER's own TYPE and ID (a collection's TDL has a TYPE of its own further down).
    std::string header_type;
    std::string header_id;
    // Only the first HEADER is read, and only its direct TYPE and ID children.
    for (const xmlNode* h = root->children; h != nullptr; h = h->next) {
        if (!NameIs(h, "HEADER")) continue;
        for (const xmlNode* c = h->children; c != nullptr; c = c->next) {
            if (NameIs(c, "TYPE")) header_type = Lower(Trim(TextOf(c)));
            if (NameIs(c, "ID")) header_id = TextOf(c);
        }
        break;
    }
    if (const xmlNode* r = FindElement(root->children, "REPORTNAME")) {
        env.report = TextOf(r);
    } else if (header_type == "data") {
        env.report = header_id;  // TallyPrime's newer form names the report in HEADER/ID
    }
    if (const xmlNode* f = FindElement(root->children, "SVFROMDATE")) env.from = TextOf(f);
    if (const xmlNode* t = FindElement(root->children, "SVTODATE")) env.to = TextOf(t);
    if (const xmlNode* c = FindElement(root->children, "SVCURRENTCOMPANY")) env.company = TextOf(c);
    // An import's object count is what tells the probe, with its empty TALLYMESSAGE, from an
    // import that carries data.
    if (verb == "import data" || verb == "import") {
        env.kind = RequestKind::Import;
        env.import_objects = CountImportObjects(root->children);
    } else if ((verb == "export data" || verb == "export") && header_type == "collection") {
        env.report = header_id;
        const std::string id = Lower(Trim(header_id));
        env.kind = id == "korvanevoucherdatecount" ? RequestKind::VoucherDateCount
                   : id == "korvaneopencompanies"  ? RequestKind::OpenCompanies
                                                   : RequestKind::UnknownCollection;
    } else if (verb == "export data" || verb == "export") {
        // Other exports go by report name, trimmed and compared case-insensitively; any other verb
        // leaves the kind Unknown.
        const std::string report = Lower(Trim(env.report));
        env.kind = report == "tallytotally"       ? RequestKind::Export
                   : report == "list of accounts" ? RequestKind::MastersReport
                   : report == "day book"         ? RequestKind::DayBook
                                                  : RequestKind::UnknownReport;
    }
    return env;
}

}  // namespace korvane::standin
