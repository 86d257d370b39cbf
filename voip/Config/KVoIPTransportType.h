#pragma once
// The SIP transports that "SipTransportType" of the VoIP document selects.

enum KVoIPTransportType : unsigned {
    kvttUdp = 0,
    kvttTcp = 1,
    kvttTls = 2,
    kvttWs = 3,
    kvttWss = 4,
    kvttNotGiven = 5,
};

// "UDP", "TCP", "TLS", "WS", "WSS", "NotGiven"; "Unknown" outside the values.
const char* GetStringKVoIPTransportType(unsigned type);
