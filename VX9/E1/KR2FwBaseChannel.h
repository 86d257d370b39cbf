#pragma once
// The base of the R2 channels whose protocol the board firmware runs (PCI
// and USB E1 boards): the board drives the line bits and the register
// exchange with its own timers and reports the call's milestones as board
// events; the host turns API commands into short board commands and keeps
// only what the application asked for until the board allows it.

#include <cstdint>

#include "VX9/Config/KR2Profile.h"
#include "VX9/E1/KE1Channel.h"

class KChannelRef;
class KMixerDevice;

class KR2FwBaseChannel : public KE1Channel {
public:
    // Board command codes of the R2 firmware (group 0).
    enum KBoardCommand : uint8_t {
        kbcSeize = 1,
        kbcDialMfc = 2,
        kbcLineCondition = 4,
        kbcAnswer = 5,
        kbcPreConnect = 6,
        kbcForcedDisconnect = 7,
        kbcDisconnectConfirmation = 9,
        kbcEndOfNumber = 10,
    };
    // The calling number travels as ten bytes of two digits each.
    static constexpr size_t CallingNumberBytes = 10;

    explicit KR2FwBaseChannel(KChannelGroup* group) : KE1Channel(group) {}

    // ---- Operations of the board-run classes
    virtual void IndSeizureStart() = 0;
    virtual void IndSeizeResult(uint8_t* event) = 0;
    // Far-end disconnect (event 169): the confirmation waits for CM_DISCONNECT
    // when the system wants incoming calls confirmed by the application.
    virtual void IndDisconnect();
    virtual void IndConnect();

    void SetChannelResources(const KChannelGroupProfile& profile) override;

    // The API seize-fail reason of a seizure-result event code; 0 for success.
    static int32_t SeizeFailReason(uint8_t code);

    // ---- Board-event handlers of either class
    static int OnCLH_RESP_OCUPACAO(KChannelRef* channel, uint8_t* event);
    static int OnCLH_ATENDIMENTO(KChannelRef* channel, uint8_t* event);
    static int OnCLH_INICIO_OCUPACAO(KChannelRef* channel, uint8_t* event);
    static int OnCLH_DESLIGAMENTO(KChannelRef* channel, uint8_t* event);

    // ---- What tests read
    bool IsDisconnectConfirmationPending() const { return disconnectConfirmationPending; }
    bool IsDisconnectRequested() const { return disconnectRequested; }

protected:
    // Refuses a device that is not a board with its own DSPs.
    void CheckMixerDevice(KDevice* owner, const char* className) const;
    KMixerDevice& Board() const;
    // A group-0 command addressed to the channel (its number plus one).
    int SendToChannel(uint8_t code, int extra = -1);
    // A group-0 command addressed to the timeslot plus one.
    int SendToTimeslot(uint8_t code);
    int SendBoard(const uint8_t* bytes, int length);
    void SendFirmwareMapped(int apiCommand);
    void SendDisconnectConfirmation() { SendToTimeslot(kbcDisconnectConfirmation); }
    // Command 1 with the calling number and category.
    void SendSeizure(const char* calling, uint8_t category);
    // Whether the device's definition of the event code is a seize success.
    bool IsSeizeSuccess(uint8_t code) const;
    const KR2Profile& R2Profile() const;
    void SetCallProgressStage(int32_t stage);
    // An incoming call's CM_DISCONNECT: true when it sent the pending
    // confirmation and the disconnect is complete.
    bool ConfirmPendingDisconnect();
    void ClearDisconnectFlags() {
        disconnectConfirmationPending = false;
        disconnectRequested = false;
    }

    bool disconnectConfirmationPending = false;
    bool disconnectRequested = false;
};
