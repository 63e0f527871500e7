/*
 * Parses a Tally text with libxml2 and files each object under the key Tally uses for it, so that
 * exports and books can be compared object by object. ReadObjects parses the bytes, sets the
 * document's encoding to UTF-8 and hands the root to Collect. Collect descends through elements
 * until it reaches a TALLYMESSAGE, then serialises each element child into the masters or vouchers
 * map. A repeated key overwrites the earlier text, so the key counts are the only record of
 * duplicates. Differences then compares two such maps key by key.
 */
#include "tally_objects.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <gtest/gtest.h>

namespace korvane::e2e {
namespace {

// An absent attribute gives an empty string, just as an empty one does.
std::string Attribute(xmlNode* node, const char* name) {
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    std::string text = value != nullptr ? reinterpret_cast<const char*>(value) : "";
    xmlFree(value);
    return text;
}

// Gives the full text content, descendants included, of the first element child with that name, or
// an empty string when there is none.
std::string ChildText(xmlNode* node, const char* name) {
    for (xmlNode* c = node->children; c != nullptr; c = c->next) {
        if (c->type == XML_ELEMENT_NODE && xmlStrcmp(c->name, BAD_CAST name) == 0) {
            xmlChar* text = xmlNodeGetContent(c);
            std::string s = reinterpret_cast<const char*>(text);
            xmlFree(text);
            return s;
        }
    }
    return {};
}

// Elements other than TALLYMESSAGE are only passed through on the way down, and the children of a
// TALLYMESSAGE are never searched further.
void Collect(xmlDoc* doc, xmlNode* node, Objects& objects) {
    for (; node != nullptr; node = node->next) {
        if (node->type != XML_ELEMENT_NODE) continue;
        if (xmlStrcmp(node->name, BAD_CAST "TALLYMESSAGE") != 0) {
            Collect(doc, node->children, objects);
            continue;
        }
        for (xmlNode* o = node->children; o != nullptr; o = o->next) {
            if (o->type != XML_ELEMENT_NODE) continue;
            xmlBuffer* buffer = xmlBufferCreate();
            // Level 0 with formatting off adds no indentation, so the text is the element as it
            // was parsed.
            xmlNodeDump(buffer, doc, o, 0, 0);
            const std::string text(reinterpret_cast<const char*>(xmlBufferContent(buffer)));
            xmlBufferFree(buffer);
            const std::string type = reinterpret_cast<const char*>(o->name);
            if (type == "VOUCHER") {
                // A voucher with neither REMOTEID nor GUID gets the empty key, and all such
                // vouchers share it.
                std::string key = Attribute(o, "REMOTEID");
                if (key.empty()) key = ChildText(o, "GUID");
                objects.vouchers[key] = text;
                ++objects.voucherKeys[key];
            } else {
                // For example, <LEDGER NAME="Cash"> gives the key "LEDGER/Cash".
                const std::string key = type + "/" + Attribute(o, "NAME");
                objects.masters[key] = text;
                ++objects.masterKeys[key];
            }
        }
    }
}

}  // namespace

Objects ReadObjects(const std::string& bytes, const char* encoding) {
    xmlDoc* doc = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, encoding,
                                XML_PARSE_NONET | XML_PARSE_HUGE | XML_PARSE_NOWARNING);
    Objects objects;
    // EXPECT_NE records the failure but lets the test go on, which is why an empty set is
    // returned.
    EXPECT_NE(doc, nullptr);
    if (doc == nullptr) return objects;
    // Both serialised alike: characters as UTF-8, never as references.
    if (doc->encoding != nullptr) xmlFree(const_cast<xmlChar*>(doc->encoding));
    doc->encoding = xmlStrdup(BAD_CAST "UTF-8");
    Collect(doc, xmlDocGetRootElement(doc), objects);
    xmlFreeDoc(doc);
    return objects;
}

std::string Differences(const std::map<std::string, std::string>& books,
                        const std::map<std::string, std::string>& branch) {
    std::string differences;
    for (const auto& [key, text] : branch) {
        const auto found = books.find(key);
        if (found == books.end()) {
            differences += "missing from the books: " + key + "\n";
        } else if (found->second != text) {
            // The loop stops at the first differing character; for branch "<A>1</A>" and books
            // "<A>12</A>" it stops at 4, and 80 characters from there are shown on each side.
            std::size_t at = 0;
            while (at < text.size() && text[at] == found->second[at]) ++at;
            differences += "differs: " + key + " at " + std::to_string(at) + ": branch '" +
                           text.substr(at, 80) + "', books '" + found->second.substr(at, 80) +
                           "'\n";
        }
    }
    // Keys that are in both maps were already handled by the first loop.
    for (const auto& [key, text] : books) {
        if (branch.count(key) == 0) differences += "only in the books: " + key + "\n";
    }
    return differences;
}

}  // namespace korvane::e2e
