#pragma once
// What the lifecycle uses of the managers and servers of the other
// subsystems: the ISDN manager, the media-server connection, the control
// server of the Ethernet-attached modules and the SS7 manager.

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
};
