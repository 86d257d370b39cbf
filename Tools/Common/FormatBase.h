#pragma once
// A printf-style formatter that checks every argument against the conversion
// it fills. The format is parsed once into slots; arguments are supplied with
// operator%, and any misuse turns the whole result into one error text
// instead of raising.

#include <cstdint>
#include <deque>
#include <string>

class FormatTraits {
public:
    enum Type {
        Other = 1,
        Short = 2,
        SChar = 3,
        Int = 4,
        Long = 5,
        LongLong = 6,
        UShort = 7,
        UChar = 8,
        UInt = 9,
        ULong = 10,
        ULongLong = 11,
        Double = 12,
        Character = 13,
        Pointer = 14,
        String = 15,
        Text = 16,
    };
    static const char* TypeName(Type type);

    struct Argument {
        std::string text;
        Type type;
    };

    void initialize(const std::string& format);
    void push_argument(std::string& text, Type type);
    // Moves leading literal slots into the result; the next conversion slot,
    // or null when none is left.
    const Argument* next_argument();
    void pop_argument();

protected:
    std::deque<Argument> slots;
    std::string result;
};

template <bool Raise>
class FormatBase;

// The only variant: errors are reported inside the result text.
template <>
class FormatBase<false> : public FormatTraits {
public:
    explicit FormatBase(const std::string& format);

    FormatBase& operator%(uint32_t value);
    FormatBase& operator%(unsigned char value);
    FormatBase& operator%(const char* text);
    FormatBase& operator%(const std::string& text);

    std::string str();

private:
    enum Kind { kUInt32, kByte, kCText, kString };
    // The slot that the next argument of this kind fills; null after an error.
    const Argument* Accept(Kind kind);
    void AppendInteger(const Argument& slot, int value);
    void AppendPointer(const Argument& slot, const void* pointer);
    void AppendText(const Argument& slot, const char* text, size_t length);
    void Fail(const std::string& message);

    std::string format;
    bool valid = true;
};

using Format = FormatBase<false>;
