#pragma once
// Test support: a small branch file, as the export writes one, for the import's tests.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/exportfile/cipher.h"
#include "scratch_dir.h"

namespace korvane::test_support {

// Masters of three types, one of them after a voucher (the import still sends it first),
// vouchers with REMOTEID or GUID only, Windows-1252 letters and escaped names, a UDF element
// whose prefix the TALLYMESSAGE binds, and markup that holds '<' and '>' where no tag is.
inline const std::string BranchPlain =
    "<ENVELOPE><HEADER><TALLYREQUEST>Import Data</TALLYREQUEST></HEADER>\r\n"
    "<BODY><IMPORTDATA><REQUESTDESC><REPORTNAME>All Masters</REPORTNAME>\r\n"
    "<STATICVARIABLES><SVCURRENTCOMPANY>Sharma &amp; Sons \xE9</SVCURRENTCOMPANY>"
    "</STATICVARIABLES></REQUESTDESC><REQUESTDATA>\r\n"
    " <TALLYMESSAGE xmlns:UDF=\"TallyUDF\">\r\n"
    "  <GROUP NAME=\"Sundry Debtors\" RESERVEDNAME=\"\"><PARENT>Primary</PARENT></GROUP>\r\n"
    " </TALLYMESSAGE>\r\n"
    " <TALLYMESSAGE xmlns:UDF=\"TallyUDF\">\r\n"
    "  <LEDGER NAME=\"Caf\xE9 &amp; Co\" RESERVEDNAME=\"\"><PARENT>Sundry Debtors</PARENT>"
    "<!-- a <comment> --></LEDGER>\r\n"
    " </TALLYMESSAGE>\r\n"
    " <TALLYMESSAGE xmlns:UDF=\"TallyUDF\">\r\n"
    "  <LEDGER NAME=\"Sales &gt; 5%\" RESERVEDNAME=\"\"><PARENT>Sales "
    "Accounts</PARENT></LEDGER>\r\n"
    " </TALLYMESSAGE>\r\n"
    " <TALLYMESSAGE xmlns:UDF=\"TallyUDF\">\r\n"
    "  <VOUCHER REMOTEID=\"guid-1\" VCHTYPE=\"Sales\" ACTION=\"Create\"><DATE>20240401</DATE>"
    "<GUID>guid-1</GUID><VOUCHERTYPENAME>Sales</VOUCHERTYPENAME><VOUCHERNUMBER>1</VOUCHERNUMBER>"
    "<PARTYLEDGERNAME>Caf\xE9 &amp; Co</PARTYLEDGERNAME>"
    "<NARRATION><![CDATA[a <b> \x80 note]]></NARRATION>"
    "<UDF:CODE.LIST DESC=\"`Code`\"><UDF:CODE>P-1</UDF:CODE></UDF:CODE.LIST></VOUCHER>\r\n"
    " </TALLYMESSAGE>\r\n"
    " <TALLYMESSAGE xmlns:UDF=\"TallyUDF\">\r\n"
    "  <UNIT NAME=\"Nos\" RESERVEDNAME=\"\"/>\r\n"
    " </TALLYMESSAGE>\r\n"
    " <TALLYMESSAGE xmlns:UDF=\"TallyUDF\">\r\n"
    "  <VOUCHER VCHTYPE=\"Receipt\" ACTION=\"Create\"><DATE>20240502</DATE>"
    "<GUID>guid-2</GUID><VOUCHERTYPENAME>Receipt</VOUCHERTYPENAME>"
    "<VOUCHERNUMBER>7</VOUCHERNUMBER><PARTYLEDGERNAME>Caf\xE9 &amp; Co</PARTYLEDGERNAME>"
    "</VOUCHER>\r\n"
    " </TALLYMESSAGE>\r\n"
    " <TALLYMESSAGE xmlns:UDF=\"TallyUDF\">\r\n"
    "  <VOUCHER REMOTEID=\"guid-3\" VCHTYPE=\"Sales\" ACTION=\"Create\"><DATE>20240615</DATE>"
    "<VOUCHERTYPENAME>Sales</VOUCHERTYPENAME><VOUCHERNUMBER>2</VOUCHERNUMBER></VOUCHER>\r\n"
    " </TALLYMESSAGE>\r\n"
    "</REQUESTDATA></IMPORTDATA></BODY></ENVELOPE>\r\n";

// The object of the fixture that starts with `start`, from its '<' to the end of its end tag
// (or of its empty-element tag).
inline std::string ObjectText(std::string_view plain, std::string_view start,
                              std::string_view endTag) {
    const std::size_t at = plain.find(start);
    const std::size_t end = plain.find(endTag, at) + endTag.size();
    return std::string(plain.substr(at, end - at));
}

// The plain text as an export file: enciphered, then CR LF.
inline std::string BranchFileOf(std::string_view plain) {
    return EncipherString(plain, ExportKey) + "\r\n";
}

inline std::filesystem::path WriteBranchFile(const ScratchDir& dir, std::string_view plain,
                                             std::string_view name = "BranchData.dat") {
    const std::filesystem::path path = dir / name;
    PutFile(path, BranchFileOf(plain));
    return path;
}

// An import as the journal of earlier versions wrote it: `types` the JSON of its counts by type,
// whose "sent" add up to `confirmed`.
inline std::string EarlierImport(std::string_view company, std::uint64_t objects,
                                 std::uint64_t confirmed, std::string_view types) {
    const bool complete = confirmed == objects;
    return "{\n  \"server\": \"127.0.0.1:9000\",\n  \"company\": \"" + std::string(company) +
           "\",\n  \"objects\": " + std::to_string(objects) +
           ",\n  \"confirmed\": " + std::to_string(confirmed) +
           ",\n  \"batches\": " + std::to_string(std::min<std::uint64_t>(confirmed, 2)) +
           ",\n  \"complete\": " + (complete ? "true" : "false") +
           ",\n  \"started\": \"2026-11-02 09:00\",\n  \"updated\": \"2026-11-02 09:05\"" +
           ",\n  \"completed\": " + (complete ? "\"2026-11-02 09:06\"" : "null") +
           ",\n  \"types\": " + std::string(types) + "\n }";
}

// The journal that earlier versions kept beside a branch file (BRANCH_FILE.import): one JSON
// object, written indented, of the file of that size and hash (16 hex digits).
inline std::string EarlierJournalText(std::uint64_t size, std::string_view xxh3,
                                      std::string_view imports) {
    return "{\n \"file\": {\n  \"size\": " + std::to_string(size) + ",\n  \"xxh3\": \"" +
           std::string(xxh3) + "\"\n },\n \"imports\": [\n " + std::string(imports) +
           "\n ],\n \"kind\": \"korvane-cli import journal\",\n \"version\": 1\n}\n";
}

}  // namespace korvane::test_support
