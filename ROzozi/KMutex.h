#pragma once
// The lock interface that scoped holders (rozozi::KContextMutex) take and
// release, whatever the lock behind it is.

class NonCopyable {
public:
    NonCopyable(const NonCopyable&) = delete;
    NonCopyable& operator=(const NonCopyable&) = delete;

protected:
    NonCopyable() = default;
    ~NonCopyable() = default;
};

namespace rozozi {

class KMutex {
public:
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
    virtual ~KMutex() = default;
};

}  // namespace rozozi
