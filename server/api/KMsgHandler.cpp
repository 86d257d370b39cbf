#include "server/api/KMsgHandler.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "ROzozi/DQ7/Basics/KSerializer.h"
#include "server/KServer.h"
#include "server/KSs7Api.h"
#include "vx9comm/KCommand.h"
#include "vx9comm/KEvent.h"
#include "vx9comm/KProtocol.h"
#include "vx9comm/KQuery.h"
#include "vx9comm/Ss7ReceivedMessage.h"

namespace vx9server::api {

namespace {

using KAnswer = void (KMsgHandler::*)(comm::KEnvelope&, comm::KCommChannel&);

// The parameters as the library reads them: a block, or a text given for a
// command of fixed size, is copied into a zero-filled buffer of at least the
// command's fixed size with a NUL after it, so that a client's block that is
// shorter than the command's size, a block given for a text command or a
// text given for a block command is never read past its end.
std::vector<uint8_t> LibraryParameters(const vx9comm::KCommandParams& params, unsigned int code) {
    const unsigned int fixed = vx9comm::KCommand::GetFixedSize(code, 0);
    const unsigned int size = params.Size();
    std::vector<uint8_t> bytes(std::max(size, fixed) + 1, 0);
    if (size > 0)
        memcpy(bytes.data(), params.Data(), size);
    return bytes;
}

// The block of a request that carries caller bytes (raw command, SS7 message).
struct KCallerBytes {
    unsigned char* data;
    int size;
};
KCallerBytes BlockOf(vx9comm::KCommandParams& params) {
    const rozozi::KBufferHolder& block = params.Block();
    return {const_cast<unsigned char*>(block.GetData()), int(block.GetSize())};
}

vx9comm::KCommandParams DecodeParams(const comm::KEnvelope& request) {
    vx9comm::KCommandParams params;
    request.GetPayload(params);
    return params;
}

}  // namespace

KMsgHandler::KMsgHandler() : logger(klsSystem, -1, "API", "vx9Server", 16) {}

void KMsgHandler::HandleApiMessages(comm::KEnvelope& request, comm::KCommChannel& channel) {
    try {
        if (request.code <= vx9comm::LastCommandCode)
            HandleApiCommand(request, channel);
        else
            HandleApiFunction(request, channel);
    } catch (const std::exception& e) {
        logger.Notice("Exception %s while handling %s (returning fail)", e.what(),
                      request.GetDescription());
        channel.SyncFailResponse(request, e.what(), vx9comm::FailGeneral);
    } catch (...) {
        logger.Notice("Unknown exception while handling msg %s", request.GetDescription());
        channel.SyncFailResponse(request, "UNKNOWN EXCEPTION", vx9comm::FailGeneral);
    }
}

void KMsgHandler::HandleApiCommand(comm::KEnvelope& request, comm::KCommChannel& channel) {
    const vx9comm::KCommandParams params = DecodeParams(request);
    std::vector<uint8_t> block;
    VX9_COMMAND command{int32_t(request.id), int32_t(request.code), nullptr};
    if (params.HasBlock() || vx9comm::KCommand::GetFixedSize(request.code, 0) != 0) {
        block = LibraryParameters(params, request.code);
        command.Params = block.data();
    } else {
        command.Params = const_cast<char*>(params.Text().c_str());
    }
    const int result = vx9SendCommand(int(request.group), &command);
    rozozi::KEmptyData none;
    channel.SyncResponse(request, result, none);
}

void KMsgHandler::HandleApiFunction(comm::KEnvelope& request, comm::KCommChannel& channel) {
    struct KRow {
        uint16_t code;
        KAnswer answer;
    };
    // The events switch (0xF00B) never comes here: the session answers it.
    static constexpr KRow rows[] = {
        {vx9comm::kacDeviceStatus, &KMsgHandler::AnswerStatus},
        {vx9comm::kacDeviceConfig, &KMsgHandler::AnswerConfig},
        {vx9comm::kacRawCommand, &KMsgHandler::AnswerRawCommand},
        {vx9comm::kacQueryInformation, &KMsgHandler::AnswerQuery},
        {vx9comm::kacDeviceCount, &KMsgHandler::AnswerDeviceCount},
        {vx9comm::kacDeviceType, &KMsgHandler::AnswerDeviceType},
        {vx9comm::kacChannelStats, &KMsgHandler::AnswerChannelStats},
        {vx9comm::kacGlobalParam, &KMsgHandler::AnswerGlobalParam},
        {vx9comm::kacSs7CustomMessage, &KMsgHandler::AnswerSs7Message},
    };
    for (const KRow& row : rows) {
        if (row.code == request.code) {
            (this->*row.answer)(request, channel);
            return;
        }
    }
    logger.Warning("Message [%s] not handled", request.GetDescription());
    channel.SyncFailResponse(request, "Message not handled", vx9comm::FailNotHandled);
}

void KMsgHandler::AnswerStatus(comm::KEnvelope& request, comm::KCommChannel& channel) {
    AnswerRecord(request, channel, 1);
}

void KMsgHandler::AnswerConfig(comm::KEnvelope& request, comm::KCommChannel& channel) {
    AnswerRecord(request, channel, 0);
}

// Status (kind 1) or configuration (kind 0) record of an object.
void KMsgHandler::AnswerRecord(comm::KEnvelope& request, comm::KCommChannel& channel, int kind) {
    const int size = std::max(vx9GetStructSize(kind, request.id), 0);
    std::vector<uint8_t> record(size_t(size), 0);
    const int device = int(request.group);
    const int result = kind ? vx9GetDeviceStatus(device, request.id, record.data(), size)
                            : vx9GetDeviceConfig(device, request.id, record.data(), size);
    rozozi::KBufferHolder answer(record.data(), uint32_t(size));
    channel.SyncResponse(request, result, answer);
}

void KMsgHandler::AnswerRawCommand(comm::KEnvelope& request, comm::KCommChannel& channel) {
    vx9comm::KCommandParams params = DecodeParams(request);
    const KCallerBytes bytes = BlockOf(params);
    const int result = vx9SendRawCommand(int(request.group), int(request.id), bytes.data,
                                         bytes.size);
    rozozi::KEmptyData none;
    channel.SyncResponse(request, result, none);
}

void KMsgHandler::AnswerQuery(comm::KEnvelope& request, comm::KCommChannel& channel) {
    vx9comm::KQuery query;
    request.GetPayload(query);
    // The library writes its NUL into the last byte it is given: a size of 0
    // must never reach it, and the answer must fit a text on the wire.
    const uint32_t size = std::clamp<uint32_t>(query.answerSize, 1, MaxQueryAnswerSize);
    std::vector<char> buffer(size, '\0');
    const int result = vx9QueryInformation(query.query.c_str(), buffer.data(), int(size));
    buffer.back() = '\0';
    rozozi::kstring answer(buffer.data());
    channel.SyncResponse(request, result, answer);
}

void KMsgHandler::AnswerDeviceCount(comm::KEnvelope& request, comm::KCommChannel& channel) {
    rozozi::KPlainData<unsigned int> count(unsigned(std::max(vx9GetDeviceCount(), 0)));
    channel.SyncResponse(request, count.value == 0 ? ksFail : ksSuccess, count);
}

void KMsgHandler::AnswerDeviceType(comm::KEnvelope& request, comm::KCommChannel& channel) {
    rozozi::KPlainData<int> type(vx9GetDeviceType(int(request.group)));
    channel.SyncResponse(request, ksSuccess, type);
}

void KMsgHandler::AnswerChannelStats(comm::KEnvelope& request, comm::KCommChannel& channel) {
    rozozi::KPlainData<unsigned int> index;
    request.GetPayload(index);
    rozozi::KPlainData<unsigned int> value(0);
    uint32_t read = 0;
    const int result = vx9GetChannelStats(int(request.group), int(request.id), index.value, &read);
    value.value = read;
    channel.SyncResponse(request, result, value);
}

void KMsgHandler::AnswerGlobalParam(comm::KEnvelope& request, comm::KCommChannel& channel) {
    const int result = vx9SetGlobalParam(int(request.group), int(request.id));
    rozozi::KEmptyData none;
    channel.SyncResponse(request, result, none);
}

void KMsgHandler::AnswerSs7Message(comm::KEnvelope& request, comm::KCommChannel& channel) {
    vx9comm::KCommandParams params = DecodeParams(request);
    rozozi::KEmptyData none;
    if (!vx9Ss7SendCustomMessage) {
        logger.Warning("SS7 custom messages are not available in this library [%s]",
                       request.GetDescription());
        channel.SyncResponse(request, ksNotAvailable, none);
        return;
    }
    const KCallerBytes bytes = BlockOf(params);
    channel.SyncResponse(request, vx9Ss7SendCustomMessage(bytes.data, bytes.size), none);
}

// ---- library callbacks ----------------------------------------------------------

int KMsgHandler::vx9EventHandler(int object, VX9_EVENT* event) {
    if (!event)
        return 0;
    try {
        vx9comm::KEvent forwarded;
        forwarded.objectType = event->ObjectType;
        forwarded.addInfo = event->AddInfo;
        forwarded.objectInfo = event->ObjectInfo;
        // A code of fixed size without parameters is refused here: dropped.
        forwarded.params.Build(unsigned(event->Code), event->Params, 0);
        comm::KEnvelope envelope(vx9comm::kmEvents, vx9comm::WireCode(uint32_t(event->Code)),
                                 uint32_t(event->DeviceId), uint32_t(object), forwarded);
        KServer::Broadcast(envelope);
    } catch (const std::exception&) {
        // An event that cannot be built or sent reaches nobody.
    }
    return 0;
}

int KMsgHandler::kss7EventHandler(unsigned char serviceIndicator, const unsigned char* data,
                                  unsigned int length) {
    try {
        vx9comm::Ss7ReceivedMessage message;
        message.serviceIndicator = serviceIndicator;
        if (length == 0)
            length = vx9comm::Ss7ReceivedMessage::GetFixedSize(vx9comm::kacSs7ReceivedMessage, 0);
        message.message.Build(vx9comm::kacSs7ReceivedMessage, data, int(length));
        comm::KEnvelope envelope(vx9comm::kmEvents, vx9comm::kacSs7ReceivedMessage, 0, 0, message);
        KServer::Broadcast(envelope);
    } catch (const std::exception&) {
        // Dropped, as an event that cannot be built.
    }
    return 0;
}

}  // namespace vx9server::api
