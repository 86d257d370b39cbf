#include "VX9/KExportFailure.h"

#include <exception>

#include "ROzozi/KBaseException.h"
#include "ROzozi/KParser.h"
#include "VX9/KApiGlobals.h"
#include "VX9/KCommandParams.h"
#include "VX9/KMonitor.h"
#include "VX9/Neighbours/KApiDevice.h"

namespace {

struct KCaught {
    KExportFailureKind kind;
    rozozi::kstring text;
};

KCaught ClassifyCurrent() {
    try {
        throw;
    } catch (const KChannelRefException& e) {
        return {KExportFailureKind::InvalidChannel, e.what()};
    } catch (const KNotImplementedException& e) {
        return {KExportFailureKind::NotImplemented, e.what()};
    } catch (const KSingleParamException& e) {
        return {KExportFailureKind::InvalidParams, e.what()};
    } catch (const KParserException& e) {
        return {KExportFailureKind::ParseError, e.what()};
    } catch (const std::exception& e) {
        return {KExportFailureKind::Unexpected, e.what() ? e.what() : ""};
    } catch (...) {
        return {KExportFailureKind::Unknown, ""};
    }
}

const char* Label(KExportFailureKind kind) {
    switch (kind) {
        case KExportFailureKind::InvalidChannel:
            return "Invalid channel";
        case KExportFailureKind::NotImplemented:
            return "Not implemented";
        case KExportFailureKind::InvalidParams:
            return "Invalid params";
        case KExportFailureKind::ParseError:
            return "Parse error";
        case KExportFailureKind::Unexpected:
            return "Unexpected exception";
        case KExportFailureKind::Unknown:
            break;
    }
    return "UNKNOWN exception";
}

void WriteLine(const KCaught& caught, bool recognised, const char* where,
               const rozozi::kstring& arguments) {
    if (!Monitor)
        return;
    try {
        const KLogLevel level = recognised ? klTrace : klNotice;
        if (caught.kind == KExportFailureKind::Unknown)
            Monitor->ApiLog().Log(level, "%s in %s%s", Label(caught.kind), where,
                                  arguments.c_str());
        else
            // An exception text may quote the parameters it refused.
            Monitor->ApiLog().Log(level, "%s [%s] in %s%s", Label(caught.kind),
                                  KParser::RedactSecrets(caught.text.c_str()).c_str(), where,
                                  arguments.c_str());
    } catch (...) {
    }
}

}  // namespace

KExportOutcome ReportExportFailure(const char* where, const rozozi::kstring& arguments,
                                   std::initializer_list<KExportFailureRule> rules, int fallback) {
    KCaught caught = ClassifyCurrent();
    for (const KExportFailureRule& rule : rules) {
        if (rule.kind != caught.kind)
            continue;
        WriteLine(caught, true, where, arguments);
        return {rule.result, rule.commandLogged};
    }
    // An exception kind that this export does not tell apart counts as an
    // unexpected one.
    if (caught.kind != KExportFailureKind::Unknown)
        caught.kind = KExportFailureKind::Unexpected;
    WriteLine(caught, false, where, arguments);
    return {fallback, false};
}
