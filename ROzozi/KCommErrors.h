#pragma once
// The owners of the envelope protocol's exceptions: the channel itself, a
// client's request, and a client's handshake (which is never retried).

#include "ROzozi/KBaseException.h"

namespace comm {

struct _Error_COMM_ {};
struct KCommClientError {};
struct KCommClientHandshakeError {};

using KCommException = KTemplateException<_Error_COMM_>;
using KCommClientException = KTemplateException<KCommClientError>;
using KCommHandshakeException = KTemplateException<KCommClientHandshakeError>;

}  // namespace comm
