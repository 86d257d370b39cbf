#pragma once
// The log manager's connection to the log server on the same host: reload
// messages come in, reload requests go out. The transport behind it is
// installed by the socket layer; a process without one never connects.

#include <functional>
#include <memory>

#include "ROzozi/kstring.h"

class KReloadMessage;

class KLogServerLink {
public:
    enum class KReceive {
        Message,  // a reload message arrived
        Ended,    // the peer ended the connection
        Closed    // the connection failed or was terminated
    };

    virtual ~KLogServerLink() = default;
    // Sends one log record (a request has the writer name "0"); throws a
    // std::exception when it cannot.
    virtual void Send(const rozozi::kstring& writerName, const rozozi::kstring& text) = 0;
    // Blocks until a reload message arrives or the connection ends.
    virtual KReceive Receive(KReloadMessage& message) = 0;
    // Ends the connection; a blocked Receive returns.
    virtual void Terminate() = 0;
    // Sends the end of the stream after the records sent so far, so that the
    // server reads each of them before it ends the connection (a blocked
    // Receive then returns Ended). False when the link has no such end: the
    // caller does not wait for it then.
    virtual bool EndSending() { return false; }
};

// Opens a link to the log server at host and port; throws a std::exception
// when the server cannot be reached.
using KLogServerConnector =
    std::function<std::unique_ptr<KLogServerLink>(const char* host, int port)>;
