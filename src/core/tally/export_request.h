#pragma once
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <libxml/tree.h>

namespace korvane {

// A failure the export cannot survive: the message is shown, then the program ends.
class FatalStopError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An XML text that did not parse: the parser's reason with its line and column, and the text.
class XmlParseFailure : public std::runtime_error {
public:
    XmlParseFailure(std::string reason, long line, long linePos, std::string text)
        : std::runtime_error(reason), reason(std::move(reason)), line(line), linePos(linePos),
          text(std::move(text)) {}
    std::string reason;
    long line;
    long linePos;
    std::string text;
};

struct XmlDocFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using XmlDocument = std::unique_ptr<xmlDoc, XmlDocFree>;

struct ExportRequest {
    std::string text;      // the serialised document: the request to post (UTF-8)
    XmlDocument document;  // the document it was built in, handed to the caller
};

// Builds the "Export Data" request for the report "TallyToTally" with SVFROMDATE and SVTODATE
// appended to STATICVARIABLES, the texts exactly as typed (UTF-8).
// Throws XmlParseFailure when the template does not parse and FatalStopError("Unable to create
// DOM object") when no document can be made.
ExportRequest BuildExportRequest(std::string_view fromDate, std::string_view toDate);

// The same from any template: when it holds no STATICVARIABLES element the request is the
// template unchanged, without the period.
ExportRequest BuildExportRequestFrom(std::string_view templateText, std::string_view fromDate,
                                     std::string_view toDate);

// A static variable appended to a request: <NAME TYPE="type">value</NAME>, without TYPE when it
// is empty; the value goes in as text, escaped by the serialiser.
struct StaticVariable {
    std::string_view name;
    std::string_view value;
    std::string_view type = {};
};

// Any "Export Data" or collection request from its template, the variables appended in order
// to its first STATICVARIABLES element (when it holds none, the template unchanged). Throws as
// BuildExportRequest.
ExportRequest BuildRequestWithVariables(std::string_view templateText,
                                        const std::vector<StaticVariable>& variables);

}  // namespace korvane
