#pragma once
// The value of one key of an event's parameter text (key="value" pairs),
// shared by the main library and the client library.

#include "VX9/vx9api.h"

// The caller has checked the event, name, buffer and size. 0 with the value
// copied (always terminated), 9 when it had to be cut, 5 when the key is
// absent or the text does not parse.
int ReadEventParamText(const VX9_EVENT* event, const char* name, char* buffer, int size);
