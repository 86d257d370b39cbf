#pragma once
// The Q.703 basic error correction checks of reception control, shared by
// the normal link's block and the test link's: decoding a unit's header
// into the link's variables, the BSN and FIB checks with their abnormal
// counts (5.3.1, 5.3.2) and the FSN check of an accepted unit (5.2.2).
// What the checks conclude goes back to the block through its owner
// interface.

#include <cstdint>

#include "ss7/mtp2/Mtp2Types.h"

struct Mtp2Variables;

class KReceptionChecks {
public:
    class Owner {
    public:
        virtual ~Owner() = default;
        virtual Mtp2Variables& Variables() = 0;
        // The received unit, whole, for the signal-unit trace.
        virtual void TraceReceived(const uint8_t* unit, unsigned length) = 0;
        virtual void UnitRefused(unsigned li, unsigned received) = 0;
        virtual void SequenceFailure() = 0;
        // Transmission control's BSNRandBIBR and NACKtoBeSent.
        virtual void AcknowledgementReceived() = 0;
        virtual void NegativeAcknowledgementToSend() = 0;
        // An in-sequence MSU for level 3.
        virtual void MessageReceived(const uint8_t* data, unsigned length) = 0;
    };

    explicit KReceptionChecks(Owner& owner) : owner(owner) {}

    // The variables and counts of a started reception.
    void Reset();
    // Decodes the header into the variables and the payload into su; frees
    // data. Raises "Invalid SU" for a null or too short unit; false for an
    // LI that announces more octets than were received.
    bool Decode(mtp2_su& su, unsigned char* data, unsigned length);
    // False when the unit is to be discarded.
    bool CheckBsn();
    bool CheckFib();
    void CheckFsn(const mtp2_su& su);

private:
    bool BsnValid() const;
    void NegativeAcknowledgement();

    Owner& owner;
    uint32_t UNB = 0;
    int UNF = 0;
    bool abnormalBSN = false;
    bool abnormalFIB = false;
};
