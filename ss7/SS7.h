#pragma once
// The process-wide facade of the SS7 stack: builds the running objects from
// the ss7 configuration, routes every primitive between the stack's modules
// by destination, holds the one handler through which the stack reaches the
// physical and application sides, and answers the "ss7" text queries.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ROzozi/KLogger.h"
#include "ROzozi/KReadWriteLock.h"
#include "ROzozi/kstring.h"
#include "ss7/SS7Primitives.h"
#include "ss7/config/Kss7.h"
#include "ss7/mtp3/MTP3.h"

class MTP2;

// ISUP's entry for the primitives addressed to module 5, its part of a
// (re)load and its text queries.
class KIsupEntry {
public:
    virtual ~KIsupEntry() = default;
    virtual void ReceiveMessage(SS7_DATA& data) = 0;    // 20, 21, 27
    virtual void ReceivePrimitive(SS7_DATA& data) = 0;  // 24, 25, 26
    // The stack it is bound to (SetIsupEntry), null when unbound.
    virtual void Attach(SS7*) {}
    // Applies ISUP's circuit groups, after level 3: an unchanged group keeps
    // its circuits and calls, a changed one is rebuilt, a removed one is
    // taken out. Runs under the stack's writer lock and may raise to refuse
    // the configuration.
    virtual void LoadConfigs(const config::Kss7&) {}
    // After LoadConfigs, outside the writer lock: the groups it took out
    // release their calls towards the application and are destroyed, the
    // rebuilt ones start again.
    virtual void Reloaded() {}
    // The text after "isup."; 0 answered, 1 not.
    virtual int QueryIsup(const std::string&, char*, unsigned) { return 1; }
};

class SS7 {
public:
    using EventHandler = int (*)(SS7_DATA&);

    SS7();
    ~SS7();
    SS7(const SS7&) = delete;
    SS7& operator=(const SS7&) = delete;

    // The process's stack: created and started on first use (once, under a
    // lock), then kept in myInstance.
    static SS7& Instance();
    static SS7* myInstance;
    // The second start-up step: loads ss7.yaml (once) and the stack.
    static void DelayedStartup(void* facade);
    // The SS7 part of a configuration reload: the process's stack, when it
    // exists, is rebuilt from the reloaded ss7.yaml.
    static void ReloadProcessStack();

    // Applies a configuration section to the stack; returns 1. A level-2
    // link, link set or circuit group whose settings are unchanged keeps
    // running with its state and calls; a changed one is rebuilt and, when
    // its predecessor was started, started again; a removed one is stopped.
    // On a failure the text is logged, the stack finalised and the error
    // raised.
    int LoadAndCheckConfigs(const config::Kss7& configuration);
    int LoadAndCheckConfigs() { return LoadAndCheckConfigs(config::Kss7::Instance()); }
    void Finalize();

    MTP2* GetMtp2(const rozozi::kstring& name);
    MTP2* GetMtp2(unsigned index);
    int GetMTP2LinkCount();
    MTP3& GetMTP3() { return *mtp3; }

    // The handler of destinations 2 and 6 (one per process); returns the
    // previous one.
    static EventHandler RegisterEventHandler(EventHandler handler);
    // Binds ISUP (null unbinds); it takes part in every later load.
    void SetIsupEntry(KIsupEntry* entry);
    // The ISUP of the process's stack: bound when the stack is created, or
    // at once (and the stack reloaded) when it already runs.
    static void SetProcessIsup(KIsupEntry* entry);

    int SendCommand(SS7_DATA& data);
    int MTP2Command(SS7_DATA& data);
    int ISUPCommand(SS7_DATA& data);

    // The application's raw MTP3 payload (SIO, label, SIF): 0 sent, 1 no
    // route, 5 refused (shorter than SIO and label, longer than a signal unit
    // carries, or an OPC that is not the chosen link set's own).
    int SendCustomMessage(const unsigned char* message, unsigned length);
    // Level 2 carries at most 273 octets of SIO and SIF (label included).
    static constexpr unsigned kLongestPayload = 273;
    // SIO and routing label.
    static constexpr unsigned kShortestPayload = 5;

    int QuerySS7(const char* query, char* answer, unsigned size);
    int QueryMTP2(const std::string& query, char* answer, unsigned size);
    int QueryLink(const std::string& query, char* answer, unsigned size);

    KReadWriteLock& Lock() { return lock; }
    KLogger& Logger() { return logger; }

private:
    using LinkList = std::vector<std::unique_ptr<MTP2>>;
    // What a reload or Finalize took out of the stack, released outside the
    // writer lock (the links' threads and timers may wait for the reader
    // lock): level 3 is unbound from level 2 first, then destroyed, then
    // the level-2 links.
    struct Retired {
        LinkList links;
        std::unique_ptr<MTP3::Tables> tables;
        // A reload tells ISUP of the destinations of the link sets it takes
        // out; Finalize, which stops the whole stack, leaves ISUP alone.
        bool withdraw = false;
        ~Retired();
    };
    // Keeps every link whose name, position and settings are unchanged,
    // builds the others and hands back those it replaced; the new links
    // whose predecessor of the same name had been started are added to
    // toStart.
    LinkList LoadMTP2LinkConfigs(const config::Kss7& configuration, std::vector<MTP2*>& toStart);
    // Level 2 started (again) outside the writer lock: the rebuilt links
    // and the kept ones that level 3 bound to a rebuilt link set; first the
    // links of kept link sets that were bound to a rebuilt level-2 link
    // fail at level 3.
    void StartLinks(const std::vector<MTP2*>& rebuilt, const std::vector<MTP2*>& rebound,
                    const std::vector<MTP3Link*>& relinked);
    // Takes the links out of the stack.
    LinkList Mtp2LinksClear();

    KReadWriteLock lock;
    LinkList links;
    std::unique_ptr<MTP3> mtp3;
    KLogger logger;
    KIsupEntry* isup = nullptr;
    bool firstTime = true;
};

extern "C" {
// Sends the application's raw MTP3 payload; ksInvalidParams for a length of
// 0 or below.
__attribute__((visibility("default"))) int vx9Ss7SendCustomMessage(unsigned char* message,
                                                                   int length);
// The application's callback for every received user-part message.
__attribute__((visibility("default"))) int vx9Ss7RegisterReceivedMessageCallback(
    int (*callback)(unsigned char serviceIndicator, const unsigned char* message, unsigned length));
}
