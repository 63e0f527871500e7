#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/exportfile/cipher.h"

namespace korvane {

// What an export file holds, found without writing its plain text anywhere.
struct ExportInspection {
    enum class State {
        Whole,          // ends in CR LF and deciphers to well-formed XML with an ENVELOPE
        CutShort,       // does not end in CR LF: cut short, commonly in transfer
        NotWellFormed,  // the deciphered text is not well-formed XML
        NoEnvelope,     // well-formed, but without the ENVELOPE that every export holds
    };
    State state = State::Whole;
    std::uint64_t fileSize = 0;

    // Counted exactly as the export counts them: elements named ENVELOPE and VOUCHER, without
    // prefix, at any depth.
    std::uint64_t envelopes = 0;
    std::uint64_t vouchers = 0;
    // The children of TALLYMESSAGE elements other than VOUCHER, by element name as written, in
    // the order in which each name first occurs.
    std::vector<std::pair<std::string, std::uint64_t>> masters;
    // Masters whose names came after MaxMasterNames other names (only a file that no Tally
    // wrote has so many); counted here so that memory stays bounded.
    std::uint64_t mastersOfOtherNames = 0;
    // The earliest and latest DATE of a VOUCHER (a DATE child element holding a valid date as
    // yyyymmdd); empty when no voucher has one.
    std::string firstVoucherDate;
    std::string lastVoucherDate;
    // The text of the first SVCURRENTCOMPANY element (the company Tally exported from) in UTF-8
    // on one line, its first MaxCompanyNameBytes bytes; nothing when the file holds none.
    std::optional<std::string> company;
    // Character references to characters above U+00FF ("&#8377;") in the deciphered text: what
    // the export kept of characters outside Windows-1252. Which '?' of the text were such
    // characters the file cannot tell, so they are not counted.
    std::uint64_t charactersAsReferences = 0;

    // NotWellFormed: the parser's first error (its trailing line break removed) and where.
    std::string parserReason;
    long line = 0;
    long column = 0;

    bool IsWhole() const { return state == State::Whole; }
    std::uint64_t MasterCount() const;
};

constexpr std::size_t MaxMasterNames = 1000;
constexpr std::size_t MaxCompanyNameBytes = 1024;  // of its Windows-1252 form

// The message of a damaged file's state (no file name); empty for a whole file.
std::string DamageMessage(const ExportInspection& inspection);

// Reads an export file as it streams past: the enciphered bytes go in, in pieces of any size,
// and are deciphered into the export's own hardened XML check (no document type, no entities,
// no network), which counts and looks at the elements. Memory stays flat whatever the size; no
// plain text is kept beyond the piece at hand.
class ExportInspector {
public:
    // `plainTap`, when given, sees the deciphered text too, in the pieces the check gets, so
    // that another reader of the same file needs no pass of its own.
    using PlainTap = std::function<void(std::string_view plain)>;
    explicit ExportInspector(const CipherKey& key = ExportKey, PlainTap plainTap = {});
    ~ExportInspector();
    ExportInspector(const ExportInspector&) = delete;
    ExportInspector& operator=(const ExportInspector&) = delete;

    // The next bytes of the file.
    void Feed(std::string_view enciphered);
    // Ends the file and says what it holds.
    ExportInspection Finish();

    struct Impl;  // opaque

private:
    std::unique_ptr<Impl> impl_;
};

// Inspects the file at path (UTF-8). Throws IoError when the file cannot be opened or read.
// Whether the path names a regular file is for the caller to check first.
ExportInspection InspectExportFile(const std::string& path, const CipherKey& key = ExportKey);

// The inspection as one JSON object on one line (without a line break), for scripts.
std::string InspectionJson(const ExportInspection& inspection, std::string_view fileName);
// The inspection for a reader: one "label: value" line per fact, each ending in a line break.
std::string InspectionText(const ExportInspection& inspection, std::string_view fileName);

}  // namespace korvane
