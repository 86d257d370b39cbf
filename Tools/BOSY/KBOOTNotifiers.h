#pragma once
// How the BOOTP and TFTP servers report the progress of one module. A server
// holds a pointer to its notifier; null means no notification.

class KBOOTPNotifier {
public:
    virtual ~KBOOTPNotifier() = default;
    // client: the module's address text; phase: a KBOOTStatus number.
    virtual void ClientStatus(const char* client, int phase) = 0;
};

class KTFTPNotifier {
public:
    virtual ~KTFTPNotifier() = default;
    // client: the module's address text; status: a KTFTPStatus number.
    virtual void ClientStatus(const char* client, int status, const char* text) = 0;
};

// Both write one Trace line on the service's log.
class KBOOTPPrintfNotifier : public KBOOTPNotifier {
public:
    void ClientStatus(const char* client, int phase) override;
};

class KTFTPPrintfNotifier : public KTFTPNotifier {
public:
    void ClientStatus(const char* client, int status, const char* text) override;
};
