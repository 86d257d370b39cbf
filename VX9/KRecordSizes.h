#pragma once
// The sizes of the configuration and status records by object id, as
// vx9GetStructSize answers them; shared by the main library and the client
// library, which checks a caller's buffer against them before it asks.

int RecordSize(int status, unsigned int object);
