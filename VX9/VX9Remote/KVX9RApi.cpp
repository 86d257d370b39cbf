#include "VX9/VX9Remote/KVX9RApi.h"

#include <atomic>
#include <cstring>
#include <exception>
#include <vector>

#include "ROzozi/KBaseException.h"
#include "ROzozi/KLogSource.h"
#include "VX9/Interface/KHDLCManager.h"
#include "VX9/KDevice.h"
#include "VX9/KApiGlobals.h"
#include "VX9/Neighbours/KApiDeviceManager.h"
#include "VX9/SS7/KSS7Manager.h"
#include "VX9/SS7/KSS7Server.h"
#include "VX9/VX9Remote/KVX9RMessages.h"
#include "VX9/VX9Remote/KVX9RSessions.h"

namespace vx9remote {

using comm::KEnvelope;
using rozozi::kstring;
using namespace vx9rcomm;

KLogger& ClientLogger() {
    static KLogger logger(klsVX9Remote, klVX9RemoteClient, "VX9R", "vx9r");
    return logger;
}

KLogger& ServerLogger() {
    static KLogger logger(klsVX9Remote, klVX9RemoteServer, "VX9R", "vx9r");
    return logger;
}

KLogger& HandlerLogger() {
    static KLogger logger(klsVX9Remote, klVX9RemoteVX9R, "VX9R", "vx9r");
    return logger;
}

namespace api {
namespace {

std::atomic<KRemoteClientManager*> clientManager{nullptr};

// Step 5 of every sender: an exception becomes a warning and 13.
template <typename Send>
int Guarded(KLogger& logger, const char* name, Send send) {
    try {
        return send();
    } catch (const std::exception& e) {
        logger.Warning("%s error [%s]", name, e.what());
    } catch (...) {
        logger.Warning("%s UNKNOWN EXCEPTION", name);
    }
    return ksGeneralCommFail;
}

// One asynchronous message on the session; 14 when there is none or its
// connection is down.
int SendOn(const std::shared_ptr<KRemoteSession>& session, uint16_t code, uint32_t group,
           uint32_t id, const rozozi::KSerializable& body) {
    if (!session || !session->IsUp())
        return ksNotConnected;
    std::lock_guard<std::recursive_mutex> hold(session->SendLock());
    KEnvelope envelope(kModule, code, group, id, body);
    if (!session->Send(envelope))
        throw KBaseException("send of %s failed", envelope.GetDescription());
    return ksSuccess;
}

int ClientSend(const char* name, int device, int link, uint16_t code, uint32_t id,
               const rozozi::KSerializable& body) {
    return Guarded(ClientLogger(), name, [&] {
        return SendOn(ClientSessions().Find(device, link), code, device, id, body);
    });
}

int ServerSend(const char* name, int device, int link, const kstring& address, uint16_t code,
               uint32_t id, const rozozi::KSerializable& body) {
    return Guarded(ServerLogger(), name, [&] {
        return SendOn(ServerSessions().Find(device, link, &address), code, device, id, body);
    });
}

const rozozi::KEmptyData kNone;

}  // namespace

void SetClientManager(KRemoteClientManager* manager) {
    clientManager = manager;
}

// ---- Client-side senders --------------------------------------------------------

int vx9rSendCommand(int device, VX9_COMMAND* command) {
    return Guarded(ClientLogger(), "vx9rSendCommand", [&] {
        if (!command)
            throw KCommError("Invalid command (null)");
        const unsigned code = static_cast<unsigned>(command->Code);
        KParams<KCommand> params;
        FillParams(params, code, KCommand::GetFixedSize(code, 0), command->Params);
        return SendOn(ClientSessions().Find(device, LinkOfChannel(command->Object)),
                      static_cast<uint16_t>(code), device, command->Object, params);
    });
}

int vx9rEnableLink(int device, int link, KSignaling signaling) {
    return Guarded(ClientLogger(), "vx9rEnableLink", [&] {
        auto session = ClientSessions().Find(device, link);
        if (!session || !session->IsUp())
            return static_cast<int>(ksNotConnected);
        std::lock_guard<std::recursive_mutex> hold(session->SendLock());
        rozozi::KPlainData<uint32_t> body(static_cast<uint32_t>(signaling));
        KEnvelope envelope(kModule, RF_ENABLE_LINK, device, link, body);
        rozozi::KEmptyData answer;
        return session->SendSync(envelope, answer);
    });
}

int vx9rTransmissionRequest(int device, int link) {
    return ClientSend("vx9rTransmissionRequest", device, link, RF_TRANSMISSION_REQUEST, link,
                      kNone);
}

int vx9rSignalUnit(int device, int link, unsigned char* data, unsigned int size) {
    // The caller keeps the bytes: the holder only borrows them.
    rozozi::KBufferHolder body(data, data ? size : 0);
    return ClientSend("vx9rSignalUnit", device, link, RF_SIGNAL_UNIT, link, body);
}

int vx9rSignalUnitInError(int device, int link) {
    return ClientSend("vx9rSignalUnitInError", device, link, RF_SIGNAL_UNIT_IN_ERROR, link, kNone);
}

int vx9rLinkActivate(int device, int link) {
    return ClientSend("vx9rLinkActivate", device, link, RF_LINK_ACTIVATE, link, kNone);
}

int vx9rLinkDeactivate(int device, int link) {
    return ClientSend("vx9rLinkDeactivate", device, link, RF_LINK_DEACTIVATE, link, kNone);
}

int vx9rQueryInformation(const char* query, char* answer, unsigned int size) {
    return Guarded(ClientLogger(), "vx9rQueryInformation", [&] {
        KQuery body;
        body.query = query ? query : "";
        int result = 15;
        kstring collected;
        for (const auto& session : ClientSessions().Snapshot()) {
            if (!session->IsUp())
                continue;
            const kstring prefix = "[" + session->address + "] ";
            // Two links to one server: it was asked already.
            if (collected.find(prefix) != kstring::npos)
                continue;
            std::lock_guard<std::recursive_mutex> hold(session->SendLock());
            KEnvelope envelope(kModule, RF_QUERY_INFORMATION, 0, 0, body);
            rozozi::KPlainData<kstring> text;
            const int code = session->SendSync(envelope, text);
            collected += prefix;
            if (code == 0)
                collected += text.value;
            collected += "; ";
            result &= code;
        }
        if (!answer || collected.size() >= size) {
            ClientLogger().Warning("Insuficient buffer [%d] for query [%s] response [%s]",
                                   static_cast<int>(size), body.query.c_str(), collected.c_str());
            return static_cast<int>(ksFail);
        }
        std::memcpy(answer, collected.c_str(), collected.size() + 1);
        return result;
    });
}

// ---- Server-side senders --------------------------------------------------------

int vx9rSendEvent(int channel, VX9_EVENT* event, const kstring& address) {
    return Guarded(ServerLogger(), "vx9rSendEvent", [&] {
        if (!event)
            throw KCommError("Invalid event (null)");
        const unsigned code = static_cast<unsigned>(event->Code) & 0xFFFF;
        KEvent body;
        body.objectType = static_cast<uint32_t>(event->ObjectType);
        body.addInfo = static_cast<uint32_t>(event->AddInfo);
        body.objectInfo = static_cast<uint32_t>(event->ObjectInfo);
        FillParams(body.params, code, KEvent::GetFixedSize(code), event->Params);
        return SendOn(ServerSessions().Find(event->DeviceId, LinkOfChannel(channel), &address),
                      static_cast<uint16_t>(code), event->DeviceId, channel, body);
    });
}

int vx9rTransmitSU(int device, int link, const kstring& address, unsigned char* data,
                   unsigned int size) {
    rozozi::KBufferHolder body(data, data ? size : 0);
    return ServerSend("vx9rTransmitSU", device, link, address, RF_TRANSMIT_SU, link, body);
}

int vx9rChannelStatus(int device, int channel, const kstring& address, unsigned char* data,
                      unsigned int size) {
    rozozi::KBufferHolder body(data, data ? size : 0);
    return ServerSend("vx9rChannelStatus", device, LinkOfChannel(channel), address,
                      RF_CHANNEL_STATUS, channel, body);
}

// ---- Reception --------------------------------------------------------------------

namespace {

void Answer(comm::KCommChannel& channel, KEnvelope& envelope, const kstring& text, int code) {
    if (envelope.sync && !envelope.answered)
        channel.SyncFailResponse(envelope, text, code);
}

// Runs a handler; every exception is logged and, for a synchronous request
// nobody answered, answered with a failure.
template <typename Handle>
void Mapped(KEnvelope& envelope, comm::KCommChannel& channel, Handle handle) {
    try {
        handle();
    } catch (const KNotImplementedException& e) {
        HandlerLogger().Notice("Exception %s on msg %s. (not implemented)", e.what(),
                               envelope.GetDescription());
        Answer(channel, envelope, e.what(), ksNotAvailable);
    } catch (const std::exception& e) {
        HandlerLogger().Notice("Exception %s while handling %s (returning fail)", e.what(),
                               envelope.GetDescription());
        Answer(channel, envelope, e.what() ? e.what() : "", ksFail);
    } catch (...) {
        HandlerLogger().Warning("Unknown exception while handling msg %s",
                                envelope.GetDescription());
        Answer(channel, envelope, "UNKNOWN EXCEPTION", ksFail);
    }
}

void NotHandled(KEnvelope& envelope, comm::KCommChannel& channel) {
    HandlerLogger().Warning("Message [%s] not handled", envelope.GetDescription());
    Answer(channel, envelope, "Message not handled", ksNotFound);
}

KSS7Server& Server() {
    KSS7Server* server = KSS7Server::Current();
    if (!server)
        server = dynamic_cast<KSS7Server*>(&KSS7Manager::Obtain());
    if (!server)
        throw KBaseException("the SS7 manager of this instance is not a server");
    return *server;
}

KRemoteClientManager& Client() {
    KRemoteClientManager* manager = clientManager.load();
    if (!manager) {
        KSS7Manager::Obtain();
        manager = clientManager.load();
    }
    if (!manager)
        throw KBaseException("the SS7 manager of this instance is not a client");
    return *manager;
}

}  // namespace

void KClientHandler::HandleMessages(KEnvelope& envelope, comm::KCommClient& client) {
    Mapped(envelope, client.GetChannel(), [&] {
        if (envelope.code < kFirstFunction)
            HandleEvent(envelope, client);
        else
            HandleFunction(envelope, client);
    });
}

void KClientHandler::HandleEvent(KEnvelope& envelope, comm::KCommClient&) {
    KEvent body;
    envelope.GetPayload(body);
    VX9_EVENT event{};
    event.Code = envelope.code;
    event.AddInfo = static_cast<int32_t>(body.addInfo);
    event.ObjectInfo = static_cast<int32_t>(body.objectInfo);
    event.ObjectType = static_cast<int32_t>(body.objectType);
    event.DeviceId = static_cast<int32_t>(envelope.group);
    const unsigned fixedSize = KEvent::GetFixedSize(envelope.code);
    event.Params = const_cast<void*>(ReceivedParams(body.params, envelope.code, fixedSize));
    event.ParamSize = static_cast<int32_t>(fixedSize ? fixedSize : body.params.text.size() + 1);
    Client().ReceiveEvent(static_cast<int>(envelope.group), static_cast<int>(envelope.id), event);
}

void KClientHandler::HandleFunction(KEnvelope& envelope, comm::KCommClient& client) {
    switch (envelope.code) {
        case RF_CHANNEL_STATUS: {
            rozozi::KBufferHolder bytes;
            envelope.GetPayload(bytes);
            KSS7Manager::Obtain().ChannelStatus(static_cast<int>(envelope.group),
                                                static_cast<int>(envelope.id), bytes.GetData(),
                                                bytes.GetSize());
            return;
        }
        case RF_TRANSMIT_SU: {
            rozozi::KBufferHolder bytes;
            envelope.GetPayload(bytes);
            if (!DeviceManager)
                throw KBaseException("Invalid device %u", envelope.group);
            auto* device = dynamic_cast<KDevice*>(DeviceManager->GetDevice(envelope.group));
            if (!device)
                throw KBaseException("Invalid device %u", envelope.group);
            KHDLCManager::Instance().PhyDataReq(device, static_cast<uint8_t>(envelope.id & 0xFF),
                                                bytes.GetData(), bytes.GetSize());
            return;
        }
        default:
            NotHandled(envelope, client.GetChannel());
    }
}

int KClientHandler::ServerOn(int device, int link) {
    return Client().Reconnect(device, link);
}

int KClientHandler::ServerOff(int device, int link) {
    Client().ServerOut(device, link);
    return 0;
}

void KServerHandler::HandleMessages(KEnvelope& envelope, comm::KCommChannel& channel,
                                    const kstring& address) {
    Mapped(envelope, channel, [&] {
        if (envelope.code < kFirstFunction)
            HandleCommand(envelope, channel, address);
        else
            HandleFunction(envelope, channel, address);
    });
}

void KServerHandler::HandleCommand(KEnvelope& envelope, comm::KCommChannel&,
                                   const kstring& address) {
    KParams<KCommand> body;
    envelope.GetPayload(body);
    VX9_COMMAND command{};
    command.Object = static_cast<int32_t>(envelope.id);
    command.Code = envelope.code;
    command.Params = const_cast<void*>(
        ReceivedParams(body, envelope.code, KCommand::GetFixedSize(envelope.code, 0)));
    Server().ReceiveCommand(static_cast<int>(envelope.group), static_cast<int>(envelope.id),
                            address, command);
}

void KServerHandler::HandleFunction(KEnvelope& envelope, comm::KCommChannel& channel,
                                    const kstring& address) {
    const int device = static_cast<int>(envelope.group);
    const int link = static_cast<int>(envelope.id);
    switch (envelope.code) {
        case RF_ENABLE_LINK: {
            rozozi::KPlainData<uint32_t> signaling;
            envelope.GetPayload(signaling);
            int result = ksFail;
            if (!KSS7Manager::IsTerminated) {
                KSS7Server& server = Server();
                const auto value = static_cast<KSignaling>(signaling.value);
                server.EnableLink(device, link, value, address);
                result = server.CheckLink(device, link, value, address) ? 1 : 0;
            }
            rozozi::KEmptyData none;
            channel.SyncResponse(envelope, result, none);
            return;
        }
        case RF_QUERY_INFORMATION: {
            KQuery query;
            envelope.GetPayload(query);
            // A size of 0 would have the answer written before the buffer.
            if (query.size < 1 || query.size > kMaxQueryAnswerSize)
                throw KBaseException("Invalid query answer size %u", query.size);
            std::vector<char> buffer(query.size, '\0');
            const int result =
                Server().QueryInformation(query.query.c_str(), buffer.data(), query.size);
            rozozi::KPlainData<kstring> text(
                kstring(buffer.data(), strnlen(buffer.data(), buffer.size())));
            channel.SyncResponse(envelope, result, text);
            return;
        }
        case RF_TRANSMISSION_REQUEST:
            Server().TransmissionRequest(device, link, address);
            return;
        case RF_SIGNAL_UNIT_IN_ERROR:
            Server().SignalUnitInError(device, link, address);
            return;
        case RF_LINK_ACTIVATE:
            Server().LinkActivateInd(device, link, address);
            return;
        case RF_LINK_DEACTIVATE:
            Server().LinkDeactivateInd(device, link, address);
            return;
        case RF_SIGNAL_UNIT: {
            rozozi::KBufferHolder bytes;
            envelope.GetPayload(bytes);
            Server().SignalUnit(device, link, bytes.GetData(), bytes.GetSize(), address);
            return;
        }
        default:
            NotHandled(envelope, channel);
    }
}

void KServerHandler::ClientOff(int device, int link, const kstring& address) {
    Server().ClientOff(device, link, address);
}

}  // namespace api
}  // namespace vx9remote
