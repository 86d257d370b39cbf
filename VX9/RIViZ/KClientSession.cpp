/*
 * Serves one accepted control connection of an OBX module from handshake to disconnect.
 * StartAndWait runs it on the calling thread: it waits for a device descriptor, matches it to a
 * configured KRivizDevice, attaches to that device, reads messages until the channel ends and
 * unbinds again. Messages of a bound session go to the media server or, through a table indexed by
 * message code, to a handler. Two threads are started here for short spans: a watch that shuts the
 * socket when no descriptor comes in time, and a requester that sends TERMINATE on a refusal. The
 * fields device and bound record how far the session got, and Unbind undoes just that.
 */
#include "VX9/RIViZ/KClientSession.h"

#include <cxxabi.h>

#include <chrono>
#include <exception>
#include <thread>

#include "ROzozi/DQ7/Basics/KSocketException.h"
#include "ROzozi/DQ7/KIPC/KBufferedSocketIpcChannel.h"
#include "ROzozi/KBaseException.h"
#include "ROzozi/KCommChannelKeepAlive.h"
#include "ROzozi/KCommErrors.h"
#include "ROzozi/KConfig.h"
#include "VX9/E1/KFwR2Channel.h"
#include "board/Common/ConfigSections/InternalConfigs.h"
#include "VX9/KEventCreation.h"
#include "VX9/RIViZ/KRivizDevice.h"
#include "board/Common/RivizRecords/KRivizEnvelope.h"

namespace {

using E = KRiviz::Evt::Codes;
using Handler = KClientSession::Handler;

constexpr uint32_t HostMajor = 3, HostMinor = 4, HostBuild = 5;
// The configured RivizBuffer counts units of this size: a value of 4 gives a bufferSize of 6000.
constexpr uint32_t BufferUnit = 1500;
// One value serves both flushSleep and priority in OpenChannel, so a change here alters both.
constexpr uint32_t SenderPauseAndPriority = 3;

// Wraps a member function of KRivizDevice in a plain function of the Handler signature, so that
// device methods and the functions of KFwR2Channel can stand in one table.
template <void (KRivizDevice::*Method)(comm::KEnvelope&)>
void Member(KRivizDevice& device, comm::KEnvelope& envelope) {
    (device.*Method)(envelope);
}

// Rows may stand in any order, because Handlers places them by code; of two rows with the same
// code the later one would win.
struct KHandlerRow {
    uint16_t code;
    Handler handler;
};

// Every code without a row (0, 1, 9, 28, 34 and the unused ones) has no
// handler: the session logs and drops it.
const KHandlerRow kHandlerRows[] = {
    {E::LINK_STATUS, &Member<&KRivizDevice::LinkStatusHdlr>},
    {E::CAS_STATE, &Member<&KRivizDevice::CasLineStateHdlr>},
    {E::LINK_ERRORS, &Member<&KRivizDevice::LinkErrorsHdlr>},
    {E::LINK_ACTIVATED, &Member<&KRivizDevice::LinkActivatedHdlr>},
    {E::LINK_DEACTIVATED, &Member<&KRivizDevice::LinkDeactivatedHdlr>},
    {E::HDLC_DATA_RECV, &Member<&KRivizDevice::HdlcDataRecvHdlr>},
    {E::HDLC_DATA_CONF, &Member<&KRivizDevice::HdlcDataConfHdlr>},
    {E::FXO_LINE_STATE, &Member<&KRivizDevice::FxoLineStateHdlr>},
    {E::FXO_HOOK_CHANGED, &Member<&KRivizDevice::FxoHookChangedHdlr>},
    {E::FXO_RING_CHANGED, &Member<&KRivizDevice::FxoRingChangedHdlr>},
    {E::FXO_POLARITY_REVERSAL, &Member<&KRivizDevice::FxoPolarityReversalHdlr>},
    {E::FXS_BRANCH_STATE, &Member<&KRivizDevice::FxsBranchStateHdlr>},
    {E::FXS_HOOK_CHANGED, &Member<&KRivizDevice::FxsHookChangedHdlr>},
    {E::GSM_AT_EVENT, &Member<&KRivizDevice::GsmAtEventHdlr>},
    {E::DSP_GENERATION_FINISH, &Member<&KRivizDevice::DspEndOfGenerationHdlr>},
    {E::DSP_TONE_DETECTED, &Member<&KRivizDevice::DspToneDetectedHdlr>},
    {E::DSP_DTMF_DETECTED, &Member<&KRivizDevice::DspDtmfDetectedHdlr>},
    {E::DSP_DTMF_SEND_FINISH, &Member<&KRivizDevice::DspDtmfSendFinishHdlr>},
    {E::DSP_MFC_DETECTED, &Member<&KRivizDevice::DspMfcDetectedHdlr>},
    {E::DSP_EVENT_DATA_RECV, &Member<&KRivizDevice::DspEventDataRecvHdlr>},
    {E::ECHOCANCELLER_INFO, &Member<&KRivizDevice::EchoCancellerInfo>},
    {E::HDLC_DATA_CHUNK, &Member<&KRivizDevice::HdlcDataChunkHdlr>},
    {E::LINK_BYPASS_NOT_PRESENT, &Member<&KRivizDevice::LinkByPassCircuitHdlr>},
    {E::LINK_BYPASS_ENABLED, &Member<&KRivizDevice::LinkByPassCircuitHdlr>},
    {E::LINK_BYPASS_DISABLED, &Member<&KRivizDevice::LinkByPassCircuitHdlr>},
    {E::LINE_SYNC_MODE, &Member<&KRivizDevice::SyncReferenceHdlr>},
    {E::HOLDOVER_MODE, &Member<&KRivizDevice::SyncReferenceHdlr>},
    {E::FREERUN_MODE, &Member<&KRivizDevice::SyncReferenceHdlr>},
    {E::SIMCLIENT_EVT, &Member<&KRivizDevice::SimClientEventRecvHdlr>},
    {E::SIMPD_EVT, &Member<&KRivizDevice::SimPDEventRecvHdlr>},
    {E::FXS_PHYSICAL_FAILURE, &Member<&KRivizDevice::FxsPhysicalFailureHdlr>},
    {E::FXO_PHYSICAL_FAILURE, &Member<&KRivizDevice::FxoPhysicalFailureHdlr>},
    {E::GSM_PHYSICAL_FAILURE, &Member<&KRivizDevice::GsmPhysicalFailureHdlr>},
    {E::DSP_FSK_DETECTED, &Member<&KRivizDevice::DspFskDetectedHdlr>},
    {E::DSP_FSK_GENERATED, &Member<&KRivizDevice::DspEndOfFskGenerationHdlr>},
    {E::R2_RELEASE, &KFwR2Channel::OnR2_RELEASE},
    {E::R2_SEIZURE_START, &KFwR2Channel::OnR2_SEIZURE_START},
    {E::R2_NEW_CALL, &KFwR2Channel::OnR2_NEW_CALL},
    {E::R2_SEIZE_RESULT, &KFwR2Channel::OnR2_SEIZE_RESULT},
    {E::R2_CALL_SUCCESS, &KFwR2Channel::OnR2_CALL_SUCCESS},
    {E::R2_CALL_FAIL, &KFwR2Channel::OnR2_CALL_FAIL},
    {E::R2_NO_ANSWER, &KFwR2Channel::OnR2_NO_ANSWER},
    {E::R2_CONGESTION, &KFwR2Channel::OnR2_CONGESTION},
    {E::R2_CONNECT, &KFwR2Channel::OnR2_CONNECT},
    {E::R2_DISCONNECT, &KFwR2Channel::OnR2_DISCONNECT},
    {E::R2_CHANNEL_FAIL, &KFwR2Channel::OnR2_CHANNEL_FAIL},
    {E::R2_BILLING_PULSE, &KFwR2Channel::OnR2_BILLING_PULSE},
    {E::R2_DIALED_DIGIT, &KFwR2Channel::OnR2_DIALED_DIGIT},
    {E::R2_MFC_LOG, &KFwR2Channel::OnR2_MFC_LOG},
    {E::R2_LINE_LOG, &KFwR2Channel::OnR2_LINE_LOG},
    {E::R2_DBG_LOG, &KFwR2Channel::OnR2_DBG_LOG},
};

// The test is on the text. rfind with position 0 looks only at the start, so "127." further inside
// an address does not match.
bool IsLoopback(const rozozi::kstring& address) {
    return address.rfind("127.", 0) == 0 || address == "::1" || address == "::ffff:127.0.0.1";
}

}  // namespace

const std::vector<Handler>& KClientSession::Handlers() {
    // Built once, on the first call. The language makes the initialisation of a local static
    // thread-safe, so sessions on several threads share the finished table.
    static const std::vector<Handler> table = [] {
        std::vector<Handler> filled(HandlerCount, nullptr);
        // Codes without a row keep the null they were filled with. at() throws for a row whose
        // code is HandlerCount or more, instead of writing past the end.
        for (const KHandlerRow& row : kHandlerRows)
            filled.at(row.code) = row.handler;
        return filled;
    }();
    return table;
}

KClientSession::KClientSession(rozozi::KClientSocket* accepted, const KSessionServices& shared)
    : socket(accepted), services(shared) {
    channel.ClearConnection();
}

KClientSession::~KClientSession() {
    // The watch thread uses members of this object, so it has to be joined before they are
    // destroyed. After an earlier stop this call finds no thread and changes nothing.
    StopDescriptorWatch();
    channel.ClearConnection();
}

void KClientSession::OpenChannel() {
    const auto internal = config::KConfig<config::InternalConfigs>::instance()->Get();
    rozozi::KBufferedSocketOptions options;
    options.flushLimit = rozozi::KBufferedSocketOptions::DEFAULT_FLUSH_LIMIT;
    options.bufferSize = internal->RivizBuffer * BufferUnit;
    options.retryCount = rozozi::KBufferedSocketOptions::DEFAULT_RETRY_COUNT;
    options.flushSleep = SenderPauseAndPriority;
    options.priority = SenderPauseAndPriority;
    channel.ClearConnection();
    channel.SetConnection(std::make_unique<rozozi::KBufferedSocketIpcChannel>(socket, options));
}

void KClientSession::StartAndWait() {
    KLogger& server = *services.serverLog;
    try {
        // Started before the handshake, so the time limit also covers a peer that connects and
        // then stays silent.
        StartDescriptorWatch();
        OpenChannel();
        comm::KHelloMsg hello(comm::KHelloMsg::VX9, HostMajor, HostMinor, HostBuild);
        channel.HandShake(hello, label);
        logger.Info("OBX control session %s starting", label.c_str());
        const bool matched = InitStepsMessagesLoop();
        // Stopped on either result, so that the limit cannot close a session that goes on to be
        // bound. A refusal runs inside InitStepsMessagesLoop, so the limit still covers the wait
        // for its answer.
        StopDescriptorWatch();
        if (!matched) {
            logger.Info("OBX control session %s initialization error, %s", label.c_str(), "failed");
            EndChannel();
            return;
        }
        if (!device->AttachSession(this)) {
            logger.Info("OBX control session %s initialization error, %s", label.c_str(),
                        "unable to set communicator");
            // The session was not attached, so the pointer is dropped and only the channel is
            // ended; there is nothing to detach.
            device = nullptr;
            EndChannel();
            return;
        }
        // From here on Unbind has to detach. It is set before SendConfig so that an exception
        // there still releases the device.
        bound = true;
        logger.context = label;
        device->SendConfig();
        RemoteMessagesLoop();
        // The one path that reports the loss to the media server and the application; the catch
        // branches below unbind without a report.
        Unbind(true);
        logger.Info("OBX control session %s terminated",
                    label.empty() ? "(unknown)" : label.c_str());
    } catch (const comm::KCommException& e) {
        server.Notice("Device session closed - %s", e.what());
        Unbind(false);
    } catch (abi::__forced_unwind&) {
        Unbind(false);
        // This exception is how glibc cancels a thread. It must be passed on after the clean-up,
        // since swallowing it would abort the process; for the same reason it is caught ahead of
        // any catch-all elsewhere in this class.
        throw;
    } catch (const std::exception& e) {
        server.Warning("Device session aborted - %s", e.what());
        Unbind(false);
    }
}

// ---- Waiting for the descriptor ---------------------------------------------------

bool KClientSession::InitStepsMessagesLoop() {
    KLogger& server = *services.serverLog;
    // The loop ends in three ways: true with device set, false when the connection fails, and
    // false after Refuse. Other messages are passed over and the wait goes on, but a single
    // descriptor decides, since a rejected one is not followed by a second try.
    for (;;) {
        comm::KEnvelope envelope;
        rozozi::kstring error;
        try {
            if (!channel.Receive(envelope)) {
                logger.Warning("Leaving init messages loop, reason: CommChannel failed");
                return false;
            }
            if (envelope.Is(KRiviz::ControlModule, KRiviz::Evt::DEVICE_DESCR)) {
                KRiviz::KDeviceDescriptor descriptor;
                envelope.GetPayload(descriptor);
                device = services.directory->FindFixedDevice(descriptor, socket);
                // FromConfiguredAddress reads device, so the null test has to come first. It
                // writes its own reason into error, which is why the text below is made only when
                // no device was found.
                if (device && FromConfiguredAddress(error)) {
                    server.Notice("OBX module connected (%d)", static_cast<int>(descriptor.serial));
                    device->MarkLinksForResend();
                    return true;
                }
                if (!device)
                    error = rozozi::fstring("OBX module not configured: %s",
                                            descriptor.GetDescription().c_str());
                // A device that was found but called from the wrong address must not stay with
                // this session.
                device = nullptr;
            } else if (envelope.IsComm(comm::kcmReqBroadcasts)) {
                rozozi::KPlainData<bool> wanted;
                envelope.GetPayload(wanted);
                logger.Trace("Client requested events %s", wanted.value ? "ON" : "OFF");
                continue;
            } else {
                logger.Warning("Ignoring message before device descriptor. (%s)",
                               envelope.GetDescription());
                continue;
            }
        } catch (const rozozi::KSocketException&) {
            // A socket failure skips Refuse, because there is no peer left to tell. Other
            // exceptions, such as one from reading the payload, go on to Refuse with their text.
            logger.Warning("Leaving init messages loop, reason: CommChannel failed");
            return false;
        } catch (const std::exception& e) {
            device = nullptr;
            error = rozozi::fstring("Device init fail - %s", e.what());
        }
        Refuse(error);
        return false;
    }
}

// A configured module is served only at the address its entry gives; one
// without an address only on this host.
bool KClientSession::FromConfiguredAddress(rozozi::kstring& reason) {
    const rozozi::kstring& peer = socket->GetRemoteAddressText();
    const rozozi::kstring configured = device->GetConfig()->GetIP();
    // The addresses are compared as text, so the configured one has to be spelt the way the socket
    // reports it.
    if (configured.empty() ? IsLoopback(peer) : peer == configured)
        return true;
    reason = rozozi::fstring("OBX module %d connected from %s, configured address is %s",
                             device->GetSerial(), peer.c_str(),
                             configured.empty() ? "(none)" : configured.c_str());
    return false;
}

// The module hears why before it is disconnected: TERMINATE is a
// synchronous request, whose answer only this thread can receive, so the
// request waits in a thread of its own while this one reads.
void KClientSession::Refuse(const rozozi::kstring& reason) {
    services.serverLog->Error("%s", reason.c_str());
    // The thread borrows reason by reference; this holds because the join below comes before the
    // return.
    std::thread requester([this, &reason] {
        KRiviz::KRivizEnvelope terminate(KRiviz::Cmd::TERMINATE, 0, 0, reason);
        rozozi::KEmptyData answer;
        try {
            channel.SyncMessage(terminate, answer);
        } catch (const std::exception& e) {
            logger.Notice("TERMINATE not answered: %s", e.what());
        }
        // Reached whether or not the answer came. It ends the Receive loop of the calling thread,
        // which would otherwise run for as long as the module kept the connection open.
        socket->Shutdown();
    });
    comm::KEnvelope ignored;
    try {
        // Whatever arrives is dropped, since a refused module has no device that could handle it.
        while (channel.Receive(ignored)) {
        }
    } catch (const std::exception&) {
        // The connection is ending either way.
    }
    // A request still waiting is released by the channel's end.
    channel.SignTermination();
    channel.Terminate(true);
    // Comes after the channel's end on purpose: with the reading loop over, a requester still
    // waiting for its answer would keep the join waiting too.
    requester.join();
}

void KClientSession::StartDescriptorWatch() {
    const unsigned limit = services.descriptorTimeoutMs;
    // The thread does no clean-up itself. It shuts the socket, and the session's own thread then
    // sees its receive fail and leaves by the usual path.
    watch = std::make_unique<std::thread>([this, limit] {
        std::unique_lock<std::mutex> hold(watchMutex);
        // wait_for returns the value of the predicate: true once the watch is stopped, even if
        // that happened before the wait began, and false only when the limit has passed.
        if (watchChanged.wait_for(hold, std::chrono::milliseconds(limit),
                                  [this] { return watchDone; }))
            return;
        logger.Warning("No device descriptor within %u ms, closing the connection", limit);
        socket->Shutdown();
    });
}

void KClientSession::StopDescriptorWatch() {
    {
        // Set under the mutex so that the change cannot fall between the watch's test and its
        // sleep, where the notification would be lost. The block ends before the join because the
        // watch needs the same mutex to wake up and return.
        std::lock_guard<std::mutex> hold(watchMutex);
        watchDone = true;
    }
    watchChanged.notify_all();
    if (watch && watch->joinable())
        watch->join();
    watch.reset();
}

// ---- Bound ------------------------------------------------------------------------

void KClientSession::RemoteMessagesLoop() {
    comm::KCommChannelKeepAlive keepAlive(channel, true, KeepAliveIdleMs, KeepAliveCheckMs);
    for (;;) {
        comm::KEnvelope envelope;
        try {
            if (!channel.Receive(envelope)) {
                logger.Info("Leaving message loop, reason: CommChannel failed.");
                break;
            }
        } catch (const rozozi::KSocketException& e) {
            logger.Info("Leaving message loop, reason: %s", e.what());
            break;
        } catch (abi::__forced_unwind&) {
            throw;
        } catch (const std::exception& e) {
            logger.Warning("Exception on message receive, reason: %s", e.what());
            break;
        } catch (...) {
            logger.Warning("Unknown exception on message receive.");
            break;
        }
        // A failure to receive ends the loop, but a failure to handle does not:
        // ProcessRemoteMessage catches it, so one bad message costs only itself.
        ProcessRemoteMessage(envelope);
    }
    // The keep-alive works on the same channel and is stopped before the device hears that the
    // connection is lost. A forced unwind skips both lines, and StartAndWait then detaches the
    // device.
    keepAlive.Stop();
    device->ConnectionLost();
}

void KClientSession::ProcessRemoteMessage(comm::KEnvelope& envelope) {
    try {
        if (envelope.module == KRiviz::MediaRelayModule)
            RelayToMediaServer(envelope);
        else if (envelope.module == KRiviz::ControlModule)
            ProcessRivizMessage(envelope);
        else
            logger.Warning("No module handler to message: %s.", envelope.GetDescription());
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (const std::exception& e) {
        logger.Notice("Exception on process message ( %s ), reason: %s", envelope.GetDescription(),
                      e.what());
    } catch (...) {
        logger.Notice("Unknow exception on process message ( %s ).", envelope.GetDescription());
    }
}

void KClientSession::ProcessRivizMessage(comm::KEnvelope& envelope) {
    // A code of HandlerCount or more makes at() throw, which ProcessRemoteMessage logs; a code
    // inside the table but without a row gives null and is logged below. The session goes on in
    // both cases.
    const Handler handler = Handlers().at(envelope.code);
    if (!handler) {
        logger.Notice("No handler registered to message: %s", envelope.GetDescription());
        return;
    }
    handler(*device, envelope);
}

// The module names no device of its own: the media server hears of the
// session's device, whatever group the module wrote.
void KClientSession::RelayToMediaServer(comm::KEnvelope& envelope) {
    // Only module and group are rewritten; code, id and payload pass as they came. A message with
    // group 0 from the device with serial 70000 leaves with group 70000.
    envelope.module = KRiviz::ControlModule;
    envelope.group = static_cast<uint32_t>(device->GetSerial());
    services.media(envelope);
}

void KClientSession::Send(uint16_t code, uint32_t group, uint32_t id,
                          rozozi::KSerializable& payload) {
    // The caller learns nothing of a failure: it is logged and the message is lost. A false answer
    // from channel.Send is turned into a KCommException so that a closed channel takes the same
    // way as a thrown communication error.
    try {
        KRiviz::KRivizEnvelope envelope(code, group, id, payload);
        if (!channel.Send(envelope))
            throw comm::KCommException("channel closed");
    } catch (const comm::KCommException& e) {
        logger.Warning("Can't send message ( code= 0x%02X, index=%d ), reason: %s.", code,
                       static_cast<int>(id), e.what());
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (const std::exception& e) {
        logger.Notice("Exception on sending message ( code= 0x%02X, index=%d ), reason: %s.", code,
                      static_cast<int>(id), e.what());
    } catch (...) {
        logger.Notice("Unknown exception on sending message ( code= 0x%02X, index=%d ).", code,
                      static_cast<int>(id));
    }
}

// ---- End --------------------------------------------------------------------------

void KClientSession::ReportLoss() {
    // The session speaks here for a module that can no longer do so. The message names the device
    // by serial in the group, as relayed messages do, and carries its channel count.
    comm::KEnvelope down(
        KRiviz::MediaRelayModule, DeviceDownCode, static_cast<uint32_t>(device->GetSerial()), 0,
        rozozi::KPlainData<uint32_t>(static_cast<uint32_t>(device->GetChannelCount())));
    try {
        services.media(down);
    } catch (const std::exception& e) {
        // The application hears of the loss whether or not the media
        // server can be told.
        services.serverLog->Warning("Device down of OBX %d not sent to the media server - %s",
                                    device->GetSerial(), e.what());
    }
    CreateAndEnqueueEvent(KRivizDevice::EvDeviceStatusChanged, static_cast<KDevice*>(device), 0,
                          nullptr, 0);
}

void KClientSession::Unbind(bool reportLoss) {
    // Can be called in any state. A device that was found but not attached has bound false and is
    // not detached; with no device only the channel is ended.
    if (device && bound) {
        // The report reads the serial and channel count through device, so it has to come before
        // the pointer is cleared. Should it throw, bound is still set, and the Unbind(false) in
        // StartAndWait's catch branch does the detaching.
        if (reportLoss)
            ReportLoss();
        device->DetachSession(this);
    }
    // Cleared so that a further call neither reports nor detaches a second time.
    bound = false;
    device = nullptr;
    EndChannel();
}

void KClientSession::EndChannel() {
    // This only signals the end; the connection object stays in the channel until ClearConnection,
    // at the latest in the destructor.
    channel.SignTermination();
}

void KClientSession::Abort() {
    // Leaves device and bound alone. The thread inside StartAndWait finds its receive failing and
    // unbinds there, so these fields keep being changed by that one thread.
    socket->Shutdown();
}
