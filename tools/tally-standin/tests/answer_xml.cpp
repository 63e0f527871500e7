/*
 * Test helpers that read server answers the way a client does. Cleaned drops control bytes and one
 * character reference. Parse hands the bytes to libxml2 with network access, error output and
 * warnings off and the huge-document limits lifted. Evaluate builds a fresh XPath context per
 * call, rooted at the given node when one is passed. The nodes it selects point into the parsed
 * document, so they stay usable only while that document lives.
 */
#include "answer_xml.h"

#include <libxml/parser.h>
#include <libxml/xpath.h>

#include <cmath>

namespace korvane::standin {
namespace {

using Context = std::unique_ptr<xmlXPathContext, decltype(&xmlXPathFreeContext)>;
using Result = std::unique_ptr<xmlXPathObject, decltype(&xmlXPathFreeObject)>;

Result Evaluate(xmlDoc* doc, const char* path, xmlNode* node) {
    Context ctx(xmlXPathNewContext(doc), xmlXPathFreeContext);
    if (node != nullptr) ctx->node = node;
    return Result(xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(path), ctx.get()),
                  xmlXPathFreeObject);
}

}  // namespace

std::string Cleaned(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only this exact decimal spelling is dropped. Here i += 3 plus the loop's ++i skips all
        // four characters.
        if (text.substr(i, 4) == "&#4;") {
            i += 3;
        } else if (static_cast<unsigned char>(text[i]) >= 32 || text[i] == '\t' ||
                   text[i] == '\n' || text[i] == '\r') {
            out.push_back(text[i]);
        }
    }
    return out;
}

Doc Parse(std::string_view bytes, const char* encoding) {
    return Doc(xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, encoding,
                             XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING |
                                 XML_PARSE_HUGE));
}

std::vector<xmlNode*> XPathNodes(xmlDoc* doc, const char* path, xmlNode* node) {
    std::vector<xmlNode*> out;
    const Result res = Evaluate(doc, path, node);
    if (!res || res->nodesetval == nullptr) return out;
    for (int i = 0; i < res->nodesetval->nodeNr; ++i) out.push_back(res->nodesetval->nodeTab[i]);
    return out;
}

std::vector<std::string> XPathTexts(xmlDoc* doc, const char* path, xmlNode* node) {
    std::vector<std::string> out;
    for (xmlNode* n : XPathNodes(doc, path, node)) {
        xmlChar* c = xmlNodeGetContent(n);
        out.emplace_back(c != nullptr ? reinterpret_cast<const char*>(c) : "");
        xmlFree(c);
    }
    return out;
}

double XPathNumber(xmlDoc* doc, xmlNode* node, const char* path) {
    const Result res = Evaluate(doc, path, node);
    return res ? xmlXPathCastToNumber(res.get()) : NAN;
}

}  // namespace korvane::standin
