#pragma once
// The made-up company's masters: what they are (the tables its vouchers draw on), their text as
// Tally exports it, and which of them a voucher depends on.
#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::standin {

// Names are raw UTF-8 here and escaped when written.
struct GroupDef {
    std::string_view name;
    std::string_view parent;  // empty: a primary group
};
inline constexpr std::array<GroupDef, 11> kGroups{{
    {"Capital Account", ""},
    {"Current Assets", ""},
    {"Current Liabilities", ""},
    {"Sales Accounts", ""},
    {"Purchase Accounts", ""},
    {"Indirect Expenses", ""},
    {"Sundry Debtors", "Current Assets"},
    {"Sundry Creditors", "Current Liabilities"},
    {"Cash-in-Hand", "Current Assets"},
    {"Bank Accounts", "Current Assets"},
    {"Duties & Taxes", "Current Liabilities"},
}};

struct LedgerDef {
    std::string_view name;
    std::string_view parent;
};
enum Ledger : std::size_t {
    kCash, kPettyCash, kBank, kSales, kPurchase, kOutputGst, kInputGst, kRent, kSalaries, kCapital,
    kFirstDebtor, kFirstCreditor = kFirstDebtor + 6, kLedgerCount = kFirstCreditor + 4
};
inline constexpr std::size_t kDebtors = kFirstCreditor - kFirstDebtor;
inline constexpr std::size_t kCreditors = kLedgerCount - kFirstCreditor;
inline constexpr std::array<LedgerDef, kLedgerCount> kLedgers{{
    {"Cash", "Cash-in-Hand"},
    {"Petty Cash \u20B9", "Cash-in-Hand"},
    {"State Bank of India", "Bank Accounts"},
    {"Sales Account", "Sales Accounts"},
    {"Purchase Account", "Purchase Accounts"},
    {"Output GST 18%", "Duties & Taxes"},
    {"Input GST 18%", "Duties & Taxes"},
    {"Rent", "Indirect Expenses"},
    {"Salaries & Wages", "Indirect Expenses"},
    {"Proprietor's Capital", "Capital Account"},
    {"Sharma & Sons", "Sundry Debtors"},
    {"D'Souza Traders", "Sundry Debtors"},
    {"\u0930\u093E\u092E \u091F\u094D\u0930\u0947\u0921\u0930\u094D\u0938", "Sundry Debtors"},
    {"Caf\u00E9 Mumbai Pvt Ltd", "Sundry Debtors"},
    {"Gupta Enterprises", "Sundry Debtors"},
    {"Lakshmi Textiles", "Sundry Debtors"},
    {"Bharat Steel Suppliers", "Sundry Creditors"},
    {"\u0936\u094D\u0930\u0940 \u0917\u0923\u0947\u0936 \u090F\u091C\u0947\u0902\u0938\u0940",
     "Sundry Creditors"},
    {"Patel Brothers", "Sundry Creditors"},
    {"No\u00EBl Imports", "Sundry Creditors"},
}};

struct UnitDef {
    std::string_view name;
    std::string_view formal;
};
inline constexpr std::array<UnitDef, 2> kUnits{{{"Nos", "Numbers"}, {"Kgs", "Kilograms"}}};

struct ItemDef {
    std::string_view name;
    std::string_view unit;
    std::int64_t rate;  // paise
};
inline constexpr std::array<ItemDef, 6> kItems{{
    {"Steel Rod 12mm", "Kgs", 6500},
    {"Cr\u00E8me Biscuits", "Nos", 2500},
    {"\u091A\u093E\u092F \u092A\u0924\u094D\u0924\u0940 1kg", "Nos", 42000},
    {"Cotton Saree", "Nos", 185000},
    {"Basmati Rice 25kg", "Nos", 210000},
    {"Brake Pads & Shoes", "Nos", 95000},
}};

inline constexpr std::array<std::string_view, 2> kGodowns{"Main Location", "Pune Godown"};
inline constexpr std::array<std::string_view, 2> kCostCentres{"Head Office", "Pune Branch"};

struct VoucherTypeDef {
    std::string_view name;
    std::string_view view;
    std::string_view prefix;  // of bill names
};
enum VoucherKind : std::size_t { kSalesVch, kPurchaseVch, kReceiptVch, kPaymentVch, kJournalVch };
inline constexpr std::array<VoucherTypeDef, 5> kVoucherTypes{{
    {"Sales", "Invoice Voucher View", "S/"},
    {"Purchase", "Invoice Voucher View", "P/"},
    {"Receipt", "Accounting Voucher View", "R/"},
    {"Payment", "Accounting Voucher View", "Y/"},
    {"Journal", "Accounting Voucher View", "J/"},
}};

// The masters in the order they are written, which is also an order in which each master comes
// after the masters it names (parents, units, the currency): one currency, the groups, ledgers,
// units, godowns, stock items, voucher types and cost centres. A master's number is its place.
inline constexpr std::size_t kCurrencyMaster = 0;
inline constexpr std::size_t kFirstGroupMaster = 1;
inline constexpr std::size_t kFirstLedgerMaster = kFirstGroupMaster + kGroups.size();
inline constexpr std::size_t kFirstUnitMaster = kFirstLedgerMaster + kLedgers.size();
inline constexpr std::size_t kFirstGodownMaster = kFirstUnitMaster + kUnits.size();
inline constexpr std::size_t kFirstItemMaster = kFirstGodownMaster + kGodowns.size();
inline constexpr std::size_t kFirstVoucherTypeMaster = kFirstItemMaster + kItems.size();
inline constexpr std::size_t kFirstCostCentreMaster =
    kFirstVoucherTypeMaster + kVoucherTypes.size();
inline constexpr std::size_t kMasterCount = kFirstCostCentreMaster + kCostCentres.size();

// Deliberate damage for the fault modes.
struct ExportFlaws {
    bool bare_ampersand = false;  // one ledger's name carries an unescaped "&"
};

// Each master's element as Tally exports it, indented as the child of a TALLYMESSAGE (five
// blanks), ending with CR LF; in master-number order. The GUIDs start with `company_guid`;
// opening balances depend on `seed`.
std::vector<std::string> MasterElements(std::uint64_t seed, const std::string& company_guid,
                                        ExportFlaws flaws = {});

// The masters one voucher depends on: its voucher type, its ledgers and their groups up the
// parent chain, the currency, its stock items and their units, godowns (and their parents) and
// cost centres.
class MasterUses {
public:
    MasterUses() { set_.set(kCurrencyMaster); }
    void VoucherType(std::size_t kind) { set_.set(kFirstVoucherTypeMaster + kind); }
    void Ledger(std::size_t ledger);
    void Item(std::size_t item);
    void Godown(std::size_t godown);
    void CostCentre(std::size_t centre) { set_.set(kFirstCostCentreMaster + centre); }
    bool Uses(std::size_t master) const { return set_.test(master); }

private:
    void GroupChain(std::string_view group);
    std::bitset<kMasterCount> set_;
};

// Escaped names, prepared once so that the voucher loop only copies.
struct EscapedNames {
    std::array<std::string, kLedgerCount> ledgers;
    std::array<std::string, kItems.size()> items;
};
const EscapedNames& Escaped();

}  // namespace korvane::standin
