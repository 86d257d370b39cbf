#include "ROzozi/DQ7/Basics/KSocketException.h"

#include <cerrno>
#include <cstring>

namespace rozozi {

kstring KSocketException::LastError() {
    const int error = errno;
    char buffer[256];
    // The GNU strerror_r returns the text, which may not be in buffer.
    const char* text = strerror_r(error, buffer, sizeof buffer);
    return fstring("%s (errno=%d)", text, error);
}

KSocketException::KSocketException(KSourceLocation where, const kstring& message)
    : KException(where, "%s", message.c_str()) {}

KSocketException::KSocketException(int descriptor, const char* file, int line)
    : KSocketException(
          KSourceLocation{file, line},
          fstring("Socket error: Socket=%08X - %s (%s:%d)", static_cast<unsigned int>(descriptor),
                  LastError().c_str(), RepositoryPath(file), line)) {}

KSocketException::KSocketException(const kstring& description)
    : KException(fstring("Socket error: %s - %s", description.c_str(), LastError().c_str())) {}

KSocketException KSocketException::WithSocket(const kstring& description, int descriptor,
                                              KSourceLocation where) {
    return KSocketException(
        where, fstring("Socket error: %s - Socket=%08X - %s (%s:%d)", description.c_str(),
                       static_cast<unsigned int>(descriptor), LastError().c_str(),
                       RepositoryPath(where.file), where.line));
}

KSocketClosedException::KSocketClosedException(int descriptor, const char* file, int line)
    : KSocketException(KSourceLocation{file, line},
                       fstring("Socket finished, no more data to receive: Socket=%08X - (%s:%d)",
                               static_cast<unsigned int>(descriptor), RepositoryPath(file), line)) {}

KSocketTimeoutException::KSocketTimeoutException(int descriptor, unsigned int timeoutMs,
                                                 const char* file, int line)
    : KSocketException(KSourceLocation{file, line},
                       fstring("Socket read timed out after %u ms: Socket=%08X - (%s:%d)", timeoutMs,
                               static_cast<unsigned int>(descriptor), RepositoryPath(file), line)) {}

}  // namespace rozozi
