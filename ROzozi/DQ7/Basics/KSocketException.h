#pragma once
// The failures of the socket layer. Every message carries the system's last
// error as it was when the exception was built.

#include "ROzozi/KBaseException.h"

namespace rozozi {

class KSocketException : public KException {
public:
    // "Socket error: Socket=%08X - <last error> (file:line)"
    KSocketException(int descriptor, const char* file, int line);
    // "Socket error: <description> - <last error>"
    explicit KSocketException(const kstring& description);
    // "Socket error: <description> - Socket=%08X - <last error> (file:line)"
    static KSocketException WithSocket(const kstring& description, int descriptor,
                                       KSourceLocation where);
    ~KSocketException() override = default;

    // "<system text> (errno=<n>)" for the current errno.
    static kstring LastError();

protected:
    KSocketException(KSourceLocation where, const kstring& message);
};

// The peer closed the connection.
class KSocketClosedException : public KSocketException {
public:
    KSocketClosedException(int descriptor, const char* file, int line);
};

// A read with a finite time-out that ran out before its bytes arrived.
class KSocketTimeoutException : public KSocketException {
public:
    KSocketTimeoutException(int descriptor, unsigned int timeoutMs, const char* file, int line);
};

}  // namespace rozozi

// Raise sites record the implementation's own file and line.
#define KSOCKET_THROW(descriptor) throw rozozi::KSocketException((descriptor), __FILE__, __LINE__)
#define KSOCKET_THROW_TEXT(description, descriptor)                         \
    throw rozozi::KSocketException::WithSocket((description), (descriptor), \
                                               rozozi::KSourceLocation{__FILE__, __LINE__})
