#pragma once
// Turns one API request of a client session into one call of the main
// library's exported API and its result into the answer; forwards the
// library's events and received SS7 messages to the sessions. One object per
// session, holding the session's "API" logger; the two callbacks keep no
// state.

#include "ROzozi/KCommChannel.h"
#include "ROzozi/KEnvelope.h"
#include "ROzozi/KLogger.h"
#include "VX9/vx9api.h"

namespace vx9server::api {

class KMsgHandler {
public:
    // The largest answer a text query gets: the answer travels as a text,
    // which a reader refuses beyond 2048 bytes with its NUL.
    static constexpr unsigned int MaxQueryAnswerSize = 2048;

    KMsgHandler();

    KLogger& GetLogger() { return logger; }

    // Executes one module-5 request and answers it; never lets an exception out.
    void HandleApiMessages(comm::KEnvelope& request, comm::KCommChannel& channel);
    void HandleApiCommand(comm::KEnvelope& request, comm::KCommChannel& channel);
    void HandleApiFunction(comm::KEnvelope& request, comm::KCommChannel& channel);

    // Registered with vx9RegisterEventHandler; returns 0.
    static int vx9EventHandler(int object, VX9_EVENT* event);
    // Registered with vx9Ss7RegisterReceivedMessageCallback; returns 0.
    static int kss7EventHandler(unsigned char serviceIndicator, const unsigned char* data,
                                unsigned int length);

private:
    void AnswerStatus(comm::KEnvelope& request, comm::KCommChannel& channel);
    void AnswerConfig(comm::KEnvelope& request, comm::KCommChannel& channel);
    void AnswerRecord(comm::KEnvelope& request, comm::KCommChannel& channel, int kind);
    void AnswerQuery(comm::KEnvelope& request, comm::KCommChannel& channel);
    void AnswerRawCommand(comm::KEnvelope& request, comm::KCommChannel& channel);
    void AnswerSs7Message(comm::KEnvelope& request, comm::KCommChannel& channel);
    void AnswerDeviceCount(comm::KEnvelope& request, comm::KCommChannel& channel);
    void AnswerDeviceType(comm::KEnvelope& request, comm::KCommChannel& channel);
    void AnswerChannelStats(comm::KEnvelope& request, comm::KCommChannel& channel);
    void AnswerGlobalParam(comm::KEnvelope& request, comm::KCommChannel& channel);

    KLogger logger;
};

}  // namespace vx9server::api
