#include "ROzozi/KLogContext.h"

#include "ROzozi/KLogBuilder.h"
#include "ROzozi/KVarArgs.h"

void KLogContext::SetFields() {
    suffix = " (" + fields + ")";
}

KLogContext KLogContext::Fields(KLogger& logger, const char* fmt, ...) {
    KLogContext context(&logger, nullptr);
    KWITH_VA_ARGS(fmt, context.fields.vFormat(fmt, args));
    context.SetFields();
    return context;
}

KLogContext KLogContext::Fields(KLogSink sink, const char* fmt, ...) {
    KLogContext context(nullptr, sink);
    KWITH_VA_ARGS(fmt, context.fields.vFormat(fmt, args));
    context.SetFields();
    return context;
}

KLogContext KLogContext::Lead(KLogger& logger, const char* fmt, ...) {
    KLogContext context(&logger, nullptr);
    KWITH_VA_ARGS(fmt, context.lead.vFormat(fmt, args));
    context.prefix += context.lead;
    return context;
}

KLogContext KLogContext::With(const char* fmt, ...) const {
    KLogContext context(*this);
    if (!context.fields.empty())
        context.fields += ", ";
    KWITH_VA_ARGS(fmt, context.fields.vAppendFormat(fmt, args));
    context.SetFields();
    return context;
}

// A logger's line tests its level before anything is formatted; a sink's
// line is the sink's to filter.
void KLogContext::vLog(KLogLevel level, const char* fmt, va_list args) const {
    if (sink) {
        rozozi::kstring text = lead;
        text.vAppendFormat(fmt, args);
        text += suffix;
        sink(level, text.c_str());
    } else if (logger->IsActive(level)) {
        KLogBuilder::WriteLine(*logger, level, prefix, fmt, args, suffix);
    }
}

void KLogContext::Log(KLogLevel level, const char* fmt, ...) const {
    KWITH_VA_ARGS(fmt, vLog(level, fmt, args));
}
void KLogContext::Error(const char* fmt, ...) const {
    KWITH_VA_ARGS(fmt, vLog(klError, fmt, args));
}
void KLogContext::Warning(const char* fmt, ...) const {
    KWITH_VA_ARGS(fmt, vLog(klWarning, fmt, args));
}
void KLogContext::Info(const char* fmt, ...) const {
    KWITH_VA_ARGS(fmt, vLog(klInfo, fmt, args));
}
void KLogContext::Notice(const char* fmt, ...) const {
    KWITH_VA_ARGS(fmt, vLog(klNotice, fmt, args));
}
void KLogContext::Trace(const char* fmt, ...) const {
    KWITH_VA_ARGS(fmt, vLog(klTrace, fmt, args));
}
