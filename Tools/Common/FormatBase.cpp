/*
 * Formats text in printf style while checking each argument against its conversion before snprintf
 * sees it. initialize cuts the format into a queue of slots, either plain text or one conversion
 * with its type. Each operator% has Accept move leading text to the result and check the next
 * conversion, then formats the value and removes the slot; str() adds the remaining text. The
 * first mismatch replaces the result with an error message, and later arguments are ignored.
 */
#include "Tools/Common/FormatBase.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

struct TypeRow {
    FormatTraits::Type type;
    const char* name;
};

const TypeRow kTypeNames[] = {
    {FormatTraits::Other, "Other"},         {FormatTraits::Short, "Short"},
    {FormatTraits::SChar, "SChar"},         {FormatTraits::Int, "Int"},
    {FormatTraits::Long, "Long"},           {FormatTraits::LongLong, "LongLong"},
    {FormatTraits::UShort, "UShort"},       {FormatTraits::UChar, "UChar"},
    {FormatTraits::UInt, "UInt"},           {FormatTraits::ULong, "ULong"},
    {FormatTraits::ULongLong, "ULongLong"}, {FormatTraits::Double, "Double"},
    {FormatTraits::Character, "Character"}, {FormatTraits::Pointer, "Pointer"},
    {FormatTraits::String, "String"},       {FormatTraits::Text, "Text"},
};

// Integer slot types by (l-count - h-count) + 2.
const FormatTraits::Type kSigned[] = {FormatTraits::SChar, FormatTraits::Short, FormatTraits::Int,
                                      FormatTraits::Long, FormatTraits::LongLong};
// "%hhu" has two h, so index 0 and UChar; "%u" has index 2 and UInt; "%llu" has index 4 and
// ULongLong.
const FormatTraits::Type kUnsigned[] = {FormatTraits::UChar, FormatTraits::UShort,
                                        FormatTraits::UInt, FormatTraits::ULong,
                                        FormatTraits::ULongLong};

// Conversion characters that end a conversion with a fixed type.
struct ConversionRow {
    const char* characters;
    FormatTraits::Type type;
};
// These characters are tried after the integer conversions, and the modifier counts play no part
// in the type they give.
const ConversionRow kConversions[] = {
    {"aAeEfFgG", FormatTraits::Double}, {"c", FormatTraits::Character},
    {"p", FormatTraits::Pointer},       {"s", FormatTraits::String},
    {"CSmn", FormatTraits::Other},
};

bool FindConversion(char c, FormatTraits::Type& type) {
    for (const ConversionRow& row : kConversions) {
        if (strchr(row.characters, c)) {
            type = row.type;
            return true;
        }
    }
    return false;
}

constexpr int kMaxModifierCount = 2;
constexpr size_t kNumberBuffer = 64;
constexpr size_t kTextReserve = 65;

// A number or pointer through its checked conversion, cut at 63 characters.
template <typename T>
std::string FormatShort(const std::string& spec, T value) {
    char buffer[kNumberBuffer];
    // snprintf returns the length the full text would have, not what it stored: "%100u" returns
    // 100 while the buffer holds 63 characters and the terminator. Hence the minimum below.
    int length = snprintf(buffer, sizeof buffer, spec.c_str(), value);
    if (length <= 0)
        return std::string();
    return std::string(buffer, std::min<size_t>(static_cast<size_t>(length), sizeof buffer - 1));
}

}  // namespace

const char* FormatTraits::TypeName(Type type) {
    for (const TypeRow& row : kTypeNames) {
        if (row.type == type)
            return row.name;
    }
    return "unknown";
}

// Empties the caller's string after copying it into the slot, so that the parser can go on
// collecting in the same variable.
void FormatTraits::push_argument(std::string& text, Type type) {
    slots.push_back({text, type});
    text.clear();
}

// Moves text slots to the result until a conversion is at the front. That slot stays queued until
// pop_argument, so calling this twice gives the same slot; null means no conversion is left.
const FormatTraits::Argument* FormatTraits::next_argument() {
    while (!slots.empty() && slots.front().type == Text) {
        result += slots.front().text;
        slots.pop_front();
    }
    return slots.empty() ? nullptr : &slots.front();
}

void FormatTraits::pop_argument() {
    if (!slots.empty())
        slots.pop_front();
}

namespace {

// Reads one conversion after its '%'; returns the position after it.
size_t ParseConversion(FormatTraits& traits, const std::string& format, size_t pos) {
    // The caller has already passed the '%'. It is put back because the slot's text later serves
    // as the whole format for snprintf.
    std::string text = "%";
    int hCount = 0;
    int lCount = 0;
    for (; pos < format.size(); ++pos) {
        char c = format[pos];
        // Another '%' before the conversion is complete turns what was collected into text and
        // starts over: "%5%d" gives the text "%5" and then the Int slot "%d".
        if (c == '%') {
            traits.push_argument(text, FormatTraits::Text);  // leaves text empty
            text.push_back('%');
            continue;
        }
        text += c;
        FormatTraits::Type type;
        // A space ends the attempt as plain text, so "100% sure" keeps its percent sign and takes
        // no argument.
        if (c == ' ') {
            traits.push_argument(text, FormatTraits::Text);
            return pos + 1;
        } else if (c == 'h') {
            // The cap of 2, together with clearing the other count, keeps the difference between
            // -2 and 2 and so the table index between 0 and 4.
            hCount = std::min(hCount + 1, kMaxModifierCount);
            lCount = 0;
        } else if (c == 'l') {
            lCount = std::min(lCount + 1, kMaxModifierCount);
            hCount = 0;
        } else if (c == 'd' || c == 'i') {
            traits.push_argument(text, kSigned[lCount - hCount + kMaxModifierCount]);
            return pos + 1;
        } else if (strchr("uoxX", c)) {
            traits.push_argument(text, kUnsigned[lCount - hCount + kMaxModifierCount]);
            return pos + 1;
        } else if (FindConversion(c, type)) {
            traits.push_argument(text, type);
            return pos + 1;
        }
    }
    // The format ended before a conversion character, so a rest such as "%5" is shown as it
    // stands.
    traits.push_argument(text, FormatTraits::Text);
    return pos;
}

}  // namespace

// Literal characters are collected and flushed as one Text slot before each conversion. "a %u b"
// becomes the text "a ", the UInt slot "%u" and the text " b".
void FormatTraits::initialize(const std::string& format) {
    std::string literal;
    size_t pos = 0;
    auto flushLiteral = [&] {
        if (!literal.empty())
            push_argument(literal, Text);
    };
    while (pos < format.size()) {
        char c = format[pos];
        if (c != '%') {
            literal += c;
            ++pos;
        } else if (pos + 1 < format.size() && format[pos + 1] == '%') {
            // An escaped percent sign joins the literal as a single '%'; text slots never pass
            // through snprintf, so it needs no further escaping.
            literal += '%';
            pos += 2;
        } else if (pos + 1 == format.size()) {
            flushLiteral();
            // push_argument clears the string it is given, so it needs a variable and not a
            // temporary.
            std::string percent(1, '%');
            push_argument(percent, Text);
            ++pos;
        } else {
            flushLiteral();
            pos = ParseConversion(*this, format, pos + 1);
        }
    }
    flushLiteral();
}

namespace {

struct KindRow {
    std::vector<FormatTraits::Type> accepted;
    bool integer;
};

// Slot types each argument kind may fill, in the order of FormatBase's kinds.
const KindRow kKinds[] = {
    {{FormatTraits::Other, FormatTraits::Int, FormatTraits::UInt}, true},
    {{FormatTraits::Other, FormatTraits::Int, FormatTraits::UChar, FormatTraits::UInt,
      FormatTraits::Character},
     true},
    {{FormatTraits::Pointer, FormatTraits::String}, false},
    {{FormatTraits::String}, false},
};

// The characters the system formatter may meet between '%' and the
// conversion of an accepted slot: flags, width and precision digits, and for
// integers only the 'h' modifiers, which read the same int argument. Anything
// else ('*', '$', l, L, j, z, t, q) would make it read an argument of another
// size or another argument, so such slots are refused.
bool ReadsOnlyItsArgument(const std::string& spec, bool integer) {
    char conversion = spec.back();
    bool integerConversion = strchr("diuoxX", conversion) != nullptr;
    // 'h' is allowed only before an integer conversion: a byte may fill "%hhu", but "%hc" is
    // refused.
    const char* allowed = integer && integerConversion ? "-+ #0'I.123456789h" : "-+ #0'I.123456789";
    // Starts after the '%' and stops before the conversion character, which is judged on its own
    // below.
    for (size_t i = 1; i + 1 < spec.size(); ++i) {
        if (!strchr(allowed, spec[i]))
            return false;
    }
    // 'n' would make snprintf write through its argument and 'S' would read a wide string. 'n' has
    // the type Other, which the integer kinds accept, so the type check alone would let it
    // through.
    return conversion != 'n' && conversion != 'S';
}

}  // namespace

FormatBase<false>::FormatBase(const std::string& format) : format(format) {
    initialize(format);
}

void FormatBase<false>::Fail(const std::string& message) {
    // Only the first failure is reported; its message also replaces the text built so far.
    if (!valid)
        return;
    valid = false;
    result = "** INVALID FORMAT: " + message + " **";
}

// Returns the slot the argument may fill, still queued, or null once the format is invalid. Both
// checks are needed: the type alone does not rule out a '*' width, which would read a further
// argument.
const FormatTraits::Argument* FormatBase<false>::Accept(Kind kind) {
    if (!valid)
        return nullptr;
    const Argument* slot = next_argument();
    if (!slot) {
        Fail("too many arguments passed for format '" + format + "'");
        return nullptr;
    }
    const KindRow& row = kKinds[kind];
    bool typed =
        std::find(row.accepted.begin(), row.accepted.end(), slot->type) != row.accepted.end();
    if (typed && ReadsOnlyItsArgument(slot->text, row.integer))
        return slot;
    // Indexed by kind, in the same order as kKinds.
    static const char* const kGot[] = {"type 'j'", "type 'h'", "pointer/string type",
                                       "string type"};
    Fail(std::string("type mismatch: got ") + kGot[kind] + " in format '" + slot->text + "' (" +
         format + ")");
    return nullptr;
}

void FormatBase<false>::AppendInteger(const Argument& slot, int value) {
    result += FormatShort(slot.text, value);
    pop_argument();
}

void FormatBase<false>::AppendPointer(const Argument& slot, const void* pointer) {
    result += FormatShort(slot.text, pointer);
    pop_argument();
}

void FormatBase<false>::AppendText(const Argument& slot, const char* text, size_t length) {
    // Leaves room for the text, its terminator and 64 characters of padding or literal width;
    // snprintf cuts anything longer at the buffer's end.
    std::vector<char> buffer(length + kTextReserve);
    if (snprintf(buffer.data(), buffer.size(), slot.text.c_str(), text) > 0)
        result += buffer.data();
    pop_argument();
}

FormatBase<false>& FormatBase<false>::operator%(uint32_t value) {
    // The cast keeps the 32 bits, and the conversion decides how they are read: 4294967295 prints
    // as itself with "%u" and as -1 with "%d".
    if (const Argument* slot = Accept(kUInt32))
        AppendInteger(*slot, static_cast<int>(value));
    return *this;
}

FormatBase<false>& FormatBase<false>::operator%(unsigned char value) {
    // The byte widens to int without a sign, so 200 prints as 200 with "%u", while "%c" prints it
    // as a character.
    if (const Argument* slot = Accept(kByte))
        AppendInteger(*slot, value);
    return *this;
}

FormatBase<false>& FormatBase<false>::operator%(const char* text) {
    const Argument* slot = Accept(kCText);
    if (!slot)
        return *this;
    // "%p" prints the address and does not read the text, so null needs no replacement on this
    // path.
    if (slot->type == Pointer) {
        AppendPointer(*slot, text);
    } else {
        // strlen must not be given null, so a null text is replaced before its length is taken.
        const char* shown = text ? text : "(null)";
        AppendText(*slot, shown, strlen(shown));
    }
    return *this;
}

FormatBase<false>& FormatBase<false>::operator%(const std::string& text) {
    if (const Argument* slot = Accept(kString))
        AppendText(*slot, text.c_str(), text.size());
    return *this;
}

std::string FormatBase<false>::str() {
    // next_argument is called for its effect too: it appends the text after the last conversion.
    // With "a %u b" and 7 the result is "a 7" until this call adds " b". A conversion still queued
    // means that an argument is missing.
    if (valid && next_argument())
        Fail("too few arguments passed for format '" + format + "'");
    return result;
}
