#pragma once
// The functions through which the two SS7 managers talk over the remote
// link, and the handlers that take received messages to them. Senders never
// raise: 0 sent, 13 the send failed, 14 no session or its connection is
// down (nothing sent, nothing logged); a synchronous request gives the
// peer's answer code.

#include "ROzozi/KCommChannel.h"
#include "ROzozi/KCommClient.h"
#include "ROzozi/KEnvelope.h"
#include "ROzozi/KLogger.h"
#include "ROzozi/kstring.h"
#include "VX9/KSignaling.h"
#include "VX9/vx9api.h"

namespace vx9remote {

KLogger& ClientLogger();
KLogger& ServerLogger();
KLogger& HandlerLogger();

// What the client handler needs of the SS7 manager in the client role.
class KRemoteClientManager {
public:
    virtual ~KRemoteClientManager() = default;
    virtual int ReceiveEvent(int device, int channel, VX9_EVENT& event) = 0;
    virtual void ServerOut(int device, int link) = 0;
    // 0 when the server has enabled the link.
    virtual int Reconnect(int device, int link) = 0;
};

namespace api {

// Client side.
int vx9rSendCommand(int device, VX9_COMMAND* command);
int vx9rEnableLink(int device, int link, KSignaling signaling);
int vx9rTransmissionRequest(int device, int link);
int vx9rSignalUnit(int device, int link, unsigned char* data, unsigned int size);
int vx9rSignalUnitInError(int device, int link);
int vx9rLinkActivate(int device, int link);
int vx9rLinkDeactivate(int device, int link);
int vx9rQueryInformation(const char* query, char* answer, unsigned int size);

// Server side.
int vx9rSendEvent(int channel, VX9_EVENT* event, const rozozi::kstring& address);
int vx9rTransmitSU(int device, int link, const rozozi::kstring& address, unsigned char* data,
                   unsigned int size);
int vx9rChannelStatus(int device, int channel, const rozozi::kstring& address, unsigned char* data,
                      unsigned int size);

class KClientHandler {
public:
    void HandleMessages(comm::KEnvelope& envelope, comm::KCommClient& client);
    void HandleEvent(comm::KEnvelope& envelope, comm::KCommClient& client);
    void HandleFunction(comm::KEnvelope& envelope, comm::KCommClient& client);
    int ServerOn(int device, int link);
    int ServerOff(int device, int link);
};

class KServerHandler {
public:
    void HandleMessages(comm::KEnvelope& envelope, comm::KCommChannel& channel,
                        const rozozi::kstring& address);
    void HandleCommand(comm::KEnvelope& envelope, comm::KCommChannel& channel,
                       const rozozi::kstring& address);
    void HandleFunction(comm::KEnvelope& envelope, comm::KCommChannel& channel,
                        const rozozi::kstring& address);
    void ClientOff(int device, int link, const rozozi::kstring& address);
};

// The client-role manager the client handler reaches; null: none.
void SetClientManager(KRemoteClientManager* manager);

}  // namespace api
}  // namespace vx9remote
