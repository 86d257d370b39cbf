// What the SS7 stack addresses to the world outside it: signal units to
// transmit on a board link, ISUP indications for the circuits and circuit
// status blocks. An indication reaches the circuit's ISUP channel when the
// channel is on this process's board; a circuit of a remote client is told
// over the remote SS7 link.
#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "ROzozi/KBaseException.h"
#include "ROzozi/KReadWriteLock.h"
#include "VX9/Channels/KChannelList.h"
#include "VX9/Channels/KISUPChannel.h"
#include "VX9/Channels/KTChannelRef.h"
#include "VX9/KApiGlobals.h"
#include "VX9/KDevice.h"
#include "VX9/Neighbours/KApiDeviceManager.h"
#include "VX9/SS7/KSS7Server.h"
#include "VX9/VX9Remote/KVX9RApi.h"
#include "ss7/SS7.h"
#include "ss7/isup/ISUPCircuit.h"
#include "ss7/isup/ISUPMessage.h"
#include "ss7/isup/STD/ISUPContentParameters.h"
#include "ss7/isup/STD/ISUPIndicatorParameters.h"
#include "ss7/isup/STD/ISUPNumberParameters.h"
#include "ss7/isup/procedures/ISUPCircuitGroup.h"
#include "ss7/isup/procedures/ISUPManager.h"

namespace {

// Added to the group's baseCIC, so it names one circuit of each group: with baseCIC 1 that is CIC
// 16, with baseCIC 33 it is CIC 48.
constexpr unsigned kSignallingOffset = 15;  // timeslot 16
// The range field values by which ISUP marks the group blockings it
// raises itself.
constexpr uint8_t kMtpPauseRange = 255, kPauseTimerRange = 254;
// The CPG event that DeliverSingle reports as progress; another event, or a CPG without one,
// counts as alerting.
constexpr uint8_t kEventInbandInformation = 3;

// API event codes and the object information of remote indications.
enum KRemoteCode : unsigned char {
    // EV_CHANNEL_FREE and EV_CHANNEL_FAIL each stand for several indications, and the object
    // information sent beside them tells these apart. For a free channel: 2 RLC, 4 UBL, 5 RSC, 7
    // CGU, 8 GRA. For a failed one: 3 BLO, 6, 9 or 10 CGB, 8 GRA. A new indication that shares a
    // code needs a number of its own.
    EV_CHANNEL_FREE = 1,
    EV_CONNECT = 3,
    EV_DISCONNECT = 4,
    EV_CALL_SUCCESS = 5,
    EV_NEW_CALL = 14,
    EV_ISUP_PROGRESS_INDICATOR = 46,
    EV_CHANNEL_FAIL = 48,
};

// Gives 0 for a message without a cause parameter, which agrees with ReleaseResponse: there a
// cause of 0 leaves the parameter out of the RLC.
int CauseOf(const ISUPMessage& message) {
    const auto* cause = message.Get<ISUPCauseInd>();
    return cause ? cause->causeValue : 0;
}

// Absent parameters give 0 (the category and the natures included).
KIsupIAMRequest RequestOf(const ISUPMessage& message) {
    KIsupIAMRequest iam;
    // These zeros mean that the message did not carry the value. They differ on purpose from the
    // fallbacks of ReadMakeCall, where a missing key gives category 10 and nature 3.
    iam.category = iam.presentation = iam.screening = iam.callingNature = iam.calledNature = 0;
    if (const auto* called = message.Get<ISUPCalledPartyNumber>()) {
        iam.calledNumber = called->digits.c_str();
        iam.calledNature = called->natureOfAddress;
    }
    if (const auto* calling = message.Get<ISUPCallingPartyNumber>()) {
        iam.callingNumber = calling->digits.c_str();
        iam.callingNature = calling->natureOfAddress;
        iam.presentation = calling->presentation;
        iam.screening = calling->screening;
    }
    if (const auto* category = message.Get<ISUPCallingPartyCategory>())
        iam.category = category->category;
    return iam;
}

// The numbers as the channel's application writes them.
rozozi::kstring NewCallText(KIsupIAMRequest iam) {
    // The request came in by value, so the rewriting stays in this copy. DeliverSingle calls this
    // for a remote client's circuit; a local channel gets the numbers just as RequestOf read them.
    iam.calledNumber = KISUPChannel::NumberFromLine(iam.calledNumber);
    iam.callingNumber = KISUPChannel::NumberFromLine(iam.callingNumber);
    return KSS7Manager::WriteMakeCall(iam, nullptr);
}

// A circuit without a group gives false, so a caller that goes on to use the group has to test for
// it separately.
bool IsTimeslot16(const ISUPCircuit& circuit) {
    const ISUPCircuitGroup* group = circuit.GetGroup();
    return group && circuit.GetCic() == group->baseCIC + kSignallingOffset;
}

}  // namespace

// Entry point of the stack's indications. The result 1 stands for an indication that was not
// taken: while terminating, without a server, for an unknown operation or after an exception.
// Otherwise the result is that of the method Dispatch chose.
int KSS7Server::SS7EventHandler(SS7_DATA& data) {
    if (IsTerminated)
        return 1;
    // Read once into a local, so that the null test and the call below work on the same pointer.
    KSS7Server* server = Current();
    if (!server)
        return 1;
    // The handler runs in the stack's threads: a failure of a channel is
    // logged here and never ends the thread that delivered the indication.
    try {
        return server->Dispatch(data);
    } catch (const std::exception& e) {
        Logger().Warning("SS7EventHandler: Op[%02X] Obj[%u]: %s", data.operation, data.object,
                         e.what());
        return 1;
    }
}

// The operation decides how data.data is to be read: an ISUPMessage for an ISUP message, one byte
// for test equipment, a row of bytes for a channel status, the signal unit itself for a
// transmission. A new operation must agree with its sender on that type, because the casts check
// nothing.
int KSS7Server::Dispatch(SS7_DATA& data) {
    KSS7Server* server = this;
    switch (data.operation) {
        case SS7OP_ISUP_MESSAGE:
            return server->EventIsup(data);
        case SS7OP_CHANNEL_STATUS:
            return server->EventChannelStatus(data);
        case SS7OP_ISUP_TEST_EQUIPMENT:
            return server->EventTestEquipment(data);
        case SS7OP_TRANSMIT_SU:
            return server->TransmitSignalUnit(data.object, static_cast<const uint8_t*>(data.data),
                                              data.length);
        default:
            return 1;
    }
}

int KSS7Server::EventTestEquipment(SS7_DATA& data) {
    if (IsTerminated || !data.data || data.length < 1)
        return 1;
    const uint8_t equipment = *static_cast<const uint8_t*>(data.data);
    ISUPCircuit* circuit = isup.GetCircuit(data.object);
    // Timeslot 16 is ruled out here because GetChannel makes no such test itself; that circuit is
    // then treated like one without a local channel.
    const KChannelId local =
        circuit && circuit->GetGroup() && !IsTimeslot16(*circuit) ? GetChannel(*circuit) : KChannelId();
    // A remote client's circuit has no equipment here: its check fails on
    // the timer, as one without equipment does.
    if (local.IsEmpty()) {
        Logger().Warning("EventTestEquipment:CID[%u] Equipment[%u] - no local channel",
                         unsigned(data.object), unsigned(equipment));
        return 1;
    }
    // The temporary reference lives until the end of this statement and so spans the whole call on
    // the channel.
    KTChannelRef<KISUPChannel>(local.Ref())->ConnectTestEquipment(equipment);
    return 0;
}

// An empty result means that the circuit has no channel here, whatever the reason: no group, a
// group of another address, no device manager, no such device or a channel number beyond the
// device's count. Callers take it as the sign to try the remote client or to give up, so a failed
// lookup must not throw out of here.
KChannelId KSS7Server::GetChannel(ISUPCircuit& circuit) {
    const ISUPCircuitGroup* group = circuit.GetGroup();
    if (!group || !IsLocal(group->address) || !DeviceManager)
        return {};
    const unsigned index = GetChannelNumber(circuit);
    try {
        auto* device = dynamic_cast<KDevice*>(DeviceManager->GetDevice(group->device));
        // The cast above gives null for a device that is not a KDevice. The index counts from 0,
        // so on a device of 30 channels 29 is the last one accepted.
        if (!device || index >= static_cast<unsigned>(device->GetChannelCount()))
            return {};
        return KChannelId(device->GetChannelList().GetChannel(index));
    } catch (const KBaseException&) {
        return {};  // no such device here
    }
}

// Ends the matter for the signalling timeslot: the message is traced and reported as handled, and
// no channel or client hears of it.
int KSS7Server::ReceiveTimeslot16(ISUPMessage* message) {
    Logger().Trace("ReceiveTimeslot16:MessageId[0x%02X]-CID[%d]",
                   static_cast<unsigned>(message->GetType()), message->GetCircuit()->GetId());
    return 0;
}

// The circuit must have a group, since its device and address route the event. EventIsup tests
// this before it delivers anything.
int KSS7Server::SendEvent(ISUPCircuit* circuit, unsigned char code, const char* text, int addInfo,
                          int objectInfo) {
    const ISUPCircuitGroup* group = circuit->GetGroup();
    VX9_EVENT event{};
    event.Code = code;
    event.AddInfo = addInfo;
    event.DeviceId = static_cast<int32_t>(group->device);
    event.ObjectInfo = objectInfo;
    // The event borrows the text, which has to live until vx9rSendEvent returns. The temporary
    // string DeliverSingle passes for an IAM does, as it lasts to the end of that full expression.
    event.Params = const_cast<char*>(text);
    // The size leaves out the closing NUL: a text of 20 characters gives 20, no text gives 0.
    event.ParamSize = text ? static_cast<int32_t>(std::strlen(text)) : 0;
    const int result = vx9remote::api::vx9rSendEvent(static_cast<int>(GetChannelNumber(*circuit)),
                                                     &event, group->address);
    // A failure is logged here because DeliverGroup ignores the result and goes on with the next
    // circuit.
    if (result != 0)
        Logger().Warning("SendEvent:CID[%d] Code[%02X] Param[%s] AddInfo[%d] = %02X",
                         circuit->GetId(), code, text ? text : "", addInfo, result);
    return result;
}

// Sorts a message in a fixed order: first the circuit and its group, which the later steps use
// without testing, then timeslot 16, then local or remote, and last group message or single one.
int KSS7Server::EventIsup(SS7_DATA& data) {
    if (IsTerminated)
        return 1;
    auto* message = static_cast<ISUPMessage*>(data.data);
    ISUPCircuit* circuit = message ? message->GetCircuit() : nullptr;
    if (!circuit || !circuit->GetGroup())
        return 1;
    if (IsTimeslot16(*circuit))
        return ReceiveTimeslot16(message);
    const unsigned type = static_cast<unsigned>(message->GetType());
    const KChannelId local = GetChannel(*circuit);
    // Without a local channel the circuit must belong to a group with ccActivated set; otherwise
    // there is nobody to tell and the message is refused.
    if (local.IsEmpty() && !circuit->GetGroup()->ccActivated) {
        Logger().Warning(
            "EventIsup:MessageId[0x%02X]-CID[%d]-CIC[0x%X] - Invalid Channel and ClientChannel "
            "CID!",
            type, circuit->GetId(), circuit->GetCic());
        return 1;
    }
    switch (message->GetType()) {
        // These three concern several circuits at once, so there is no single result to return:
        // the answer is 0 even when some circuit could not be told.
        case SS7Message::CGB:
        case SS7Message::CGU:
        case SS7Message::GRA:
            DeliverGroup(*message, !local.IsEmpty());
            return 0;
        default:
            break;
    }
    const int result = DeliverSingle(*message, local);
    if (result != 0)
        Logger().Warning("EventIsup:MessageId[0x%02X] - Returned %d!", type, result);
    return result;
}

int KSS7Server::DeliverSingle(ISUPMessage& message, const KChannelId& local) {
    ISUPCircuit* circuit = message.GetCircuit();
    // Filled for a local channel and left empty for a remote one, which is what each case below
    // tests. Declared outside the switch, the reference is held until the channel's handler has
    // returned.
    std::optional<KTChannelRef<KISUPChannel>> channel;
    if (!local.IsEmpty())
        channel.emplace(local.Ref());
    switch (message.GetType()) {
        case SS7Message::IAM: {
            const KIsupIAMRequest iam = RequestOf(message);
            if (channel)
                return (*channel)->EvInitialAddress(iam);
            return SendEvent(circuit, EV_NEW_CALL, NewCallText(iam).c_str(), 0, 0);
        }
        case SS7Message::ACM:
            // A remote client is sent no event for an ACM; the message still counts as handled.
            return channel ? (*channel)->EvAddressCompInd() : 0;
        case SS7Message::CON:
        case SS7Message::ANM:
            return channel ? (*channel)->EvConnectedInd()
                           : SendEvent(circuit, EV_CONNECT, nullptr, 0, 0);
        case SS7Message::REL:
            return channel ? (*channel)->EvDiscInd(CauseOf(message))
                           : SendEvent(circuit, EV_DISCONNECT, nullptr, CauseOf(message), 0);
        case SS7Message::RLC:
            // The cause travels in AddInfo on the remote path, and is 0 for an RLC that carries
            // none.
            return channel ? (*channel)->EvDiscConf(CauseOf(message))
                           : SendEvent(circuit, EV_CHANNEL_FREE, nullptr, CauseOf(message), 2);
        case SS7Message::RSC:
            return channel ? (*channel)->EvResetInd()
                           : SendEvent(circuit, EV_CHANNEL_FREE, nullptr, 0, 5);
        case SS7Message::BLO:
            // Both flags are false because a BLO comes from neither a pause nor the pause timer;
            // DeliverGroup sets them for a CGB.
            return channel ? (*channel)->EvBlockingInd(false, false)
                           : SendEvent(circuit, EV_CHANNEL_FAIL, nullptr, 0, 3);
        case SS7Message::UBL:
            return channel ? (*channel)->EvUnblockingInd()
                           : SendEvent(circuit, EV_CHANNEL_FREE, nullptr, 0, 4);
        case SS7Message::CPG: {
            const auto* event = message.Get<ISUPEventInf>();
            if (event && event->eventIndicator == kEventInbandInformation)
                return channel ? (*channel)->EvProgressInd()
                               : SendEvent(circuit, EV_ISUP_PROGRESS_INDICATOR, nullptr, 0, 0);
            return channel ? (*channel)->EvAlertingInd()
                           : SendEvent(circuit, EV_CALL_SUCCESS, nullptr, 0, 0);
        }
        default:
            Logger().Warning("EventIsup:MessageId[0x%02X] - Not proceeded!",
                             static_cast<unsigned>(message.GetType()));
            return 1;
    }
}

// Circuit by circuit, over the range of the message; local or remote as the
// message's own circuit decided.
void KSS7Server::DeliverGroup(ISUPMessage& message, bool local) {
    ISUPCircuitGroup* group = message.GetCircuit()->GetGroup();
    const auto* range = message.Get<ISUPRangeAndStatus>();
    const SS7Message type = message.GetType();
    // A CGB needs its range to tell a real blocking from a pause, so without one it is dropped.
    // CGU and GRA go on, and GetCircuits alone decides which circuits they cover.
    if (type == SS7Message::CGB && !range)
        return;
    const bool pause = range && range->range == kMtpPauseRange;
    const bool pauseTimer = range && range->range == kPauseTimerRange;
    // Runs one pass over the circuits that GetCircuits selects for the given status. Each remote
    // circuit gets an event with the code and object information; each local one gets the atLocal
    // call on its channel, and is skipped when it has no channel here.
    auto deliver = [&](int status, auto atLocal, unsigned char code, int objectInfo) {
        for (ISUPCircuit* circuit : group->GetCircuits(&message, status)) {
            if (!local) {
                SendEvent(circuit, code, nullptr, 0, objectInfo);
                continue;
            }
            const KChannelId id = GetChannel(*circuit);
            if (id.IsEmpty())
                continue;
            KTChannelRef<KISUPChannel> channel(id.Ref());
            atLocal(*channel.operator->());
        }
    };
    switch (type) {
        case SS7Message::CGB:
            deliver(
                1, [&](KISUPChannel& c) { c.EvBlockingInd(pause, pauseTimer); }, EV_CHANNEL_FAIL,
                pause        ? 9
                : pauseTimer ? 10
                             : 6);
            break;
        case SS7Message::CGU:
            deliver(
                1, [](KISUPChannel& c) { c.EvUnblockingInd(); }, EV_CHANNEL_FREE, 7);
            break;
        default:  // GRA: the circuits reset, then those left blocked
            // Two passes over the same message: status 0 frees the channel, status 1 reports it
            // failed. Both carry object information 8, so the event code alone tells them apart.
            deliver(
                0, [](KISUPChannel& c) { c.EvResetConf(0); }, EV_CHANNEL_FREE, 8);
            deliver(
                1, [](KISUPChannel& c) { c.EvResetConf(1); }, EV_CHANNEL_FAIL, 8);
            break;
    }
}

int KSS7Server::EventChannelStatus(SS7_DATA& data) {
    if (IsTerminated)
        return 1;
    ISUPCircuit* circuit = nullptr;
    try {
        // This lookup throws for an unknown circuit, unlike isup.GetCircuit in EventTestEquipment,
        // whose result is tested for null.
        circuit = GetCircuit(data.object);
    } catch (const KBaseException&) {
        return 1;
    }
    ISUPCircuitGroup* group = circuit->GetGroup();
    const auto* bytes = static_cast<const unsigned char*>(data.data);
    // One byte per circuit of the group from its first on; the byte of the
    // timeslot-16 circuit has no channel.
    std::vector<unsigned char> block;
    // Counts bytes and circuits together, so it must advance for the timeslot-16 circuit too. With
    // 31 circuits from baseCIC 1 and 31 bytes, byte 15 is left out, byte 16 becomes block[15] and
    // the block ends with 30 entries.
    size_t i = 0;
    for (ISUPCircuit* member : group->circuits) {
        if (i >= data.length)
            break;
        if (!IsTimeslot16(*member))
            block.push_back(bytes[i]);
        ++i;
    }
    // Bytes beyond the group's last circuit have no circuit to be tested against and are passed on
    // as they are.
    for (; i < data.length; ++i)
        block.push_back(bytes[i]);
    const auto count = static_cast<unsigned>(block.size());
    // The channel number of the circuit that the indication names; it goes with the block on both
    // the local and the remote path.
    const int chn = static_cast<int>(GetChannelNumber(*circuit));
    if (!GetChannel(*circuit).IsEmpty())
        return ChannelStatus(static_cast<int>(group->device), chn, block.data(), count);
    if (group->ccActivated) {
        const int result = vx9remote::api::vx9rChannelStatus(
            static_cast<int>(group->device), chn, group->address, block.data(), count);
        if (result != 0)
            Logger().Notice("Error sending channel status - CID[%d] = %02X", circuit->GetId(),
                            result);
        return result;
    }
    Logger().Warning("EventChannelStatus:CID[%d] - Invalid Channel and ClientChannel CID!",
                     circuit->GetId());
    return 1;
}

unsigned KSS7Server::IsupTimerMs(tagIsupTimer timer) {
    return isup.TimerValue(timer);
}
