#pragma once
// What the API front end uses of the managers and servers of the other
// subsystems: the ISDN manager, the media-server connection, the control
// server of the Ethernet-attached modules, the SS7 manager, the VoIP
// command handler and the software SIP device.

#include "ROzozi/kstring.h"
#include "VX9/vx9api.h"

class KApiIsdnManager {
public:
    virtual ~KApiIsdnManager() = default;
    // Tells the ISDN side that the library stops, before the devices go.
    virtual void SetTerminated() = 0;
};

class KApiMediaConnection {
public:
    virtual ~KApiMediaConnection() = default;
    virtual void Connect() = 0;
    virtual void Disconnect() = 0;
};

class KApiModuleServer {
public:
    virtual ~KApiModuleServer() = default;
    virtual void StartServerThread() = 0;
    // Stops the listener, disconnects every module session and waits until
    // none is left.
    virtual void Shutdown() = 0;
};

class KApiSS7Manager {
public:
    virtual ~KApiSS7Manager() = default;
    // Ends the remote SS7 link (its listener and sessions).
    virtual void FinalizeRemote() = 0;
    // Answers an "ss7" query (the text after "ss7."); a result code.
    virtual int QueryInformation(const char* query, char* buffer, int size) = 0;
};

// The VoIP commands that the API runs whatever the device number.
class KApiVoIPHandler {
public:
    virtual ~KApiVoIPHandler() = default;
    virtual int CmdSipRegister(VX9_COMMAND* command) = 0;
    virtual int CmdCancelCall(VX9_COMMAND* command) = 0;
    virtual int CmdSipMessageSummary(VX9_COMMAND* command) = 0;
    virtual int CmdSipOptions(VX9_COMMAND* command) = 0;
    virtual int CmdSipRegisterResponse(VX9_COMMAND* command) = 0;
};

// The software SIP device as the "voip" queries reach it.
class KApiSipDevice {
public:
    virtual ~KApiSipDevice() = default;
    virtual int Query(const rozozi::kstring& query, rozozi::kstring& answer) = 0;
};

// Text queries and settings that other subsystems answer.
class KApiQueries {
public:
    virtual ~KApiQueries() = default;
    // "link", "Channel" and "vx9.Status.GSMChannel" queries (the text after
    // the area); result codes.
    virtual int QueryLink(const char* query, char* buffer, unsigned size) = 0;
    virtual int QueryChannel(const char* query, char* buffer, unsigned size) = 0;
    virtual int QueryGsmChannel(const char* query, char* buffer, unsigned size) = 0;
    // The software SIP device; null when there is none.
    virtual KApiSipDevice* SipDevice() = 0;
    // MfcPatternCountry of the System section of system.yaml.
    virtual int MfcPatternCountry() = 0;
    // The VoIP gateway's text query entry; non-zero on failure.
    virtual int GwQuery(const rozozi::kstring& query, rozozi::kstring& answer) = 0;
};
