// The requests of the ISUP channels and of remote clients: each becomes one
// ISUP message for the channel's circuit, queued for the request thread.
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "ROzozi/KBaseException.h"
#include "ROzozi/KReadWriteLock.h"
#include "VX9/KCommandParams.h"
#include "VX9/SS7/KIsupCommands.h"
#include "VX9/SS7/KSS7Server.h"
#include "VX9/VX9Remote/KVX9RMessages.h"
#include "ss7/SS7.h"
#include "ss7/isup/ISUPCircuit.h"
#include "ss7/isup/ISUPMessage.h"
#include "ss7/isup/STD/ISUPContentParameters.h"
#include "ss7/isup/STD/ISUPIndicatorParameters.h"
#include "ss7/isup/STD/ISUPNumberParameters.h"
#include "ss7/isup/procedures/ISUPCircuitGroup.h"
#include "ss7/isup/procedures/ISUPManager.h"

namespace {

// Sent in the REL for a remote client's CM_DISCONNECT, whose text is read for a type but not for a
// cause.
constexpr unsigned char kNormalCallClearing = 16;

std::unique_ptr<ISUPCauseInd> Cause(unsigned char value) {
    auto cause = std::make_unique<ISUPCauseInd>();
    cause->location = 0;  // user
    cause->codingStandard = 0;
    cause->causeValue = value;
    return cause;
}

// A decimal number, or nothing for an absent or non-numeric value.
std::optional<long> Number(const char* text) {
    if (!text || !*text)
        return std::nullopt;
    char* end = nullptr;
    const long value = strtol(text, &end, 10);
    // One test covers two cases, as strtol leaves end at the start when it finds no digits: "12"
    // gives 12, while "12x" and "x" give nothing.
    if (*end != '\0')
        return std::nullopt;
    return value;
}

// The single key's value, null when absent (an empty value counts as absent).
const char* IsupParam(const KSingleParam& param) {
    // The result is the parameter object's own pointer, so the object has to outlive its use. A
    // temporary written inside a call's arguments does, since it lasts until that call has
    // returned.
    const char* value = param.Value();
    return value && *value ? value : nullptr;
}

// The CM_MAKE_CALL keys, by name.
class KMakeCallKeys {
public:
    // Takes writable text because the parser cuts it. The buffer should outlive this object;
    // ReadMakeCall declares its copy first for that reason.
    explicit KMakeCallKeys(char* text) : params(text) {}
    const char* Text(const char* key) const { return params.ValueOf(key); }
    int Int(const char* key, int fallback) const {
        // An absent, empty or non-numeric value gives the fallback, so a bad number in the text
        // does not make the call fail.
        return static_cast<int>(Number(Text(key)).value_or(fallback));
    }

private:
    KMakeCallParams params;
};

}  // namespace

KIsupIAMRequest KSS7Manager::ReadMakeCall(const std::string& text, rozozi::kstring* isupParam) {
    std::string copy = text;
    const KMakeCallKeys keys(copy.data());
    KIsupIAMRequest iam;
    const char* called = keys.Text("dest_addr");
    const char* calling = keys.Text("orig_addr");
    // A missing number becomes an empty string, and the difference is not kept. For the calling
    // number SetupRequest then leaves the whole parameter out of the IAM.
    iam.calledNumber = called ? called : "";
    iam.callingNumber = calling ? calling : "";
    iam.category = keys.Int("isup_orig_category", 10);
    iam.presentation = keys.Int("isup_orig_presentation", 0);
    iam.screening = keys.Int("isup_orig_screening", 0);
    iam.callingNature = keys.Int("isup_orig_nature", 3);
    iam.calledNature = keys.Int("isup_dest_nature", 3);
    // A caller that has no use for the override text passes null. Otherwise the string is always
    // written, and is empty when the key is missing.
    if (isupParam) {
        const char* param = keys.Text("isup_param");
        *isupParam = param ? param : "";
    }
    return iam;
}

// Common path of the channel requests. It finds the circuit, lets fill add the parameters, sets
// the override text and queues the message. GetCircuit throws for a channel without a circuit, and
// then nothing is logged or queued. fill runs before Request returns and under both locks, so it
// may capture the caller's arguments by reference but should stay short.
template <typename Fill>
void KSS7Server::Request(int dev, int chn, const rozozi::kstring& addr, SS7Message type,
                         const char* isupParam, const rozozi::kstring& line, Fill fill) {
    // groupsMutex comes first and the stack's lock second, as in CheckToneReport and
    // ReceiveCommand. Taking them in the other order somewhere could deadlock. Both are held until
    // the message is queued, which keeps the circuit it refers to in place.
    std::lock_guard<std::recursive_mutex> groups(groupsMutex);
    rozozi::KReaderMutex reader(stack.Lock());
    auto message = std::make_unique<ISUPMessage>(type, *GetCircuit(dev, chn, addr));
    fill(*message);
    if (isupParam && *isupParam)
        message->SetOverrideText(isupParam);
    // An empty address stands for this board's own channel. A remote client's request is not
    // written to a channel log here, since its device and channel numbers belong to the other
    // side.
    if (addr.empty())
        Logger().LogChannel(klTrace, dev, chn, "%s", line.c_str());
    // Ownership of the message passes to the queue, so the message must not be touched after this.
    QueueMessage(std::move(message));
}

void KSS7Server::SetupRequest(int dev, int chn, const KIsupIAMRequest& iam,
                              const rozozi::kstring& addr, const char* isupParam) {
    const rozozi::kstring line = RequestLine::Setup(iam);
    Request(dev, chn, addr, SS7Message::IAM, isupParam, line, [&](ISUPMessage& m) {
        // The parameters are added in the order in which ISUP lays out an IAM: the fixed ones, the
        // called number, then the optional part. Keep that order when adding another.
        auto connection = std::make_unique<ISUPNatureOfConnectionInd>();
        connection->echoControlDevice = 1;  // included
        m.AddParameter(std::move(connection));
        m.AddParameter(std::make_unique<ISUPForwardCallInd>());
        auto category = std::make_unique<ISUPCallingPartyCategory>();
        category->category = static_cast<uint8_t>(iam.category);
        m.AddParameter(std::move(category));
        m.AddParameter(std::make_unique<ISUPTransmissionMediumRequirement>());  // speech
        auto called = std::make_unique<ISUPCalledPartyNumber>();
        called->natureOfAddress = static_cast<uint8_t>(iam.calledNature);
        called->internalNetworkNumber = 0;
        called->numberPlan = 1;
        called->digits = iam.calledNumber.c_str();
        m.AddParameter(std::move(called));
        // Leaves the lambda alone, not SetupRequest: Request still queues the IAM. The
        // end-of-optional-parameters mark is skipped as well, because without a calling number
        // there is no optional part to close.
        if (iam.callingNumber.empty())
            return;
        auto calling = std::make_unique<ISUPCallingPartyNumber>();
        calling->natureOfAddress = static_cast<uint8_t>(iam.callingNature);
        calling->numberIncomplete = 0;
        calling->numberPlan = 1;
        calling->presentation = static_cast<uint8_t>(iam.presentation);
        calling->screening = static_cast<uint8_t>(iam.screening);
        calling->digits = iam.callingNumber.c_str();
        m.AddParameter(std::move(calling));
        m.AddParameter(std::make_unique<ISUPEndOfOptionalParametersInd>());
    });
}

void KSS7Server::AddressCompResponse(int dev, int chn, const rozozi::kstring& addr) {
    Request(dev, chn, addr, SS7Message::ACM, nullptr, RequestLine::kAddressComplete,
            [](ISUPMessage& m) { m.AddParameter(std::make_unique<ISUPBackwardCallInd>()); });
}

// Serves both CM_RINGBACK and CM_PRE_CONNECT: each becomes a CPG, and eventInfo is what tells the
// far end which of the two is meant.
void KSS7Server::AlertingRequest(int dev, int chn, unsigned char eventInfo,
                                 const rozozi::kstring& addr, const char* isupParam) {
    Request(dev, chn, addr, SS7Message::CPG, isupParam, RequestLine::Alerting(eventInfo),
            [&](ISUPMessage& m) {
                auto event = std::make_unique<ISUPEventInf>();
                event->eventIndicator = eventInfo;
                event->presentationRestricted = 0;
                m.AddParameter(std::move(event));
            });
}

// The ANM gets no parameters from here; whatever else it should carry has to come from isupParam.
void KSS7Server::SetupResponse(int dev, int chn, const rozozi::kstring& addr,
                               const char* isupParam) {
    Request(dev, chn, addr, SS7Message::ANM, isupParam, RequestLine::kSetupResponse,
            [](ISUPMessage&) {});
}

void KSS7Server::ReleaseRequest(int dev, int chn, unsigned char cause, const rozozi::kstring& addr,
                                const char* isupParam) {
    Request(dev, chn, addr, SS7Message::REL, isupParam, RequestLine::Release(cause),
            [&](ISUPMessage& m) { m.AddParameter(Cause(cause)); });
}

void KSS7Server::ReleaseResponse(int dev, int chn, unsigned char cause, const rozozi::kstring& addr,
                                 const char* isupParam) {
    Request(dev, chn, addr, SS7Message::RLC, isupParam, RequestLine::ReleaseResponse(cause),
            [&](ISUPMessage& m) {
                // Cause 0 means none and gives an RLC without the parameter. CM_DISCONNECT from a
                // remote client takes this way.
                if (cause != 0)
                    m.AddParameter(Cause(cause));
            });
}

void KSS7Server::BlockingRequest(int dev, int chn, const rozozi::kstring& addr) {
    Request(dev, chn, addr, SS7Message::BLO, nullptr, RequestLine::kBlocking, [](ISUPMessage&) {});
}

void KSS7Server::UnblockingRequest(int dev, int chn, const rozozi::kstring& addr) {
    Request(dev, chn, addr, SS7Message::UBL, nullptr, RequestLine::kUnblocking,
            [](ISUPMessage&) {});
}

void KSS7Server::ResetCircuitRequest(int dev, int chn, const rozozi::kstring& addr) {
    Request(dev, chn, addr, SS7Message::RSC, nullptr, RequestLine::kReset, [](ISUPMessage&) {});
}

void KSS7Server::CheckToneReport(int dev, int chn, bool present) {
    // Only the circuit's id leaves the block. Once the locks are released a reload may replace the
    // circuit, so its pointer must not be used further down.
    uint32_t id = 0;
    {
        std::lock_guard<std::recursive_mutex> groups(groupsMutex);
        rozozi::KReaderMutex reader(stack.Lock());
        // The empty address restricts the lookup to this board's channels; a channel without a
        // circuit makes it throw, and no report is sent.
        id = GetCircuit(dev, chn, rozozi::kstring())->GetId();
    }
    uint8_t tone = present ? 1 : 0;
    SS7_DATA report;
    report.operation = SS7OP_ISUP_CHECK_TONE;
    report.source = SS7_MODULE_APPLICATION;
    report.destination = SS7_MODULE_ISUP;
    report.object = id;
    // Points at a local variable, so the byte is valid only until this method returns.
    report.data = &tone;
    report.length = 1;
    Logger().LogChannel(klTrace, dev, chn, ">CheckTone[%s]", present ? "back" : "gone");
    // Sent after the block above has released both locks, so the stack handles the command without
    // this thread holding them here.
    stack.SendCommand(report);
}

// ---- Circuit group requests ---------------------------------------------------------------

void KSS7Server::GroupRequest(ISUPCircuitGroup* group, SS7Message type,
                              unsigned char typeIndicator, const char* name) {
    // A null or passive group is skipped silently. Unlike Request, this method takes neither
    // groupsMutex nor the stack's lock, so the caller must see to it that the group stays valid
    // during the call.
    if (!group || group->passive)
        return;
    std::unique_ptr<ISUPMessage> message =
        group->CreateGroupMessage(type, 1, typeIndicator, false, nullptr);
    // No message means there is nothing to send for this group, and the trace line is left out
    // too.
    if (!message)
        return;
    // The link log belongs to this board's links, so a remote client's group is queued without a
    // line in it.
    if (IsLocal(group->address))
        Logger().LogLink(klTrace, static_cast<int>(group->device), static_cast<int>(group->link),
                         ">%s-Type[%d]", name, typeIndicator);
    QueueMessage(std::move(message));
}

void KSS7Server::CircuitGroupBlockingRequest(ISUPCircuitGroup* group, unsigned char type) {
    GroupRequest(group, SS7Message::CGB, type, "CircuitGroupBlockingRequest");
}

void KSS7Server::CircuitGroupUnblockingRequest(ISUPCircuitGroup* group, unsigned char type) {
    GroupRequest(group, SS7Message::CGU, type, "CircuitGroupUnblockingRequest");
}

// ---- API commands of remote clients ---------------------------------------------------------

int KSS7Server::ReceiveCommand(int dev, int chn, const rozozi::kstring& addr,
                               VX9_COMMAND& command) {
    // The result 1 is for a terminating server; an unknown command or an unknown disconnect type
    // still gives 0. A channel without a circuit is reported by the exception alone.
    if (IsTerminated)
        return 1;
    {
        std::lock_guard<std::recursive_mutex> groups(groupsMutex);
        rozozi::KReaderMutex reader(stack.Lock());
        // Looked up for the exception only, so that a bad channel is refused even for a command
        // that would do nothing. The locks are released at once and each request finds the circuit
        // again under its own.
        GetCircuit(dev, chn, addr);  // throws for a channel without circuit
    }
    // The parsers cut their text: they work on a copy. The parameters of a
    // binary code are a block of its size, with no NUL to end them: none of
    // the server's commands reads one, and no text is read from it.
    const char* params = static_cast<const char*>(command.Params);
    std::string text =
        params && !vx9rcomm::KCommand::GetFixedSize(static_cast<unsigned>(command.Code), 0)
            ? params
            : "";
    // Parses the text anew for each key, from the unchanged string, so reading one key cannot
    // spoil the next.
    auto single = [&](const char* key) { return KSingleParam(text.c_str(), key); };
    switch (command.Code) {
        case CM_DISCONNECT: {
            const KSingleParam param = single("isup_param");
            // An absent or non-numeric type compares unequal to both constants, so no message goes
            // out for it.
            const auto type = Number(single("type").Value());
            if (type == kIsupRelease)
                ReleaseRequest(dev, chn, kNormalCallClearing, addr, IsupParam(param));
            else if (type == kIsupReleaseResponse)
                ReleaseResponse(dev, chn, 0, addr, IsupParam(param));
            break;
        }
        case CM_CONNECT:
            SetupResponse(dev, chn, addr, IsupParam(single("isup_param")));
            break;
        case CM_PRE_CONNECT:
            AlertingRequest(dev, chn, kIsupInbandInformation, addr,
                            IsupParam(single("isup_param")));
            break;
        case CM_RINGBACK:
            AlertingRequest(dev, chn, kIsupAlerting, addr, IsupParam(single("isup_param")));
            break;
        case CM_MAKE_CALL: {
            rozozi::kstring isupParam;
            // ReadMakeCall works on its own copy of the text. An empty isup_param is passed on as
            // null, the form the other commands get from IsupParam.
            const KIsupIAMRequest iam = ReadMakeCall(text, &isupParam);
            SetupRequest(dev, chn, iam, addr, isupParam.empty() ? nullptr : isupParam.c_str());
            break;
        }
        case CM_LOCK_INCOMING:
            BlockingRequest(dev, chn, addr);
            break;
        case CM_UNLOCK_INCOMING:
            UnblockingRequest(dev, chn, addr);
            break;
        case CM_END_OF_NUMBER:
            // The one command here that leads to an ACM; it has no override text, so isup_param is
            // not read for it.
            AddressCompResponse(dev, chn, addr);
            break;
        case CM_ISUP_RESET_CIRCUIT:
            ResetCircuitRequest(dev, chn, addr);
            break;
        default:
            Logger().Warning("ReceiveCommand:Cmd.Cmd[0x%02X]-Dev[%d]-Chn[%d]-A[%s] - Not proceeded!",
                             command.Code, dev, chn, addr.c_str());
            break;
    }
    return 0;
}
