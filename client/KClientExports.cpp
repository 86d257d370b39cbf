// The VX9 functions of the client library: each sends one synchronous
// request to the API server and returns its result, or answers locally from
// the mirror, from the library's own settings, or with a fixed answer where
// the function has no meaning in a client process. Nothing is thrown out.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>

#include "VX9/KEventParamText.h"
#include "VX9/KProtocolDefs.h"
#include "VX9/KRecordSizes.h"
#include "client/KClientApi.h"
#include "client/KDataMirror.h"
#include "client/KEventDelivery.h"
#include "client/KGlobalData.h"
#include "vx9comm/KCommand.h"
#include "vx9comm/KProtocol.h"
#include "vx9comm/KQuery.h"

using namespace vx9client;

namespace vx9client {
struct API_error_ {};
using KApiError = KTemplateException<API_error_>;
}  // namespace vx9client

namespace {

constexpr unsigned int kFirstSerialNumber = 99;
constexpr unsigned int kFirstDeviceConfig = 1000000000u;
constexpr unsigned int kFirstChannel = 100000;
constexpr unsigned int kLastChannel = 110000;

int Request(uint16_t code, uint32_t group, uint32_t id, const rozozi::KSerializable& body,
            rozozi::KSerializable& answer) {
    comm::KEnvelope request(vx9comm::kmApi, code, group, id, body);
    return Globals->comm.SendCommand(request, answer);
}

int Request(uint16_t code, uint32_t group, uint32_t id, rozozi::KSerializable& answer) {
    return Request(code, group, id, rozozi::KEmptyData(), answer);
}

// The common ending of an export that answers 8 on an exception.
template <typename Body>
int Guarded(const char* name, Body body) {
    try {
        return body();
    } catch (const std::exception& e) {
        Log(klNotice, "%s error [%s]", name, e.what());
    } catch (...) {
        Log(klNotice, "%s UNKNOWN EXCEPTION", name);
    }
    return ksServerCommFail;
}

// Serial numbers for the device width: devices whose configuration reads.
int WidestSerial() {
    int width = 1;
    for (int i = 0; i < vx9GetDeviceCount(); ++i) {
        VX9_DEVICE_CONFIG record{};
        if (vx9GetDeviceConfig(i, kFirstDeviceConfig, &record, sizeof(record)) == ksSuccess)
            width = std::max(width, LogDigits(unsigned(record.SerialNumber)));
    }
    return width;
}

int SendRequestParams(const char* name, uint16_t code, uint32_t group, uint32_t id,
                      const char* bytes, int size) {
    if (!Connected())
        return ksNotConnected;
    return Guarded(name, [&] {
        vx9comm::KCommandParams params(code, bytes, size);
        rozozi::KEmptyData none;
        return Request(code, group, id, params, none);
    });
}

// The parameter columns of a command's definition row for a device type, so
// that an application learns through the client what the command takes (a
// text, a binary block of a size): the definition tables are compiled into
// this library too, built on the first question and kept.
void CopyParameterColumns(int deviceType, int code, VX9_CMD_DEF& row) {
    static std::unique_ptr<KProtocolDefsManager> definitions;
    if (!definitions)
        definitions = std::make_unique<KProtocolDefsManager>();
    const VX9_CMD_DEF* definition = definitions->GetDef(deviceType, kctCommand, code);
    if (!definition)
        return;
    row.ParamSize = definition->ParamSize;
    row.ParamType = definition->ParamType;
    row.ObjectKind = definition->ObjectKind;
}

// A row of a code with its name and code (a command's with its parameter
// columns for the device type); null for a code the name tables do not
// know. Rows stay for the process's life.
VX9_CMD_DEF* NameRow(KCmdType kind, int deviceType, int code) {
    static std::mutex mutex;
    static std::map<std::tuple<int, int, int>, VX9_CMD_DEF> rows;
    std::lock_guard<std::mutex> hold(mutex);
    if (kind != kctCommand)
        deviceType = 0;
    const auto key = std::make_tuple(int(kind), deviceType, code);
    if (auto found = rows.find(key); found != rows.end())
        return &found->second;
    KAppCmdMonitor::InitCmd();
    KAppEvtMonitor::InitEvt();
    const auto& names = kind == kctCommand ? KAppCmdMonitor::Commands() : KAppEvtMonitor::Events();
    const auto name = names.find(unsigned(code));
    if (name == names.end() || name->second.empty())
        return nullptr;
    VX9_CMD_DEF row{};
    row.MappedCode = uint32_t(code);
    snprintf(row.Name, sizeof row.Name, "%s", name->second.c_str());
    if (kind == kctCommand)
        CopyParameterColumns(deviceType, code, row);
    return &rows.emplace(key, row).first->second;
}

}  // namespace

extern "C" {

VX9_API int vx9SendCommand(int device, VX9_COMMAND* command) {
    if (!Connected())
        return ksNotConnected;
    if (!command)
        return ksInvalidParams;
    if (command->Code == RefreshCommand) {
        Globals->deviceCount = 0;
        std::lock_guard<std::recursive_mutex> hold(DataLock());
        KDataMirror::InvalidateAll();
        return ksSuccess;
    }
    // A device is named by its index below 99 and by its serial number from 99 on.
    const unsigned int number = unsigned(device);
    unsigned int serial = 0, index = 0;
    const bool bySerial = device >= int(kFirstSerialNumber);
    {
        std::lock_guard<std::recursive_mutex> hold(DataLock());
        const auto& keys = bySerial ? Globals->serialMap : Globals->indexMap;
        if (!keys.count(number))
            return ksInvalidParams;
        Globals->SerialOf(number, serial);
        Globals->IndexOf(number, index);
    }
    return Guarded("vx9SendCommand", [&] {
        if (command->Code == PingCommand)
            Globals->pingPending = true;
        const unsigned int code = unsigned(command->Code);
        vx9comm::KCommandParams params(code, command->Params, 0);
        rozozi::KEmptyData none;
        const int result = Request(vx9comm::WireCode(code), serial, unsigned(command->Object),
                                   params, none);
        Globals->commandMonitor.LogCommand(
            ReportDeviceBySerialNumber ? int(serial) : int(index), command, result);
        if (command->Code == PingCommand && result != ksSuccess)
            Globals->pingPending = false;
        return result;
    });
}

VX9_API int vx9SendRawCommand(int device, int interface, const void* data, int size) {
    return SendRequestParams("vx9SendRawCommand", vx9comm::kacRawCommand, unsigned(device),
                             unsigned(interface), static_cast<const char*>(data), size);
}

VX9_API int vx9Ss7SendCustomMessage(const char* bytes, int size) {
    return SendRequestParams("vx9Ss7SendCustomMessage", vx9comm::kacSs7CustomMessage, 0, 0, bytes,
                             size);
}

VX9_API int vx9GetDeviceCount(void) {
    if (!Connected())
        return 0;
    if (const int cached = Globals->deviceCount)
        return cached;
    try {
        rozozi::KPlainData<unsigned int> count;
        const int result = Request(vx9comm::kacDeviceCount, 0, 0, count);
        if (result != ksSuccess)
            throw KApiError("return=%d", result);
        Globals->deviceCount = int(count.value);
        return int(count.value);
    } catch (const std::exception& e) {
        Log(klWarning, "vx9GetDeviceCount error [%s]", e.what());
    }
    return 0;
}

VX9_API int vx9GetDeviceType(int device) {
    if (!Connected())
        return -1;
    try {
        int type = -1;
        {
            std::lock_guard<std::recursive_mutex> hold(DataLock());
            if (KDataMirror::Read(device, KDataMirror::DeviceTypeObject, &type, sizeof(type)))
                return type;
        }
        rozozi::KPlainData<int> answer;
        const int result = Request(vx9comm::kacDeviceType, unsigned(device), 0, answer);
        if (result != ksSuccess)
            throw KApiError("return=%d", result);
        std::lock_guard<std::recursive_mutex> hold(DataLock());
        KDataMirror::Store(device, KDataMirror::DeviceTypeObject, &answer.value,
                           sizeof(answer.value));
        return answer.value;
    } catch (const std::exception& e) {
        Log(klWarning, "vx9GetDeviceType(%d) error [%s]", device, e.what());
    }
    return -1;
}

VX9_API int vx9GetDeviceConfig(int device, unsigned int object, void* record, int size) {
    if (!Connected())
        return ksNotConnected;
    const int recordSize = RecordSize(0, object);
    if (recordSize < size || size < 0 || (!record && size > 0)) {
        Log(klTrace, "Invalid struct size (%d) on GetDeviceConfig(%d, %d) - required %d", size,
            device, int(object), recordSize);
        return ksInvalidParams;
    }
    return Guarded("GetDeviceConfig", [&] {
        {
            std::lock_guard<std::recursive_mutex> hold(DataLock());
            if (KDataMirror::Read(device, int(object), record, unsigned(size)))
                return int(ksSuccess);
        }
        rozozi::KBufferHolder block;
        const int result = Request(vx9comm::kacDeviceConfig, unsigned(device), object, block);
        if (result != ksSuccess)
            return result;
        if (int(block.GetSize()) != recordSize) {
            Log(klWarning, "GetDeviceConfig(%d,%d) buffer size mismatch (%d!=%d)", device,
                int(object), size, int(block.GetSize()));
            return int(ksFail);
        }
        if (size > 0)
            memcpy(record, block.GetData(), size_t(size));
        Log(klTrace, "Adding config to mirror d=%d,o=%d,s=%d", device, int(object), size);
        std::lock_guard<std::recursive_mutex> hold(DataLock());
        KDataMirror::Store(device, int(object), block.GetData(), unsigned(size));
        return int(ksSuccess);
    });
}

VX9_API int vx9GetDeviceStatus(int device, unsigned int object, void* record, int size) {
    if (!Connected())
        return ksNotConnected;
    Globals->functionLogger.Trace("vx9GetDeviceStatus(%d,%d,0x%p,%d)", device, int(object), record,
                                  size);
    const int recordSize = RecordSize(1, object);
    if (recordSize < size || size < 0 || (!record && size > 0)) {
        Log(klTrace, "Invalid struct size (%d) on GetDeviceStatus(%d, %d) - required %d", size,
            device, int(object), recordSize);
        return ksInvalidParams;
    }
    return Guarded("GetDeviceStatus", [&] {
        rozozi::KBufferHolder block;
        const int result = Request(vx9comm::kacDeviceStatus, unsigned(device), object, block);
        if (result != ksSuccess)
            return result;
        if (int(block.GetSize()) != recordSize) {
            Log(klWarning, "GetDeviceStatus(%d,%d) buffer size mismatch (%d!=%d)", device,
                int(object), size, int(block.GetSize()));
            return int(ksFail);
        }
        if (size > 0)
            memcpy(record, block.GetData(), size_t(size));
        const int type = vx9GetDeviceType(device);
        if ((type == 3 || type == 24) && object >= kFirstChannel && object <= kLastChannel &&
            block.GetSize() >= sizeof(VX9_CHANNEL_STATUS)) {
            VX9_CHANNEL_STATUS status;
            memcpy(&status, block.GetData(), sizeof(status));
            Globals->functionLogger.Trace(
                "(D%d C%03d) VX9_CHANNEL_STATUS{ CallStatus:0x%02X, AudioStatus:%d, "
                "AddInfo:0x%04X, EnabledFeatures:0x%04X }",
                device, int(object - kFirstChannel), status.CallStatus, int(status.AudioStatus),
                status.AddInfo, status.EnabledFeatures);
        }
        return int(ksSuccess);
    });
}

VX9_API int vx9GetChannelStats(int device, int object, unsigned int statistic, uint32_t* value) {
    if (!Connected())
        return ksNotConnected;
    if (!value)
        return ksInvalidParams;
    return Guarded("vx9GetChannelStats", [&] {
        rozozi::KPlainData<unsigned int> answer;
        const int result = Request(vx9comm::kacChannelStats, unsigned(device), unsigned(object),
                                   rozozi::KPlainData<unsigned int>(statistic), answer);
        if (result == ksSuccess)
            *value = answer.value;
        return result;
    });
}

VX9_API int vx9QueryInformation(const char* query, char* buffer, int size) {
    if (!Connected())
        return ksNotConnected;
    if (!buffer && size > 0)
        return ksInvalidParams;
    return Guarded("vx9QueryInformation", [&] {
        const vx9comm::KQuery request(query ? query : "");
        rozozi::kstring answer;
        const int result = Request(vx9comm::kacQueryInformation, 0, 0, request, answer);
        if (result != ksSuccess)
            return result;
        if (int(answer.size()) < size) {
            memcpy(buffer, answer.c_str(), answer.size() + 1);
            return int(ksSuccess);
        }
        Log(klWarning, "Insuficient buffer [%d] for query [%s] response [%s]", size,
            request.query.c_str(), answer.c_str());
        return int(ksFail);
    });
}

VX9_API int vx9SetGlobalParam(int index, int value) {
    if (index == 2) {
        if (value == 1)
            KLogger::OverwriteOption(klsVX9Client, 0);
        else
            KLogger::ReleaseOverwrittenOption(klsVX9Client);
        return ksSuccess;
    }
    if (index == 1) {
        ReportDeviceBySerialNumber = value != 0;
        if (!Connected())
            KLogger::LOG_DEVICE_WIDTH = 1;
        else if (value != 0)
            KLogger::LOG_DEVICE_WIDTH = WidestSerial();
        else
            KLogger::LOG_DEVICE_WIDTH = LogDigits(unsigned(vx9GetDeviceCount()));
        return ksSuccess;
    }
    if (!Connected())
        return ksNotConnected;
    return Guarded("vx9SetGlobalParam", [&] {
        rozozi::KEmptyData none;
        return Request(vx9comm::kacGlobalParam, unsigned(index), unsigned(value), none);
    });
}

VX9_API void vx9RegisterEventHandler(KEventHandler handler) {
    if (!Connected())
        return;
    Log(klNotice, "vx9RegisterEventHandler(%p)", reinterpret_cast<void*>(handler));
    Globals->eventHandler = handler;
    if (handler)
        WakeEventThread();
}

VX9_API int vx9Ss7RegisterReceivedMessageCallback(int (*handler)(unsigned char,
                                                                 const unsigned char*,
                                                                 unsigned int)) {
    if (!Connected())
        return ksNotConnected;
    try {
        Log(klNotice, "vx9Ss7RegisterReceivedMessageCallback(%p)",
            reinterpret_cast<void*>(handler));
        Globals->ss7Handler = handler;
        Globals->comm.RequestEvents(&CommClientCallback, true);
        return ksSuccess;
    } catch (const std::exception& e) {
        Log(klWarning, "Unexpected exception on %s(%p) [%s]",
            "vx9Ss7RegisterReceivedMessageCallback", reinterpret_cast<void*>(handler), e.what());
    }
    return ksServerCommFail;
}

VX9_API int vx9GetEventParam(VX9_EVENT* event, const char* name, char* buffer, int size) {
    if (!event || !name || !buffer || size <= 0 || !event->Params ||
        vx9comm::KEvent::GetFixedSize(unsigned(event->Code)) != 0)
        return ksInvalidParams;
    try {
        return GetEventParam(event, name, buffer, size);
    } catch (const KBaseException& e) {
        Log(klTrace, "Error parsing event params [%s] [%s] [%s]", name, buffer, e.what());
    } catch (...) {
    }
    return ksInvalidParams;
}

VX9_API int GetEventParam(VX9_EVENT* event, const char* name, char* buffer, int size) {
    if (!event || !name || !buffer || size < 1)
        return ksInvalidParams;
    if (event->ParamSize <= 0 || !event->Params)
        return ksFail;
    try {
        return ReadEventParamText(event, name, buffer, size);
    } catch (...) {
    }
    return ksInvalidParams;
}

VX9_API int vx9GetStructSize(int status, unsigned int object) { return RecordSize(status, object); }

VX9_API int vx9RegisterMonitor(KMonitorHandler, KMonitorHandler, KMonitorHandler) {
    return ksNotAvailable;
}

VX9_API void vx9RegisterAudioListener(void*) {
    if (Globals)
        Log(klNotice, "Attempt of call to vx9RegisterAudioListener");
}

VX9_API VX9_CMD_DEF* vx9GetCmdDef(int, int, int) {
    if (Globals)
        Log(klNotice, "Attempt of call to vx9GetCmdDef");
    return nullptr;
}

// The library's rows live in the server's process: the client answers with
// rows that carry the API's name of a code and, for a command, its
// parameter columns for the device type.
VX9_API VX9_CMD_DEF* vx9GetCmdDescr(int deviceType, int code) {
    return NameRow(kctCommand, deviceType, code);
}

VX9_API VX9_CMD_DEF* vx9GetEvtDescr(int, int code) {
    return NameRow(kctEvent, 0, code);
}

}  // extern "C"
