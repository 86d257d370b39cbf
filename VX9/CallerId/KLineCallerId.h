#pragma once
// Binds an analog line to the caller-ID profile that its line profile
// names: at start-up and at every configuration reload. A name of no
// profile ("off") leaves the line without caller ID; a callerid.yaml that
// cannot be read keeps the line's binding as it was, with a Warning.

class ChannelCIdDetector;
class ChannelCIdGenerator;
class KMixerChannel;

void BindLineCallerId(KMixerChannel& line, ChannelCIdDetector& binding);
void BindLineCallerId(KMixerChannel& line, ChannelCIdGenerator& binding);
