// The records of the remote log link, as the log server and its clients
// read them: the log lines a process sends, the reload requests and
// broadcasts and the log filter. The first byte picks the record and the
// log line's options, the rest is its payload. A record is refused or read
// within its bytes and writes bytes that read back the same; a log line's
// name routes to no file outside the log folder.

#include <cstdlib>
#include <memory>
#include <string>

#include "FuzzInput.h"
#include "FuzzRoundTrip.h"
#include "ROzozi/KLogFilter.h"
#include "ROzozi/KLogMessage.h"
#include "ROzozi/KReloadMessage.h"
#include "Tools/LogDepot/KRemoteLogServer.h"

using rozozi::KLogMessage;
using rozozi::KRemoteLogServer;

namespace {

// The order is the seeds' first byte (its low bits): append, never reorder.
const auto kRecords = fuzz::Makers<KLogMessage, KReloadMessage, KLogFilter>();

bool PlainPart(const std::string& part) {
    return !part.empty() && part != "." && part != ".." && part.find('/') == std::string::npos &&
           part.find('\0') == std::string::npos;
}

void CheckRoute(const KLogMessage& record, bool split) {
    const std::string peer = "192.0.2.7";
    const std::string route = KRemoteLogServer::RouteName(record.writerName, peer.c_str(), split);
    if (route.empty()) return;
    const std::string& writer = record.writerName;
    if (writer.size() >= 2) {
        if (route != (split ? peer + "/" + writer : writer) || !PlainPart(writer)) abort();
    } else if (!PlainPart(route)) {
        abort();  // the fallback log
    }
    const std::string copy = KRemoteLogServer::MessagesLine(record.writerName, record.text).c_str();
    // The copy names the log as text: up to a NUL of a fallback's name.
    if (!copy.empty() && copy.find(" (" + std::string(writer.c_str()) + ")") == std::string::npos) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput input(data, size);
    const uint8_t choice = input.Byte();
    std::unique_ptr<rozozi::KSerializable> record = fuzz::RoundTrip(kRecords[choice % kRecords.size()], input.Rest());
    if (auto* line = dynamic_cast<KLogMessage*>(record.get())) CheckRoute(*line, choice & 0x80);
    return 0;
}
