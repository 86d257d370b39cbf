#include "board/voxd/KOffloadWatch.h"

#include "ROzozi/KLogger.h"

namespace voxd {

KOffloadWatch::KOffloadWatch(uint32_t blockBytes, int packets, KLogger& log, int dev)
    : high(10 * blockBytes),
      low(uint32_t(9 - packets) * blockBytes),
      packetsPerBlock(packets),
      logger(log),
      device(dev) {}

void KOffloadWatch::Restart() {
    n = 0;
    quiet = 0;
    evaluation = 0;
    lastUnderruns = 0;
    fillAtUnderrun = 0;
    differenceAtUnderrun = 0;
    fillAverage = 0;
    differenceAverage = 0;
}

void KOffloadWatch::Pass(const KmcaspPruStatus& status) {
    if (quiet > 0)
        --quiet;
    if (status.sbufs != lastUnderruns) {
        if (quiet == 0) {
            logger.LogDev(klNotice, device,
                          "Audio silence sent to line due to underrun while reading network RX "
                          "buffer, duration: %ums, buffer size %u[%u][%u], tx/rx diff:%i",
                          (status.sbufs - lastUnderruns) * 4, fillAverage, high, low,
                          differenceAverage);
            if (fillAverage != 0) {
                fillAtUnderrun = fillAverage;
                differenceAtUnderrun = differenceAverage;
                evaluation = 2;
            } else {
                logger.LogDev(klNotice, device,
                              "Medium jitter buffer size is zero, not evaluating silence loss "
                              "cause");
            }
            quiet = QuietPasses;
        }
        lastUnderruns = status.sbufs;
    }
    const uint32_t index = n % Samples;
    fills[index] = status.bufferSize;
    differences[index] = int32_t(status.rxPacketDiff);
    ++n;
    if (index != 0)
        return;
    uint64_t fillSum = 0;
    int64_t differenceSum = 0;
    for (int i = 0; i < Samples; ++i) {
        fillSum += fills[i];
        differenceSum += differences[i];
    }
    Evaluate(uint32_t(fillSum / Samples), int32_t(differenceSum / Samples));
}

void KOffloadWatch::Evaluate(uint32_t newFill, int32_t newDifference) {
    if (evaluation == 1) {
        const char* cause;
        if (fillAtUnderrun >= newFill)
            cause = "Silence evaluation result appoints to network packet loss [%u][%u]/[%i][%i]";
        else if (fillAtUnderrun < low && newDifference - packetsPerBlock >= differenceAtUnderrun)
            cause =
                "Silence evaluation result appoints to previous network packet loss "
                "[%u][%u]/[%i][%i]";
        else
            cause =
                "Silence evaluation result appoints to irregular network jitter, jitter "
                "buffer size readjusted [%u][%u]/[%i][%i]";
        logger.LogDev(klNotice, device, cause, fillAtUnderrun, newFill, differenceAtUnderrun,
                      newDifference);
        evaluation = 0;
        unstableReported = false;
        fillAtUnderrun = 0;
    }
    if (evaluation > 1)
        --evaluation;
    if (evaluation <= 0 && !unstableReported && newFill < low) {
        logger.LogDev(klNotice, device, "Network jitter unstable[%u][%u][%u]", newFill, newFill,
                      low);
        unstableReported = true;
    }
    fillAverage = newFill;
    differenceAverage = newDifference;
}

}  // namespace voxd
