/*
 * Runs the key=value parser on short texts through small subclasses, each lending it a table of
 * keys and an array of slots. Parse puts the value of key i into slot i and throws
 * KParserException on malformed text, so a case checks either the slots or the message. The static
 * functions that recognise and hide secrets are tested without a parser object.
 */
#include <gtest/gtest.h>

#include <string>

#include "ROzozi/KParser.h"

namespace {

// The base constructor receives just the text; the tables must be set before Parse runs, and
// keyCount must match the length of both arrays. A slot stays null when its key is absent.
class TwoKeys : public KParser {
public:
    explicit TwoKeys(const char* text) : KParser(text) {
        keyList = keys;
        values = slots;
        keyCount = 2;
        Parse();
    }
    const char* a() const { return slots[0]; }
    const char* b() const { return slots[1]; }
    using KParser::GetValueBool;
    using KParser::GetValueInt;

private:
    static constexpr const char* keys[2] = {"a", "b"};
    char* slots[2] = {};
};

// Gives the message of a failed parse, or an empty string when the text is accepted.
std::string ErrorOf(const char* text) {
    try {
        TwoKeys p(text);
    } catch (const KParserException& e) {
        return e.what();
    }
    return "";
}

}  // namespace

TEST(KParser, Values) {
    struct Case {
        const char* text;
        const char* a;  // nullptr: absent
        const char* b;
    } cases[] = {
        {nullptr, nullptr, nullptr},
        {"", nullptr, nullptr},
        {"   \t ", nullptr, nullptr},
        {"a=1 b=2 a=3", "3", "2"},
        {"a = 1", "1", nullptr},
        {"a='x'b='y'", "x", "y"},
        {"a=' x y '", "x y ", nullptr},
        {"a=''", "", nullptr},
        {"a=\"it's\"", "it's", nullptr},
        {"a=x\\ y", "x\\ y", nullptr},
        {"a='x\\'y'", "x\\'y", nullptr},
        {"a", nullptr, nullptr},
        {"zz=1 b=2", nullptr, "2"},
        {"a=1\tb", "1\tb", nullptr},
    };
    // EXPECT_STREQ tells null from "", so an absent key and an empty value are distinct results.
    // The rows also show that a repeated key keeps its last value, blanks after an opening quote
    // are dropped but those before the closing one stay, and a tab does not end an unquoted value.
    for (const auto& c : cases) {
        TwoKeys p(c.text);
        std::string where = c.text ? c.text : "(null)";
        EXPECT_STREQ(p.a(), c.a) << where;
        EXPECT_STREQ(p.b(), c.b) << where;
    }
}

TEST(KParser, Errors) {
    struct Case {
        const char* text;
        std::string message;
    } cases[] = {
        {"=1", "character '=' found without key"},
        {"a\"=1", "character '\"' found after key 'a\"'"},
        {"a b=1", "character 'b' found before '='"},
        {"a=", "value not found for key 'a'"},
        {"a=1\tb=2", "character '=' found after value '1\tb='"},
        {"a='abc", "Unexpected end of value for key 'a', seaching for delimiter: (')"},
        {"a='   ", "Unexpected end of value for key 'a', seaching for delimiter: '"},
        {"a=\"", "Unexpected end of value for key 'a', seaching for delimiter: \""},
    };
    // The delimiter stands in parentheses when the value had begun, as in a='abc, and bare when
    // the text ended before its first character.
    for (const auto& c : cases) EXPECT_EQ(ErrorOf(c.text), c.message) << c.text;
}

// A backslash right after the opening quote (blanks skipped) is the first
// character of the value and escapes nothing; later backslashes escape.
TEST(KParser, BackslashFirstInAQuotedValue) {
    struct Case {
        const char* text;
        const char* a;
        const char* b;
        std::string error;
    } cases[] = {
        {"a='\\' b=2", "\\", "2", ""},
        {"a=' \\' b=2", "\\", "2", ""},
        {"a=\"\\\"", "\\", nullptr, ""},
        {"a='\\'b='y'", "\\", "y", ""},
        {"a='x\\'y'", "x\\'y", nullptr, ""},
        {"a='\\'y'", nullptr, nullptr, "character ''' found after key 'y''"},
        {"a='\\\\'", nullptr, nullptr, "Unexpected end of value for key 'a', seaching for delimiter: (')"},
        {"a=\\'", nullptr, nullptr, "character ''' found after value '\\''"},
    };
    // In a='\'y' the second quote closes the value, so y' is read as a key and fails. In a='\\'
    // the second backslash does escape, so the closing quote is never found.
    for (const auto& c : cases) {
        EXPECT_EQ(ErrorOf(c.text), c.error) << c.text;
        // These texts throw in the constructor, so no parser can be made to compare slots.
        if (!c.error.empty()) continue;
        TwoKeys p(c.text);
        EXPECT_STREQ(p.a(), c.a) << c.text;
        EXPECT_STREQ(p.b(), c.b) << c.text;
    }
}

TEST(KParser, KeyLengthLimit) {
    // The limit counts for keys outside the table too: 100 characters pass as an unknown key, 101
    // fail.
    std::string ok = std::string(100, 'k') + "=1";
    EXPECT_EQ(ErrorOf(ok.c_str()), "");
    std::string tooLong = std::string(101, 'k') + "=1";
    EXPECT_EQ(ErrorOf(tooLong.c_str()), "key too long, greater than 100");
}

namespace {
// Parses on demand, so that the slots can be inspected after a failed parse.
class LateParse : public KParser {
public:
    // Does not parse here: an exception from a constructor would take the slots with it.
    explicit LateParse(const char* t) : KParser(t) {
        keyList = keys;
        values = slots;
        keyCount = 2;
    }
    using KParser::Parse;
    char* slots[2] = {};

private:
    static constexpr const char* keys[2] = {"a", "b"};
};
}  // namespace

TEST(KParser, ValuesStoredBeforeAnErrorStay) {
    LateParse p("a=1 b=");
    EXPECT_THROW(p.Parse(), KParserException);
    // The failure at b does not undo a: after an exception the slots may be partly filled.
    EXPECT_STREQ(p.slots[0], "1");
}

TEST(KParser, TypedReaders) {
    struct Case {
        const char* text;
        int intDefault, intWant;
        bool boolDefault, boolWant;
    } cases[] = {
        {"a=0x1F", 7, 31, false, false},
        {"a=12abc", 7, 12, false, false},
        {"a=abc", 7, 7, true, true},
        {"a=''", 7, 7, true, true},
        {"b=1", 7, 7, false, false},
        {"a=maybe", 0, 0, true, true},
        {"a=maybe", 0, 0, false, false},
        {"a='NOT OK'", 0, 0, true, false},
        {"a=Y", 0, 0, false, true},
        {"a=Enabled", 0, 0, false, true},
        {"a=off", 0, 0, true, false},
    };
    // Index 0 is key a. Both readers fall back to the default for an absent or unreadable value,
    // but the integer one accepts leading digits, so 12abc gives 12. The two maybe rows differ in
    // default to show that the default itself comes back.
    for (const auto& c : cases) {
        TwoKeys p(c.text);
        EXPECT_EQ(p.GetValueInt(0, c.intDefault), c.intWant) << c.text;
        EXPECT_EQ(p.GetValueBool(0, c.boolDefault), c.boolWant) << c.text;
    }
}

TEST(KParser, SecretKeys) {
    EXPECT_TRUE(KParser::IsSecretKey("password"));
    EXPECT_FALSE(KParser::IsSecretKey("user"));
}

TEST(KParser, RedactSecrets) {
    struct Case {
        const char* text;
        const char* want;
    } cases[] = {
        {"user=bob password=s3cret domain=x", "user=bob password=*** domain=x"},
        {"password='a b' user=bob", "password='***' user=bob"},
        {"password = \"q\\\"x\"", "password = \"***\""},
        {"PASSWORD=abc", "PASSWORD=***"},
        {"no_pairs at all", "no_pairs at all"},
        {"password=", "password="},
        {"password='unterminated", "password='***"},
        {"", ""},
        // Secrets that the parser reads elsewhere or not at all are hidden too.
        {"user=\\ password=hunter2", "user=\\ password=***"},
        {"S='\\' password=secret", "S='\\' password=***"},
        {"a='x password=y z' b=1", "a='x password=*** z' b=1"},
        // A lookalike secret ends at the quote that closes the value it stands in.
        {"a='password=y' b=1", "a='password=***' b=1"},
        {"password='a=password='b=1", "password='***'b=1"},
        {"a='password=y\tz w'", "a='password=*** w'"},
        {"?password = \"x password = \"y b=1", "?password = \"***\"y b=1"},
        {"password='\\' b=1", "password='***' b=1"},
        {"a=1 password=\"un end", "a=1 password=\"***"},
        {"mypassword=1 password_hint=2", "mypassword=1 password_hint=2"},
    };
    // Three stars replace a secret of whatever length and its quotes stay; an empty one gets none.
    // The key matches in either case but just as a whole word, so mypassword is left alone.
    for (const auto& c : cases) EXPECT_EQ(KParser::RedactSecrets(c.text), c.want) << c.text;
    EXPECT_EQ(KParser::RedactSecrets(nullptr), "");
}

namespace {
// Has the secret key in its table, so the parser reads its value and can fail on it.
class SecretKey : public KParser {
public:
    explicit SecretKey(const char* text) : KParser(text) {
        keyList = keys;
        values = slots;
        keyCount = 1;
        Parse();
    }

private:
    static constexpr const char* keys[1] = {"password"};
    char* slots[1] = {};
};
}  // namespace

TEST(KParser, ErrorTextsNeverQuoteASecret) {
    try {
        SecretKey p("user=bob password=hunter2'x");
        // Reached when nothing was thrown; without it a parser that accepts the text would pass.
        FAIL();
    } catch (const KParserException& e) {
        // The offset counts from 0: nine characters for the user pair and its blank, nine for
        // password= and seven for the value put the quote at 25.
        EXPECT_EQ(std::string(e.what()), "character ''' found after value of key 'password' at offset 25");
    }
}
