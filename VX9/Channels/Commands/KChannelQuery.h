#pragma once
// The text query of a channel: "<device>.<channel>.<key>" answers the
// channel's dial number, addresses, call duration, average call time,
// recording and cadence status.

#include <cstdint>
#include <functional>
#include <memory>

#include "ROzozi/kstring.h"
#include "callprogress/KCallStatus.h"

// What the query reads of a channel.
class KQueriedChannel {
public:
    virtual ~KQueriedChannel() = default;
    virtual bool IsRecording() const = 0;
    virtual rozozi::kstring GetDestinationAddress() const = 0;
    virtual rozozi::kstring GetOriginAddress() const = 0;
    virtual KCallStatus GetCurrentCallStatus() const = 0;
    // The millisecond tick the call started at; 0 when no call runs.
    virtual uint32_t GetCallStartTick() const = 0;
    // Seconds of all ended calls.
    virtual uint64_t GetTotalCallTime() const = 0;
    virtual uint32_t GetStatistic(unsigned index) const = 0;
    virtual bool IsPlayingCadence() const = 0;
};

// The queried channel of a device, kept alive while the query runs, and on
// the high-impedance recording devices (types 3 and 24) its complementary
// channel, which hears the other side of the same timeslot.
class KQueryTarget {
public:
    virtual ~KQueryTarget() = default;
    virtual int GetDeviceType() const = 0;
    virtual const KQueriedChannel& Channel() const = 0;
    // Null on other devices.
    virtual const KQueriedChannel* Complement() const = 0;
};

class KChannelQuery {
public:
    static constexpr uint32_t OriginAddressLimit = 20;

    // 0 answered; 5 for a key outside the table (nothing written). At most
    // length bytes are written; a text that fills them is not terminated.
    // Unknown devices and channels throw as their lookups do.
    static int QueryInformation(const char* query, char* answer, uint32_t length);

    // Finds the channel of a device: the device manager's device and its
    // channel list. Null goes back to the library's own lookup.
    using Lookup = std::function<std::unique_ptr<KQueryTarget>(uint32_t device, uint32_t channel)>;
    static void SetLookup(Lookup lookup);

    static bool IsRecordingDevice(int deviceType) { return deviceType == 3 || deviceType == 24; }
};
