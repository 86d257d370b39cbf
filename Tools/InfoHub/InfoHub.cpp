#include "Tools/InfoHub/InfoHub.h"

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <optional>
#include <stdexcept>
#include <thread>

#include "ROzozi/DQ7/Basics/KClientSocket.h"
#include "ROzozi/DQ7/Basics/KPeerCheck.h"
#include "ROzozi/KConfig.h"
#include "Tools/InfoHub/ApiCodes.h"
#include "Tools/InfoHub/Asn1Util.h"
#include "Tools/InfoHub/SnmpGetV1.h"
#include "Tools/InfoHub/SnmpServer.h"
#include "Tools/InfoHub/SnmpTree.h"
#include "board/Common/ConfigSections/NetworkConfig.h"

namespace infohub {

using rozozi::kstring;

namespace {

constexpr const char* kQueryPrefix = "QUERY ";
constexpr const char* kCommandPrefix = "CMD ";
constexpr const char* kOidPrefix = "OID ";
constexpr const char* kEnterprisePrefix = "1.3.6.1.4.1.32473.";
constexpr size_t kQueryPrefixSize = 6;
constexpr size_t kEnterprisePrefixSize = 18;
constexpr int kApiAnswerSize = 2048;
// The shortest round of connection attempts: vx9Start paces itself, but
// one that fails at once (a connection time-out of 0) would spin.
constexpr auto kMinimumAttempt = std::chrono::milliseconds(500);

bool StartsWith(const kstring& text, const char* prefix) {
    return text.compare(0, strlen(prefix), prefix) == 0;
}

kstring Trimmed(const std::string& text) {
    size_t first = 0, last = text.size();
    while (first < last && isspace(static_cast<unsigned char>(text[first])))
        ++first;
    while (last > first && isspace(static_cast<unsigned char>(text[last - 1])))
        --last;
    return text.substr(first, last - first);
}

// The agent's MIB tree, for the "OID " kind.
class TreeMib : public Mib {
public:
    void Get(snmp::SnmpGetV1& binding) override { snmp::details::ProcessGet(binding); }
    void UpdateDeviceCache() override { snmp::tree::Tree().UpdateDeviceCache(); }
};

// The stop of the API connection thread, which wakes its pause between
// connection attempts.
struct ApiThreadState {
    std::mutex mutex;
    std::condition_variable changed;
};

ApiThreadState& ThreadState() {
    static ApiThreadState state;
    return state;
}

}  // namespace

int ApiQuery(const kstring& text, kstring& answer) {
    char buffer[kApiAnswerSize];
    buffer[0] = '\0';
    const int result = vx9QueryInformation(text.c_str(), buffer, sizeof buffer);
    if (result == ksSuccess)
        answer = kstring(buffer, strnlen(buffer, sizeof buffer));
    return result;
}

KLogger& InfoHub::Logger() {
    static KLogger logger(klsQuery, -1, "QUERY", "queryserver", 16, false);
    return logger;
}

InfoHub::InfoHub() : KServerSocket(true), mib(std::make_shared<TreeMib>()) {}

InfoHub::~InfoHub() {
    if (apiThread.joinable())
        apiThread.join();
}

InfoHub* InfoHub::Instance() {
    // Never destroyed: the listener's connection threads may still reach it
    // while the process ends.
    static InfoHub* instance = new InfoHub();
    return instance;
}

std::shared_ptr<Mib> InfoHub::SetMib(std::shared_ptr<Mib> installed) {
    std::lock_guard<std::mutex> hold(mibMutex);
    std::swap(mib, installed);
    return installed;
}

// ---- Start and stop ---------------------------------------------------------

void InfoHub::Run() {
    const auto network = config::KConfig<config::NetworkConfig>::instance(false)->Get();
    // A thread of an earlier run that a stop left behind ends first.
    if (apiThread.joinable())
        apiThread.join();
    stopping = false;
    connected = false;
    if (network->VX9SnmpPort != 0)
        snmp::KSnmpServer::Instance()->Start();
    const kstring where =
        network->VX9QueryAddress.empty() ? kstring("127.0.0.1") : network->VX9QueryAddress;
    kstring problem;
    if (!rozozi::KPeerCheck::GroupOfSetting(network->LocalPeerGroup, problem))
        Logger().Warning("LocalPeerGroup \"%s\" names no group (%s): only the administrator and "
                         "the server's own user run commands from this host",
                         network->LocalPeerGroup.c_str(), problem.c_str());
    // Binds, listens and starts the listener thread; a failure is logged by
    // the server socket and raised. The agent started above ends first: a
    // failed start ends the process, and a thread still logging then would
    // meet the logging already destroyed.
    try {
        Listen(where, uint16_t(network->VX9QueryPort), false);
    } catch (...) {
        snmp::KSnmpServer::Instance()->Stop();
        throw;
    }
    apiThread = std::thread([this] { vx9StartThread(nullptr); });
}

void InfoHub::Stop() {
    Logger().Info("QueryServer is shutting down");
    snmp::KSnmpServer::Instance()->Stop();
    {
        std::lock_guard<std::mutex> hold(ThreadState().mutex);
        stopping = true;
        ThreadState().changed.notify_all();
    }
    KServerSocket::Stop();
    // Joined, never left behind: the stop wakes the pause between attempts,
    // and an attempt in progress, which the client library's functions
    // cannot interrupt, ends within its connection time-out
    // (ConnectionTimeout), which bounds the stop.
    if (apiThread.joinable())
        apiThread.join();
    if (connected) {
        vx9Stop();
        connected = false;
    }
}

// ---- API connection -----------------------------------------------------------

int InfoHub::vx9StartThread(void*) {
    Logger().Info("QueryServer is initializing");
    const bool up = ConnectToApi();
    if (stopping) {
        // A stop that came during the attempt found connected clear and
        // left the new connection to this thread.
        if (up)
            vx9Stop();
        return 0;
    }
    connected = true;
    vx9RegisterEventHandler(&InfoHub::vx9EventHandler);
    RefreshDeviceCache();
    Logger().Info("QueryServer is up and running");
    return 0;
}

bool InfoHub::ConnectToApi() {
    bool firstFailure = true;
    while (!stopping) {
        const auto began = std::chrono::steady_clock::now();
        try {
            const char* failure = vx9Start(3, 4, 0);
            if (!failure) {
                vx9SetGlobalParam(2, 1);
                return true;
            }
            if (firstFailure)
                Logger().Info("QueryServer is waiting for vx9Server");
            else
                Logger().Notice("Could not connect to VX9 [%s], retrying...", failure);
            firstFailure = false;
        } catch (const KBaseException& e) {
            Logger().Error("Connection to VX9Server failed (%s)\n", e.what());
        } catch (...) {
            Logger().Error("Connection to VX9Server failed (unknown reason)\n");
        }
        std::unique_lock<std::mutex> hold(ThreadState().mutex);
        ThreadState().changed.wait_until(hold, began + kMinimumAttempt,
                                         [this] { return stopping.load(); });
    }
    return false;
}

void InfoHub::RefreshDeviceCache() {
    std::shared_ptr<Mib> installed;
    {
        std::lock_guard<std::mutex> hold(mibMutex);
        installed = mib;
    }
    if (installed)
        installed->UpdateDeviceCache();
}

int InfoHub::vx9EventHandler(int32_t, VX9_EVENT* event) {
    if (!event)
        return 0;
    InfoHub* hub = Instance();
    switch (event->Code) {
        case EV_CLIENT_DISCONNECT:
            hub->connected = false;
            Logger().Warning("QueryServer connection to vx9Server was broken");
            break;
        case EV_CLIENT_RECONNECT:
            hub->connected = true;
            hub->RefreshDeviceCache();
            Logger().Info("QueryServer connection to vx9Server was reestablished");
            break;
        case EV_CONFIG_RELOADED: {
            // The client library forgets its cached device data itself.
            VX9_COMMAND refresh{0, CM_REFRESH_DEVICE_DATA, nullptr};
            vx9SendCommand(0, &refresh);
            hub->RefreshDeviceCache();
            break;
        }
        default:
            break;
    }
    return 0;
}

// ---- Connections ------------------------------------------------------------

void InfoHub::OnClientConnect(rozozi::KClientSocket* client) {
    if (!client)
        throw InfoHubException("ClientSocket == NULL");
    try {
        const unsigned int limit = requestTimeoutMs;
        client->SetReadTimeout(limit);
        kstring request;
        client->Read(request);
        if (request.empty()) {
            Logger().Warning("Query Exception: No request within %u ms", limit);
            return;
        }
        const size_t end = request.find_first_of("\r\n");
        if (end != kstring::npos)
            request.erase(end);
        Logger().Trace("Query received: \"%s\"", request.c_str());
        kstring answer = AnswerRequest(request, client->GetHandle());
        Logger().Trace("Query response: \"%s\"", answer.c_str());
        if (!answer.empty())
            client->Write(answer);
        client->SignalFinalization();
    } catch (const std::exception& e) {
        // "Success" is the system's text after an orderly close.
        if (!strstr(e.what(), "uccess"))
            Logger().Warning("Query Exception: %s", e.what());
    }
}

kstring InfoHub::CommandRefusal(int descriptor) {
    const auto network = config::KConfig<config::NetworkConfig>::instance(false)->Get();
    return rozozi::KPeerCheck::ForServer(network->LocalPeerGroup).Refusal(descriptor);
}

kstring InfoHub::AnswerRequest(const kstring& request, int descriptor) {
    const std::list<kstring> batch = parseQueryBatch(request);
    if (batch.empty())
        return "INVALID QUERY: Batch corrupted";
    kstring answer;
    // Queries read; a command acts on the devices, so its peer is checked
    // once, at the request's first command.
    std::optional<kstring> refusal;
    try {
        for (const kstring& element : batch) {
            kstring part;
            if (StartsWith(element, kCommandPrefix)) {
                if (!refusal) {
                    refusal = CommandRefusal(descriptor);
                    if (!refusal->empty())
                        Logger().Warning("Refusing commands: %s", refusal->c_str());
                }
                if (!refusal->empty()) {
                    answer += "Command refused";
                    continue;
                }
            }
            TheParser(element, TextQuery, part);
            answer += part;
        }
    } catch (const std::out_of_range&) {
        answer.Format("Query failed (%d)", ksFail);
    }
    return answer;
}

std::list<kstring> InfoHub::parseQueryBatch(kstring request) {
    std::list<kstring> batch;
    size_t position = 0;
    while (position < request.size()) {
        const size_t separator = request.find_first_of(";|", position);
        const kstring piece = Trimmed(request.substr(position, separator - position));
        if (!piece.empty())
            batch.push_back(piece);
        if (separator == kstring::npos)
            break;
        batch.push_back(kstring(1, request[separator]));
        position = separator + 1;
    }
    return batch;
}

kstring InfoHub::ExtractSubquery(kstring& path) {
    const size_t dot = path.find('.');
    if (dot == kstring::npos)
        return kstring();
    kstring first = path.substr(0, dot);
    path.erase(0, dot + 1);
    return first;
}

void InfoHub::DiscardSubQueries(kstring& path) {
    const size_t dot = path.find('.');
    if (dot != kstring::npos)
        path.erase(dot);
}

// ---- Dispatch ---------------------------------------------------------------

void InfoHub::TheParser(const kstring& element, QueryType type, kstring& answer) {
    Dispatch(element, type, answer);
}

void InfoHub::TheParser(const snmp::SnmpGetV1& binding, QueryType type, kstring& answer) {
    const kstring dotted = itut::asn1::util::OidToString(binding.oid);
    Dispatch(dotted.empty() ? dotted : kstring(dotted.substr(1)), type, answer);
}

void InfoHub::Dispatch(const kstring& text, QueryType type, kstring& answer) {
    answer.clear();
    if (StartsWith(text, kQueryPrefix) || StartsWith(text, kEnterprisePrefix)) {
        const int result = Query(text, type, answer);
        if (result != ksSuccess)
            answer.Format("Query failed (%d)", result);
    } else if (StartsWith(text, kCommandPrefix)) {
        const int result = parseCommand(query::KQuery(text.substr(strlen(kCommandPrefix))), answer);
        if (result == ksSuccess)
            answer = "Executed";
        else
            answer.Format("Command failed (%d)", result);
    } else if (StartsWith(text, kOidPrefix)) {
        OidGet(text.substr(strlen(kOidPrefix)), answer);
    } else if (text == ";" || text == "|") {
        answer = text;
    } else {
        answer.Format("Query failed (%d)", ksInvalidParams);
    }
}

int InfoHub::Query(const kstring& text, QueryType type, kstring& answer) {
    // A text element that begins with the enterprise prefix is read as if
    // it began with "QUERY ".
    const size_t skip =
        type == TextQuery ? kQueryPrefixSize : std::min(text.size(), kEnterprisePrefixSize);
    const query::KQuery path(text.substr(std::min(text.size(), skip)));
    if (path.head != "vx9" && path.head != "1")
        return ApiQuery(text.substr(std::min(text.size(), kQueryPrefixSize)), answer);
    const query::KQuery entry(path.rest);
    const std::string& name = entry.head;
    if (name == "DeviceCount" || name == "1") {
        const int count = vx9GetDeviceCount();
        if (count < 1)
            return ksNotConnected;
        answer.Format("%d", count);
        return ksSuccess;
    }
    if (name == "DeviceType" || name == "2")
        return parseDeviceType(entry, answer);
    if (name == "Config" || name == "3")
        return parseConfig(entry, answer, type);
    if (name == "Status" || name == "4")
        return parseDeviceStatus(entry, answer, type);
    if (name == "ChannelStats" || name == "5")
        return parseChannelStats(entry, answer, type);
    if (name == "Connected") {
        answer = connected ? "1" : "0";
        return ksSuccess;
    }
    return ksInvalidParams;
}

void InfoHub::OidGet(const kstring& text, kstring& answer) {
    try {
        snmp::SnmpGetV1 binding;
        binding.oid = itut::asn1::util::StringToOid(text);
        std::shared_ptr<Mib> installed;
        {
            std::lock_guard<std::mutex> hold(mibMutex);
            installed = mib;
        }
        if (!installed)
            throw InfoHubException("No MIB tree is installed in this query server");
        installed->Get(binding);
        answer = itut::asn1::util::ToString(binding.value);
    } catch (const KBaseException& e) {
        answer.Format("OID Query Failed: %s", e.what());
    }
}

}  // namespace infohub
