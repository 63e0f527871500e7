/*
 * Writes the fixed parts of an export answer: the envelope's head and tail, and the TALLYMESSAGE
 * lines around each object. OpenMessage and CloseMessage bracket text that a caller writes between
 * them. WriteMessage and WriteCompanyMessage do that bracketing themselves, and EnvelopePieces
 * places the head and tail around all of it.
 */
#include "envelope.h"

#include "xml_text.h"

namespace korvane::standin {

using namespace xml;

void WriteEnvelopeHead(std::string& s, std::string_view escaped_company) {
    Open(s, 0, "ENVELOPE");
    Open(s, 1, "HEADER");
    Leaf(s, 2, "TALLYREQUEST", "Import Data");
    Close(s, 1, "HEADER");
    Open(s, 1, "BODY");
    Open(s, 2, "IMPORTDATA");
    Open(s, 3, "REQUESTDESC");
    Leaf(s, 4, "REPORTNAME", "All Masters");
    Open(s, 4, "STATICVARIABLES");
    Leaf(s, 5, "SVCURRENTCOMPANY", escaped_company);
    Close(s, 4, "STATICVARIABLES");
    Close(s, 3, "REQUESTDESC");
    Open(s, 3, "REQUESTDATA");
}

void WriteEnvelopeTail(std::string& s) {
    Close(s, 3, "REQUESTDATA");
    Close(s, 2, "IMPORTDATA");
    Close(s, 1, "BODY");
    Close(s, 0, "ENVELOPE");
}

void OpenMessage(std::string& s) { Open(s, 4, "TALLYMESSAGE xmlns:UDF=\"TallyUDF\""); }

void CloseMessage(std::string& s) { Close(s, 4, "TALLYMESSAGE"); }

void WriteMessage(std::string& s, std::string_view element) {
    OpenMessage(s);
    s += element;
    CloseMessage(s);
}

void WrapInMessage(std::string& s, std::string_view object) {
    // The object goes in after five blanks exactly as given; its own inner lines are not
    // re-indented.
    s += "    <TALLYMESSAGE xmlns:UDF=\"TallyUDF\">\r\n     ";
    s += object;
    s += "\r\n    </TALLYMESSAGE>\r\n";
}

void WriteCompanyMessage(std::string& s, std::string_view company_guid,
                         std::string_view escaped_company, std::string_view state) {
    OpenMessage(s);
    Open(s, 5, "COMPANY");
    Open(s, 6, "REMOTECMPINFO.LIST MERGE=\"Yes\"");
    Leaf(s, 7, "NAME", company_guid);
    Leaf(s, 7, "REMOTECMPNAME", escaped_company);
    Leaf(s, 7, "REMOTECMPSTATE", state);
    Close(s, 6, "REMOTECMPINFO.LIST");
    Close(s, 5, "COMPANY");
    CloseMessage(s);
}

}  // namespace korvane::standin
