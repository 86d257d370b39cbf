#pragma once
// A general command-line parser: a program declares its options, parses
// argc/argv into typed values, queries them by option name and prints its
// option table.

#include <cstdint>
#include <exception>
#include <list>
#include <map>
#include <ostream>
#include <string>

class Arguments {
public:
    enum Type : uint32_t { Flag = 0, Integer = 1, String = 2 };
    static const char* TypeName(Type type);

    struct NoSuchParameter : std::exception {
        const char* what() const noexcept override { return "no such parameter"; }
    };
    struct TypeMismatch : std::exception {
        const char* what() const noexcept override { return "parameter type mismatch"; }
    };

    struct Option {
        // Only the option table shows these; parsing ignores them.
        enum Flags : uint32_t { None = 0, List = 1, Deprecated = 2 };

        // Null names count as empty; at least one name is required.
        Option(const char* longName, const char* shortName, const char* help, Type type,
               Flags flags = None);

        // The order of the option table: short names first, by short name,
        // then the others by long name.
        struct LessThen {
            bool operator()(const Option& a, const Option& b) const;
        };

        std::string shortName;
        std::string longName;
        std::string help;
        Type type;
        Flags flags;
    };

    class Parameter {
    public:
        static Parameter MakeFlag() { return Parameter(Flag, 0, std::string()); }
        static Parameter MakeInteger(int32_t value) {
            return Parameter(Integer, value, std::string());
        }
        static Parameter MakeString(std::string text) {
            return Parameter(String, 0, std::move(text));
        }

        Type type() const { return _type; }
        // Throw TypeMismatch for a parameter of another type.
        int32_t integer() const;
        const std::string& text() const;

    private:
        Parameter(Type type, int32_t integer, std::string text)
            : _type(type), _integer(integer), _text(std::move(text)) {}
        Type _type;
        int32_t _integer;
        std::string _text;
    };

    // Option name to its values in command-line order. The empty name holds
    // the words that are not options, "--" the words after a "--" word.
    class Parameters : public std::map<std::string, std::list<Parameter>> {
    public:
        bool check(const std::string& name) const;
        const Parameter& fetch(const std::string& name) const;
        const std::list<Parameter>& fetch_all(const std::string& name, bool emptyIfMissing) const;

        static const std::list<Parameter> _empty;
    };

    explicit Arguments(std::string title, std::string usage = std::string());

    void insert(const Option& option);
    // Appends the parsed words to parameters; on failure empties them, keeps
    // the reason for error() and returns false.
    bool process(int argc, const char* const* argv, Parameters& parameters);
    static void adjust(Parameters& parameters, const Option& option, const Parameter& parameter);
    void format(std::ostream& stream) const;

    const std::string& error() const { return errorText; }

private:
    const Option* Find(const std::string& word, std::string& name, std::string& value,
                       bool& hasValue);
    Parameter Convert(const Option& option, const std::string& value);

    std::map<std::string, Option> shortNames;
    std::map<std::string, Option> longNames;
    std::string title;
    std::string usage;
    std::string errorText;
};
