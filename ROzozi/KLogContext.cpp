#include "ROzozi/KLogContext.h"

#include "ROzozi/KLogBuilder.h"

// Formats one variable argument list into a text, ending the list also when
// the formatting throws.
#define KLOGCONTEXT_FORMAT(call) \
    do {                         \
        va_list args;            \
        va_start(args, fmt);     \
        try {                    \
            call;                \
        } catch (...) {          \
            va_end(args);        \
            throw;               \
        }                        \
        va_end(args);            \
    } while (0)

KLogContext KLogContext::Fields(KLogger& logger, const char* fmt, ...) {
    KLogContext context(logger);
    KLOGCONTEXT_FORMAT(context.fields.vFormat(fmt, args));
    context.suffix = " (" + context.fields + ")";
    return context;
}

KLogContext KLogContext::Lead(KLogger& logger, const char* fmt, ...) {
    KLogContext context(logger);
    KLOGCONTEXT_FORMAT(context.lead.vFormat(fmt, args));
    context.prefix += context.lead;
    return context;
}

KLogContext KLogContext::With(const char* fmt, ...) const {
    KLogContext context(*this);
    if (!context.fields.empty())
        context.fields += ", ";
    KLOGCONTEXT_FORMAT(context.fields.vAppendFormat(fmt, args));
    context.suffix = " (" + context.fields + ")";
    return context;
}

void KLogContext::vLog(KLogLevel level, const char* fmt, va_list args) const {
    if (logger->IsActive(level))
        KLogBuilder::WriteLine(*logger, level, prefix, fmt, args, suffix);
}

// The activity test comes first: an inactive line formats nothing.
#define KLOGCONTEXT_LINE(level)                                                                \
    do {                                                                                       \
        if (!logger->IsActive(level))                                                          \
            return;                                                                            \
        KLOGCONTEXT_FORMAT(KLogBuilder::WriteLine(*logger, level, prefix, fmt, args, suffix)); \
    } while (0)

void KLogContext::Log(KLogLevel level, const char* fmt, ...) const {
    KLOGCONTEXT_LINE(level);
}
void KLogContext::Error(const char* fmt, ...) const {
    KLOGCONTEXT_LINE(klError);
}
void KLogContext::Warning(const char* fmt, ...) const {
    KLOGCONTEXT_LINE(klWarning);
}
void KLogContext::Info(const char* fmt, ...) const {
    KLOGCONTEXT_LINE(klInfo);
}
void KLogContext::Notice(const char* fmt, ...) const {
    KLOGCONTEXT_LINE(klNotice);
}
void KLogContext::Trace(const char* fmt, ...) const {
    KLOGCONTEXT_LINE(klTrace);
}
