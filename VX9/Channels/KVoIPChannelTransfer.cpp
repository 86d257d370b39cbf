// The VoIP channel's transfer commands: the application hands its call to
// another party, blind (a user at a host) or attended (the far end of the
// call on another channel of the device); the gateway sends the REFER.

#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "VX9/Channels/KTChannelRef.h"
#include "VX9/Channels/KVoIPChannel.h"
#include "VX9/KCommandParams.h"
#include "VX9/KDevice.h"

namespace {

constexpr uint32_t kNoTarget = 0xFFFF;

char* TextOf(const VX9_COMMAND* command) {
    return static_cast<char*>(command->Params);
}

const char* Given(const char* value) {
    return value && *value ? value : nullptr;
}

// The target's channel number in decimal digits; none for any other text.
uint32_t TargetNumber(const char* text) {
    if (!text || !isdigit(static_cast<unsigned char>(*text)))
        return kNoTarget;
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = strtoull(text, &end, 10);
    return errno != 0 || *end != '\0' || value > 0xFFFFFFFFull ? kNoTarget : uint32_t(value);
}

bool InProgress(KCallStatus status) {
    return status == kcsIncoming || status == kcsOutgoing;
}

// Another channel of the same device, with a call in progress.
bool TransferTargetOk(const KVoIPChannel& self, uint32_t number) {
    KDevice* device = self.GetDevice();
    if (!device || number == self.GetNumber() ||
        number >= device->GetChannelList().GetChannelCount())
        return false;
    try {
        const KChannelRef target = device->GetChannelList().GetChannel(number);
        return InProgress(target->GetCurrentCallStatus());
    } catch (...) {
        return false;  // a channel being disposed of is no target either
    }
}

}  // namespace

int KVoIPChannel::CmdAttendedTransferCall(const KChannelRef& channel, VX9_COMMAND* command) {
    KTChannelRef<KVoIPChannel> voip{KChannelRef(channel)};
    if (!TextOf(command))
        return ksFail;
    KAttendedTransferParams params(TextOf(command));
    return voip->AttendedTransferCall(&params);
}

int KVoIPChannel::CmdUnattendedTransferCall(const KChannelRef& channel, VX9_COMMAND* command) {
    KTChannelRef<KVoIPChannel> voip{KChannelRef(channel)};
    if (!TextOf(command))
        return ksFail;
    KUnattendedTransferParams params(TextOf(command));
    return voip->UnattendedTransferCall(&params);
}

int32_t KVoIPChannel::AttendedTransferCall(KAttendedTransferParams* params) {
    if (!InCall())
        return ksInvalidState;
    const char* text = Given(params->ValueOf("target_channel"));
    if (!text)
        return Refuse("AttendedTransferCall", "target_channel missing");
    const uint32_t number = TargetNumber(text);
    if (!TransferTargetOk(*this, number))
        return Refuse("AttendedTransferCall", "target_channel names no other channel in a call");
    voip::KVoIPAttendedTransferMsg transfer;
    transfer.target_channel = number;
    if (const char* headers = Given(params->ValueOf("refer_to_uri_headers")))
        transfer.refer_to_uri_headers = headers;
    return SendCommand(voip::KGwCmdId::ATTENDED_TRANSFER_CALL, transfer);
}

int32_t KVoIPChannel::UnattendedTransferCall(KUnattendedTransferParams* params) {
    if (!InCall())
        return ksInvalidState;
    const char* user = Given(params->ValueOf("dest_addr"));
    const char* host = Given(params->ValueOf("network_dest_addr"));
    if (!user || !host)
        return Refuse("UnattendedTransferCall", "dest_addr and network_dest_addr are both needed");
    voip::KVoIPUnattendedTransferMsg transfer;
    transfer.dest_addr = user;
    transfer.network_dest_addr = host;
    if (const char* headers = Given(params->ValueOf("refer_to_uri_headers")))
        transfer.refer_to_uri_headers = headers;
    return SendCommand(voip::KGwCmdId::UNATTENDED_TRANSFER_CALL, transfer);
}
