#pragma once
// The gateway's entry points, exported from the main library under their
// C++ names (the argument types are part of the symbol).

#include "ROzozi/kstring.h"

namespace comm {
class KEnvelope;
}

#define GW_API __attribute__((visibility("default")))

using KGwEventHandler = int (*)(comm::KEnvelope&);

GW_API int GwInit(unsigned int voipChannels, unsigned int interconnectionChannels);
GW_API int GwFinalize();
GW_API int GwSendCommand(comm::KEnvelope& envelope);
GW_API int GwQuery(const rozozi::kstring& query, rozozi::kstring& answer);
// Null puts the dummy handler back.
GW_API void GwRegisterEventHandler(KGwEventHandler handler);
GW_API int GwDummyEventHandler(comm::KEnvelope& envelope);
// The registered handler's result; 1 when it threw.
GW_API int GwSendEvent(comm::KEnvelope& envelope);
