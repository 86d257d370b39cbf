#pragma once
// The query server: answers batches of text queries, commands and object
// identifier GETs over TCP, one connection at a time, from what the API
// server reports through the client library. It connects to the API server
// in a thread of its own and follows the connection through the client
// library's events; queries are answered before the connection exists
// (they then fail with the client library's not-connected code).

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "ROzozi/DQ7/Basics/KServerSocket.h"
#include "ROzozi/KBaseException.h"
#include "ROzozi/KLogger.h"
#include "ROzozi/kstring.h"
#include "VX9/vx9api.h"
#include "ss7/KQuery.h"

namespace infohub {

namespace snmp {
class SnmpGetV1;
}

// Who asks the dispatcher: a sub-query of a text request, or an SNMP GET
// below the MIB's legacy subtree, where link, channel and call numbers
// count from 1.
enum QueryType { TextQuery = 0, SnmpQuery = 1 };

// What the query server needs of the MIB.
class Mib {
public:
    virtual ~Mib() = default;
    // The GET of one binding; raises a KBaseException for an object that the
    // MIB does not answer.
    virtual void Get(snmp::SnmpGetV1& binding) = 0;
    virtual void UpdateDeviceCache() = 0;
};

class InfoHub;
using InfoHubException = KTemplateException<InfoHub>;

class InfoHub : public rozozi::KServerSocket {
public:
    static InfoHub* Instance();
    static KLogger& Logger();

    // Starts the listener and the API connection thread.
    void Run();
    void Stop();

    void OnClientConnect(rozozi::KClientSocket* client) override;
    ~InfoHub() override;

    static std::list<rozozi::kstring> parseQueryBatch(rozozi::kstring request);
    void TheParser(const rozozi::kstring& element, QueryType type, rozozi::kstring& answer);
    void TheParser(const snmp::SnmpGetV1& binding, QueryType type, rozozi::kstring& answer);
    static rozozi::kstring ExtractSubquery(rozozi::kstring& path);
    static void DiscardSubQueries(rozozi::kstring& path);
    static bool CheckTotalChannelQuery(rozozi::kstring path);

    int vx9StartThread(void* argument);
    static int vx9EventHandler(int32_t value, VX9_EVENT* event);

    bool IsConnected() const { return connected; }

    // How long a connection may stay silent before it is closed without an
    // answer: connections are served one at a time, so a silent client
    // would hold every other one back.
    static constexpr unsigned int DefaultRequestTimeoutMs = 5000;
    void SetRequestTimeout(unsigned int ms) { requestTimeoutMs = ms; }

    // The MIB that the "OID " kind reads and whose device cache follows the
    // API connection: the agent's tree unless another is installed. Null:
    // none. Returns the one it replaces.
    std::shared_ptr<Mib> SetMib(std::shared_ptr<Mib> mib);

    // The status handlers.
    int parseDeviceStatus(query::KQuery query, rozozi::kstring& answer, QueryType type);
    int parseDeviceLinkStatus(query::KQuery query, rozozi::kstring& answer, QueryType type);
    int parseDeviceChannelStatus(query::KQuery query, rozozi::kstring& answer, QueryType type);
    int parseDeviceGSMChannelStatus(query::KQuery query, rozozi::kstring& answer, QueryType type);
    int parseChannelStats(query::KQuery query, rozozi::kstring& answer, QueryType type);

    // The configuration handlers and the commands.
    int parseConfig(query::KQuery query, rozozi::kstring& answer, QueryType type);
    int parseDeviceConfig(query::KQuery query, rozozi::kstring& answer);
    int parseLinkConfig(query::KQuery query, rozozi::kstring& answer, QueryType type, bool hi);
    int parseChannelConfig(query::KQuery query, rozozi::kstring& answer, QueryType type);
    int parseApiConfig(query::KQuery query, rozozi::kstring& answer);
    int parseOBXConfig(query::KQuery query, rozozi::kstring& answer);
    int parseDeviceType(query::KQuery query, rozozi::kstring& answer);
    int parseCommand(query::KQuery command, rozozi::kstring& answer);
    int runGSMCommand(query::KQuery command, rozozi::kstring& answer);

private:
    InfoHub();

    void Dispatch(const rozozi::kstring& text, QueryType type, rozozi::kstring& answer);
    int Query(const rozozi::kstring& text, QueryType type, rozozi::kstring& answer);
    void OidGet(const rozozi::kstring& text, rozozi::kstring& answer);
    // The answers of a request's batch; a command is answered "Command
    // refused" when the peer on the descriptor may not run commands.
    rozozi::kstring AnswerRequest(const rozozi::kstring& request, int descriptor);
    // Why the peer on the descriptor may not run commands; empty when it may.
    rozozi::kstring CommandRefusal(int descriptor);
    // True once vx9Start succeeded; false when a stop ended the attempts.
    bool ConnectToApi();
    void RefreshDeviceCache();
    int BlockLink(int device, int link);
    int ChannelTotal(int device, const rozozi::kstring& field, rozozi::kstring& answer);

    std::atomic<bool> connected{false};
    std::atomic<bool> stopping{false};
    std::atomic<unsigned int> requestTimeoutMs{DefaultRequestTimeoutMs};
    std::thread apiThread;
    std::mutex mibMutex;
    std::shared_ptr<Mib> mib;
};

// Link, channel and call numbers of an SNMP path count from 1.
inline int FromSnmp(int number, QueryType type) {
    return type == SnmpQuery && number > 0 ? number - 1 : number;
}

// The API's text query with an answer buffer of 2048 bytes: 0 and the
// answer, or the API's code.
int ApiQuery(const rozozi::kstring& text, rozozi::kstring& answer);

}  // namespace infohub
