#include "core/run/parse_error_report.h"

namespace korvane {

// The texts are joined with nothing between them: a reason without a line break of its own
// runs on into "Line : ". Each "\r" is one carriage return, which message boxes show as a
// line break.
std::string ParseErrorMessage(std::string_view reason, long line, long linePos) {
    std::string message =
        "XML Parse Error.\rThis error generally appears when the XML tags you use are \r"
        " incorrect. For more information, refer the Parse.err file.\r\rError Msg: ";
    message.append(reason);
    message.append("Line : ").append(std::to_string(line));
    message.append("\r");
    message.append("LinePos : ").append(std::to_string(linePos));
    return message;
}

void ReportParseError(ExportObserver& observer, std::string_view reason, long line, long column) {
    // The parser ends its messages with a line break; here "\r" is the line break, so that
    // "Line : " starts a line of its own as it does after the platform parser's reasons.
    std::string shown(reason);
    while (!shown.empty() && (shown.back() == '\n' || shown.back() == '\r')) shown.pop_back();
    shown += '\r';
    observer.ParseErrorReport(ParseErrorMessage(shown, line, column));
}

}  // namespace korvane
