// The exports that read device information and definitions and set the
// global parameters: device count and type, channel statistics, record
// sizes, event parameters, definition rows and global parameters.

#include <cstring>
#include <exception>
#include <iterator>
#include <string>

#include "VX9/KApiGlobals.h"
#include "VX9/KCommandParams.h"
#include "VX9/KEventParamText.h"
#include "VX9/KRecordSizes.h"
#include "VX9/KExportFailure.h"
#include "VX9/KMonitor.h"
#include "VX9/KProtocolDefs.h"
#include "VX9/Neighbours/KApiDeviceManager.h"
#include "VX9/Neighbours/KNeighbours.h"

namespace {

// ---- Channel statistics -------------------------------------------------------

// Devices of type 24 number their channels with a gap of 30 after every 30.
int StatisticsChannel(KApiDevice& device, int object) {
    return device.GetDeviceType() == 24 ? object + (object / 30) * 30 : object;
}

int ChannelStats(int device, int object, unsigned statistic, uint32_t* value) {
    CheckState();
    if (statistic >= static_cast<unsigned>(KApiDevice::StatisticCount))
        throw KSingleParamException("Invalid statistic %u", statistic);
    if (!value)
        throw KSingleParamException("Null statistic value");
    KApiDevice& target = *Devices().GetDevice(static_cast<unsigned>(device));
    *value = target.GetChannelStatistic(StatisticsChannel(target, object), statistic);
    return ksSuccess;
}

// ---- Event parameters ---------------------------------------------------------

// The value of one key of an event's parameter text.
int ReadEventParam(VX9_EVENT* event, const char* name, char* buffer, int size) {
    if (!event || !name || !buffer || size < 1)
        return ksInvalidParams;
    if (event->ParamSize <= 0 || !event->Params)
        return ksFail;
    // The row that stands for the event's API code (not the row that a
    // board code of the same value indexes).
    const int type = vx9GetDeviceType(event->DeviceId);
    if (type >= 0 && ProtocolDefsManager) {
        const VX9_CMD_DEF* def = ProtocolDefsManager->GetEvtDefByRef(type, event->Code);
        if (def && def->ParamType != kptText)
            return ksInvalidState;
    }
    return ReadEventParamText(event, name, buffer, size);
}

int EventParamFailure(const char* where, const VX9_EVENT* event) {
    return ReportExportFailure(where, rozozi::fstring("(evt: 0x%02x)", event ? event->Code : 0), {},
                               ksInvalidParams)
        .result;
}

// ---- Global parameters --------------------------------------------------------

int SetGlobalParam(int index, int value) {
    if (index < 0 || index >= GlobalParameterCount)
        return ksInvalidParams;
    if (index == 0)
        return ksNotAvailable;
    GlobalParameters[index] = value;
    if (!Monitor)
        return ksFail;
    if (index == 1 || index == 2) {
        Monitor->Warning("Global Parameter %d only supported by VX9-Client", index);
    } else if (index == voip::kIgnoreNotifyParameter) {
        rozozi::kstring answer;
        const rozozi::kstring query = rozozi::fstring("IgnoreNotifyInSipTransfer.%d", value);
        if (vx9neighbours::Get().Queries().GwQuery(query, answer) != 0)
            Monitor->Warning("Could not send ignore notify in sip transfer");
    }
    return ksSuccess;
}

}  // namespace

extern "C" {

VX9_API int vx9GetDeviceCount(void) {
    return DeviceManager ? static_cast<int>(DeviceManager->GetDeviceCount()) : 0;
}

VX9_API int vx9GetDeviceType(int device) {
    try {
        CheckState();
        return Devices().GetDevice(static_cast<unsigned>(device))->GetDeviceType();
    } catch (...) {
        ReportExportFailure("vx9GetDeviceType", rozozi::fstring("(dev: %d)", device),
                            {{KExportFailureKind::InvalidParams, -1}}, -1);
    }
    return -1;
}

VX9_API int vx9GetChannelStats(int device, int object, unsigned int statistic, uint32_t* value) {
    try {
        return ChannelStats(device, object, statistic, value);
    } catch (...) {
        return ReportExportFailure("vx9GetChannelStats",
                                   rozozi::fstring("(dev: %d obj: %d stat: %d)", device, object,
                                                   static_cast<int>(statistic)),
                                   {{KExportFailureKind::InvalidChannel, ksInvalidParams},
                                    {KExportFailureKind::InvalidParams, ksInvalidParams}},
                                   ksFail)
            .result;
    }
}

VX9_API int vx9GetStructSize(int status, unsigned int object) {
    return RecordSize(status, object);
}

VX9_API int GetEventParam(VX9_EVENT* event, const char* name, char* buffer, int size) {
    try {
        return ReadEventParam(event, name, buffer, size);
    } catch (...) {
        return EventParamFailure("GetEventParam", event);
    }
}

VX9_API int vx9GetEventParam(VX9_EVENT* event, const char* name, char* buffer, int size) {
    try {
        CheckState();
        return ReadEventParam(event, name, buffer, size);
    } catch (...) {
        return EventParamFailure("vx9GetEventParam", event);
    }
}

VX9_API int vx9SetGlobalParam(int index, int value) {
    try {
        return SetGlobalParam(index, value);
    } catch (...) {
        ReportExportFailure("vx9SetGlobalParam", rozozi::fstring("(idx: %d)", index), {}, ksFail);
    }
    return ksFail;
}

VX9_API VX9_CMD_DEF* vx9GetCmdDef(int deviceType, int isEvent, int code) {
    if (!ProtocolDefsManager)
        return nullptr;
    return ProtocolDefsManager->GetDef(deviceType, isEvent ? kctEvent : kctCommand, code);
}

VX9_API VX9_CMD_DEF* vx9GetCmdDescr(int deviceType, int code) {
    return vx9GetCmdDef(deviceType, 0, code);
}

VX9_API VX9_CMD_DEF* vx9GetEvtDescr(int deviceType, int boardCode) {
    return vx9GetCmdDef(deviceType, 1, boardCode);
}

}  // extern "C"
