/*
 * Call-control operations end in Call, which throws, or writes the operation to the journal and
 * returns the preset result. Fax and HMP operations instead run the real KChannelMediaServer code,
 * whose sender KRecordingMediaServer replaces for as long as it lives. A test of those therefore
 * needs a recorder before the command runs, and just one at a time, since the sender is static.
 * KTestCommand builds the command structure that is handed in.
 */
#pragma once
// A channel for the command tests: the behaviour test channel that also
// takes commands, recording the call control they reach, and a media server
// that records each request and answers a result set per code.

#include <map>
#include <string>
#include <vector>

#include "ROzozi/KEnvelope.h"
#include "VX9/Channels/Behaviours/tests/KBehaviorTestSupport.h"
#include "VX9/Channels/Commands/KChannelCommands.h"
#include "VX9/Channels/Commands/KChannelMediaServer.h"
#include "VX9/Channels/Commands/KCommandChannel.h"

namespace vx9test {

class KCommandTestChannel : public KTestChannel, public KCommandChannel {
public:
    explicit KCommandTestChannel(KDspHandler* generator, uint32_t serial = 4711,
                                 uint32_t number = 3)
        : KTestChannel(generator, PlaceOf(serial, number)) {}

    int result = 0;                // of every call-control operation
    const char* refuse = nullptr;  // the operation that throws as a class without it
    uint32_t features = 0;
    std::string destination, origin;
    bool faxTx = false, faxRx = false;

    uint32_t GetDeviceSerial() const override { return place.deviceSerial; }
    uint32_t GetNumber() const override { return place.channel; }
    void vLog(KLogLevel level, const char* fmt, va_list args) const override {
        KTestChannel::vLog(level, fmt, args);
    }
    KDtmfBehavior& GetDtmfBehavior() override { return dtmf; }
    KSeizeBehavior& GetSeizeBehavior() override { return seize; }
    KDoubleAnswerBehavior* GetDoubleAnswerBehavior() override { return &doubleAnswer; }

    int Connect(KConnectParams*) override { return Call("Connect"); }
    int Disconnect(KDisconnectParams*) override { return Call("Disconnect"); }
    int MakeCall(KMakeCallParams*) override { return Call("MakeCall"); }
    int PreConnect(KPreConnectParams*) override { return Call("PreConnect"); }
    int RingBack(KRingBackParams*) override { return Call("RingBack"); }
    int Flash() override { return Call("Flash"); }
    int Lock(int32_t code) override { return Call("Lock " + std::to_string(code)); }
    int Unlock(int32_t code) override { return Call("Unlock " + std::to_string(code)); }

    void StartTimer(uint32_t ms) override {
        journal.push_back("answer timer " + std::to_string(ms));
    }
    // The text is copied into the test's own string, so it can be compared after the command's
    // parameters are gone.
    void SetDestinationAddress(const rozozi::kstring& a) override { destination = a.c_str(); }
    void SetOriginAddress(const rozozi::kstring& a) override { origin = a.c_str(); }
    void ClearCallStats() override { journal.push_back("stats cleared"); }
    void SetEnabledFeature(uint32_t bit, bool on) override {
        // Only the given bit changes: with features 5, switching bit 4 off leaves 1.
        features = on ? (features | bit) : (features & ~bit);
    }
    void SetFaxTransmission(bool on) override { faxTx = on; }
    void SetFaxReception(bool on) override { faxRx = on; }

    // From here on the calls pass through the production request building, so a test sees the
    // envelope itself and not just the name of an operation.
    int HmpDetection(bool enable) override {
        return KChannelMediaServer::HmpDetection(*this, enable);
    }
    int StartFaxTx(const rozozi::kstring& p) override {
        return KChannelMediaServer::StartFaxTx(*this, p);
    }
    int StartFaxRx(const rozozi::kstring& p) override {
        return KChannelMediaServer::StartFaxRx(*this, p);
    }
    int StopFaxTx() override { return KChannelMediaServer::StopFaxTx(*this); }
    int StopFaxRx() override { return KChannelMediaServer::StopFaxRx(*this); }
    int AddFaxFile(const rozozi::kstring& p) override {
        return KChannelMediaServer::AddFaxFile(*this, p);
    }

private:
    // Static because it runs while the base class is still waiting for its argument, before any
    // member of this object exists.
    static KChannelPlace PlaceOf(uint32_t serial, uint32_t number) {
        KChannelPlace place;
        place.deviceSerial = serial;
        place.channel = number;
        place.tech = "E1";
        return place;
    }
    int Call(const std::string& what) {
        // The match is anchored at the start: "Lock" refuses "Lock 5" whatever the code, but not
        // "Unlock 5", and "Connect" leaves "Disconnect" and "PreConnect" working. A refused
        // operation throws before it reaches the journal.
        if (refuse && what.rfind(refuse, 0) == 0)
            throw KNotImplementedException("Function %s not implemented", refuse);
        journal.push_back(what);
        return result;
    }
};

// Takes the channels' media-server requests in place of the connection.
class KRecordingMediaServer {
public:
    KRecordingMediaServer() {
        KChannelMediaServer::SetSender([this](comm::KEnvelope& request) {
            // A set failure throws before the request is stored, so requests holds only what was
            // answered. The text goes through "%s" so that a percent sign in it is not read as a
            // format.
            if (failure)
                throw KBaseException("%s", failure);
            requests.push_back(request);
            auto found = results.find(request.code);
            // A code without a preset result is answered with 0.
            return found == results.end() ? 0 : found->second;
        });
    }
    // The sender captures this object, so it has to be removed before the object goes.
    ~KRecordingMediaServer() { KChannelMediaServer::SetSender(nullptr); }

    std::vector<comm::KEnvelope> requests;
    std::map<uint16_t, int> results;
    const char* failure = nullptr;

    static std::vector<uint8_t> PayloadOf(const comm::KEnvelope& request) {
        // Copies the bytes by size, so zero bytes inside a payload are kept and no terminator is
        // added.
        const uint8_t* data = request.payload.GetData();
        return std::vector<uint8_t>(data, data + request.payload.GetSize());
    }
};

// A command of the API over a text that the test owns.
struct KTestCommand {
    KTestCommand(int32_t code, const char* text) : params(text ? text : "") {
        // Matches the default channel number of KCommandTestChannel.
        command.Object = 3;
        command.Code = code;
        // A null text stays a null Params, which commands can tell from an empty text. Otherwise
        // Params points into this object's own string, so the object must outlive the call, and a
        // copy of it would still point at the source's string.
        command.Params = text ? params.data() : nullptr;
    }
    // Lets a test write &command where the API takes a VX9_COMMAND pointer.
    VX9_COMMAND* operator&() { return &command; }
    std::string params;
    VX9_COMMAND command{};
};

}  // namespace vx9test
