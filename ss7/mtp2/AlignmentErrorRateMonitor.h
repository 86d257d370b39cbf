#pragma once
// Q.703 alignment error rate monitor (AERM): counts errored signal units
// during a proving period and aborts proving at the threshold (4 in normal
// proving, 1 in emergency proving).

#include "ss7/mtp2/Mtp2Block.h"

class AlignmentErrorRateMonitor : public Mtp2Block {
public:
    enum State { Idle, Monitoring };
    static constexpr int Tin = 4;
    static constexpr int Tie = 1;

    explicit AlignmentErrorRateMonitor(MTP2Impl& link) : Mtp2Block(link) {}

    void Start();
    void Stop();
    void SetTitoTin();
    void SetTitoTie();
    void SUinError();

    State GetState() const { return state; }
    int GetTi() const { return Ti; }
    int GetCa() const { return Ca; }
    static const char* StateName(int state);

private:
    void SetState(State next);

    State state = Idle;
    int Ti = Tin;
    int Ca = 0;
};
