// vx9QueryInformation: text queries routed by their first word to the
// component that owns the answer.

#include <algorithm>
#include <cstring>
#include <string>

#include "ROzozi/KLogger.h"
#include "VX9/HWTHandler.h"
#include "VX9/KApiGlobals.h"
#include "VX9/KCommandParams.h"
#include "VX9/KExportFailure.h"
#include "VX9/KMonitor.h"
#include "VX9/KQueryFunctionMap.h"
#include "VX9/Neighbours/KNeighbours.h"

namespace {

// The caller's buffer: its last byte stays NUL, the answer goes before it.
struct KAnswerBuffer {
    char* data;
    int usable;  // the buffer's size less its last byte

    // At most usable bytes of the answer, its terminator when it fits.
    void Put(const rozozi::kstring& answer) const {
        const size_t room = static_cast<size_t>(usable);
        memcpy(data, answer.c_str(), std::min(answer.size() + 1, room));
    }
};

// "first.rest" split at its first point; no point leaves rest empty.
struct KSplit {
    rozozi::kstring first;
    rozozi::kstring rest;
};

KSplit Split(const rozozi::kstring& text) {
    const size_t point = text.find('.');
    if (point == std::string::npos)
        return {text, ""};
    return {text.substr(0, point).c_str(), text.substr(point + 1).c_str()};
}

KApiQueries& Queries() {
    return vx9neighbours::Get().Queries();
}

int SS7(const rozozi::kstring& rest, const KAnswerBuffer& b) {
    return vx9neighbours::Get().InitializeSS7Manager().QueryInformation(rest.c_str(), b.data,
                                                                        b.usable);
}

int Watchdog(const rozozi::kstring& rest, const KAnswerBuffer& b) {
    if (!WatchDogHandler)
        return ksFail;
    return WatchDogHandler->QueryInformation(rest.c_str(), b.data, b.usable);
}

int Link(const rozozi::kstring& rest, const KAnswerBuffer& b) {
    return Queries().QueryLink(rest.c_str(), b.data, static_cast<unsigned>(b.usable));
}

int Channel(const rozozi::kstring& rest, const KAnswerBuffer& b) {
    return Queries().QueryChannel(rest.c_str(), b.data, static_cast<unsigned>(b.usable));
}

int VoIP(const rozozi::kstring& rest, const KAnswerBuffer& b) {
    rozozi::kstring answer;
    KApiSipDevice* sip = Queries().SipDevice();
    const int result = sip ? sip->Query(rest, answer) : ksInvalidState;
    b.Put(answer);
    return result;
}

// ---- API queries: "vx9.Config.Api.<setting>" and "vx9.Status.GSMChannel.<...>"

int ApiSetting(const rozozi::kstring& setting, const KAnswerBuffer& b) {
    if (setting == "R2Country") {
        b.Put(rozozi::fstring("%d", Queries().MfcPatternCountry()));
        return ksSuccess;
    }
    if (setting == "LogMaxSize") {
        b.Put(rozozi::fstring("%u", static_cast<unsigned>(KLogger::MaxLogSize() & 0xFFFFFFFFu)));
        return ksSuccess;
    }
    return ksFail;
}

int Api(const rozozi::kstring& rest, const KAnswerBuffer& b) {
    const KSplit section = Split(rest);
    const KSplit word = Split(section.rest);
    if (section.first == "Config" && word.first == "Api")
        return ApiSetting(word.rest, b);
    if (section.first == "Status" && word.first == "GSMChannel")
        return Queries().QueryGsmChannel(word.rest.c_str(), b.data,
                                         static_cast<unsigned>(b.usable));
    return ksFail;
}

struct KQueryArea {
    const char* area;
    int (*answer)(const rozozi::kstring& rest, const KAnswerBuffer& buffer);
};

constexpr KQueryArea kAreas[] = {
    {"ss7", SS7},         {"watchdog", Watchdog}, {"link", Link},
    {"Channel", Channel}, {"voip", VoIP},         {"vx9", Api},
};

// The library's own named queries answer the whole query.
int Named(const rozozi::kstring& query, const KAnswerBuffer& b) {
    rozozi::kstring answer;
    const int result = query::QueryInformation(query, answer);
    if (result == 0)
        b.Put(answer);
    return result;
}

int Query(const rozozi::kstring& text, char* buffer, int size) {
    CheckState();
    if (!buffer || size < 1)
        throw KSingleParamException("Invalid answer buffer (size %d)", size);
    const KSplit split = Split(text);
    buffer[size - 1] = '\0';
    const KAnswerBuffer answer{buffer, size - 1};
    int result = -1;
    bool routed = false;
    for (const KQueryArea& area : kAreas) {
        if (split.first != area.area)
            continue;
        result = area.answer(split.rest, answer);
        routed = true;
        break;
    }
    if (!routed)
        result = Named(text, answer);
    Monitor->ApiLog().Trace("vx9QueryInformation(%s, Result=%s, %d) = %d", text.c_str(), buffer,
                            static_cast<int>(strlen(buffer)), result);
    return result;
}

}  // namespace

extern "C" VX9_API int vx9QueryInformation(const char* query, char* buffer, int size) {
    const rozozi::kstring text(query);
    try {
        return Query(text, buffer, size);
    } catch (...) {
        return ReportExportFailure("vx9QueryInformation",
                                   rozozi::fstring("(qry: %s)", text.c_str()),
                                   {{KExportFailureKind::InvalidChannel, ksInvalidParams},
                                    {KExportFailureKind::InvalidParams, ksInvalidParams}},
                                   ksFail)
            .result;
    }
}
