#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/exportfile/cipher.h"
#include "core/exportfile/export_inspection.h"

namespace korvane {

class InputFile;

// The start tag of the TALLYMESSAGE around an object, as a request carries it: the tag as the
// file has it, and the namespace declarations of the elements around it that it does not make
// itself (so that prefixes such as UDF: stay bound). Its pieces are held once, shared by every
// object they belong to: a large start tag or declaration is never copied per object.
struct MessageStartTag {
    std::shared_ptr<const std::string> own;  // "<TALLYMESSAGE xmlns:UDF=\"TallyUDF\"", no '>'
    std::vector<std::shared_ptr<const std::string>> inherited;  // "xmlns:X=\"...\"" each

    // The pieces of the whole tag in order: `own`, then " " and a declaration for each, then
    // ">". Empty when there is no tag.
    std::vector<std::string_view> Pieces() const;
    std::size_t Size() const;  // bytes of the whole tag
    std::string Text() const;  // the whole tag
};

// One object of a branch file: an element child of a TALLYMESSAGE (a master such as LEDGER or
// GROUP, or a VOUCHER), as the head office's import sends it on.
struct BranchObject {
    std::string type;  // the element's name as written: LEDGER, VOUCHER, UDF:X ...
    bool IsVoucher() const { return type == "VOUCHER"; }

    // For the reader (UTF-8, references resolved, blanks trimmed; empty when absent):
    std::string name;         // masters: the NAME attribute
    std::string voucherType;  // vouchers: VOUCHERTYPENAME, else the VCHTYPE attribute
    std::string number;       // vouchers: VOUCHERNUMBER
    std::string date;         // vouchers: DATE (yyyymmdd as written)
    std::string remoteId;     // the REMOTEID attribute
    std::string guid;         // the GUID child
    std::string cancelled;    // vouchers: ISCANCELLED ("Yes" for a cancelled voucher)
    std::string optional;     // vouchers: ISOPTIONAL ("Yes" for an optional voucher)

    // The text to send, Windows-1252 exactly as the file holds it: the start tag of the
    // enclosing TALLYMESSAGE ...
    MessageStartTag wrapper;
    // ... and the object from the '<' of its start tag to the '>' of its end tag.
    std::string text;

    // What the object adds to a request: both of those.
    std::size_t RequestBytes() const { return wrapper.Size() + text.size(); }
};

// Objects larger than this, the start tag of their TALLYMESSAGE counted, are not handed out (a
// request carrying one would cost the head office's Tally, and this program, memory without
// bound); no Tally writes such an object.
constexpr std::size_t MaxObjectBytes = 8 * 1024 * 1024;
constexpr std::size_t MaxMasterRuns = 100000;

// Finds the objects in the deciphered text of a branch file while it streams past, piece by
// piece, and in the header the company it came from (SVCURRENTCOMPANY). It relies on the text
// being well-formed, which the hardened XML check of the same text establishes (a file that
// fails it is never imported); on any other text it stays within bounded memory and finds
// whatever it finds. Memory: one object at a time (plus the markup being read).
class BranchObjectScanner {
public:
    // `keepText`: also collect each object's wrapper and text (to send it), not only its facts.
    using Sink = std::function<void(BranchObject&&)>;
    BranchObjectScanner(Sink sink, bool keepText);

    void Feed(std::string_view plain);

    // Asked at the start of each object, its type and name known (the other facts not yet):
    // an object it does not want is passed over, neither kept nor handed out.
    void SetFilter(std::function<bool(const BranchObject&)> wanted) { wanted_ = std::move(wanted); }

    // SVCURRENTCOMPANY outside any TALLYMESSAGE, first occurrence (UTF-8); empty when none.
    const std::string& Company() const { return company_; }
    // The same as the text stands, Windows-1252 with its references.
    const std::string& CompanyText() const { return companyRaw_; }
    // Set once an object was larger than MaxObjectBytes: "TYPE NAME" of the first such.
    const std::string& Oversized() const { return oversized_; }
    // COMPANY objects seen and not handed out: they describe the branch's own company (its GUID,
    // name and state), not its books, and are never sent on.
    std::uint64_t CompaniesLeftOut() const { return companiesLeftOut_; }
    // Hands COMPANY objects out too, for the export's joiner, which writes one into the file.
    void KeepCompanyObjects() { keepCompanies_ = true; }
    // VOUCHER elements outside any TALLYMESSAGE (which the import would not send), and the
    // element around the first of them.
    std::uint64_t StrayVouchers() const { return strayVouchers_; }
    const std::string& StrayVoucherParent() const { return strayParent_; }

    // The name of the first element (the root), empty before it.
    const std::string& RootName() const { return root_; }
    // After the last piece: the text held one root element, closed, every end tag named as its
    // start tag, no markup left open or cut. (Not a check of well-formedness: the hardened XML
    // check is; this tells an answer that ends early or nests wrongly.)
    bool Whole() const;

private:
    enum class Lex { Text, Open, Tag, Bang, Skip };
    const char* PassOver(const char* p, const char* end);
    void OnMarkup(std::string_view tag);
    void OnObjectBytes(std::string_view bytes);
    void AppendPendingBytes();
    void OnFactText(std::string_view text);
    void StartElement(std::string_view tag, bool empty);
    void OnMessageStart(std::string_view tag);
    void EndElement(std::string_view name);
    void Emit();

    Sink sink_;
    std::function<bool(const BranchObject&)> wanted_;
    bool keepText_;
    Lex lex_ = Lex::Text;
    std::string markup_;          // the markup being read, from its '<'
    std::string_view terminator_; // of a comment, CDATA section or processing instruction
    std::size_t opener_ = 0;      // the length of its opening ("<!--", "<![CDATA[", "<?")
    char quote_ = 0;              // inside a quoted attribute value of a tag
    bool markupTooLong_ = false;

    // The names of the open elements, innermost last, held end to end in one string: opening
    // and closing an element costs no allocation, however long its name.
    class NameStack {
    public:
        void Push(std::string_view name) {
            starts_.push_back(names_.size());
            names_.append(name);
        }
        void Pop() {
            names_.resize(starts_.back());
            starts_.pop_back();
        }
        std::string_view Top() const { return std::string_view(names_).substr(starts_.back()); }
        std::size_t Size() const { return starts_.size(); }
        bool Empty() const { return starts_.empty(); }

    private:
        std::string names_;
        std::vector<std::size_t> starts_;
    };

    // Open elements: their names, and the namespace declarations of those outside TALLYMESSAGE.
    NameStack open_;
    std::vector<std::vector<std::shared_ptr<const std::string>>> declarations_;
    std::size_t messageDepth_ = 0;  // depth of the open TALLYMESSAGE (1-based), or 0
    std::size_t objectDepth_ = 0;   // depth of the open object, or 0
    MessageStartTag wrapper_;
    std::size_t wrapperBytes_ = 0;
    bool wrapperTooLarge_ = false;  // the start tag alone passed MaxObjectBytes
    BranchObject object_;
    // The object's bytes that lie one after another in the piece being fed, appended to its text
    // in one go: at the piece's end, at the object's end, or when other bytes come between.
    const char* pieceBegin_ = nullptr;
    const char* pieceEnd_ = nullptr;
    const char* pendingBegin_ = nullptr;
    const char* pendingEnd_ = nullptr;
    std::size_t objectBytes_ = 0;
    bool objectTooLarge_ = false;
    bool passedOver_ = false;  // the open object is not wanted
    std::string* field_ = nullptr;  // the fact whose text is being read
    std::size_t fieldDepth_ = 0;
    std::string companyText_;
    bool inCompany_ = false;
    bool companyDone_ = false;
    std::string company_;
    std::string companyRaw_;
    std::string oversized_;
    std::uint64_t companiesLeftOut_ = 0;
    bool keepCompanies_ = false;
    std::uint64_t strayVouchers_ = 0;
    std::string strayParent_;
    std::string root_;
    bool rootClosed_ = false;
    bool misnested_ = false;
};

// Element or attribute text of a Windows-1252 XML file as UTF-8 for a reader: the five
// predefined entities and character references resolved, control characters dropped, blanks
// at both ends trimmed.
std::string XmlTextToUtf8(std::string_view windows1252);

// What the import needs to know about a branch file before it sends anything, found in one
// pass: the inspection (whole, or damaged and why), the file's identity, the company it came
// from, and its objects counted by type.
struct BranchFileSurvey {
    ExportInspection inspection;
    std::uint64_t size = 0;
    std::uint64_t hash = 0;  // XXH3 (64 bits) of the file's bytes, as they are on disk
    std::string company;     // SVCURRENTCOMPANY of the file (UTF-8); empty when it holds none
    // Object types in the order they are sent: masters by type, in the order each type first
    // occurs, then VOUCHER.
    std::vector<std::pair<std::string, std::uint64_t>> types;
    std::uint64_t masters = 0;
    std::uint64_t vouchers = 0;
    std::uint64_t companiesLeftOut = 0;  // COMPANY objects, never sent (BranchObjectScanner)
    // The masters as runs of one type in file order (a request carries one type only), by
    // length; past MaxMasterRuns runs the last one takes the rest.
    std::vector<std::uint64_t> masterRuns;
    // Why a whole file cannot be imported (no objects, an object too large); empty when it can.
    std::string problem;

    bool Importable() const { return inspection.IsWhole() && problem.empty(); }
    std::uint64_t Objects() const { return masters + vouchers; }
};

// The file's identity as the journal keeps it: the hash as 16 lower-case hex digits.
std::string HashText(std::uint64_t hash);

// Reads the open file once (deciphering it into the hardened XML check and the object scanner
// together). Throws IoError when it cannot be read.
BranchFileSurvey SurveyBranchFile(InputFile& file, const CipherKey& key = ExportKey);

// Hands out the objects of one kind (masters, or vouchers) of a surveyed branch file in file
// order, the first `skip` of them left out, reading and deciphering it afresh from its start.
// Memory stays flat: the file is read in small pieces and only the objects of the piece at hand
// wait here. Throws IoError when the file cannot be read or no longer has its surveyed size.
class BranchObjectReader {
public:
    BranchObjectReader(InputFile& file, std::uint64_t surveyedSize, bool vouchers,
                       std::uint64_t skip, const CipherKey& key = ExportKey);
    ~BranchObjectReader();
    BranchObjectReader(const BranchObjectReader&) = delete;
    BranchObjectReader& operator=(const BranchObjectReader&) = delete;

    // The next object, or false when there is none left.
    bool Next(BranchObject& object);

private:
    InputFile& file_;
    std::uint64_t plainSize_;  // the bytes before the final CR LF
    std::uint64_t offset_ = 0;
    StreamCipher cipher_;
    std::deque<BranchObject> ready_;
    std::unique_ptr<BranchObjectScanner> scanner_;
    std::string cipherText_;
    std::string plain_;
};

}  // namespace korvane
