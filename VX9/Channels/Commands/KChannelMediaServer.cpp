#include "VX9/Channels/Commands/KChannelMediaServer.h"

#include <memory>
#include <mutex>

#include "ROzozi/KBaseException.h"
#include "VX9/Channels/Commands/KHmpChannelMessages.h"
#include "VX9/Channels/Commands/KParsedParams.h"
#include "VX9/KCommandParams.h"
#include "VX9/Interface/ZAruConnection.h"
#include "VX9/vx9api.h"

namespace {

std::mutex senderLock;
KChannelMediaServer::Sender installedSender;

// The process's media-server connection, made at first use; once the
// library stopped it throws "Hmp Connection was closed".
int SendOnConnection(comm::KEnvelope& request) {
    return ZAruConnection::Connection().SendCommand(request);
}

}  // namespace

void KChannelMediaServer::SetSender(Sender sender) {
    std::lock_guard<std::mutex> hold(senderLock);
    installedSender = std::move(sender);
}

int KChannelMediaServer::Send(comm::KEnvelope& request) {
    Sender sender;
    {
        std::lock_guard<std::mutex> hold(senderLock);
        sender = installedSender;
    }
    return sender ? sender(request) : SendOnConnection(request);
}

int KChannelMediaServer::HmpCmd(KCommandChannel& channel, uint16_t code,
                                const rozozi::KSerializable& payload) {
    comm::KEnvelope request(DeviceModule, code, channel.GetDeviceSerial(), channel.GetNumber(),
                            payload);
    return Send(request);
}

int KChannelMediaServer::HmpCmd(KCommandChannel& channel, uint16_t code) {
    return HmpCmd(channel, code, rozozi::KEmptyData());
}

int KChannelMediaServer::HmpDetection(KCommandChannel& channel, bool enable) {
    hmp::KDetectionToneMsgData detection;
    detection.enable = enable ? 1 : 0;
    int result;
    try {
        result = HmpCmd(channel, hmp::kcmDetectionTones, detection);
    } catch (const std::exception& e) {
        channel.Log(klWarning, "Error sending DETECTION_TONES cfg to HMP. Msg=%s", e.what());
        return ksFail;
    }
    if (result == ksSuccess)
        channel.SetEnabledFeature(HmpDetectionFeature, enable);
    return result;
}

int KChannelMediaServer::StartFaxTx(KCommandChannel& channel, const rozozi::kstring& text) {
    KParsedParams<KStartFaxParams> parsed(text);
    hmp::KStartFaxTxMsg start;
    start.rate = static_cast<uint32_t>(parsed->GetFaxRate());
    start.origAddr = parsed->GetOrigAddr();
    start.headerText = parsed->GetHeaderText();
    int result = HmpCmd(channel, hmp::kcmStartFaxTx, start);
    if (result == ksSuccess)
        channel.SetFaxTransmission(true);
    return result;
}

int KChannelMediaServer::StartFaxRx(KCommandChannel& channel, const rozozi::kstring& text) {
    KParsedParams<KFaxAddFileParams> file(text);
    KParsedParams<KStartFaxParams> fax(text);
    hmp::KStartFaxRxMsg start;
    start.fileName = file->GetFileName();
    start.origAddr = fax->GetOrigAddr();
    int result = HmpCmd(channel, hmp::kcmStartFaxRx, start);
    if (result == ksSuccess)
        channel.SetFaxReception(true);
    return result;
}

int KChannelMediaServer::StopFaxTx(KCommandChannel& channel) {
    return StopFax(channel, hmp::KStopFaxMsgData::Transmission);
}

int KChannelMediaServer::StopFaxRx(KCommandChannel& channel) {
    return StopFax(channel, hmp::KStopFaxMsgData::Reception);
}

int KChannelMediaServer::StopFax(KCommandChannel& channel, uint32_t direction) {
    hmp::KStopFaxMsgData stop;
    stop.direction = direction;
    int result = HmpCmd(channel, hmp::kcmStopFax, stop);
    if (result != ksSuccess)
        return result;  // a failed stop leaves the fax running as it was
    if (direction == hmp::KStopFaxMsgData::Reception)
        channel.SetFaxReception(false);
    else
        channel.SetFaxTransmission(false);
    return result;
}

int KChannelMediaServer::AddFaxFile(KCommandChannel& channel, const rozozi::kstring& text) {
    KParsedParams<KFaxAddFileParams> parsed(text);
    hmp::KAddFaxFileMsg add;
    add.fileName = parsed->GetFileName();
    add.last = parsed->IsLastFile() ? 1 : 0;
    return HmpCmd(channel, hmp::kcmAddFaxFile, add);
}
