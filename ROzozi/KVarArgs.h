#pragma once
// Runs one step over the variable arguments behind fmt, the list named
// `args` inside the step, and ends the list also when the step throws.

#include <cstdarg>

#define KWITH_VA_ARGS(fmt, step) \
    do {                         \
        va_list args;            \
        va_start(args, fmt);     \
        try {                    \
            step;                \
        } catch (...) {          \
            va_end(args);        \
            throw;               \
        }                        \
        va_end(args);            \
    } while (0)
