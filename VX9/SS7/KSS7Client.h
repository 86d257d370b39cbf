#pragma once
// The SS7 manager of an instance whose boards carry the signalling links and
// the ISUP channels while the SS7 stack runs in another instance: the
// channels' requests become API commands to that SS7 server, the boards'
// link indications and signal units become link functions, and the server's
// API events become ISUP channel events. A link's traffic reaches the server
// only once the server has enabled it; the loss of the server fails the
// link's channels.

#include "VX9/SS7/KSS7Manager.h"
#include "VX9/VX9Remote/KVX9RApi.h"
#include "VX9/vx9api.h"

class KSS7Client : public KSS7Manager, public vx9remote::KRemoteClientManager {
public:
    KSS7Client();
    ~KSS7Client() override;

    int FinalizeInit() override;
    void TransmissionRequest(int dev, int link, const rozozi::kstring& addr) override;
    // The bytes stay the board layer's: they are sent, never freed here.
    void SignalUnit(int dev, int link, const unsigned char* data, unsigned length,
                    const rozozi::kstring& addr) override;
    void SignalUnitInError(int dev, int link, const rozozi::kstring& addr) override;
    void LinkActivateInd(int dev, int link, const rozozi::kstring& addr) override;
    void LinkDeactivateInd(int dev, int link, const rozozi::kstring& addr) override;
    void EnableLink(int dev, int link, KSignaling signaling, const rozozi::kstring& addr) override;
    int QueryInformation(const char* query, char* answer, unsigned size) override;
    using KSS7Manager::QueryInformation;

    void SetupRequest(int dev, int chn, const KIsupIAMRequest& iam, const rozozi::kstring& addr,
                      const char* isupParam) override;
    void AddressCompResponse(int dev, int chn, const rozozi::kstring& addr) override;
    void AlertingRequest(int dev, int chn, unsigned char eventInfo, const rozozi::kstring& addr,
                         const char* isupParam) override;
    void SetupResponse(int dev, int chn, const rozozi::kstring& addr,
                       const char* isupParam) override;
    void ReleaseRequest(int dev, int chn, unsigned char cause, const rozozi::kstring& addr,
                        const char* isupParam) override;
    void ReleaseResponse(int dev, int chn, unsigned char cause, const rozozi::kstring& addr,
                         const char* isupParam) override;
    void BlockingRequest(int dev, int chn, const rozozi::kstring& addr) override;
    void UnblockingRequest(int dev, int chn, const rozozi::kstring& addr) override;
    void ResetCircuitRequest(int dev, int chn, const rozozi::kstring& addr) override;
    // The server connects no test equipment to a client's channel, so no
    // report is expected; one is dropped with a Warning.
    void CheckToneReport(int dev, int chn, bool present) override;

    int ReceiveEvent(int dev, int chn, VX9_EVENT& event) override;
    void ServerOut(int dev, int link) override;
    int Reconnect(int dev, int link) override;

protected:
    // The ISUP timers run at the server: the channels wait their defaults.
    unsigned IsupTimerMs(tagIsupTimer timer) override;

private:
    void Command(int dev, int chn, int code, const rozozi::kstring& params);
};
