/*
 * Builds the XML text of one voucher from the company and the voucher's index alone. WriteVoucher
 * derives the kind, number, day and bill from the index, seeds a generator of its own, and draws
 * parties, items, quantities and amounts from it. WriteInventoryEntry and WriteEntry then write
 * the stock and ledger lines, and Narration writes the free text. Each of them records in
 * MasterUses every ledger, item, godown, cost centre and voucher type it names, so a caller can
 * place those masters before the voucher. Debits are written negative throughout.
 */
#include "company_vouchers.h"

#include "xml_text.h"

namespace korvane::standin {
namespace {

using namespace xml;

// One ledger line of a voucher. Built from the three leading fields alone, it is a non-party line
// with no bill and no cost centre, because SIZE_MAX in cost_centre means none.
struct Entry {
    std::size_t ledger;
    bool debit;
    std::int64_t amount;  // positive paise; debits are written negative
    bool party = false;
    std::string_view bill_type = {};  // empty: no bill allocation
    std::string_view bill_name = {};
    std::size_t cost_centre = SIZE_MAX;
};

// The cost-centre and bill allocations repeat the line's signed amount, so a debit of 11800 shows
// -11800 in all three places. A line without a bill still gets an empty BILLALLOCATIONS.LIST, just
// as BANKALLOCATIONS.LIST is always written empty.
void WriteEntry(std::string& s, std::string_view list_tag, const Entry& e, MasterUses& uses) {
    const std::int64_t signed_amount = e.debit ? -e.amount : e.amount;
    uses.Ledger(e.ledger);
    Open(s, 6, list_tag);
    OldAuditIds(s, 7);
    Leaf(s, 7, "LEDGERNAME", Escaped().ledgers[e.ledger]);
    Leaf(s, 7, "GSTCLASS", "&#4; Not Applicable");
    Leaf(s, 7, "ISDEEMEDPOSITIVE", e.debit ? "Yes" : "No");
    Leaf(s, 7, "ISPARTYLEDGER", e.party ? "Yes" : "No");
    LeafAmount(s, 7, "AMOUNT", signed_amount);
    if (e.cost_centre != SIZE_MAX) {
        uses.CostCentre(e.cost_centre);
        Open(s, 7, "CATEGORYALLOCATIONS.LIST");
        Leaf(s, 8, "CATEGORY", "Primary Cost Category");
        Leaf(s, 8, "ISDEEMEDPOSITIVE", e.debit ? "Yes" : "No");
        Open(s, 8, "COSTCENTREALLOCATIONS.LIST");
        Leaf(s, 9, "NAME", kCostCentres[e.cost_centre]);
        LeafAmount(s, 9, "AMOUNT", signed_amount);
        Close(s, 8, "COSTCENTREALLOCATIONS.LIST");
        Close(s, 7, "CATEGORYALLOCATIONS.LIST");
    }
    BlankList(s, 7, "BANKALLOCATIONS.LIST");
    if (!e.bill_type.empty()) {
        Open(s, 7, "BILLALLOCATIONS.LIST");
        Leaf(s, 8, "NAME", e.bill_name);
        Leaf(s, 8, "BILLTYPE", e.bill_type);
        LeafAmount(s, 8, "AMOUNT", signed_amount);
        Close(s, 7, "BILLALLOCATIONS.LIST");
    } else {
        BlankList(s, 7, "BILLALLOCATIONS.LIST");
    }
    Close(s, 6, list_tag);
}

// Writes the element's text as a blank, the number, a blank and the unit, so a quantity of 12
// reads " 12 " followed by the unit.
void Quantity(std::string& s, int depth, std::string_view tag, std::int64_t qty,
              std::string_view unit) {
    char buf[32];
    Indent(s, depth);
    StartTag(s, tag);
    s += ' ';
    s += Num(buf, qty);
    s += ' ';
    s += unit;
    EndTagLine(s, tag);
}

// A purchase (`inward`) posts to kPurchase as a debit and a sale posts to kSales as a credit. The
// amount is qty times the item's rate: 3 at 25000 gives 75000, or -75000 when inward. The batch
// and accounting allocations repeat that amount and the same quantity.
void WriteInventoryEntry(std::string& s, std::size_t item, std::int64_t qty, bool inward,
                         std::size_t godown, MasterUses& uses) {
    const ItemDef& def = kItems[item];
    const std::int64_t amount = qty * def.rate;
    const std::int64_t signed_amount = inward ? -amount : amount;
    const std::size_t ledger = inward ? kPurchase : kSales;
    uses.Item(item);
    uses.Godown(godown);
    uses.Ledger(ledger);
    Open(s, 6, "ALLINVENTORYENTRIES.LIST");
    Leaf(s, 7, "STOCKITEMNAME", Escaped().items[item]);
    Leaf(s, 7, "ISDEEMEDPOSITIVE", inward ? "Yes" : "No");
    LeafRate(s, 7, "RATE", def.rate, def.unit);
    LeafAmount(s, 7, "AMOUNT", signed_amount);
    Quantity(s, 7, "ACTUALQTY", qty, def.unit);
    Quantity(s, 7, "BILLEDQTY", qty, def.unit);
    Open(s, 7, "BATCHALLOCATIONS.LIST");
    Leaf(s, 8, "GODOWNNAME", kGodowns[godown]);
    Leaf(s, 8, "BATCHNAME", "Primary Batch");
    LeafAmount(s, 8, "AMOUNT", signed_amount);
    Quantity(s, 8, "ACTUALQTY", qty, def.unit);
    Quantity(s, 8, "BILLEDQTY", qty, def.unit);
    Close(s, 7, "BATCHALLOCATIONS.LIST");
    Open(s, 7, "ACCOUNTINGALLOCATIONS.LIST");
    OldAuditIds(s, 8);
    Leaf(s, 8, "LEDGERNAME", Escaped().ledgers[ledger]);
    Leaf(s, 8, "GSTCLASS", "&#4; Not Applicable");
    Leaf(s, 8, "ISDEEMEDPOSITIVE", inward ? "Yes" : "No");
    LeafAmount(s, 8, "AMOUNT", signed_amount);
    Close(s, 7, "ACCOUNTINGALLOCATIONS.LIST");
    Close(s, 6, "ALLINVENTORYENTRIES.LIST");
}

// A voucher's narration, as users type them: amounts with the rupee sign, Hindi words, now
// and then a character beyond the Basic Multilingual Plane.
void Narration(std::string& s, VoucherKind kind, std::string_view bill) {
    Indent(s, 6);
    s += "<NARRATION>";
    switch (kind) {
        case kSalesVch:
            // Only the sales and purchase texts carry the bill.
            s += "Being goods sold vide bill ";
            s += bill;
            s += ", \u20B9 incl. GST";
            break;
        case kPurchaseVch:
            s += "\u092E\u093E\u0932 \u0916\u0930\u0940\u0926 vide bill ";  // goods bought
            s += bill;
            break;
        case kReceiptVch:
            s += "\u20B9 received with thanks, \u0927\u0928\u094D\u092F\u0935\u093E\u0926 "
                 "\U0001F64F";
            break;
        case kPaymentVch: s += "Being \u20B9 paid against bill"; break;
        case kJournalVch: s += "\u0935\u0947\u0924\u0928 / rent for the month"; break;  // salary
    }
    s += "</NARRATION>";
    s += kNl;
}

}  // namespace

void WriteVoucher(std::string& s, const Company& company, std::size_t index, MasterUses& uses) {
    const std::string& cg = company.names().guid;
    // Each voucher draws from its own generator, so its content depends only on the seed and its
    // index, and any voucher can be written without the others. The order of the draws below fixes
    // that content, so adding or moving a draw changes every voucher.
    Rng rng{company.options().seed * 0xD1B54A32D192ED03ULL + index * 0x9E3779B97F4A7C15ULL};
    rng.Next();
    // Kinds rotate with the index and numbers count within a kind. Were there five types, index 7
    // would be the third kind with number 2, and its bill would be that type's prefix followed by
    // 2.
    const auto kind = static_cast<VoucherKind>(index % kVoucherTypes.size());
    const VoucherTypeDef& type = kVoucherTypes[kind];
    const std::uint64_t id = Company::kFirstVoucherId + index;
    const std::uint64_t number = index / kVoucherTypes.size() + 1;
    const DayNumber day = company.VoucherDay(index);
    char buf[32];
    std::string bill(type.prefix);
    bill += Num(buf, static_cast<std::int64_t>(number));
    uses.VoucherType(kind);

    // A debtor is drawn for every kind, journals included, so this draw is always consumed.
    // Purchases and payments then draw a second time from the creditors.
    std::size_t party = kFirstDebtor + rng.Below(kDebtors);
    if (kind == kPurchaseVch || kind == kPaymentVch) party = kFirstCreditor + rng.Below(kCreditors);

    Indent(s, 5);
    // VCHKEY is the company GUID, "-0000", the day's offset from the start of the books in four
    // hex digits, a colon, and index times eight in eight hex digits (index 3 gives 00000018).
    s += "<VOUCHER REMOTEID=\"";
    Guid(s, cg, id);
    s += "\" VCHKEY=\"";
    s += cg;
    s += "-0000";
    Hex(s, static_cast<std::uint64_t>(day - Company::BooksBegin()), 4);
    s += ':';
    Hex(s, index * 8, 8);
    s += "\" VCHTYPE=\"";
    s += type.name;
    s += "\" ACTION=\"Create\" OBJVIEW=\"";
    s += type.view;
    s += "\">";
    s += kNl;
    OldAuditIds(s, 6);
    Leaf(s, 6, "DATE", DayToYyyymmdd(day));
    LeafGuid(s, 6, cg, id);
    Narration(s, kind, bill);
    Leaf(s, 6, "VOUCHERTYPENAME", type.name);
    Leaf(s, 6, "VOUCHERNUMBER", Num(buf, static_cast<std::int64_t>(number)));
    if (kind != kJournalVch) {
        uses.Ledger(party);
        Leaf(s, 6, "PARTYLEDGERNAME", Escaped().ledgers[party]);
    }
    Leaf(s, 6, "PERSISTEDVIEW", type.view);
    Leaf(s, 6, "ISINVOICE", type.view == "Invoice Voucher View" ? "Yes" : "No");
    // These flags are written only when they are set.
    if (company.IsOptional(index)) Leaf(s, 6, "ISOPTIONAL", "Yes");
    if (company.IsCancelled(index)) Leaf(s, 6, "ISCANCELLED", "Yes");
    LeafId(s, 6, "ALTERID", id);
    LeafId(s, 6, "MASTERID", id);
    BlankList(s, 6, "EWAYBILLDETAILS.LIST");
    BlankList(s, 6, "INVOICEDELNOTES.LIST");

    switch (kind) {
        case kSalesVch:
        case kPurchaseVch: {
            const bool inward = kind == kPurchaseVch;
            // One to three stock lines, all from one godown, each of 1 to 40 units.
            const std::size_t lines = 1 + rng.Below(3);
            const std::size_t godown = rng.Below(kGodowns.size());
            std::int64_t net = 0;
            for (std::size_t k = 0; k < lines; ++k) {
                const std::size_t item = rng.Below(kItems.size());
                const auto qty = static_cast<std::int64_t>(rng.Below(40) + 1);
                net += qty * kItems[item].rate;
                WriteInventoryEntry(s, item, qty, inward, godown, uses);
            }
            // Tax is 18% rounded to the nearest unit, with halves going up: a net of 1003 gives
            // (18054 + 50) / 100 = 181. The party line of net + tax balances the stock lines and
            // the tax line on the other side.
            const std::int64_t tax = (net * 18 + 50) / 100;
            // The party is the debtor of a sale and the creditor of a purchase.
            WriteEntry(s, "LEDGERENTRIES.LIST", {party, !inward, net + tax, true, "New Ref", bill},
                       uses);
            WriteEntry(s, "LEDGERENTRIES.LIST", {inward ? kInputGst : kOutputGst, inward, tax},
                       uses);
            break;
        }
        case kReceiptVch:
        case kPaymentVch: {
            const bool receipt = kind == kReceiptVch;
            // Amounts run from 10000 to 20009999. The party is credited on a receipt and debited
            // on a payment, with cash or bank on the other side.
            const auto amount = static_cast<std::int64_t>(rng.Below(20000000) + 10000);
            const std::size_t money = rng.Below(2) == 0 ? kCash : kBank;
            std::string against(receipt ? "S/" : "P/");
            // The reference is "S/" or "P/" followed by a number from 1 up to this voucher's own
            // number.
            against += Num(buf, static_cast<std::int64_t>(rng.Below(number) + 1));
            WriteEntry(s, "ALLLEDGERENTRIES.LIST",
                       {party, !receipt, amount, true, "Agst Ref", against}, uses);
            WriteEntry(s, "ALLLEDGERENTRIES.LIST", {money, receipt, amount}, uses);
            break;
        }
        case kJournalVch: {
            // An amount from 50000 to 5049999 is debited to rent or salaries with a cost centre,
            // and credited to cash or petty cash.
            const auto amount = static_cast<std::int64_t>(rng.Below(5000000) + 50000);
            const std::size_t expense = rng.Below(2) == 0 ? kRent : kSalaries;
            const std::size_t from = rng.Below(2) == 0 ? kCash : kPettyCash;
            Entry debit{expense, true, amount};
            debit.cost_centre = rng.Below(kCostCentres.size());
            WriteEntry(s, "ALLLEDGERENTRIES.LIST", debit, uses);
            WriteEntry(s, "ALLLEDGERENTRIES.LIST", {from, false, amount}, uses);
            break;
        }
    }
    Udf(s, 6, "KORVANEBRANCHCODE", "KorvaneBranchCode", "1000", "PUNE-01");
    Close(s, 5, "VOUCHER");
}

}  // namespace korvane::standin
