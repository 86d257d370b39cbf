#pragma once
// What a channel class has before its signalling gives it call control: it
// answers the signalling it was created for and its technology, logs
// through the generic call-control logger and refuses the call operations.

#include "ROzozi/KBaseException.h"
#include "VX9/Channels/KMixerChannel.h"

template <typename Base>
class KBasicChannel : public Base {
public:
    KBasicChannel(KChannelGroup* group, KSignaling signaling, const char* tech)
        : Base(group), signaling(signaling), tech(tech) {}

    KLogger* GetLogger() const override { return &KChannel::GenericCCLogger; }
    bool IsCallProgressDependent(KCPDependenceType) override { return false; }
    KSignaling GetSignaling() const override { return signaling; }
    rozozi::kstring GetTech() const override { return tech; }
    int32_t Connect(KConnectParams*) override { Refuse("Connect"); }
    int32_t MakeCall(KMakeCallParams*) override { Refuse("MakeCall"); }
    int32_t Disconnect(KDisconnectParams*) override { Refuse("Disconnect"); }

protected:
    [[noreturn]] static void Refuse(const char* operation) {
        throw KNotImplementedException("Function %s not implemented", operation);
    }

private:
    KSignaling signaling;
    const char* tech;
};
