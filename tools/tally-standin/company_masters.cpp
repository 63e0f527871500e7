/*
 * Writes the company's masters as export-ready element strings, one per master, in master-number
 * order, and records which masters a voucher depends on. MasterElements walks the tables in the
 * order the header lays out. Before each master it bumps a shared id, which becomes both the GUID
 * suffix and the ALTERID. A single Rng varies the opening balances and stock quantities. Escaped
 * caches the escaped ledger and item names for the voucher code. MasterUses marks master numbers
 * in a bitset, and ledgers pull in their whole group chain.
 */
#include "company_masters.h"

#include "company.h"
#include "text_encoding.h"
#include "xml_text.h"

namespace korvane::standin {
namespace {

using namespace xml;

// The ledger whose name the "malformed" fault writes with a bare ampersand.
constexpr std::size_t kMalformedLedger = kFirstDebtor;

void LanguageName(std::string& s, int depth, std::string_view escaped_name) {
    Open(s, depth, "LANGUAGENAME.LIST");
    Open(s, depth + 1, "NAME.LIST TYPE=\"String\"");
    Leaf(s, depth + 2, "NAME", escaped_name);
    Close(s, depth + 1, "NAME.LIST");
    Leaf(s, depth + 1, "LANGUAGEID", " 1033");
    Close(s, depth, "LANGUAGENAME.LIST");
}

// Starts a master's element, with its NAME and RESERVEDNAME attributes.
std::string& OpenMaster(std::vector<std::string>& out, std::string_view kind,
                        std::string_view escaped_name, std::string_view reserved) {
    // The element is appended and returned by reference. The caller finishes it before the next
    // OpenMaster call, and MasterElements reserves all slots, so the reference stays valid.
    std::string& s = out.emplace_back();
    Indent(s, 5);
    s += '<';
    s += kind;
    s += " NAME=\"";
    s += escaped_name;
    s += "\" RESERVEDNAME=\"";
    s += reserved;
    s += "\">";
    s += kNl;
    return s;
}

// The place of the entry called `name` in a table of masters; N when there is none.
template <std::size_t N, class Def>
std::size_t IndexOf(const std::array<Def, N>& table, std::string_view name) {
    // A linear scan over a small table. Returning N signals "not found" to the caller.
    for (std::size_t i = 0; i < N; ++i) {
        if (table[i].name == name) return i;
    }
    return N;
}

}  // namespace

const EscapedNames& Escaped() {
    // The function-local static is built once, on first use, and every later call returns the same
    // names.
    static const EscapedNames names = [] {
        EscapedNames n;
        for (std::size_t i = 0; i < kLedgerCount; ++i) n.ledgers[i] = EscapeXml(kLedgers[i].name);
        for (std::size_t i = 0; i < kItems.size(); ++i) n.items[i] = EscapeXml(kItems[i].name);
        return n;
    }();
    return names;
}

void MasterUses::GroupChain(std::string_view group) {
    // Example: "Sundry Debtors" marks itself, then "Current Assets". The empty parent of "Current
    // Assets" ends the walk. A name missing from kGroups stops it silently.
    while (!group.empty()) {
        const std::size_t g = IndexOf(kGroups, group);
        if (g == kGroups.size()) return;
        set_.set(kFirstGroupMaster + g);
        group = kGroups[g].parent;
    }
}

void MasterUses::Ledger(std::size_t ledger) {
    set_.set(kFirstLedgerMaster + ledger);
    // A ledger pulls in its group and every group above that.
    GroupChain(kLedgers[ledger].parent);
}

void MasterUses::Item(std::size_t item) {
    set_.set(kFirstItemMaster + item);
    set_.set(kFirstUnitMaster + IndexOf(kUnits, kItems[item].unit));
}

void MasterUses::Godown(std::size_t godown) {
    set_.set(kFirstGodownMaster + godown);
    // Every godown but the main one lies under it.
    if (godown != 0) set_.set(kFirstGodownMaster);
}

std::vector<std::string> MasterElements(std::uint64_t seed, const std::string& cg,
                                        ExportFlaws flaws) {
    std::vector<std::string> out;
    // With all slots reserved, no emplace_back reallocates, so the references from OpenMaster stay
    // valid.
    out.reserve(kMasterCount);
    // The seed is mixed so that these draws differ from the ones GuidFromSeed makes from the same
    // seed. Draws are taken only for some ledgers and then for every item, so reordering the
    // tables changes later values.
    Rng rng{seed ^ 0x5EED5EED5EED5EEDULL};
    // The id is incremented before each use, so the currency gets 1 and master number k gets k +
    // 1.
    std::uint64_t id = 0;

    {
        // The rupee, written as its sign: a name outside Windows-1252.
        std::string& s = OpenMaster(out, "CURRENCY", "\u20B9", "");
        LeafGuid(s, 6, cg, ++id);
        Leaf(s, 6, "MAILINGNAME", "INR");
        Leaf(s, 6, "EXPANDEDSYMBOL", "INR");
        Leaf(s, 6, "DECIMALSYMBOL", "paise");
        Leaf(s, 6, "ORIGINALNAME", "\u20B9");
        Leaf(s, 6, "ISSUFFIX", "No");
        Leaf(s, 6, "HASSPACE", "Yes");
        Leaf(s, 6, "INMILLIONS", "No");
        LeafId(s, 6, "DECIMALPLACES", 2);
        LeafId(s, 6, "ALTERID", id);
        BlankList(s, 6, "DAILYSTDRATES.LIST");
        BlankList(s, 6, "DAILYBUYINGRATES.LIST");
        BlankList(s, 6, "DAILYSELLINGRATES.LIST");
        Close(s, 5, "CURRENCY");
    }

    for (const GroupDef& g : kGroups) {
        const std::string name = EscapeXml(g.name);
        std::string& s = OpenMaster(out, "GROUP", name, name);
        LeafGuid(s, 6, cg, ++id);
        // A primary group, marked by an empty parent, is written with the fixed Primary parent.
        // Other groups name their escaped parent.
        Leaf(s, 6, "PARENT", g.parent.empty() ? "&#4; Primary" : EscapeXml(g.parent));
        // Tally separates the levels of a group's parent chain with the control byte 3.
        Indent(s, 6);
        s += "<PARENTSTRUCTURE>\x03";
        s += g.parent.empty() ? "Primary" : EscapeXml(g.parent);
        s += "</PARENTSTRUCTURE>";
        s += kNl;
        // Bill-wise tracking is on only for the Sundry groups. Gross profit is affected only by
        // groups whose names contain Sales or Purchase.
        Leaf(s, 6, "ISBILLWISEON", g.name.starts_with("Sundry") ? "Yes" : "No");
        Leaf(s, 6, "ISADDABLE", "No");
        Leaf(s, 6, "AFFECTSGROSSPROFIT", g.name.find("Sales") != std::string_view::npos ||
                                                 g.name.find("Purchase") != std::string_view::npos
                                             ? "Yes"
                                             : "No");
        LeafId(s, 6, "ALTERID", id);
        BlankList(s, 6, "SERVICETAXDETAILS.LIST");
        LanguageName(s, 6, name);
        Close(s, 5, "GROUP");
    }

    for (std::size_t i = 0; i < kLedgerCount; ++i) {
        const LedgerDef& l = kLedgers[i];
        const std::string& name = Escaped().ledgers[i];
        // Only with the flaw set, and only for the first debtor (its name holds "&"), does the raw
        // name go into the attribute. Its LanguageName still uses the escaped form.
        const bool bare = flaws.bare_ampersand && i == kMalformedLedger;
        std::string& s = OpenMaster(out, "LEDGER", bare ? std::string(l.name) : name, "");
        OldAuditIds(s, 6);
        LeafGuid(s, 6, cg, ++id);
        Leaf(s, 6, "CURRENCYNAME", "\u20B9");
        Leaf(s, 6, "PARENT", EscapeXml(l.parent));
        Leaf(s, 6, "TAXCLASSIFICATIONNAME", "&#4; Not Applicable");
        Leaf(s, 6, "GSTAPPLICABLE", "&#4; Not Applicable");
        const bool party = i >= kFirstDebtor;
        Leaf(s, 6, "ISBILLWISEON", party ? "Yes" : "No");
        // Cost centres are turned on only for the Rent and Salaries ledgers.
        Leaf(s, 6, "ISCOSTCENTRESON", i == kRent || i == kSalaries ? "Yes" : "No");
        std::int64_t opening = 0;
        // Parties, cash and bank draw an opening balance from 100,000 to 5,099,999. Every other
        // ledger opens at zero.
        if (party || i == kCash || i == kBank) {
            opening = static_cast<std::int64_t>(rng.Below(5000000)) + 100000;
            // Debtors and cash are debit balances, written negative like every debit.
            if (i < kFirstCreditor) opening = -opening;
        }
        LeafAmount(s, 6, "OPENINGBALANCE", opening);
        LeafId(s, 6, "ALTERID", id);
        BlankList(s, 6, "SERVICETAXDETAILS.LIST");
        BlankList(s, 6, "BANKALLOCATIONS.LIST");
        LanguageName(s, 6, name);
        Udf(s, 6, "KORVANEBRANCHCODE", "KorvaneBranchCode", "1000", "PUNE-01");
        Close(s, 5, "LEDGER");
    }

    for (const UnitDef& u : kUnits) {
        std::string& s = OpenMaster(out, "UNIT", u.name, "");
        Leaf(s, 6, "NAME", u.name);
        LeafGuid(s, 6, cg, ++id);
        Leaf(s, 6, "ORIGINALNAME", u.formal);
        Leaf(s, 6, "GSTREPUOM", "&#4; Not Applicable");
        Leaf(s, 6, "ISUPDATINGTARGETID", "No");
        Leaf(s, 6, "ISSIMPLEUNIT", "Yes");
        LeafId(s, 6, "ALTERID", id);
        LeafId(s, 6, "DECIMALPLACES", 0);
        Close(s, 5, "UNIT");
    }

    for (std::size_t i = 0; i < kGodowns.size(); ++i) {
        // The main godown names itself as reserved and has the Primary parent. Every other godown
        // sits under it, which MasterUses::Godown mirrors.
        std::string& s = OpenMaster(out, "GODOWN", kGodowns[i], i == 0 ? kGodowns[i] : "");
        LeafGuid(s, 6, cg, ++id);
        Leaf(s, 6, "PARENT", i == 0 ? "&#4; Primary" : kGodowns[0]);
        Leaf(s, 6, "HASNOSPACE", "No");
        LeafId(s, 6, "ALTERID", id);
        LanguageName(s, 6, kGodowns[i]);
        Close(s, 5, "GODOWN");
    }

    for (std::size_t i = 0; i < kItems.size(); ++i) {
        const ItemDef& it = kItems[i];
        const std::string& name = Escaped().items[i];
        // The opening quantity runs from 10 to 509.
        const std::int64_t qty = static_cast<std::int64_t>(rng.Below(500)) + 10;
        std::string& s = OpenMaster(out, "STOCKITEM", name, "");
        OldAuditIds(s, 6);
        LeafGuid(s, 6, cg, ++id);
        Leaf(s, 6, "PARENT", "");
        Leaf(s, 6, "GSTAPPLICABLE", "&#4; Applicable");
        Leaf(s, 6, "BASEUNITS", it.unit);
        char buf[32];
        Indent(s, 6);
        // The quantity is written with a leading blank and its unit, for example " 10 Kgs".
        s += "<OPENINGBALANCE> ";
        s += Num(buf, qty);
        s += ' ';
        s += it.unit;
        s += "</OPENINGBALANCE>";
        s += kNl;
        // The opening value is a debit, so it is negative: 10 Steel Rod at 6500 gives -65000.
        LeafAmount(s, 6, "OPENINGVALUE", -qty * it.rate);
        LeafRate(s, 6, "OPENINGRATE", it.rate, it.unit);
        LeafId(s, 6, "ALTERID", id);
        BlankList(s, 6, "BATCHALLOCATIONS.LIST");
        LanguageName(s, 6, name);
        Close(s, 5, "STOCKITEM");
    }

    for (const VoucherTypeDef& v : kVoucherTypes) {
        std::string& s = OpenMaster(out, "VOUCHERTYPE", v.name, v.name);
        LeafGuid(s, 6, cg, ++id);
        Leaf(s, 6, "PARENT", v.name);
        Leaf(s, 6, "NUMBERINGMETHOD", "Automatic");
        // Only Sales and Receipt are deemed positive. Only types shown in the invoice view affect
        // stock.
        Leaf(s, 6, "ISDEEMEDPOSITIVE", v.name == "Sales" || v.name == "Receipt" ? "Yes" : "No");
        Leaf(s, 6, "AFFECTSSTOCK", v.view == "Invoice Voucher View" ? "Yes" : "No");
        LeafId(s, 6, "ALTERID", id);
        BlankList(s, 6, "VOUCHERCLASSLIST.LIST");
        LanguageName(s, 6, v.name);
        Close(s, 5, "VOUCHERTYPE");
    }

    for (const std::string_view cc : kCostCentres) {
        std::string& s = OpenMaster(out, "COSTCENTRE", cc, "");
        LeafGuid(s, 6, cg, ++id);
        Leaf(s, 6, "PARENT", "&#4; Primary");
        Leaf(s, 6, "CATEGORY", "Primary Cost Category");
        Leaf(s, 6, "FORPAYROLL", "No");
        LeafId(s, 6, "ALTERID", id);
        LanguageName(s, 6, cc);
        Close(s, 5, "COSTCENTRE");
    }
    return out;
}

}  // namespace korvane::standin
