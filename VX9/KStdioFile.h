#pragma once
// A stdio file closed by its owner.

#include <cstdio>
#include <memory>

struct KStdioCloser {
    void operator()(FILE* file) const noexcept {
        if (file)
            fclose(file);
    }
};
using KStdioFile = std::unique_ptr<FILE, KStdioCloser>;
