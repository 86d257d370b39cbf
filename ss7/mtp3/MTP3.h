#pragma once
// Level 3 of the stack (Q.704): the point codes, link sets and routes of the
// configuration; routes every outgoing message by its destination point
// code to the first working link of the first available link set of a
// route, and distributes received messages: network management and the link
// test stay here, ISUP goes to the ISUP manager, and every user part message
// is also offered to the application's callback.
//
// Level 3 has no lock of its own: the stack's reader/writer lock keeps a
// reload away, and a link's state changes under its level-2 link's lock.

#include <atomic>
#include <memory>
#include <span>
#include <vector>

#include "ROzozi/KLogger.h"
#include "ROzozi/kstring.h"
#include "ss7/mtp3/KPointCode.h"
#include "ss7/mtp3/MTP3LinkSet.h"
#include "ss7/mtp3/MTP3Msg.h"

class MTP2;
class SS7;
namespace config {
class Kss7;
struct KLinkset;
}  // namespace config

class MTP3 {
public:
    using ReceivedMessageCallback = int (*)(unsigned char serviceIndicator,
                                            const unsigned char* payload, unsigned length);
    // The signalling link test pattern: 13 printable characters and a zero.
    static constexpr unsigned kTestPatternOctets = 14;
    static const uint8_t kTestPattern[kTestPatternOctets];

    // What a configuration builds; a reload replaces it whole.
    struct Tables {
        std::vector<KPointCode> pointCodes;
        std::vector<std::unique_ptr<MTP3LinkSet>> linkSets;
        std::vector<MTP3Route> routes;
        ~Tables();
    };

    explicit MTP3(SS7& stack);
    ~MTP3();
    MTP3(const MTP3&) = delete;
    MTP3& operator=(const MTP3&) = delete;

    // Builds the tables of a configuration (level-3 links bound to the
    // stack's level-2 links by name) and hands back the tables it replaces;
    // the caller unbinds and destroys them once no level-2 link can reach
    // them any more. A link set whose position and settings are unchanged
    // moves over with its state; those of its links whose level-2 link was
    // rebuilt are bound to the new one, out of service, and added to
    // relinked (each to be failed on its own, LinkRelinked). The started
    // level-2 links that a rebuilt link set binds are added to rebound, to
    // align again.
    // A name that is not configured raises "Invalid PointCode name: %s" or
    // "Invalid LinkSet name: %s" and leaves the tables as they were.
    std::unique_ptr<Tables> Load(const config::Kss7& configuration, std::vector<MTP2*>& rebound,
                                 std::vector<MTP3Link*>& relinked);
    std::unique_ptr<Tables> Clear();
    void Initialize();

    MTP3LinkSet& GetLinkSet(const rozozi::kstring& name) const;
    const KPointCode& GetPointCode(const rozozi::kstring& name) const;
    const MTP3Route& GetRoute(const rozozi::kstring& name) const;
    MTP3Link& GetLink(int mtp2Index) const;
    const Tables& GetTables() const { return *tables; }

    MTP3Link* GetWorkingSignallingLink(const MTP3LinkSet& set);
    MTP3Link* GetWorkingSignallingLink(const KPointCode& dpc);

    // MTP-TRANSFER request: 0 sent, 1 no route or no working link.
    int MTPTransferRequest(MTP3Msg& msg);
    // The application's raw message: as a transfer request, but refused
    // (5) when its OPC is not the chosen link set's origin point code.
    int CustomTransferRequest(MTP3Msg& msg);

    void ReceivedMessage(MTP3Link& link, MTP3Msg& msg, bool passive);
    void ManagementReceive(MTP3Link& link, MTP3Msg& msg);
    void TestSendSLTM(MTP3Link& link);
    void TestReceive(MTP3Link& link, MTP3Msg& msg);
    void RouteManagementSendTRA(MTP3Link& link, unsigned char ignored);
    void RouteManagementRecvTRA(MTP3Link&, unsigned char) {}

    // One callback per process; null removes it. Returns 0.
    static int RegisterReceivedMessageCallback(ReceivedMessageCallback callback);

    // The text queries below "mtp3" (link sets and routes) and below
    // "pointCode": 0 with the answer written, 1 when not answered.
    int QueryMTP3(const std::string& query, char* answer, unsigned size) const;
    int QueryLinkSet(const std::string& query, char* answer, unsigned size) const;
    int QueryRoute(const std::string& query, char* answer, unsigned size) const;
    int QueryPointCode(const std::string& query, char* answer, unsigned size) const;

    SS7& Stack() const { return stack; }
    KLogger& Management() { return management; }
    KLogger& Debug() { return debug; }
    KLogger& Test() { return test; }

private:
    // The link set of the old tables at that position, taken out of them,
    // when nothing it was built from changed; else null.
    std::unique_ptr<MTP3LinkSet> KeptLinkSet(Tables& old, int id, const rozozi::kstring& name,
                                             const config::KLinkset& entry,
                                             const KPointCode& origin, const KPointCode& adjacent);
    void LoadRoutes(const config::Kss7& configuration, Tables& next);
    void ReturnKept(Tables& next, const std::vector<bool>& kept);
    // The link chosen for a message, logged as a transfer request; null
    // when none.
    MTP3Link* ChooseLink(MTP3Msg& msg);
    int Send(MTP3Link& link, MTP3Msg& msg);
    // A changeover or changeback order of the adjacent point about a link
    // of the set, acknowledged on the link it came on.
    void ChangeoverAnswer(MTP3Link& link, MTP3Msg& msg, uint8_t code);
    void TestAnswer(MTP3Link& link, MTP3Msg& msg);
    void TestAcknowledged(MTP3Link& link, MTP3Msg& msg);
    void DistributeToIsup(MTP3Msg& msg, bool passive);

    SS7& stack;
    std::unique_ptr<Tables> tables;
    mutable KLogger management;
    mutable KLogger debug;
    mutable KLogger test;
    static std::atomic<ReceivedMessageCallback> callback;
};
