#pragma once
// Reading the stand-in's answers in tests: the client's cleaning, then libxml2 and XPath.
#include <libxml/tree.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::standin {

// What the client's cleaner removes before parsing: control bytes and the "&#4;" reference.
std::string Cleaned(std::string_view text);

struct DocFree {
    void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
using Doc = std::unique_ptr<xmlDoc, DocFree>;

Doc Parse(std::string_view bytes, const char* encoding);
// The text content of every node `path` selects, from `node` (the document when null).
std::vector<std::string> XPathTexts(xmlDoc* doc, const char* path, xmlNode* node = nullptr);
std::vector<xmlNode*> XPathNodes(xmlDoc* doc, const char* path, xmlNode* node = nullptr);
double XPathNumber(xmlDoc* doc, xmlNode* node, const char* path);

}  // namespace korvane::standin
