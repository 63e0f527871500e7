/*
 * Reads Tally envelopes in two steps: SliceEnvelope walks the raw text once with a stack of open
 * tags and returns each child of a TALLYMESSAGE as a byte range of that text, along with the raw
 * content of the first SVCURRENTCOMPANY. ReadObjectFacts then parses one slice on its own with
 * libxml2, wrapped again in its TALLYMESSAGE start tag, and takes out its type, action, name and
 * voucher fields. The slices are string_views into the caller's text, so that text must outlive
 * them. XmlContentText cleans and parses the same way to resolve the references in a piece of raw
 * content.
 */
#include "tally_objects.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <memory>

#include "core/text/cleaner.h"

namespace korvane::standin {
namespace {

constexpr std::string_view kMessage = "TALLYMESSAGE";
// The wrapper used when a slice carries no TALLYMESSAGE start tag; it declares the UDF prefix, so
// that objects using it still parse.
constexpr std::string_view kDefaultMessageTag = "<TALLYMESSAGE xmlns:UDF=\"TallyUDF\">";

std::string_view TrimBlanks(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

struct DocDeleter {
    void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
using Doc = std::unique_ptr<xmlDoc, DocDeleter>;

Doc ParseUtf8(std::string_view xml) {
    return Doc(xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, "UTF-8",
                             XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
}

// Only elements with no namespace match, so a prefixed element such as one under UDF: never does.
bool Named(const xmlNode* n, const char* name) {
    return n->type == XML_ELEMENT_NODE && n->ns == nullptr &&
           xmlStrcmp(n->name, reinterpret_cast<const xmlChar*>(name)) == 0;
}

// The whole text content, including that of descendants, trimmed; a null result from libxml2
// becomes empty.
std::string Text(const xmlNode* n) {
    xmlChar* content = xmlNodeGetContent(n);
    std::string out = content != nullptr ? reinterpret_cast<const char*>(content) : "";
    xmlFree(content);
    return std::string(TrimBlanks(out));
}

// Empty both when the attribute is absent and when it is blank.
std::string Attribute(const xmlNode* n, const char* name) {
    xmlChar* value = xmlGetNoNsProp(n, reinterpret_cast<const xmlChar*>(name));
    std::string out = value != nullptr ? reinterpret_cast<const char*>(value) : "";
    xmlFree(value);
    return std::string(TrimBlanks(out));
}

// Direct children only; the first match wins.
const xmlNode* Child(const xmlNode* parent, const char* name) {
    for (const xmlNode* c = parent->children; c != nullptr; c = c->next) {
        if (Named(c, name)) return c;
    }
    return nullptr;
}

std::string ChildText(const xmlNode* parent, const char* name) {
    const xmlNode* c = Child(parent, name);
    return c != nullptr ? Text(c) : std::string();
}

// The ledgers a voucher names, at any depth (entry lists, inventory entries' allocations).
void CollectLedgers(const xmlNode* n, std::vector<std::string>& out) {
    // Walks the siblings and descends into other elements, but not into the name elements
    // themselves; empty names are dropped.
    for (; n != nullptr; n = n->next) {
        if (Named(n, "PARTYLEDGERNAME") || Named(n, "LEDGERNAME")) {
            if (std::string name = Text(n); !name.empty()) out.push_back(std::move(name));
        } else if (n->type == XML_ELEMENT_NODE) {
            CollectLedgers(n->children, out);
        }
    }
}

// Compares ASCII case-insensitively against lower-case words: "Alter" gives Alter, "Cancel" gives
// Other, and an empty value gives Create.
ObjectAction ActionOf(std::string_view action) {
    const auto is = [action](std::string_view word) {
        if (action.size() != word.size()) return false;
        for (std::size_t i = 0; i < word.size(); ++i) {
            const char c = action[i];
            const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
            if (lower != word[i]) return false;
        }
        return true;
    };
    if (action.empty() || is("create")) return ObjectAction::Create;
    if (is("alter")) return ObjectAction::Alter;
    if (is("delete")) return ObjectAction::Delete;
    return ObjectAction::Other;
}

// The buffer grows by text.size() bytes, the cleaner writes into it and returns the byte count it
// wrote, and the string is cut back to that count.
void AppendCleaned(std::string& out, std::string_view text) {
    const std::size_t at = out.size();
    out.resize(at + text.size());
    out.resize(at + strip_invalid_xml_to(text, out.data() + at));
}

}  // namespace

EnvelopeSlices SliceEnvelope(std::string_view xml) {
    EnvelopeSlices out;
    struct Open {
        std::string_view name;
        std::size_t start;    // of the start tag
        std::size_t content;  // just past the start tag
    };
    std::vector<Open> open;
    std::size_t pos = 0;
    // Any error clears what was found so far, so the caller gets either every object or none,
    // together with the byte offset of the failure.
    const auto fail = [&out, &pos](const std::string& what) {
        out.objects.clear();
        out.company.reset();
        out.error = what + " at byte " + std::to_string(pos);
        return out;
    };
    // An element just ended at `end`; keep it when it is an object.
    const auto ended = [&out, &open, xml](std::size_t start, std::size_t end) {
        if (open.empty() || open.back().name != kMessage) return;
        const Open& message = open.back();
        out.objects.push_back({xml.substr(message.start, message.content - message.start),
                               xml.substr(start, end - start)});
    };
    for (;;) {
        pos = xml.find('<', pos);
        if (pos == std::string_view::npos) break;
        const std::string_view rest = xml.substr(pos);
        // Comments, CDATA sections and processing instructions are skipped whole, so a '<' inside
        // them is never taken for a tag.
        if (rest.starts_with("<!--") || rest.starts_with("<![CDATA[") || rest.starts_with("<?")) {
            // "<?" closes with "?>", "<!--" with "-->", and CDATA with "]]>".
            const std::string_view close =
                rest[1] == '?' ? "?>" : rest[2] == '-' ? "-->" : "]]>";
            const std::size_t end = xml.find(close, pos + 2);
            if (end == std::string_view::npos) return fail("an unterminated comment or section");
            pos = end + close.size();
            continue;
        }
        // Any other "<!" construct is refused rather than parsed.
        if (rest.starts_with("<!")) return fail("a document type declaration");
        const std::size_t gt = [xml, pos] {
            // The end of the tag, past quoted attribute values (which may hold '>').
            char quote = 0;
            for (std::size_t p = pos + 1; p < xml.size(); ++p) {
                const char c = xml[p];
                if (quote != 0) {
                    if (c == quote) quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '>') {
                    return p;
                }
            }
            return std::string_view::npos;
        }();
        if (gt == std::string_view::npos) return fail("an unterminated tag");
        // An end tag must close the innermost open element; the name is trimmed, so "</LEDGER >"
        // closes LEDGER.
        if (rest[1] == '/') {
            const std::string_view name = TrimBlanks(xml.substr(pos + 2, gt - pos - 2));
            if (open.empty()) return fail("</" + std::string(name) + "> without its start tag");
            if (open.back().name != name) {
                return fail("</" + std::string(name) + "> where </" +
                            std::string(open.back().name) + "> is due");
            }
            const Open element = open.back();
            open.pop_back();
            ended(element.start, gt + 1);
            // The first SVCURRENTCOMPANY keeps its raw content, from the end of its start tag to
            // the '<' of its end tag.
            if (name == "SVCURRENTCOMPANY" && !out.company) {
                out.company = xml.substr(element.content, pos - element.content);
            }
            pos = gt + 1;
            continue;
        }
        // The name ends at blank, '/' or '>': "<LEDGER NAME=\"Cash\">" gives "LEDGER".
        const std::size_t name_end = xml.find_first_of(" \t\r\n/>", pos + 1);
        const std::string_view name = xml.substr(pos + 1, name_end - pos - 1);
        if (name.empty()) return fail("a '<' that starts no tag");
        // A self-closing element ends where it starts and never goes on the stack.
        if (xml[gt - 1] == '/') {
            ended(pos, gt + 1);
        } else {
            open.push_back({name, pos, gt + 1});
        }
        pos = gt + 1;
    }
    if (!open.empty()) {
        // The error points at the start tag of the innermost element left open.
        pos = open.back().start;
        return fail("<" + std::string(open.back().name) + "> not closed");
    }
    return out;
}

ObjectFacts ReadObjectFacts(const ObjectSlice& object) {
    ObjectFacts facts;
    std::string xml;
    xml.reserve(object.message_tag.size() + object.text.size() + kMessage.size() + 3);
    // The object is rebuilt as a document of its own, inside its original TALLYMESSAGE start tag,
    // so that the prefixes declared there still resolve.
    AppendCleaned(xml, object.message_tag.empty() ? kDefaultMessageTag : object.message_tag);
    AppendCleaned(xml, object.text);
    xml += "</TALLYMESSAGE>";
    const Doc doc = ParseUtf8(xml);
    // When the slice does not parse, well_formed stays false and every other field is left empty.
    if (!doc) return facts;
    const xmlNode* message = xmlDocGetRootElement(doc.get());
    const xmlNode* element = message != nullptr ? message->children : nullptr;
    while (element != nullptr && element->type != XML_ELEMENT_NODE) element = element->next;
    if (element == nullptr) return facts;
    facts.well_formed = true;
    // A prefixed element keeps its prefix in the type, as in "UDF:" followed by the name.
    if (element->ns != nullptr && element->ns->prefix != nullptr) {
        facts.type = reinterpret_cast<const char*>(element->ns->prefix);
        facts.type += ':';
    }
    facts.type += reinterpret_cast<const char*>(element->name);
    facts.action = ActionOf(Attribute(element, "ACTION"));
    // Masters get only a name; the voucher fields are read for VOUCHER alone.
    if (facts.type != "VOUCHER") {
        facts.name = Attribute(element, "NAME");
        if (facts.name.empty()) facts.name = ChildText(element, "NAME");
        return facts;
    }
    facts.remote_id = Attribute(element, "REMOTEID");
    facts.guid = ChildText(element, "GUID");
    facts.date = ChildText(element, "DATE");
    facts.voucher_type = ChildText(element, "VOUCHERTYPENAME");
    if (facts.voucher_type.empty()) facts.voucher_type = Attribute(element, "VCHTYPE");
    facts.voucher_number = ChildText(element, "VOUCHERNUMBER");
    CollectLedgers(element->children, facts.ledgers);
    return facts;
}

// On a parse failure the raw text is returned trimmed, with its references left as they were;
// otherwise "a &lt; b" gives "a < b".
std::string XmlContentText(std::string_view raw) {
    std::string xml = "<T>";
    AppendCleaned(xml, raw);
    xml += "</T>";
    const Doc doc = ParseUtf8(xml);
    const xmlNode* root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
    return root != nullptr ? Text(root) : std::string(TrimBlanks(raw));
}

}  // namespace korvane::standin
