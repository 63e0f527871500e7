/*
 * Asks Tally for the companies it has open and reads its answer into name and GUID pairs.
 * ListOpenCompanies posts OpenCompaniesEnvelope through PostToTallyStreaming and gathers the
 * answer in a BoundedAnswer, which throws once the text would pass 1 MiB. An exchange that ends
 * unreachable, or an answer that grows too large, gives no companies. Otherwise ReadOpenCompanies
 * parses the gathered text leniently with libxml2, and Collect walks the tree, taking each COMPANY
 * element at any depth.
 */
#include "core/tally/open_companies.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <memory>

namespace korvane {
namespace {

// A list of companies is a few hundred bytes each; an answer past this is not one.
constexpr std::size_t MaxAnswerBytes = 1024 * 1024;

// The check runs before the append, so text_ never holds more than MaxAnswerBytes. With 1,048,000
// bytes held, a piece of 1,000 makes 1,049,000 > 1,048,576 and throws. The exchange rethrows this
// out of PostToTallyStreaming, where ListOpenCompanies catches it.
class BoundedAnswer : public TallyAnswerConsumer {
public:
    void OnText(std::string_view text) override {
        if (text_.size() + text.size() > MaxAnswerBytes) throw TooLarge{};
        text_.append(text);
    }
    struct TooLarge {};
    std::string text_;
};

// Case-insensitive, so "Company" matches "COMPANY"; text and other non-element nodes never match.
bool Named(const xmlNode* node, const char* name) {
    return node->type == XML_ELEMENT_NODE && xmlStrcasecmp(node->name, BAD_CAST name) == 0;
}

// Only space, tab, CR and LF are stripped, from both ends; an all-blank text becomes empty.
std::string Trimmed(std::string text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.back()))
        text.pop_back();
    std::size_t first = 0;
    while (first < text.size() && blank(text[first]))
        ++first;
    return text.substr(first);
}

// The element's own text; an entity reference stays unexpanded (and is left out).
std::string ContentOf(const xmlNode* node) {
    std::string text;
    // Only direct text and CDATA children count: the text of nested elements is not gathered.
    for (const xmlNode* c = node->children; c != nullptr; c = c->next) {
        if ((c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) &&
            c->content != nullptr)
            text += reinterpret_cast<const char*>(c->content);
    }
    return Trimmed(std::move(text));
}

// Takes the first matching child only; an absent child and an empty one both give an empty string.
std::string ChildText(const xmlNode* node, const char* name) {
    for (const xmlNode* c = node->children; c != nullptr; c = c->next) {
        if (Named(c, name)) return ContentOf(c);
    }
    return {};
}

// Recurses only into elements that are not COMPANY: a COMPANY inside another COMPANY is not
// collected.
void Collect(const xmlNode* node, std::vector<OpenCompany>& companies) {
    for (; node != nullptr; node = node->next) {
        if (!Named(node, "COMPANY")) {
            if (node->type == XML_ELEMENT_NODE) Collect(node->children, companies);
            continue;
        }
        OpenCompany company;
        company.name = ChildText(node, "NAME");
        // A NAME child that is missing or blank falls back to the NAME attribute, trimmed the same
        // way.
        if (company.name.empty()) {
            xmlChar* attribute = xmlGetProp(node, BAD_CAST "NAME");
            if (attribute != nullptr)
                company.name = Trimmed(reinterpret_cast<const char*>(attribute));
            xmlFree(attribute);
        }
        company.guid = ChildText(node, "GUID");
        // A company with no name is dropped, but an empty GUID is kept.
        if (!company.name.empty()) companies.push_back(std::move(company));
    }
}

}  // namespace

const std::string OpenCompaniesEnvelope =
    "<ENVELOPE><HEADER><VERSION>1</VERSION><TALLYREQUEST>Export</TALLYREQUEST>"
    "<TYPE>Collection</TYPE><ID>KorvaneOpenCompanies</ID></HEADER><BODY><DESC>"
    "<STATICVARIABLES><SVEXPORTFORMAT>$$SysName:XML</SVEXPORTFORMAT></STATICVARIABLES><TDL>"
    "<TDLMESSAGE><COLLECTION NAME=\"KorvaneOpenCompanies\" ISINITIALIZE=\"Yes\">"
    "<TYPE>Company</TYPE><NATIVEMETHOD>Name</NATIVEMETHOD><NATIVEMETHOD>GUID</NATIVEMETHOD>"
    "</COLLECTION></TDLMESSAGE></TDL></DESC></BODY></ENVELOPE>";

std::vector<OpenCompany> ReadOpenCompanies(std::string_view answer) {
    std::vector<OpenCompany> companies;
    // Rejecting an oversized answer here also keeps its size inside the int that xmlReadMemory
    // takes.
    if (answer.empty() || answer.size() > MaxAnswerBytes) return companies;
    // Lenient: a recovering parse that never touches the network and expands no entity the answer
    // declares; libxml2 bounds what its recovery may hold.
    const std::unique_ptr<xmlDoc, void (*)(xmlDoc*)> doc(
        xmlReadMemory(answer.data(), static_cast<int>(answer.size()), nullptr, "windows-1252",
                      XML_PARSE_NONET | XML_PARSE_RECOVER | XML_PARSE_NOERROR |
                          XML_PARSE_NOWARNING | XML_PARSE_NOCDATA),
        xmlFreeDoc);
    // A recovered document can still have no root; Collect then gets null and adds nothing.
    if (doc) Collect(xmlDocGetRootElement(doc.get()), companies);
    return companies;
}

OpenCompaniesAnswer ListOpenCompanies(std::string_view serverAddress, std::int32_t port,
                                      const ExchangeLimits& limits) {
    OpenCompaniesAnswer result;
    BoundedAnswer answer;
    try {
        result.exchange =
            PostToTallyStreaming(OpenCompaniesEnvelope, serverAddress, port, answer, limits);
    } catch (const BoundedAnswer::TooLarge&) {
        // result.exchange keeps its default value, and no companies are returned.
        return result;  // answered, but with no list this program can read
    }
    // Only an unreachable exchange skips the parse; an answer flagged TALLY_NO_COMPANY is still
    // read.
    if (result.exchange.code == TALLY_UNREACHABLE) return result;
    result.companies = ReadOpenCompanies(answer.text_);
    return result;
}

}  // namespace korvane
