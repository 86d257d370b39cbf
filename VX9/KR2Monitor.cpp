/*
 * Turns the two-byte records of a trace buffer into log lines. KR2Monitor::Log walks the buffer
 * and starts a line with device and channel, GetOption reads the record kind from the top two bits
 * of the code, and DecodeMon adds the text for that kind. The bit patterns in LineSignDescr are
 * shared by all monitors and are filled by the first constructor, so DecodeMon needs a monitor to
 * have been built before it prints a line signal.
 */
#include "VX9/KR2Monitor.h"

#include <mutex>

namespace {

// Register-state and line-state names; ISO 8859-1 in the log file.
const char* const RegSttNames[17] = {
    "Fim sinaliza\xE7\xE3o MFC",
    "Iniciando MFC",
    "Aguardando condi\xE7\xE3o do terminal local",
    "Aguardando retirada do sinal",
    "Aguardando retirada da categoria",
    "Aguardando retirada da categoria p/ final",
    "Aguardando sinal para frente",
    "Aguardando identidade",
    "Aguardando categoria/identidade",
    "Aguardando categoria",
    "Aguardando condi\xE7\xE3o do terminal remoto",
    "Aguardando retirada do A3",
    "Aguardando digito",
    "Aguardando sinal para tr\xE1s",
    "Aguardando retirada do sinal",
    "Aguardando retirada do A5",
    "Aguardando retirada do sinal p/ finalizar",
};

// The position is the state value, so the order must stay. Literals are split after \xED because a
// hex escape would otherwise take the following "da" as more hex digits.
const char* const LinSttNames[17] = {
    "Juntor de sa\xED" "da livre",
    "Juntor de sa\xED" "da bloqueado",
    "Aguardando sinal de confirma\xE7\xE3o de ocupa\xE7\xE3o",
    "Aguardando sinal de conf. De ocupa\xE7\xE3o p/ desligamento",
    "Aguardando um IGMFC dispon\xEDvel",
    "Aguardando o termino da troca MFC",
    "Aguardando o sinal de atendimento",
    "Em conversa\xE7\xE3o",
    "Aguardando desligamento local ou sinal reatendimento.",
    "Aguardando sinal de confirma\xE7\xE3o de desconex\xE3o",
    "Juntor de entrada (ou bidirecional) livre",
    "Juntor de entrada bloqueado",
    "Aguardando IGMFC",
    "Aguardando receber endere\xE7o, categoria e ident.",
    "Aguardando termino da troca MFC",
    "Aguardando atendimento local ou desligamento frente",
    "Em conversa\xE7\xE3o",
};

constexpr int kStateNames = 17;

enum KR2Kind { krkLineSignal = 1, krkLineState = 2, krkRegisterSignal = 4, krkRegisterState = 8 };

}  // namespace

char KR2Monitor::LineSignDescr[16][5];

KR2Monitor::KR2Monitor() : logger(klsR2, -1, "R2D", "r2", 16, false) {
    // The table is static while constructors may run in several threads, so it is filled exactly
    // once.
    static std::once_flag built;
    std::call_once(built, [] {
        // The mask runs 8, 4, 2, 1, so 5 becomes "0101". The fifth character is never written and
        // stays the zero of static storage, which ends the string.
        for (int v = 0; v < 16; ++v)
            for (int bit = 0; bit < 4; ++bit) LineSignDescr[v][bit] = (v & (8 >> bit)) ? '1' : '0';
    });
}

unsigned char KR2Monitor::GetOption(unsigned char kindBits) {
    bool b7 = kindBits & 0x80, b6 = kindBits & 0x40;
    if (b7 && b6) return krkLineSignal;
    if (b7) return krkRegisterSignal;
    if (b6) return krkLineState;
    return krkRegisterState;
}

// Code 0xA5 has bit 7 set and bit 6 clear, so it is a register signal; low is 0x05 and high is 5,
// whose lowest bit is set, which gives "SIN_REG_TX: cifra MFC=5".
void DecodeMon(unsigned char kind, unsigned char low, unsigned char high, KLogBuilder& line) {
    const bool sent = high & 0x1;  // bit 5 of the record code
    const unsigned char signal = low & 0x0F;
    switch (kind) {
        case krkLineSignal:
            line.Log(sent ? "SIN_LIN_TX: ABCD=%s" : "SIN_LIN_RX: ABCD=%s", KR2Monitor::LineSignDescr[signal]);
            break;
        case krkLineState:
            // States use all five low bits and can reach 31, beyond the 17 names; the others are
            // printed in hex.
            if (low < kStateNames)
                line.Log("EST_LIN: %s", LinSttNames[low]);
            else
                line.Log("EST_LIN: 0x%02X", low);
            break;
        case krkRegisterSignal:
            line.Log(sent ? "SIN_REG_TX: cifra MFC=%d" : "SIN_REG_RX: cifra MFC=%d", signal);
            if (signal == 0) line.Log(" (sil\xEA" "ncio)");
            break;
        default:
            if (low < kStateNames)
                line.Log("EST_REG: %s", RegSttNames[low]);
            else
                line.Log("EST_REG: 0x%02X", low);
            break;
    }
}

void KR2Monitor::Log(int device, const unsigned char* buffer, size_t size) {
    // Two-byte records up to one whose code is 0 or 1, never past the buffer.
    for (size_t at = 0; at + 1 < size; at += 2) {
        const unsigned char code = buffer[at];
        if (code == 0 || code == 1) return;
        KLogBuilder line(logger, klTrace);
        line.Log("|D%0*d C%0*d| ", KLogger::LOG_DEVICE_WIDTH, device, KLogger::LOG_CHANNEL_WIDTH,
                 buffer[at + 1] - 1);
        // These two codes must be tested before the general decoding, where 0xB0 would pass for a
        // sent register signal with digit 0.
        if (code == 0xB0) {
            line.Log("EST_REG: Inicia IGE (MFC Entrada)");
        } else if (code == 0xB1) {
            line.Log("EST_REG: Inicia IGS (MFC Sa\xED" "da)");
        } else {
            DecodeMon(GetOption(code), code & 0x1F, code >> 5, line);
        }
    }
}
