#pragma once
// The envelope client of the media-server connection, with the log source,
// logger options and label of the "mediacontrol" channel.

#include "ROzozi/KCommClient.h"

namespace hmp {

class ZAruClient : public comm::KCommClient {
public:
    static constexpr unsigned ControlLogOptions = 2;
    static constexpr unsigned CommLogOptions = 1024;
    static constexpr int LoggerFlags = 1;

    ZAruClient()
        : comm::KCommClient(klsMedia, ControlLogOptions, CommLogOptions, "mediacontrol",
                            LoggerFlags) {}
};

}  // namespace hmp
