#pragma once
// Command and event definition tables: for every device type one table of
// 256 command rows (indexed by API command code) and one of 256 event rows
// (indexed by the code the board puts in its event buffer).

#include <cstddef>
#include <cstdint>

#include "VX9/vx9api.h"

constexpr int KDefRowCount = 256;
constexpr int KDeviceTypeCount = 25;

// One row of a family's definitions as it is written down; first..last is a
// range of codes that share the columns.
struct KDefRow {
    uint8_t first;
    uint8_t last;
    const char* name;
    uint8_t mapped;
    uint32_t length;
    uint32_t paramSize;
    uint32_t paramType;
    uint8_t interface;
    uint16_t objectKind;
};

class KProtocolDefs {
public:
    KProtocolDefs();
    virtual ~KProtocolDefs();
    KProtocolDefs(const KProtocolDefs&) = delete;
    KProtocolDefs& operator=(const KProtocolDefs&) = delete;

    virtual void LoadDefinitions() {}
    virtual bool CheckItem(int index);

    void DefineCmd(unsigned char code, unsigned char mapped, unsigned int length,
                   unsigned int paramSize, KParamType paramType, unsigned char interface,
                   unsigned short objectKind, const char* name);
    VX9_CMD_DEF& operator[](int index) { return rows[index]; }
    VX9_CMD_DEF* GetDefs() { return rows; }
    VX9_CMD_DEF* GetDefByRef(int mapped);
    void SetDefaultCallback(KDefHandler handler);
    uint32_t GetCount() const { return count; }

    // The default command handler: every command it receives is not available.
    static int CmdNotAvailable(...);

    // Writes this table's definitions into another row array (the module
    // command table gathers several families in one array).
    void UseRows(VX9_CMD_DEF* target) { rows = target; }

protected:
    void Define(const KDefRow* table, size_t n);

private:
    uint32_t reverse[KDefRowCount] = {};
    VX9_CMD_DEF* rows;
    uint32_t count = 0;
    VX9_CMD_DEF* ownedRows;
};

class KMixerCmdDefs : public KProtocolDefs {
public:
    void LoadDefinitions() override;
};
class KMixerEvtDefs : public KProtocolDefs {
public:
    void LoadDefinitions() override;
};

class KE1CommandDefs : public KMixerCmdDefs {
public:
    void LoadDefinitions() override;
};
class KFXCommandDefs : public KMixerCmdDefs {
public:
    void LoadDefinitions() override;
};
class KGsmCommandDefs : public KMixerCmdDefs {
public:
    void LoadDefinitions() override;
};
class KConfCommandDefs : public KMixerCmdDefs {
public:
    void LoadDefinitions() override;
};

class KE1EventDefs : public KMixerEvtDefs {
public:
    void LoadDefinitions() override;
};
class KFXEventDefs : public KMixerEvtDefs {
public:
    void LoadDefinitions() override;
};
class KGsmEventDefs : public KMixerEvtDefs {
public:
    void LoadDefinitions() override;
};
class KConfEventDefs : public KMixerEvtDefs {
public:
    void LoadDefinitions() override;
};

class KNoneCommandDefs : public KProtocolDefs {};
class KNoneEventDefs : public KProtocolDefs {};

// The Ethernet-attached modules carry E1, GSM and FX lines: one command
// table with the E1 rows, then the GSM rows, then the FX rows, a later row
// replacing an earlier one of the same code.
class KRivizCommandDefs : public KE1CommandDefs {
public:
    void LoadDefinitions() override;

private:
    KGsmCommandDefs gsm;
    KFXCommandDefs fx;
};

class KProtocolDefsManager {
public:
    KProtocolDefsManager();
    ~KProtocolDefsManager();
    KProtocolDefsManager(const KProtocolDefsManager&) = delete;
    KProtocolDefsManager& operator=(const KProtocolDefsManager&) = delete;

    VX9_CMD_DEF* GetDef(int deviceType, KCmdType type, int code);
    VX9_CMD_DEF* GetEvtDefByRef(int deviceType, int code);
    KProtocolDefs* GetTable(int deviceType, KCmdType type);

private:
    KProtocolDefs** commands;
    KProtocolDefs** events;
};

// Created by the library's start, deleted by its stop.
extern KProtocolDefsManager* ProtocolDefsManager;
