#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::standin {

// One object of an envelope (a VOUCHER, LEDGER, ... inside a TALLYMESSAGE), as bytes of the
// envelope's text, so that it can be kept and given back exactly as it was sent.
struct ObjectSlice {
    std::string_view message_tag;  // the start tag of the enclosing TALLYMESSAGE (its xmlns:UDF)
    std::string_view text;         // the element, from its "<" to the end of its end tag
};

struct EnvelopeSlices {
    std::vector<ObjectSlice> objects;  // in the order of the text
    std::optional<std::string_view> company;  // raw content of the first SVCURRENTCOMPANY
    std::string error;  // empty when the tags balance; else what is wrong
};

// Finds the objects of an envelope in one pass over its text without building a tree, so that
// books of hundreds of megabytes can be read. It checks only that tags balance: whether the
// objects are well-formed is for ReadObjectFacts to tell. A document type declaration is
// refused (nothing Tally sends has one).
EnvelopeSlices SliceEnvelope(std::string_view xml);

enum class ObjectAction { Create, Alter, Delete, Other };

// What identifies an object and what booking it depends on.
struct ObjectFacts {
    bool well_formed = false;
    std::string type;  // the element's name: VOUCHER, LEDGER, GROUP, ...
    ObjectAction action = ObjectAction::Create;  // ACTION; Create when absent
    std::string name;  // masters: the NAME attribute, else the NAME child
    // Vouchers:
    std::string remote_id;  // REMOTEID attribute
    std::string guid;       // GUID child
    std::string date;       // DATE child, YYYYMMDD
    std::string voucher_type;    // VOUCHERTYPENAME, else VCHTYPE
    std::string voucher_number;  // VOUCHERNUMBER
    std::vector<std::string> ledgers;  // PARTYLEDGERNAME and every LEDGERNAME, in text order
};

// Parses one object with libxml2 (no network, no entities). The control bytes and "&#4;"
// references of Tally's own exports are dropped first, as the client's cleaner drops them, so a
// raw export answer can serve as a book too.
ObjectFacts ReadObjectFacts(const ObjectSlice& object);

// The text of raw XML content with its references resolved ("Shah &amp; Co" -> "Shah & Co").
std::string XmlContentText(std::string_view raw);

}  // namespace korvane::standin
