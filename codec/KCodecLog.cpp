/*
 * Keeps one logger for the codecs, built on the first call and reused after it.
 */
#include "codec/KCodecLog.h"

namespace codec {

KLogger& CodecLogger() {
    static KLogger logger(klsAudio, 0, "CODEC", "codec");
    return logger;
}

}  // namespace codec
