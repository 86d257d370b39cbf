/*
 * Parses a command line into typed values by a table of declared options and prints that table as
 * help. Options are inserted first; process then walks the words, Find splits a word into name and
 * value and looks up its option, Convert types the value, and adjust files it under the option's
 * names. Syntax errors inside the parse are thrown as ParseError and caught in process, which
 * turns them into a false result and a stored message. Lookups by the caller throw the public
 * exception types instead.
 */
#include "Tools/Common/Arguments.h"

#include <set>
#include <stdexcept>

#include "Tools/Common/StringsConvert.h"

namespace {

// Shorter name columns are padded to this width so that the help texts line up; longer ones are
// not cut.
constexpr size_t kNameColumn = 28;

struct TypeRow {
    Arguments::Type type;
    const char* name;
    const char* placeholder;
};
// The placeholders leave their bracket open because NameColumn may add " list" before it closes
// it, as in "--file, -f <string list>".
const TypeRow kTypes[] = {
    {Arguments::Flag, "flag", ""},
    {Arguments::Integer, "integer", " <int"},
    {Arguments::String, "string", " <string"},
};

// Null for a value outside the table, which a cast to the enum can produce; callers have to test
// for it.
const TypeRow* FindType(Arguments::Type type) {
    for (const TypeRow& row : kTypes) {
        if (row.type == type)
            return &row;
    }
    return nullptr;
}

// A failed parse: the reason travels to process, which clears the table.
struct ParseError {
    std::string text;
};

[[noreturn]] void Fail(const std::string& text) {
    throw ParseError{text};
}

std::string Quoted(const std::string& word) {
    return "'" + word + "'";
}

std::string NameColumn(const Arguments::Option& option) {
    std::string column;
    if (!option.longName.empty())
        column = "--" + option.longName;
    if (!option.longName.empty() && !option.shortName.empty())
        column += ", ";
    if (!option.shortName.empty())
        column += "-" + option.shortName;
    const TypeRow* row = FindType(option.type);
    if (row && option.type != Arguments::Flag) {
        column += row->placeholder;
        if (option.flags & Arguments::Option::List)
            column += " list";
        column += ">";
    }
    if (column.size() < kNameColumn)
        column.resize(kNameColumn, ' ');
    return column;
}

}  // namespace

const std::list<Arguments::Parameter> Arguments::Parameters::_empty;

const char* Arguments::TypeName(Type type) {
    const TypeRow* row = FindType(type);
    return row ? row->name : "unknown";
}

Arguments::Option::Option(const char* longName, const char* shortName, const char* help, Type type,
                          Flags flags)
    : shortName(shortName ? shortName : ""),
      longName(longName ? longName : ""),
      help(help ? help : ""),
      type(type),
      flags(flags) {
    // The parameters hide the members of the same name and may be null, so the test goes through
    // this-> to the converted strings.
    if (this->shortName.empty() && this->longName.empty()) {
        throw std::runtime_error("no option defined");
    }
}

// Options with the short names b and a and one with only the long name zeta sort as a, b, zeta.
// Two options with the same short name count as equal, whatever their long names.
bool Arguments::Option::LessThen::operator()(const Option& a, const Option& b) const {
    bool aShort = !a.shortName.empty();
    bool bShort = !b.shortName.empty();
    if (aShort && bShort)
        return a.shortName < b.shortName;
    if (aShort != bShort)
        return aShort;
    return a.longName < b.longName;
}

int32_t Arguments::Parameter::integer() const {
    if (_type != Integer)
        throw TypeMismatch();
    return _integer;
}

const std::string& Arguments::Parameter::text() const {
    if (_type != String)
        throw TypeMismatch();
    return _text;
}

bool Arguments::Parameters::check(const std::string& name) const {
    return find(name) != end();
}

const Arguments::Parameter& Arguments::Parameters::fetch(const std::string& name) const {
    auto found = find(name);
    // An entry with an empty list counts as missing, since front() needs an element.
    if (found == end() || found->second.empty())
        throw NoSuchParameter();
    return found->second.front();
}

// The result refers to the list in the map or to the shared empty list, so it is valid only as
// long as that entry stays in the map.
const std::list<Arguments::Parameter>& Arguments::Parameters::fetch_all(const std::string& name,
                                                                        bool emptyIfMissing) const {
    auto found = find(name);
    if (found != end())
        return found->second;
    if (emptyIfMissing)
        return _empty;
    throw NoSuchParameter();
}

Arguments::Arguments(std::string title, std::string usage)
    : title(std::move(title)), usage(std::move(usage)) {}

// Each table holds its own copy of the option. emplace does not overwrite, so the first option
// inserted under a name keeps it.
void Arguments::insert(const Option& option) {
    if (!option.longName.empty())
        longNames.emplace(option.longName, option);
    if (!option.shortName.empty())
        shortNames.emplace(option.shortName, option);
}

// A value is stored under both names, so a caller may ask by either. An empty name is skipped
// because the "" entry belongs to the words that are not options.
void Arguments::adjust(Parameters& parameters, const Option& option, const Parameter& parameter) {
    if (!option.longName.empty())
        parameters[option.longName].push_back(parameter);
    if (!option.shortName.empty())
        parameters[option.shortName].push_back(parameter);
}

// The option a word names, with the value written into the word itself.
const Arguments::Option* Arguments::Find(const std::string& word, std::string& name,
                                         std::string& value, bool& hasValue) {
    // The index of the first other character is the number of dashes. A lone "-" has none and
    // "---x" has three; both are refused.
    size_t dashes = word.find_first_not_of('-');
    if (dashes == std::string::npos || dashes > 2)
        Fail("invalid syntax in token " + Quoted(word));
    std::string rest = word.substr(dashes);
    // "--size=5" gives the name size and the value 5, and so does "--size 5" passed as one quoted
    // word.
    size_t split = rest.find_first_of("= ");
    hasValue = split != std::string::npos;
    name = rest.substr(0, split);
    value = hasValue ? rest.substr(split + 1) : std::string();
    const std::map<std::string, Option>* table = &longNames;
    if (dashes == 1) {
        table = &shortNames;
        // A short name is one character and the rest is its value: "-n5" gives n and 5. "-n=5" was
        // already split above, while "-nx=5" would have two values and is refused.
        if (name.size() > 1) {
            if (hasValue)
                Fail("extra argument for option " + Quoted(word));
            value = name.substr(1);
            name.resize(1);
        }
    }
    auto found = table->find(name);
    if (found == table->end())
        Fail("option " + Quoted(word) + " is unknown");
    return &found->second;
}

Arguments::Parameter Arguments::Convert(const Option& option, const std::string& value) {
    switch (option.type) {
        case Flag:
            return Parameter::MakeFlag();
        case Integer:
            try {
                return Parameter::MakeInteger(Strings::Convert::tolong(value, 10));
            } catch (const Strings::InvalidConversion&) {
                // Fail throws, so control does not run on into the String case.
                Fail("value " + Quoted(value) + " not an integer");
            }
        case String:
            return Parameter::MakeString(value);
    }
    Fail("invalid option type specification");
}

bool Arguments::process(int argc, const char* const* argv, Parameters& parameters) {
    try {
        for (int at = 1; at < argc; ++at) {
            std::string word = argv[at] ? argv[at] : "";
            // Handled before Find, which would refuse a word of dashes only. The "--" entry is
            // created even when no word follows.
            if (word == "--") {
                std::list<Parameter>& rest = parameters["--"];
                for (++at; at < argc; ++at)
                    rest.push_back(Parameter::MakeString(argv[at] ? argv[at] : ""));
                return true;
            }
            if (word.empty() || word[0] != '-') {
                parameters[""].push_back(Parameter::MakeString(word));
                continue;
            }
            std::string name, value;
            bool hasValue = false;
            // Find throws for an unknown option, so the pointer is not null here.
            const Option& option = *Find(word, name, value, hasValue);
            if (option.type == Flag && !value.empty()) {
                Fail("option " + Quoted(word) + " does not take arguments");
            }
            if (option.type != Flag && value.empty()) {
                // The following word is taken as the value whatever it starts with, so "--name -x"
                // gives the value -x.
                if (at + 1 >= argc)
                    Fail("option " + Quoted(word) + " without required argument");
                value = argv[++at] ? argv[at] : "";
            }
            adjust(parameters, option, Convert(option, value));
        }
    } catch (const ParseError& error) {
        // Clears everything, including values that were in parameters before this call.
        parameters.clear();
        errorText = error.text;
        return false;
    }
    return true;
}

// An option with two names sits in both tables; the set merges the copies into one row and puts
// the rows in order.
void Arguments::format(std::ostream& stream) const {
    std::set<Option, Option::LessThen> options;
    for (const auto& entry : shortNames)
        options.insert(entry.second);
    for (const auto& entry : longNames)
        options.insert(entry.second);
    stream << '\n' << title << "\n\n";
    if (!usage.empty())
        stream << "usage: " << usage << "\n\n";
    for (const Option& option : options) {
        stream << NameColumn(option);
        if (option.flags & Option::Deprecated)
            stream << "[DEPRECATED] ";
        stream << option.help << '\n';
    }
    stream << '\n';
}
