#pragma once
// The exception family of the system: a std::exception whose message is a
// printf-formatted kstring, one distinct type per raising class, and an
// exception that records the raising source file and line.

#include <cstdarg>
#include <exception>

#include "ROzozi/kstring.h"

class KBaseException : public std::exception {
public:
    explicit KBaseException(const rozozi::kstring& text) : message(text) {}
    explicit KBaseException(const char* fmt, ...) KPRINTF_FORMAT(2, 3);
    ~KBaseException() override = default;
    const char* what() const noexcept override { return message.c_str(); }

protected:
    KBaseException() = default;
    void Construct(const char* fmt, va_list args) KPRINTF_FORMAT(2, 0);

    rozozi::kstring message;
};

// The owner's description appended to a message raised "with its owner".
// Owners that support that form provide a free function
// `rozozi::kstring KExceptionOwnerDescription(const Owner&)`.
template <typename Owner>
class KTemplateException : public KBaseException {
public:
    explicit KTemplateException(const char* fmt, ...) KPRINTF_FORMAT(2, 3) {
        va_list args;
        va_start(args, fmt);
        ConstructChecked(fmt, args);
    }
    KTemplateException(Owner* owner, const char* fmt, ...) KPRINTF_FORMAT(3, 4) {
        va_list args;
        va_start(args, fmt);
        ConstructChecked(fmt, args);
        if (owner) message.AppendFormat("(%s)", KExceptionOwnerDescription(*owner).c_str());
    }
    ~KTemplateException() override = default;

private:
    void ConstructChecked(const char* fmt, va_list args) {
        try {
            Construct(fmt, args);
        } catch (...) {
            va_end(args);
            throw;
        }
        va_end(args);
    }
};

// An operation that a device or channel does not implement.
class KNotImplementedException : public KBaseException {
public:
    explicit KNotImplementedException(const char* fmt, ...) KPRINTF_FORMAT(2, 3);
};

namespace rozozi {

// The raising place of a located exception. A distinct type, so that a
// message format followed by an int and a text can never be mistaken for a
// file and a line.
struct KSourceLocation {
    const char* file;
    int line;
};

// A source file name as __FILE__ gives it, made relative to the repository:
// exception and log texts never carry the build machine's absolute path.
const char* RepositoryPath(const char* file);

class KException : public KBaseException {
public:
    explicit KException(const rozozi::kstring& message);
    KException(KSourceLocation where, const char* fmt, ...) KPRINTF_FORMAT(3, 4);
    explicit KException(const char* fmt, ...) KPRINTF_FORMAT(2, 3);
    ~KException() override = default;

    const char* GetString() const { return what(); }
    const kstring& GetFile() const { return file; }
    int GetLine() const { return line; }
    const char* what() const noexcept override { return text.c_str(); }

protected:
    kstring text;
    kstring file;
    int32_t line = 0;
};

}  // namespace rozozi

// Raises a rozozi::KException carrying the raising file and line.
#define KTHROW(fmt, ...) \
    throw rozozi::KException(rozozi::KSourceLocation{__FILE__, __LINE__}, fmt __VA_OPT__(, ) __VA_ARGS__)
