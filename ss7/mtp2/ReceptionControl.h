#pragma once
// Q.703 reception control (RC) with basic error correction: decodes every
// received unit, hands status indications to LSC and IAC, checks the BSN
// and FIB of FISUs and MSUs, passes acknowledgements to TXC, delivers
// in-sequence MSUs to level 3 and asks for retransmission of lost ones.

#include "ss7/mtp2/KReceptionChecks.h"
#include "ss7/mtp2/Mtp2Block.h"

class ReceptionControl : public Mtp2Block, private KReceptionChecks::Owner {
public:
    static constexpr uint8_t kNoStatus = 255;

    explicit ReceptionControl(MTP2Impl& link) : Mtp2Block(link), checks(*this) {}

    void Start();
    void Stop();
    void AcceptMSU_FISU();
    // Takes over data (a malloc buffer) and frees it. False when the unit
    // was malformed (an LI beyond the received octets): an errored unit.
    bool SignalUnit(unsigned char* data, unsigned length);
    // Decodes the header into the link's variables and the payload into su;
    // frees data. Raises "Invalid SU" for a null or too short unit; false
    // for an LI that announces more octets than were received.
    bool DecodeSUfromHDLC(mtp2_su& su, unsigned char* data, unsigned length);

    uint8_t GetLastStatus() const { return lastStatus; }
    bool IsStarted() const { return started; }
    bool Accepts() const { return accept; }

private:
    void StatusIndication(const mtp2_su& su);
    Mtp2Variables& Variables() override;
    void TraceReceived(const uint8_t* unit, unsigned length) override;
    void UnitRefused(unsigned li, unsigned received) override;
    void SequenceFailure() override;
    void AcknowledgementReceived() override;
    void NegativeAcknowledgementToSend() override;
    void MessageReceived(const uint8_t* data, unsigned length) override;

    KReceptionChecks checks;
    bool accept = false;
    bool started = false;
    uint8_t lastStatus = kNoStatus;
};
