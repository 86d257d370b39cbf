/*
 * Lets OpenR2 run in this process without a telephony driver by answering the ioctl calls it makes
 * on a socket that stands for its DAHDI channel. Line bits and register tones cross to the module
 * as small datagrams, while the audio blocks carry only silence and serve as OpenR2's clock. One
 * thread feeds in the module's signals and the test's posted actions, then lets OpenR2 process its
 * channel; the callbacks turn what happens into text lines that a test waits for. Lines, trace and
 * both input queues are shared between threads under the peer's mutex, and a separate registry
 * lock guards the lookup of peers.
 */
#ifdef VX9_HAVE_OPENR2
#include "VX9/E1/tests/KOpenR2Peer.h"

#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>

#include "platform/module/KSignallingDatagram.h"

namespace {

using r2interop::KOpenR2Peer;

// The requests of a DAHDI channel that OpenR2 makes, by the driver's
// numbers (its ioctl type is 0xDA) and record sizes.
constexpr unsigned kDahdi = 0xDA;
// The request value packs direction and record size together with the number, so a wrong array
// length here would leave OpenR2's request unmatched in ChannelIoctl. Numbers 27 and 43 each serve
// two requests that differ only in direction.
constexpr unsigned long kFlush = _IOW(kDahdi, 3, int);
constexpr unsigned long kGetParams = _IOWR(kDahdi, 5, char[136]);
constexpr unsigned long kGetEvent = _IOR(kDahdi, 8, int);
constexpr unsigned long kIomux = _IOWR(kDahdi, 9, int);
constexpr unsigned long kSetGains = _IOW(kDahdi, 16, char[516]);
constexpr unsigned long kGetBufferInfo = _IOR(kDahdi, 27, char[24]);
constexpr unsigned long kSetBufferInfo = _IOW(kDahdi, 27, char[24]);
constexpr unsigned long kEchoCancel = _IOW(kDahdi, 33, int);
constexpr unsigned long kChannelNumber = _IOR(kDahdi, 34, int);
constexpr unsigned long kSetLaw = _IOW(kDahdi, 39, int);
constexpr unsigned long kGetRxBits = _IOR(kDahdi, 43, int);
constexpr unsigned long kSetTxBits = _IOW(kDahdi, 43, int);
// The channel's signalling (CAS), the parameter record's sigtype field.
constexpr int kSignallingCas = 1 << 15;
constexpr size_t kSigtypeOffset = 12;
// The buffer record: the number of buffers and the block size.
constexpr size_t kBufferCountOffset = 8;
constexpr size_t kBlockSizeOffset = 12;
// 160 one-byte A-law samples last 20 ms at 8000 samples a second; this has to agree with kBlock in
// Run.
constexpr int kBlockSize = 160;
// IOMUX conditions and the one event the channel raises.
constexpr int kIomuxRead = 1;
constexpr int kIomuxWrite = 2;
constexpr int kIomuxSignalEvent = 8;
constexpr int kIomuxNoWait = 0x100;
constexpr int kEventBitsChanged = 13;
constexpr uint8_t kAlawSilence = 0xD5;

// Built on first use, like the maps below, because the ioctl replacement serves the whole program
// and may be called before this file's globals would have been constructed.
std::mutex& RegistryMutex() {
    static std::mutex m;
    return m;
}
// The peers by their channel's descriptor and by their context.
std::map<int, KOpenR2Peer*>& Channels() {
    static std::map<int, KOpenR2Peer*> m;
    return m;
}
// Context log messages arrive with a context and no channel, so the client data can't lead to the
// peer; this map does.
std::map<const void*, KOpenR2Peer*>& Contexts() {
    static std::map<const void*, KOpenR2Peer*> m;
    return m;
}
// Null means the descriptor is not a peer's. The lock is released before the caller uses the peer,
// so a peer must stay alive until nothing makes requests on its descriptor; the destructor joins
// the thread first for that reason.
KOpenR2Peer* PeerOf(int fd) {
    std::lock_guard<std::mutex> hold(RegistryMutex());
    auto found = Channels().find(fd);
    return found == Channels().end() ? nullptr : found->second;
}

// Follows the kernel's convention, 0 for success or -1 with errno set, because the result goes
// straight back to OpenR2 as that of ioctl.
int ChannelIoctl(KOpenR2Peer& peer, unsigned long request, void* argument) {
    auto* value = static_cast<int*>(argument);
    switch (request) {
        case kChannelNumber:
            *value = 1;
            return 0;
        case kGetParams: {
            // The record is handled as raw bytes: everything is zero except the signalling type,
            // copied in at its offset.
            auto* bytes = static_cast<char*>(argument);
            std::memset(bytes, 0, 136);
            std::memcpy(bytes + kSigtypeOffset, &kSignallingCas, sizeof kSignallingCas);
            return 0;
        }
        case kGetBufferInfo: {
            auto* bytes = static_cast<char*>(argument);
            std::memset(bytes, 0, 24);
            const int count = 4;
            std::memcpy(bytes + kBufferCountOffset, &count, sizeof count);
            std::memcpy(bytes + kBlockSizeOffset, &kBlockSize, sizeof kBlockSize);
            return 0;
        }
        // The channel is A-law without echo canceller, gains or buffer policy
        // of any consequence: taken, nothing to change.
        case kSetBufferInfo:
        case kSetGains:
        case kFlush:
        case kSetLaw:
        case kEchoCancel:
            return 0;
        case kIomux: {
            // The same int carries the question in and the answer out, so the wanted conditions
            // are saved before it is overwritten. Asked for 0x109 (no wait, event, read) with an
            // event queued and no audio, the answer is 8.
            const int wanted = *value;
            // A wait could not end: the events and audio it would wait for are produced by Run,
            // the very thread that is inside OpenR2 at this point.
            if (!(wanted & kIomuxNoWait)) {
                peer.Refused("a waiting IOMUX (the channel only answers at once)");
                errno = EINVAL;
                return -1;
            }
            int ready = 0;
            if ((wanted & kIomuxSignalEvent) && peer.EventPending())
                ready |= kIomuxSignalEvent;
            if ((wanted & kIomuxRead) && peer.AudioPending())
                ready |= kIomuxRead;
            // Writing is recorded as unmodelled and its bit stays out of the answer, so a test
            // that checks Unmodelled notices it.
            if (wanted & kIomuxWrite)
                peer.Refused("audio to write (MF tones cross as identities)");
            *value = ready;
            return 0;
        }
        case kGetEvent:
            // Takes one event per request; 0 tells OpenR2 that the queue is empty.
            if (!peer.TakeEvent(*value))
                *value = 0;
            return 0;
        case kGetRxBits:
            *value = peer.ReceivedBits();
            return 0;
        case kSetTxBits:
            // Only the four signalling bits A to D are passed on.
            peer.SendBits(static_cast<uint8_t>(*value & 0x0F));
            return 0;
        default: {
            char text[64];
            std::snprintf(text, sizeof text, "ioctl 0x%08lX", request);
            // An unknown request fails as on a descriptor of the wrong kind, and its number is
            // kept for Unmodelled.
            peer.Refused(text);
            errno = ENOTTY;
            return -1;
        }
    }
}

}  // namespace

// OpenR2 reaches the channel driver through ioctl: the peer's descriptors
// are answered here, every other one goes to the kernel.
extern "C" int ioctl(int fd, unsigned long request, ...) __THROW {
    va_list arguments;
    va_start(arguments, request);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    if (KOpenR2Peer* peer = PeerOf(fd))
        return ChannelIoctl(*peer, request, argument);
    // Goes to the kernel by number, since a call to ioctl would land in this function again.
    // syscall sets errno and returns -1 on failure, as callers of ioctl expect.
    return static_cast<int>(syscall(SYS_ioctl, fd, request, argument));
}

namespace r2interop {

namespace {

// Valid only once the constructor has set the client data; the channel callbacks below rely on it.
KOpenR2Peer* ChannelPeer(openr2_chan_t* channel) {
    return static_cast<KOpenR2Peer*>(openr2_chan_get_client_data(channel));
}

// Text beyond 511 characters is cut off. Trailing newlines go because TraceLine adds its own.
std::string Formatted(const char* format, va_list arguments) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    std::string line = text;
    while (!line.empty() && line.back() == '\n')
        line.pop_back();
    return line;
}

// ---- MF detector and generator: tone identities, no audio

void* ReadInit(void* handle, int) {
    // The handle is the peer itself, handed to openr2_chan_new_from_fd for both directions.
    // Returning it unchanged is what lets DetectTone and SelectTone cast it back.
    return handle;
}
void* WriteInit(void* handle, int) {
    return handle;
}
// The detector hears, in every block, the tone the module sends now.
int DetectTone(void* handle, const int16_t*, int) {
    return static_cast<KOpenR2Peer*>(handle)->HeardTone();
}
int GenerateTone(void*, int16_t*, int) {
    return 0;
}
// Each tone OpenR2 selects (0: silence) crosses the seam when it changes.
int SelectTone(void* handle, char signal) {
    static_cast<KOpenR2Peer*>(handle)->SendTone(signal);
    return 0;
}
// Nothing to write: the tone left as an identity.
int WantGenerate(void*, int) {
    return 0;
}

openr2_mflib_interface_t MfInterface = {ReadInit,   WriteInit,    DetectTone, GenerateTone,
                                        SelectTone, WantGenerate, nullptr,    nullptr};

// ---- A-law (the audio is silence both ways)

int16_t AlawToLinear(uint8_t) {
    return 0;
}
uint8_t LinearToAlaw(int) {
    return kAlawSilence;
}
openr2_transcoder_interface_t Transcoder = {AlawToLinear, LinearToAlaw};

// ---- Call events

void OnCallInit(openr2_chan_t* channel) {
    ChannelPeer(channel)->Note("init");
}
// KOpenR2CallTest compares this line in full, so its wording and spacing are part of the
// interface, as are the opening words of the other notes it waits for.
void OnCallOffered(openr2_chan_t* channel, const char* ani, const char* dnis,
                   openr2_calling_party_category_t category) {
    // A call without ANI or DNIS has none (null).
    ChannelPeer(channel)->Note(std::string("offered ani=") + (ani ? ani : "") +
                               " dnis=" + (dnis ? dnis : "") +
                               " category=" + openr2_proto_get_category_string(category));
}
void OnCallAccepted(openr2_chan_t* channel, openr2_call_mode_t mode) {
    ChannelPeer(channel)->Note(std::string("accepted ") + openr2_proto_get_call_mode_string(mode));
}
void OnCallAnswered(openr2_chan_t* channel) {
    ChannelPeer(channel)->Note("answered");
}
void OnCallDisconnect(openr2_chan_t* channel, openr2_call_disconnect_cause_t cause) {
    ChannelPeer(channel)->Note(std::string("disconnect ") +
                               openr2_proto_get_disconnect_string(cause));
}
void OnCallEnd(openr2_chan_t* channel) {
    ChannelPeer(channel)->Note("end");
}
void OnCallRead(openr2_chan_t*, const unsigned char*, int) {}
void OnHardwareAlarm(openr2_chan_t* channel, int alarm) {
    ChannelPeer(channel)->Note("alarm " + std::to_string(alarm));
}
void OnOsError(openr2_chan_t* channel, int error) {
    ChannelPeer(channel)->Note(std::string("os error ") + std::strerror(error));
}
void OnProtocolError(openr2_chan_t* channel, openr2_protocol_error_t error) {
    // The calls test searches the lines for this prefix and fails if one has it.
    ChannelPeer(channel)->Note(std::string("protocol error ") + openr2_proto_get_error(error));
}
void OnLineBlocked(openr2_chan_t* channel) {
    ChannelPeer(channel)->Note("blocked");
}
void OnLineIdle(openr2_chan_t* channel) {
    ChannelPeer(channel)->Note("idle");
}
void OnContextLog(openr2_context_t* context, openr2_log_level_t, const char* format,
                  va_list arguments) {
    KOpenR2Peer* peer = nullptr;
    {
        // The registry lock ends before TraceLine takes the peer's mutex, so the two are not held
        // together and can't deadlock. Messages logged before the constructor has registered the
        // context find no peer and are dropped.
        std::lock_guard<std::mutex> hold(RegistryMutex());
        auto found = Contexts().find(context);
        peer = found == Contexts().end() ? nullptr : found->second;
    }
    if (peer)
        peer->TraceLine("context: " + Formatted(format, arguments));
}
// Every DNIS digit is welcome until the context's maximum.
int OnDnisDigit(openr2_chan_t*, char) {
    return 1;
}
void OnAniDigit(openr2_chan_t*, char) {}
void OnBillingPulse(openr2_chan_t* channel) {
    ChannelPeer(channel)->Note("billing pulse");
}

// The entries are matched by position, so their order must stay that of OpenR2's structure.
openr2_event_interface_t Events = {
    OnCallInit,   OnCallOffered,   OnCallAccepted, OnCallAnswered,  OnCallDisconnect, OnCallEnd,
    OnCallRead,   OnHardwareAlarm, OnOsError,      OnProtocolError, OnLineBlocked,    OnLineIdle,
    OnContextLog, OnDnisDigit,     OnAniDigit,     OnBillingPulse};

void ChannelLog(openr2_chan_t* channel, openr2_log_level_t, const char* format, va_list arguments) {
    ChannelPeer(channel)->TraceLine(Formatted(format, arguments));
}

}  // namespace

// Maps OpenR2's tone characters to the numbers sent in datagrams: '1' to '9' are 1 to 9, '0' is
// 10, 'B' to 'F' are 11 to 15, so 'C' is 12. Anything else, silence included, becomes 0.
uint8_t KOpenR2Peer::ToneNumber(int signal) {
    if (signal >= '1' && signal <= '9')
        return static_cast<uint8_t>(signal - '0');
    if (signal == '0')
        return 10;
    if (signal >= 'B' && signal <= 'F')
        return static_cast<uint8_t>(signal - 'B' + 11);
    return 0;
}

// The inverse of ToneNumber: 12 gives 'C' again, while 0 and numbers above 15 give silence.
int KOpenR2Peer::ToneSignal(uint8_t number) {
    if (number >= 1 && number <= 9)
        return '0' + number;
    if (number == 10)
        return '0';
    if (number >= 11 && number <= 15)
        return 'B' + (number - 11);
    return 0;
}

// Any step that fails returns early with ready unset and no thread started; the destructor copes
// with such a half-built peer. The socket pair is of the SEQPACKET kind, which keeps each audio
// block a separate message.
KOpenR2Peer::KOpenR2Peer(const std::string& path, openr2_variant_t variant, int maxAni, int maxDnis,
                         uint32_t timeslot)
    : line(path, path + ".module"), position(timeslot) {
    if (!line.Bound() ||
        socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) != 0)
        return;
    context = openr2_context_new(&MfInterface, &Events, &Transcoder, variant, maxAni, maxDnis);
    if (!context)
        return;
    {
        // Must come before the channel is made: from here on, ioctl calls on fds[0] are answered
        // by this peer instead of going to the kernel, which would reject them on a socket.
        std::lock_guard<std::mutex> hold(RegistryMutex());
        Channels()[fds[0]] = this;
        Contexts()[context] = this;
    }
    openr2_context_set_log_level(context, openr2_log_level_t(OR2_LOG_ALL));
    line.Start([this](const uint8_t* data, size_t size) { Receive(data, size); });
    channel = openr2_chan_new_from_fd(context, fds[0], this, this);
    if (!channel)
        return;
    openr2_chan_set_client_data(channel, this);
    openr2_chan_set_logging_func(channel, ChannelLog);
    openr2_chan_set_log_level(channel, openr2_log_level_t(OR2_LOG_ALL));
    // The line goes idle on both ends before either calls.
    openr2_chan_set_idle(channel);
    ready = true;
    // Started last, so that the set-up above has the channel to itself. From now until the
    // destructor has joined it, this thread alone uses the channel.
    thread = std::thread([this] { Run(); });
}

// The order matters. The thread ends first, then the line, so that nothing feeds or runs the
// channel while the context is deleted. The registry entries outlast that deletion, so ioctl calls
// and log messages made during it still find the peer. The descriptors are closed last: their
// numbers may be reused at once, and a stale entry would capture another file's ioctl calls.
KOpenR2Peer::~KOpenR2Peer() {
    {
        std::lock_guard<std::mutex> hold(mutex);
        stopping = true;
    }
    changed.notify_all();
    if (thread.joinable())
        thread.join();
    line.Stop();
    // The context deletes its channels.
    if (context)
        openr2_context_delete(context);
    {
        std::lock_guard<std::mutex> hold(RegistryMutex());
        Channels().erase(fds[0]);
        Contexts().erase(context);
    }
    for (int fd : fds)
        if (fd >= 0)
            close(fd);
}

// Returns without waiting. The action runs later on the peer's thread, in the order posted,
// because OpenR2's channel is not to be used from two threads.
void KOpenR2Peer::Post(std::function<void(openr2_chan_t*)> action) {
    {
        std::lock_guard<std::mutex> hold(mutex);
        posted.push_back(std::move(action));
    }
    changed.notify_all();
}

// Returns the index of the first line at or after from that begins with start, or -1 once the
// limit has passed. Lines are only appended, so the index stays valid, and a LineCount taken
// before an action keeps lines of earlier calls from matching.
int KOpenR2Peer::WaitForLine(const std::string& start, std::chrono::milliseconds limit,
                             size_t from) {
    std::unique_lock<std::mutex> hold(mutex);
    int found = -1;
    // The condition is tested before the first sleep, so a line that is already there is found at
    // once.
    changed.wait_for(hold, limit, [&] {
        for (size_t n = from; n < lines.size(); ++n)
            if (lines[n].rfind(start, 0) == 0)
                return found = static_cast<int>(n), true;
        return false;
    });
    return found;
}

std::vector<std::string> KOpenR2Peer::Lines() {
    std::lock_guard<std::mutex> hold(mutex);
    // Returns a copy, as the thread may append while the caller reads.
    return lines;
}

size_t KOpenR2Peer::LineCount() {
    std::lock_guard<std::mutex> hold(mutex);
    return lines.size();
}

std::string KOpenR2Peer::Trace() {
    std::lock_guard<std::mutex> hold(mutex);
    return trace;
}

std::vector<std::string> KOpenR2Peer::Unmodelled() {
    std::lock_guard<std::mutex> hold(mutex);
    return unmodelled;
}

// Adds to both the lines, which tests wait on, and the trace, where "== " sets events apart from
// log text. TraceLine wakes nobody because no wait looks at the trace.
void KOpenR2Peer::Note(const std::string& text) {
    {
        std::lock_guard<std::mutex> hold(mutex);
        lines.push_back(text);
        trace += "== " + text + "\n";
    }
    changed.notify_all();
}

void KOpenR2Peer::TraceLine(const std::string& text) {
    std::lock_guard<std::mutex> hold(mutex);
    trace += text + "\n";
}

void KOpenR2Peer::Refused(const std::string& what) {
    std::lock_guard<std::mutex> hold(mutex);
    unmodelled.push_back(what);
    trace += "!! not modelled: " + what + "\n";
}

void KOpenR2Peer::SendBits(uint8_t bits) {
    uint8_t bytes[modulesim::KSignallingDatagram::Size];
    modulesim::KSignallingDatagram{modulesim::KSignallingDatagram::LineBits,
                                   static_cast<uint8_t>(position), bits}
        .Encode(bytes);
    line.Send(bytes, sizeof bytes);
}

void KOpenR2Peer::SendTone(int signal) {
    // Only changes cross, as the module's end holds a tone until told otherwise; silence counts as
    // a change and is sent as 0.
    if (signal == sentTone)
        return;
    sentTone = signal;
    uint8_t bytes[modulesim::KSignallingDatagram::Size];
    modulesim::KSignallingDatagram{modulesim::KSignallingDatagram::Tone,
                                   static_cast<uint8_t>(position), ToneNumber(signal)}
        .Encode(bytes);
    line.Send(bytes, sizeof bytes);
}

// Takes no lock: Run fills this queue, and OpenR2 empties it through ioctl from within Run, on the
// same thread.
bool KOpenR2Peer::TakeEvent(int& event) {
    if (events.empty())
        return false;
    event = events.front();
    events.pop_front();
    return true;
}

bool KOpenR2Peer::AudioPending() const {
    // A timeout of zero makes this a pure check. It looks at OpenR2's end of the pair, where a
    // block stays until it is read.
    pollfd wait{fds[0], POLLIN, 0};
    return poll(&wait, 1, 0) > 0;
}

// Only queues the signal and wakes Run, so OpenR2 isn't entered from the line's callback.
void KOpenR2Peer::Receive(const uint8_t* data, size_t size) {
    modulesim::KSignallingDatagram signal;
    if (!signal.Decode(data, size)) {
        Refused("a datagram of " + std::to_string(size) + " bytes from the module");
        return;
    }
    // The link's other timeslots have no equipment at their far end.
    if (signal.position != position)
        return;
    {
        std::lock_guard<std::mutex> hold(mutex);
        received.emplace_back(signal.kind, signal.value);
    }
    changed.notify_all();
}

// The timeslot's clock: a block of audio every 20 ms, after which OpenR2
// runs its channel (reads, events, its timers); the module's signals and
// the test's actions go in as they come.
void KOpenR2Peer::Run() {
    constexpr auto kBlock = std::chrono::milliseconds(20);
    auto nextBlock = std::chrono::steady_clock::now() + kBlock;
    for (;;) {
        std::deque<std::function<void(openr2_chan_t*)>> actions;
        std::deque<std::pair<uint8_t, uint8_t>> signals;
        {
            std::unique_lock<std::mutex> hold(mutex);
            // Wakes at the next block's time at the latest, or earlier for a signal, an action or
            // the stop.
            changed.wait_until(hold, nextBlock,
                               [&] { return stopping || !posted.empty() || !received.empty(); });
            // Actions still queued at this point are dropped.
            if (stopping)
                return;
            // Both queues are emptied under the lock but worked off without it: OpenR2's callbacks
            // call Note, which locks the same mutex and would deadlock.
            actions.swap(posted);
            signals.swap(received);
        }
        for (const auto& [kind, value] : signals) {
            if (kind == modulesim::KSignallingDatagram::Tone) {
                // The tone is held, not queued, and DetectTone reports it for each block until the
                // next one replaces it.
                heardTone = ToneSignal(value);
            } else if (value != rxBits) {
                // Repeated bits raise no event. The new value is stored first, so that OpenR2
                // reads it when it handles the event.
                rxBits = value;
                events.push_back(kEventBitsChanged);
            }
        }
        const auto now = std::chrono::steady_clock::now();
        // A pass woken early by a signal or an action sends no block, which keeps the 20 ms pace.
        if (now >= nextBlock) {
            uint8_t block[kBlockSize];
            std::memset(block, kAlawSilence, sizeof block);
            // OpenR2 reads each block; one it left behind is not stacked up.
            if (!AudioPending())
                send(fds[1], block, sizeof block, MSG_DONTWAIT);
            // Counted from now, not from the time that was due, so a late pass is not followed by
            // a burst. If it comes 5 ms late, the next block is due 25 ms after the old time.
            nextBlock = now + kBlock;
        }
        for (auto& action : actions)
            action(channel);
        // Runs on each pass, also without new audio, so signals and actions take effect without
        // waiting for the next block.
        openr2_chan_process_event(channel);
    }
}

}  // namespace r2interop
#endif
