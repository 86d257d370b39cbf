#pragma once
// Message distribution control: takes what the message thread hands it (a
// message received from level 3, one seen on a passive link, one handed over
// by the application side, a timer expiry) to the procedures of its circuit.
// The circuit procedures are not in this stack yet: every record is logged
// as not distributed and dropped.

#include <memory>

class ISUPManager;
class ISUPMessage;
class MTP3Msg;
struct IsupTimerData;

class MessageDistributionControl {
public:
    explicit MessageDistributionControl(ISUPManager& manager) : manager(manager) {}

    void ReceivedMessage(MTP3Msg& msg);
    void ReceivedMessagePassive(MTP3Msg& msg);
    void ReceivedMessageCC(std::unique_ptr<ISUPMessage> message);
    void TimerExpired(const IsupTimerData& context);

private:
    ISUPManager& manager;
};
