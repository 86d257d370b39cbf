/*
 * Lets the SIP stack reach the gateway: messages go to the manager under its mutex, while the
 * trace, log, memory debug and trap hooks end in log lines, block descriptors or standard output.
 * A message is handed to one receiver by its sender and released here unless that receiver kept
 * it. Trace text is the state held between calls, gathered in a buffer with its own lock. Block
 * descriptors are filled at allocation and read back when the listed blocks are printed.
 */
#include "gw/KGwUserApplicationCallback.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "ROzozi/KClock.h"
#include "ROzozi/KContextMutex.h"
#include "ROzozi/KRunningLog.h"
#include "gw/KGwLog.h"
#include "gw/KGwManager.h"
#include "sipkit/KSipCodes.h"
#include "sipkit/KSipMemDebug.h"
#include "sipkit/KSipMessage.h"

void KGwUserApplicationInit() {}

int KGwUserApplicationCallback(message* msg) {
    voip::KGwManager& manager = *voip::KGwManager::Instance();
    // Held until return, so the receiver and the release of the message both run under it.
    rozozi::KContextMutex hold(manager.ManagerLock);
    bool kept = false;
    switch (msg->from) {
    case sipkit::kEntitySm:
        kept = manager.ReceiveFromSM(*msg);
        break;
    case sipkit::kEntitySsc:
        manager.ReceiveFromSSC(*msg);
        break;
    default:
        voip::GwLog().Notice("Invalid received message (from=%d, code=%d)", msg->from, msg->code);
    }
    // A message from an unknown sender leaves kept false and is released like the others. The
    // receiver's error code is dropped, so a refused message is released too.
    if (!kept && msg->to_free == 1)
        free_msg(msg);
    return 2;
}

namespace {

// Lines of different threads never mix: the buffer is shared under a lock.
std::mutex traceLock;
std::string traceText;

// Takes text in pieces of any length: "ab\n\ncd" logs "*ab", drops the empty line and leaves "cd"
// for the next call.
void AppendTrace(const char* text) {
    std::lock_guard<std::mutex> hold(traceLock);
    traceText += text;
    for (size_t end; (end = traceText.find('\n')) != std::string::npos;) {
        if (end > 0)
            voip::GwLogInternal().Trace("*%s", traceText.substr(0, end).c_str());
        traceText.erase(0, end + 1);
    }
}

}  // namespace

void KGwUserApplicationLogTrace(const char* format, ...) {
    if (!format)
        return;
    va_list arguments;
    va_start(arguments, format);
    char* text = nullptr;
    const int length = vasprintf(&text, format, arguments);
    va_end(arguments);
    // On failure vasprintf leaves text undefined, so it may be neither logged nor freed.
    if (length < 0)
        return;
    AppendTrace(text);
    free(text);
}

int KGwUserApplicationLog(int level, const char* format, ...) {
    if (!format)
        return 0;
    va_list arguments;
    va_start(arguments, format);
    voip::GwLogInternal().vLog(static_cast<KLogLevel>(level), format, arguments);
    va_end(arguments);
    return 1;
}

void KGwNotifyThreadInit() {
    _NotifyThreadInit("gw/KGwUserApplicationCallback", __func__, __LINE__);
}

void mem_debug_init() {
    sipkit::ClearDebugBlocks();
}

void mem_free_debug() {}

void mem_alloc_debug(uint32_t size, uint8_t type, void* block, int line, const char* file) {
    // The size check keeps the unsigned subtraction below from wrapping.
    if (!block || size < sipkit::kDebugDescriptorSize)
        return;
    const uint32_t dataSize = size - sipkit::kDebugDescriptorSize;
    uint8_t* at = static_cast<uint8_t*>(block) + sipkit::DebugDescriptorOffset(dataSize);
    if (!(sipkit::PerformanceOptions() & sipkit::kMemoryDebugOption)) {
        const uint32_t none = 0;
        std::memcpy(at, &none, sizeof none);
        return;
    }
    sipkit::KDebugDescriptor descriptor;
    descriptor.magic = sipkit::kDebugMagic;
    descriptor.size = dataSize;
    descriptor.type = type;
    descriptor.server = sipkit::CurrentServerId();
    descriptor.time = rozozi::KClock::Current().NowMs();
    descriptor.line = uint16_t(line);
    // Keeps the end of a long path, where the file name is: with a limit of 8, "src/gw/abc.c"
    // would be stored as "gw/abc.c".
    if ((type == 255 || type == 2) && file) {
        const size_t length = strlen(file);
        const size_t kept = std::min(length, sipkit::kDebugFileLength);
        std::memcpy(descriptor.file, file + length - kept, kept);
    }
    sipkit::WriteDebugDescriptor(at, descriptor);
}

void mem_debug_print(int type, int count) {
    std::vector<std::pair<const void*, sipkit::KDebugDescriptor>> blocks;
    // The matches are copied first because how many to skip is known only after the walk.
    sipkit::ForEachDebugBlock([&](const void* block, const uint8_t* at) {
        sipkit::KDebugDescriptor descriptor = sipkit::ReadDebugDescriptor(at);
        if (descriptor.type == type)
            blocks.emplace_back(block, descriptor);
    });
    size_t first = 0;
    // With 10 matches, a count of 3 starts at index 7, a count of 20 is cut to 10 and starts at 0,
    // and a count of 0 prints nothing.
    if (count >= 0)
        first = blocks.size() - std::min(blocks.size(), size_t(count));
    for (size_t i = first; i < blocks.size(); ++i) {
        printf("Block 0x%lx :", reinterpret_cast<unsigned long>(blocks[i].first));
        printf("size = %d ", int(blocks[i].second.size));
        printf("allocated by %s:%d\n", blocks[i].second.file, int(blocks[i].second.line));
    }
    fflush(stdout);
}

void process_trap_event(uint16_t code, const char* diagnostic) {
    printf("\n**\n**\n** %s, code: %d (0x%X), diagnostic: \"%.64s\". **\n**\n", "NetBricks Trap",
           code, code, diagnostic ? diagnostic : "<P_NIL>");
    // abort need not flush stdio buffers, so without this the text could be lost.
    fflush(stdout);
    abort();
}
