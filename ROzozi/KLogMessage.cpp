#include "ROzozi/KLogMessage.h"

#include "ROzozi/DQ7/Basics/KSerializer.h"

namespace rozozi {

void KLogMessage::Serialize(KSerializer& s) {
    s& writerName& text;
}

}  // namespace rozozi
