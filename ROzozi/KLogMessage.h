#pragma once
// One log line on its way to the log server: the name of the log it belongs
// to and the finished line. The writer name "0" marks a request to the log
// server ("reload", "config_reload").

#include "ROzozi/DQ7/Basics/KSerializable.h"
#include "ROzozi/kstring.h"

namespace rozozi {

class KLogMessage : public KSerializable {
public:
    static constexpr const char* RequestWriter = "0";

    KLogMessage() = default;
    KLogMessage(const kstring& writer, const kstring& line) : writerName(writer), text(line) {}

    void Serialize(KSerializer& s) override;

    kstring writerName;
    kstring text;
};

}  // namespace rozozi
