#pragma once
// A stack with an ISUP manager bound, loaded from YAML text; what ISUP
// delivers to the application side (operation 27) is recorded with the
// thread it came on, and what it hands to level 3 as the octets sent. Timers are fired by hand
// unless a test asks for the process timer service on the virtual clock.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "KApplicationRecorder.h"
#include "ss7/isup/ISUPMessage.h"
#include "ss7/isup/STD/ISUPContentParameters.h"
#include "ss7/isup/STD/ISUPNumberParameters.h"
#include "ss7/isup/TxProtocolMsg.h"
#include "ss7/isup/procedures/ISUPManager.h"
#include "ss7/isup/procedures/SignallingProceduresControl.h"
#include "ss7/mtp3/MTP3Msg.h"
#include "ss7/tests/KSs7TestLogging.h"
#include "ss7/tests/KSs7TestSupport.h"

namespace isuptest {

constexpr unsigned kPatienceMs = 10000;

// An ss7 document with the point codes A and B and these circuit groups
// (YAML sequence entries, one a line).
inline std::string GroupsOf(const std::string& groups) {
    return "PointCodes:\n  - A: [1, 2, 3]\n  - B: [2, 100, 5]\n"
           "Isup:\n  CircuitGroups:\n" +
           groups;
}

// Two groups of 31 circuits from A to B; timeslot 16 is never in a map.
inline const std::string kTwoGroups =
    GroupsOf(
        "    - G1: {Origin: A, Destination: B, Address: 127.0.0.1, Device: 0, Link: 0, "
        "BaseCIC: 1, TimeslotMap: 0xFFFEFFFE}\n"
        "    - G2: {Origin: A, Destination: B, Address: 127.0.0.1, Device: 0, Link: 1, "
        "BaseCIC: 33, TimeslotMap: 0xFFFEFFFE}\n") +
    "  Timers: {T7: 30000}\n";

// The network form of a message built for one of our circuits, as the far
// end sends it: the label turned round, then the SIF.
inline std::unique_ptr<MTP3Msg> FarEndMsg(const ISUPMessage& message) {
    TxProtocolMsg tx;
    message.Encode(tx);
    ISUPRoutingLabel label = tx.Label();
    std::swap(label.dpc, label.opc);
    std::vector<uint8_t> bytes(1 + MTP3RoutingLabel::kOctets);
    bytes[0] = kISUPServiceInformationOctet;
    MTP3RoutingLabel(label).Encode(&bytes[1]);
    bytes.insert(bytes.end(), tx.Sif().begin(), tx.Sif().end());
    return MTP3Msg::FromRawData(bytes.data(), unsigned(bytes.size()));
}

// A manager that records, in the message thread, every message it hands to
// level 3: the routing label and the SIF (CIC, type, parameters).
class KRecordingManager : public ISUPManager {
public:
    struct Transfer {
        ISUPRoutingLabel label;
        ss7test::Bytes sif;
        SS7Message Type() const { return SS7Message(sif.size() > 2 ? sif[2] : 0); }
        uint16_t Cic() const { return uint16_t(sif.size() > 1 ? sif[0] | sif[1] << 8 : 0); }
    };

    void TransferRequest(const TxProtocolMsg& tx) override {
        {
            std::lock_guard<std::mutex> hold(mutex);
            transfers.push_back({tx.Label(), ss7test::Bytes(tx.Sif().begin(), tx.Sif().end())});
        }
        ISUPManager::TransferRequest(tx);
    }
    std::vector<Transfer> Transfers() const {
        std::lock_guard<std::mutex> hold(mutex);
        return transfers;
    }

private:
    mutable std::mutex mutex;
    std::vector<Transfer> transfers;
};

class KIsupFixture : public ::testing::Test {
protected:
    explicit KIsupFixture(const std::string& yaml = kTwoGroups, bool manualTimers = true)
        : timers(manualTimers ? std::make_unique<ss7test::KManualTimers>() : nullptr),
          section(ss7test::Section(yaml)) {
        logBase = rozozi::test::LogLines("ss7").size();
        manager.SetRandomSeed(7);
        stack.SetIsupEntry(&manager);
        stack.LoadAndCheckConfigs(*section);
    }
    ~KIsupFixture() override { stack.SetIsupEntry(nullptr); }

    ISUPCircuitGroup& Group(const char* name) { return *manager.GetCircuitGroup(name); }
    ISUPCircuit& Circuit(uint32_t id) { return *manager.GetCircuit(id); }
    std::string Query(const std::string& query) {
        char answer[512] = "";
        return stack.QuerySS7(query.c_str(), answer, sizeof answer) == 0 ? answer : "(none)";
    }
    int Primitive(uint32_t operation, const KPointCode& pc) {
        SS7_DATA data;
        data.operation = operation;
        data.source = SS7_MODULE_MTP3;
        data.destination = SS7_MODULE_ISUP;
        data.data = const_cast<KPointCode*>(&pc);
        data.length = sizeof pc;
        return stack.SendCommand(data);
    }
    // The message as the far end sends it, given to ISUP as a transfer
    // indication.
    void FromFarEnd(const ISUPMessage& message) {
        auto msg = FarEndMsg(message);
        SS7_DATA data;
        data.operation = SS7OP_MTP_TRANSFER_IND;
        data.source = SS7_MODULE_MTP3;
        data.destination = SS7_MODULE_ISUP;
        data.data = msg.get();
        data.length = sizeof *msg;
        manager.ReceiveMessage(data);
    }
    // The lines of the ss7 log that this test wrote and that hold the text.
    // A dissected message's first line ends with the message name: the
    // blank matched after the line lets "-> CGB " find a CGB, not a CGBA.
    int Lines(const std::string& text) const {
        const auto lines = rozozi::test::LogLines("ss7");
        int n = 0;
        for (size_t i = logBase; i < lines.size(); ++i)
            n += (lines[i] + " ").find(text) != std::string::npos;
        return n;
    }
    // The dissected text of the only message sent with that name (its
    // first line and the parameter lines under it); empty when there is
    // none or more than one.
    std::string Sent(const std::string& name) const {
        std::string found;
        int n = 0;
        const auto lines = rozozi::test::LogLines("ss7");
        for (size_t i = logBase; i < lines.size(); ++i) {
            if ((lines[i] + " ").find("-> " + name + " ") == std::string::npos)
                continue;
            found = lines[i];
            ++n;
            for (size_t j = i + 1; j < lines.size() && lines[j].rfind("\t", 0) == 0; ++j)
                found += "\n" + lines[j];
        }
        return n == 1 ? found : std::string();
    }
    // The SIFs of the messages of that type handed to level 3 in this test,
    // in order: all of them, or those for one circuit (its CIC, towards its
    // group's destination from its origin).
    std::vector<ss7test::Bytes> SentSifs(SS7Message type,
                                         std::optional<uint32_t> id = std::nullopt) {
        std::optional<ISUPRoutingLabel> label;
        if (id)
            label = Circuit(*id).GetLabel();
        std::vector<ss7test::Bytes> sifs;
        for (const auto& transfer : manager.Transfers()) {
            if (transfer.Type() != type)
                continue;
            if (label && (transfer.Cic() != Circuit(*id).GetCic() ||
                          transfer.label.dpc.Value() != label->dpc.Value() ||
                          transfer.label.opc.Value() != label->opc.Value()))
                continue;
            sifs.push_back(transfer.sif);
        }
        return sifs;
    }
    int Transfers(SS7Message type, std::optional<uint32_t> id = std::nullopt) {
        return int(SentSifs(type, id).size());
    }
    // The place of the first message of that type for the circuit among all
    // that ISUP handed to level 3; -1 when there is none.
    long FirstTransfer(SS7Message type, uint32_t id) {
        const auto transfers = manager.Transfers();
        for (size_t i = 0; i < transfers.size(); ++i)
            if (transfers[i].Type() == type && transfers[i].Cic() == Circuit(id).GetCic())
                return long(i);
        return -1;
    }
    // The SIF of the only message of that type handed to level 3 for the
    // circuit, in hexadecimal octets ("01 00 1A ..."); empty when there is
    // none or more than one.
    std::string SentHex(SS7Message type, uint32_t id) {
        const auto sifs = SentSifs(type, id);
        std::string text;
        char octet[4];
        for (uint8_t byte : sifs.size() == 1 ? sifs[0] : ss7test::Bytes()) {
            snprintf(octet, sizeof octet, text.empty() ? "%02X" : " %02X", byte);
            text += octet;
        }
        return text;
    }
    bool Settle() { return manager.GetSPRC().WaitIdle(kPatienceMs); }
    // Fires a pending timer of the manual service.
    bool Fire(unsigned handle) { return handle != 0 && timers->Fire(handle); }

    std::unique_ptr<ss7test::KManualTimers> timers;
    KApplicationRecorder application;
    std::unique_ptr<config::Kss7> section;
    SS7 stack;
    KRecordingManager manager;
    const KPointCode pointB{"B", 2, 100, 5};
    size_t logBase = 0;
};

}  // namespace isuptest
