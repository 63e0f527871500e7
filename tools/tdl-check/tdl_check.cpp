/*
 * Checks one TDL source in three stages: ReadStatements splits it into statements,
 * ParseDefinitions turns them into definitions, and Checker applies the load rules. Checker's
 * constructor must finish before Check: it gathers the keys of Tally's default definitions, of
 * every definition in the file and of every [System: Formula] name, so a reference may name a
 * definition made later in the file. Check then walks each definition and its attributes, adding a
 * problem for each modification or name that none of these sets holds. CheckTdl merges the
 * problems of all stages by line, and RunTdlCheck reads a file and prints them.
 */
#include "tdl_check.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "tally_defaults.h"
#include "tdl_definitions.h"

namespace korvane::tdlcheck {
namespace {

// Ends every message about a name that Holds finds in neither defined_ nor defaults_.
const std::string NotHeld = ", which neither this file nor Tally's default definitions hold";

// Attribute names as Tally matches them: any case, blanks left out ("Set as" is "SetAs").
std::string AttributeKey(std::string_view name)
{
    // Example: "Top Parts" gives "topparts", the form in which the keys of ListAttributes and
    // MenuActions are written.
    std::string key;
    for (unsigned char c : name) {
        if (!std::isspace(c))
            key.push_back(static_cast<char>(std::tolower(c)));
    }
    return key;
}

// Attributes whose values are lists of names of one definition type.
const std::map<std::string, std::string, std::less<>> ListAttributes = {
    {"form", "form"},         {"forms", "form"},         {"part", "part"},
    {"parts", "part"},        {"topparts", "part"},      {"bottomparts", "part"},
    {"leftparts", "part"},    {"rightparts", "part"},    {"line", "line"},
    {"lines", "line"},        {"toplines", "line"},      {"bottomlines", "line"},
    {"field", "field"},       {"fields", "field"},       {"leftfield", "field"},
    {"leftfields", "field"},  {"rightfield", "field"},   {"rightfields", "field"},
    {"collection", "collection"}, {"sourcecollection", "collection"},
    {"multiobjects", "collection"},
};

// How a menu item says what it opens: "Item : Text : Display : Report".
const std::map<std::string, std::string, std::less<>> MenuActions = {
    {"display", "report"}, {"alter", "report"}, {"create", "report"}, {"print", "report"},
    {"menu", "menu"},      {"displaycollection", "collection"},
};

// Types as messages name them.
std::string TypeTitle(std::string_view normal_type)
{
    // Upper-cases the first letter and each letter after a blank: "foo bar" becomes "Foo Bar".
    std::string title(normal_type);
    bool word_start = true;
    for (char& c : title) {
        if (word_start)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // Set from the character just handled, so it applies to the next one.
        word_start = c == ' ';
    }
    return title;
}

// A formula, variable, method or string, not the name of a definition.
bool IsExpression(std::string_view item)
{
    // Empty items count as expressions, so an empty entry in a comma list is never reported.
    return item.empty() || item.front() == '$' || item.front() == '@' || item.front() == '#' ||
           item.front() == '"';
}

// A name an attribute requires to be held, with the definition type it must have.
struct Reference {
    std::string type;  // normal form, "part"
    std::string name;
};

// Holds a reference to the parsed definitions, which must outlive it; duplicate problems found
// while collecting come before those found by Check.
class Checker {
public:
    explicit Checker(const ParsedDefinitions& parsed) : parsed_(parsed)
    {
        // Defaults go through the same Key as the file's definitions, so both are matched alike.
        for (const DefaultDefinition& known : TallyDefaultDefinitions())
            defaults_.insert(Key(NormalName(known.type), known.name));
        for (const Definition& definition : parsed.definitions)
            Collect(definition);
    }

    void Check()
    {
        for (const Definition& definition : parsed_.definitions) {
            // "#" modifies and "*" reinitialises; both need a definition already held by this file
            // or by Tally.
            const bool modifies = definition.kind == DefinitionKind::Modification;
            if ((modifies || definition.kind == DefinitionKind::Reinitialisation) &&
                !Holds(NormalName(definition.type), definition.name)) {
                Refuse(definition.line, std::string(modifies ? "#" : "*") +
                                            TypeTitle(NormalName(definition.type)) + " '" +
                                            definition.name + "' modifies a definition" + NotHeld);
            }
            for (const Attribute& attribute : definition.attributes)
                CheckAttribute(definition, attribute);
        }
    }

    // Moves the list out; a later call gets whatever is left in the moved-from vector.
    std::vector<Problem> TakeProblems() { return std::move(problems_); }

private:
    static std::string Key(std::string_view type, std::string_view name)
    {
        // Callers pass the type already normalized; the newline keeps type and name apart inside
        // one string key.
        return std::string(type) + '\n' + NormalName(name);
    }

    void Refuse(int line, std::string message) { problems_.push_back({line, std::move(message)}); }

    bool Holds(std::string_view type, std::string_view name) const
    {
        const std::string key = Key(type, name);
        // A definition of the file and a Tally default satisfy a reference alike.
        return defined_.contains(key) || defaults_.contains(key);
    }

    // Definitions and formulas of the file, and definitions made twice.
    void Collect(const Definition& definition)
    {
        const std::string type = NormalName(definition.type);
        if (type == "system") {
            const std::string name = NormalName(definition.name);
            // Each attribute name of [System: Formula] or [System: Formulae] is a formula's name
            // that a Filter may then use.
            if (name == "formula" || name == "formulae") {
                for (const Attribute& attribute : definition.attributes)
                    formulas_.insert(NormalName(attribute.name));
            }
            return;  // system definitions of one name add up rather than clash
        }
        // Modifications and reinitialisations change a definition rather than make one, so they
        // neither count as defining nor clash as duplicates.
        if (definition.kind == DefinitionKind::Modification ||
            definition.kind == DefinitionKind::Reinitialisation)
            return;
        // emplace keeps the first line, so the message for a second definition points back to the
        // first.
        const auto [where, added] = defined_.emplace(Key(type, definition.name), definition.line);
        if (!added)
            Refuse(definition.line, TypeTitle(type) + " '" + definition.name +
                                        "' is defined twice (first at line " +
                                        std::to_string(where->second) + ")");
    }

    void Require(const Attribute& attribute, const Reference& reference)
    {
        if (IsExpression(reference.name) || Holds(reference.type, reference.name))
            return;
        Refuse(attribute.line, attribute.name + " names " + TypeTitle(reference.type) + " '" +
                                   reference.name + "'" + NotHeld);
    }

    void RequireList(const Attribute& attribute, std::string_view type, std::string_view list)
    {
        // Each comma-separated item is checked on its own: "Parts : A, B" requires both Part A and
        // Part B.
        for (const std::string& name : SplitValue(list, ','))
            Require(attribute, {std::string(type), name});
    }

    void RequireFormulas(const Attribute& attribute, std::string_view list)
    {
        for (const std::string& name : SplitValue(list, ',')) {
            // Formula names are compared in normal form, as formulas_ stores them.
            if (!IsExpression(name) && !formulas_.contains(NormalName(name)))
                Refuse(attribute.line, attribute.name + " names the formula '" + name +
                                           "', which no [System: Formula] of this file holds");
        }
    }

    void RequireMenuAction(const Attribute& attribute, const std::vector<std::string>& parts)
    {
        // parts[0] is the item's text (or where it goes); what it opens follows its action.
        for (std::size_t i = 1; i + 1 < parts.size(); ++i) {
            // Takes the first action from parts[1] on and requires the part after it; an action in
            // the last part has nothing after it and is not checked. Example: parts Trial,
            // Display, Trial Balance require Report "Trial Balance", which the defaults hold.
            const auto action = MenuActions.find(AttributeKey(parts[i]));
            if (action != MenuActions.end()) {
                Require(attribute, {action->second, parts[i + 1]});
                return;
            }
        }
    }

    void CheckAttribute(const Definition& definition, const Attribute& attribute)
    {
        const std::string type = NormalName(definition.type);
        const std::string key = AttributeKey(attribute.name);
        // The value split at colons; list attributes read the whole value instead.
        const std::vector<std::string> parts = SplitValue(attribute.value, ':');

        if (const auto list = ListAttributes.find(key); list != ListAttributes.end()) {
            RequireList(attribute, list->second, attribute.value);
        } else if (key == "use" || key == "option") {
            // Use and Option name definitions of the type being defined, so a Field's Use names a
            // Field.
            RequireList(attribute, type, parts[0]);
        } else if (key == "repeat" && (type == "part" || type == "line")) {
            // Repeat in a Part repeats Lines and in a Line repeats Fields; a second part names the
            // collection repeated over.
            RequireList(attribute, type == "part" ? "line" : "field", parts[0]);
            if (parts.size() > 1)
                Require(attribute, {"collection", parts[1]});
        } else if (key == "explode") {
            Require(attribute, {"part", parts[0]});
        } else if (key == "filter") {
            RequireFormulas(attribute, attribute.value);
        } else if (key == "local" && parts.size() > 1) {
            // "Local : Field : Name : ..." names the local type first and the definition second;
            // other local types are not checked.
            const std::string local_type = AttributeKey(parts[0]);
            if (local_type == "field" || local_type == "line" || local_type == "part" ||
                local_type == "form" || local_type == "collection")
                Require(attribute, {local_type, parts[1]});
        } else if (type == "menu" && (key == "item" || key == "keyitem")) {
            RequireMenuAction(attribute, parts);
        } else if (key == "add" || key == "delete" || key == "replace" || key == "insert") {
            CheckDelayed(type, attribute, parts);
        }
    }

    // "Add : Part : At Beginning : Name", "Replace : Field : Old : New", "Add : Item : ...".
    void CheckDelayed(std::string_view type, const Attribute& attribute,
                      const std::vector<std::string>& parts)
    {
        const std::string target = AttributeKey(parts[0]);
        // What follows the target, such as position words and names.
        const std::vector<std::string> rest(std::next(parts.begin()), parts.end());
        if (type == "menu" && (target == "item" || target == "keyitem")) {
            std::vector<std::string> item = rest;
            // The blank shifts rest so its first element sits at index 1, where RequireMenuAction
            // starts looking for an action.
            item.insert(item.begin(), std::string());  // where the text would be
            RequireMenuAction(attribute, item);
            return;
        }
        if (target == "filter") {
            for (const std::string& part : rest)
                RequireFormulas(attribute, part);
            return;
        }
        // Targets other than menu items, Filter and the list attributes are not checked.
        const auto list = ListAttributes.find(target);
        if (list == ListAttributes.end())
            return;
        for (const std::string& part : rest) {
            const std::string position = AttributeKey(part);
            // Position words are skipped and every other part is required, so "Replace : Field :
            // Old : New" requires Field Old and Field New, and "Add : Part : At Beginning : Name"
            // only Part Name.
            if (position != "atbeginning" && position != "atend" && position != "before" &&
                position != "after")
                RequireList(attribute, list->second, part);
        }
    }

    const ParsedDefinitions& parsed_;
    // Keys of Tally's default definitions, built by Key.
    std::set<std::string, std::less<>> defaults_;
    std::map<std::string, int, std::less<>> defined_;  // to the line that defines it
    // Normal names of the formulas declared in [System: Formula] definitions.
    std::set<std::string, std::less<>> formulas_;
    std::vector<Problem> problems_;
};

}  // namespace

std::vector<Problem> CheckTdl(std::string_view source)
{
    SourceStatements source_statements = ReadStatements(source);
    ParsedDefinitions parsed = ParseDefinitions(source_statements.statements);
    Checker checker(parsed);
    checker.Check();

    std::vector<Problem> problems = std::move(source_statements.problems);
    problems.insert(problems.end(), parsed.problems.begin(), parsed.problems.end());
    std::vector<Problem> rules = checker.TakeProblems();
    problems.insert(problems.end(), rules.begin(), rules.end());
    // The stable sort keeps, within one line, reading problems before parsing problems before rule
    // problems.
    std::stable_sort(problems.begin(), problems.end(),
                     [](const Problem& a, const Problem& b) { return a.line < b.line; });
    return problems;
}

int RunTdlCheck(const std::string& path, std::ostream& report)
{
    std::error_code error;
    std::ifstream file;
    // The error_code overload reports a missing path through error instead of throwing; a missing
    // path or a directory leaves file unopened and is reported below.
    if (std::filesystem::is_regular_file(path, error))
        file.open(path, std::ios::binary);
    std::string text;
    if (file)
        text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    // Returns 2, which main's max lets outrank the 1 of any other file.
    if (!file.is_open() || file.bad()) {
        report << path << ": cannot be read\n";
        return 2;
    }
    const std::vector<Problem> problems = CheckTdl(text);
    for (const Problem& problem : problems)
        report << path << ':' << problem.line << ": " << problem.message << '\n';
    return problems.empty() ? 0 : 1;
}

}  // namespace korvane::tdlcheck
