#pragma once
// Message sending control: how the circuit procedures send ISUP messages to
// the network and report to the application side, by request and indication
// codes. Not in this stack yet: no procedure asks.

class MessageSendingControl {};
