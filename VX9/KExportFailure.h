#pragma once
// How an exported function turns the exception it caught into its result:
// the kinds of exception that the export recognises give their own result
// and a Trace line; any other standard exception, and anything else, give
// the export's fallback result and a Notice line. Every line names the
// export and its arguments.

#include <initializer_list>

#include "ROzozi/kstring.h"

enum class KExportFailureKind {
    InvalidChannel,  // KTemplateException<KChannelRef>
    NotImplemented,  // KNotImplementedException
    InvalidParams,   // KTemplateException<KSingleParam>
    ParseError,      // KTemplateException<KParser>
    Unexpected,      // any other std::exception
    Unknown          // anything else
};

struct KExportFailureRule {
    KExportFailureKind kind;
    int result;
    bool commandLogged = true;  // whether the command log still gets its line
};

struct KExportOutcome {
    int result;
    bool commandLogged;
};

// Call only inside a catch block: classifies the exception being handled,
// writes its line to the API log ("<label> [<text>] in <where><arguments>")
// and answers the outcome.
KExportOutcome ReportExportFailure(const char* where, const rozozi::kstring& arguments,
                                   std::initializer_list<KExportFailureRule> rules, int fallback);
