#include "board/Arch/DaVinci/DspCore.h"

#include <algorithm>

#include "ROzozi/KContextMutex.h"
#include "ROzozi/KHostSystem.h"
#include "board/Arch/DaVinci/DspRawBufferLogger.h"
#include "board/Arch/DaVinci/KSpiBridge.h"
#include "board/Core/DspEvents.h"

namespace DspCore {

uint16_t CmdTransferBuf[AreaWords];
uint16_t CmdTransferTmp[AreaWords];
uint16_t EvtTransferBuf[AreaWords];
BufferState Buffer{AreaWords, CmdTransferBuf, EvtTransferBuf, CmdTransferBuf, EvtTransferBuf};

rozozi::KThreadMutex ProtocolHandlerMutex;
std::list<std::vector<uint16_t>> EventList;
rozozi::KThreadMutex EventListMutex;
rozozi::KSemaphore EventListSemaphore(1048576);
rozozi::KSemaphore ProtocolHandlerFinished(1048576);
rozozi::KSemaphore EventListFinished(1048576);
std::atomic<int> EventListTask{0};
std::atomic<int> BufferTaskRunning{0};

const KLogChannel trace{&Monitor::DspLogger, klTrace};
const KLogChannel note{&Monitor::DspLogger, klNotice};
const KLogChannel warn{&Monitor::DspLogger, klWarning};
const KLogChannel error{&Monitor::DspLogger, klError};

namespace {

constexpr uint32_t kPeriodMs = 10;
constexpr uint32_t kEventWaitMs = 20;
constexpr uint32_t kLargeFrameWords = 1000;
constexpr int kBufferThreadPriority = 5;
constexpr int kEventThreadPriority = 0;

constexpr uint16_t kSignalOut = 0x11B0;
constexpr uint16_t kSignalIn = 0x11B1;
constexpr uint16_t kVariableRecord = 0xDEAD;
constexpr uint16_t kEndOfRecords = 0xFFFF;
// (signal word AND this mask) = MfcSignal: an MFC signal, its digit in the
// low byte.
constexpr uint16_t kMfcMask = 0xFE00;
constexpr uint16_t kMfcSignal = 0x2200;

// Record lengths of the event walk, code word included; any other code is
// one word, 0xDEAD is n + 3 words with n its second word.
struct RecordLength {
    uint16_t code;
    uint16_t words;
};
constexpr RecordLength kRecordLengths[] = {
    {0x10FF, 4}, {0x1130, 2}, {0x1131, 2},  {kSignalOut, 4}, {kSignalIn, 3},
    {0x11B9, 3}, {0x9002, 3}, {0xDDDD, 17}, {0xEEEE, 2},
};

size_t LengthAt(const std::vector<uint16_t>& frame, size_t at) {
    const uint16_t code = frame[at];
    if (code == kVariableRecord)
        return at + 1 < frame.size() ? size_t(frame[at + 1]) + 3 : frame.size() - at;
    for (const RecordLength& record : kRecordLengths)
        if (record.code == code)
            return record.words;
    return 1;
}

// Passes every MFC signal of the frame's records on, from the word after
// the header until a zero code, an end code or the end of the copy.
void WalkRecords(const std::vector<uint16_t>& frame) {
    for (size_t at = 1; at < frame.size();) {
        const uint16_t code = frame[at];
        if (code == 0 || code == kEndOfRecords)
            return;
        if ((code == kSignalIn || code == kSignalOut) && at + 2 < frame.size()) {
            const uint16_t signal = frame[at + 2];
            if ((signal & kMfcMask) == kMfcSignal)
                OnDspEvent(frame[at + 1], code == kSignalIn ? signal : 0);
        }
        at += LengthAt(frame, at);
    }
}

}  // namespace

uint32_t Pending() {
    rozozi::KContextMutex hold(ProtocolHandlerMutex);
    return uint32_t(Buffer.end - Buffer.begin);
}

bool Queue(const uint16_t* words, uint32_t count) {
    // The terminating zero needs the word after the command.
    if (count + 1 > Buffer.capacity) {
        DeviceLogFormat(error, "DSP command 0x%04X of %u words refused: the command area holds %u",
                        count ? words[0] : 0, count, Buffer.capacity - 1);
        return false;
    }
    rozozi::KContextMutex hold(ProtocolHandlerMutex);
    if (Pending() + count + 1 > Buffer.capacity) {
        Transfer();
        QueueReceivedFrame();
    }
    Buffer.end = std::copy(words, words + count, Buffer.end);
    return true;
}

int Transfer() {
    rozozi::KContextMutex hold(ProtocolHandlerMutex);
    const uint32_t pending = uint32_t(Buffer.end - Buffer.begin);
    std::copy(Buffer.begin, Buffer.end, CmdTransferTmp);
    CmdTransferTmp[pending] = 0;
    Buffer.end = Buffer.begin;
    Buffer.cursor = Buffer.frame;
    // A failed exchange leaves no header behind, so the frame of the one
    // before is never delivered twice.
    Buffer.frame[0] = 0;
    if (KSpiBridge::bridge < 0)
        SpiDeviceOpen();
    if (KSpiBridge::TransferRawData(Buffer.capacity, CmdTransferTmp, Buffer.frame) != 0)
        Buffer.frame[0] = 0;
    dspRawBufferLogger.Log('T', CmdTransferTmp, pending, trace);
    return 0;
}

int ReadWord(uint16_t& word) {
    rozozi::KContextMutex hold(ProtocolHandlerMutex);
    if (Buffer.cursor >= Buffer.frame + Buffer.capacity) {
        word = 0;
        return 0;
    }
    word = *Buffer.cursor++;
    return 0;
}

uint32_t FrameLength(uint16_t header) {
    if (header == OverflowHeader)
        return MaxFrameWords;
    return std::min<uint32_t>(header, MaxFrameWords);
}

void QueueReceivedFrame() {
    rozozi::KContextMutex hold(ProtocolHandlerMutex);
    const uint16_t header = Buffer.frame[0];
    if (header == 0)
        return;
    if (header >= InvalidHeader && header != OverflowHeader) {
        DeviceLogFormat(error, "Unexpected DSP first word: %u", header);
        return;
    }
    // The header, the events and the word after them when it is inside.
    const uint32_t words = std::min(FrameLength(header) + 2, Buffer.capacity);
    {
        rozozi::KContextMutex list(EventListMutex);
        EventList.emplace_back(Buffer.frame, Buffer.frame + words);
    }
    EventListSemaphore.Release();
    if (header == OverflowHeader)
        DeviceLog(error, "DSP buffer overflow");
}

void BufferCycle() {
    rozozi::KContextMutex hold(ProtocolHandlerMutex);
    Transfer();
    QueueReceivedFrame();
}

void ProcessFrame(const std::vector<uint16_t>& copy) {
    if (copy.empty())
        return;
    const uint32_t words = std::min<uint32_t>(FrameLength(copy[0]), uint32_t(copy.size() - 1));
    ReportDspEventData(words, copy.data() + 1);
    if (words > kLargeFrameWords)
        DeviceLogFormat(note, "DspBufferSize=%u, buffer bigger than normal", words);
    dspRawBufferLogger.Log('R', copy.data() + 1, words, trace);
    WalkRecords(copy);
}

void* DspBufferTask(void*) {
    LogThreadStart("DspBufferTask");
    KHostSystem::ThreadSetPriority(kBufferThreadPriority);
    while (BufferTaskRunning.load() == 1) {
        KHostSystem::Delay(kPeriodMs);
        BufferCycle();
    }
    BufferTaskRunning = -1;
    ProtocolHandlerFinished.Release();
    return nullptr;
}

void* DspEventTask(void*) {
    LogThreadStart("DspEventTask");
    KHostSystem::ThreadSetPriority(kEventThreadPriority);
    while (EventListTask.load() != 0) {
        if (!EventListSemaphore.Wait(kEventWaitMs))
            continue;
        std::vector<uint16_t> copy;
        {
            rozozi::KContextMutex list(EventListMutex);
            if (EventList.empty())
                continue;
            copy = std::move(EventList.front());
            EventList.pop_front();
        }
        ProcessFrame(copy);
    }
    EventListFinished.Release();
    return nullptr;
}

}  // namespace DspCore
