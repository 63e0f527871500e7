#pragma once
// Writing XML text the way Tally's exports lay it out: one blank of indentation per level, CR LF
// line ends, counters with a leading blank, empty lists holding only blanks. Inline, because the
// made-up books write a gigabyte of it through these in a benchmark.
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

namespace korvane::standin::xml {

inline constexpr std::string_view kNl = "\r\n";

inline void Indent(std::string& s, int depth) { s.append(static_cast<std::size_t>(depth), ' '); }

inline void StartTag(std::string& s, std::string_view tag) {
    s += '<';
    s += tag;
    s += '>';
}

// The end tag and the line end after it.
inline void EndTagLine(std::string& s, std::string_view tag) {
    s += "</";
    s += tag;
    s += '>';
    s += kNl;
}

inline void Open(std::string& s, int depth, std::string_view tag) {
    Indent(s, depth);
    StartTag(s, tag);
    s += kNl;
}

inline void Close(std::string& s, int depth, std::string_view tag) {
    Indent(s, depth);
    EndTagLine(s, tag);
}

inline void Leaf(std::string& s, int depth, std::string_view tag, std::string_view text) {
    Indent(s, depth);
    StartTag(s, tag);
    s += text;
    EndTagLine(s, tag);
}

// <TAG TYPE="type">text</TAG>, as Tally types the values of a collection's answer.
inline void TypedLeaf(std::string& s, int depth, std::string_view tag, std::string_view type,
                      std::string_view text) {
    Indent(s, depth);
    s += '<';
    s += tag;
    s += " TYPE=\"";
    s += type;
    s += "\">";
    s += text;
    EndTagLine(s, tag);
}

// An empty .LIST element holding only blanks, as Tally writes them.
inline void BlankList(std::string& s, int depth, std::string_view tag) {
    Indent(s, depth);
    s += '<';
    s += tag;
    s += ">      </";
    s += tag;
    s += '>';
    s += kNl;
}

inline std::string_view Num(char (&buf)[32], std::int64_t v) {
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return {buf, static_cast<std::size_t>(r.ptr - buf)};
}

// Tally writes counters such as ALTERID with a leading blank.
inline void LeafId(std::string& s, int depth, std::string_view tag, std::uint64_t v) {
    char buf[32];
    buf[0] = ' ';
    const auto r = std::to_chars(buf + 1, buf + sizeof buf, v);
    Leaf(s, depth, tag, {buf, static_cast<std::size_t>(r.ptr - buf)});
}

// An amount in paise as rupees with two decimals ("-12.50").
inline std::string_view Amount(char (&buf)[32], std::int64_t paise) {
    char* p = buf;
    if (paise < 0) {
        *p++ = '-';
        paise = -paise;
    }
    p = std::to_chars(p, buf + 28, paise / 100).ptr;
    *p++ = '.';
    *p++ = static_cast<char>('0' + (paise % 100) / 10);
    *p++ = static_cast<char>('0' + paise % 10);
    return {buf, static_cast<std::size_t>(p - buf)};
}

inline void LeafAmount(std::string& s, int depth, std::string_view tag, std::int64_t paise) {
    char buf[32];
    Leaf(s, depth, tag, Amount(buf, paise));
}

// A rate as Tally writes it: the amount a unit, "65.00/Kgs".
inline void LeafRate(std::string& s, int depth, std::string_view tag, std::int64_t paise,
                     std::string_view unit) {
    char buf[32];
    Indent(s, depth);
    StartTag(s, tag);
    s += Amount(buf, paise);
    s += '/';
    s += unit;
    EndTagLine(s, tag);
}

inline void Hex(std::string& s, std::uint64_t v, int digits) {
    static constexpr char kHex[] = "0123456789abcdef";
    for (int i = digits - 1; i >= 0; --i) s += kHex[(v >> (4 * i)) & 0xF];
}

// An object's GUID: the company's GUID, a dash and the object's number in eight hex digits.
inline void Guid(std::string& s, std::string_view company_guid, std::uint64_t id) {
    s += company_guid;
    s += '-';
    Hex(s, id, 8);
}

inline void LeafGuid(std::string& s, int depth, std::string_view company_guid, std::uint64_t id) {
    Indent(s, depth);
    s += "<GUID>";
    Guid(s, company_guid, id);
    s += "</GUID>";
    s += kNl;
}

inline void OldAuditIds(std::string& s, int depth) {
    Open(s, depth, "OLDAUDITENTRYIDS.LIST TYPE=\"Number\"");
    Leaf(s, depth + 1, "OLDAUDITENTRYIDS", "-1");
    Close(s, depth, "OLDAUDITENTRYIDS.LIST");
}

// A user-defined field as Tally exports it: UDF-prefixed, with its description in DESC.
inline void Udf(std::string& s, int depth, std::string_view name, std::string_view desc,
                std::string_view index, std::string_view value) {
    Indent(s, depth);
    s += "<UDF:";
    s += name;
    s += ".LIST DESC=\"`";
    s += desc;
    s += "`\" ISLIST=\"YES\" TYPE=\"String\" INDEX=\"";
    s += index;
    s += "\">";
    s += kNl;
    Indent(s, depth + 1);
    s += "<UDF:";
    s += name;
    s += " DESC=\"`";
    s += desc;
    s += "`\">";
    s += value;
    s += "</UDF:";
    s += name;
    s += '>';
    s += kNl;
    Indent(s, depth);
    s += "</UDF:";
    s += name;
    s += ".LIST>";
    s += kNl;
}

}  // namespace korvane::standin::xml
