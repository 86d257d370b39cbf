#pragma once
// Q.703 reception control for the Q.781 test link: the decoding, BSN, FIB
// and FSN checks of the normal block, with every received LSSU kind and
// every accepted FISU or MSU handed to the test link as one indication,
// and acknowledgements given to the test link's transmission block.

#include <cstdint>

#include "ss7/mtp2/KReceptionChecks.h"
#include "ss7/mtp2/Mtp2Types.h"

class MTP2Test;

class ReceptionControlTest : private KReceptionChecks::Owner {
public:
    explicit ReceptionControlTest(MTP2Test& link) : link(link), checks(*this) {}
    ReceptionControlTest(const ReceptionControlTest&) = delete;
    ReceptionControlTest& operator=(const ReceptionControlTest&) = delete;

    void Start();
    void Stop();
    void AcceptMSU_FISU();
    void RejectMSU_FISU();
    void RetrieveFSNX();
    // Takes over data (a malloc buffer) and frees it; false for a unit
    // whose LI announces more octets than were received.
    bool SignalUnit(unsigned char* data, unsigned length);

    bool IsStarted() const { return started; }
    bool Accepts() const { return accept; }
    uint8_t GetLastStatus() const { return lastStatus; }

private:
    void StatusIndication(const mtp2_su& su);
    void Received(const char* event);
    Mtp2Variables& Variables() override;
    void TraceReceived(const uint8_t* unit, unsigned length) override;
    void UnitRefused(unsigned li, unsigned received) override;
    void SequenceFailure() override;
    void AcknowledgementReceived() override;
    void NegativeAcknowledgementToSend() override;
    void MessageReceived(const uint8_t* data, unsigned length) override;

    MTP2Test& link;
    KReceptionChecks checks;
    bool accept = false;
    bool started = false;
    uint8_t lastStatus = 255;
};
