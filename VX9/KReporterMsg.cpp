/*
 * Translates signalling values to display names by table index, and texts back to values by a
 * linear search through a separate alias list. The two directions are not inverse: "SIP" and
 * "Analog (FXO)" are display names without an alias, so GetSignaling answers ksigInactive for
 * them.
 */
#include "VX9/KReporterMsg.h"

namespace {

// Indexed by the KSignaling value, so each name must stand at the position of its enumerator.
const char* const kDisplayNames[ksigCount] = {
    "Inactive",     "Digital R2",    "Continuous E+M", "Pulsed E+M",   "R2 DTMF",
    "Analog (FXO)", "Open CAS",      "Open R2",        "SIP",          "Open CCS",
    "ISDN User",    "Analog (FXS)",  "ISDN Network",   "ISDN Passive", "Line Side",
    "CAS EL7",      "GSM",           "E1 LC",          "ISUP",         "ISUP Passive",
    "Interconnection",
};

struct KAlias {
    const char* text;  // ISO 8859-1
    KSignaling value;
};

// Tried in this order; the first match wins.
const KAlias kAliases[] = {
    {"R2 Digital", ksigR2Digital},       {"Digital R2", ksigR2Digital},
    {"R2", ksigR2Digital},               {"CAS DTMF", ksigR2DTMF},
    {"R2 DTMF", ksigR2DTMF},             {"CAS Aberto", ksigOpenCAS},
    {"Open CAS", ksigOpenCAS},           {"R2 Aberto", ksigOpenR2},
    {"Open R2", ksigOpenR2},             {"CCS Aberto", ksigOpenCCS},
    {"Open CCS", ksigOpenCCS},           {"RDSI", ksigISDNUser},
    {"RDSI Usu\xE1rio", ksigISDNUser},   {"RDSI Usuario", ksigISDNUser},
    {"ISDN", ksigISDNUser},              {"ISDN User", ksigISDNUser},
    {"ISDN Endpoint", ksigISDNUser},     {"RDSI Rede", ksigISDNNetwork},
    {"ISDN Network", ksigISDNNetwork},   {"RDSI Passivo", ksigISDNPassive},
    {"ISDN Passive", ksigISDNPassive},   {"Passive ISDN", ksigISDNPassive},
    {"Line Side", ksigLineSide},         {"Line Side Usu\xE1rio", ksigLineSide},
    {"Line Side Usuario", ksigLineSide}, {"CAS EL7", ksigCASEL7},
    {"E1 LC", ksigE1LC},                 {"ISUP Passivo", ksigISUPPassive},
    {"ISUP Passive", ksigISUPPassive},   {"Passive ISUP", ksigISUPPassive},
    {"ISUP", ksigISUP},                  {"FXS", ksigAnalogFXS},
    {"GSM", ksigGSM},                    {"E+M Cont\xEDnua", ksigContinuousEM},
    {"E+M Pulsada", ksigPulsedEM},
};

// Independent of the locale: bytes outside A to Z, such as the accented letters of ISO 8859-1,
// pass unchanged and must match exactly.
char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameText(const rozozi::kstring& a, const char* b) {
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    // Both texts must end together, so "R2" does not match "R2 DTMF" although it is its beginning.
    return i == a.size() && b[i] == '\0';
}

}  // namespace

rozozi::kstring KReporterMsg::GetString(KSignaling signaling) {
    int v = static_cast<int>(signaling);
    // Keeps a value cast from an arbitrary number from indexing outside the table; 21 gives
    // "Invalid Signaling (21)".
    if (v < 0 || v >= ksigCount) return rozozi::fstring("Invalid Signaling (%d)", v);
    return kDisplayNames[v];
}

KSignaling KReporterMsg::GetSignaling(const rozozi::kstring& text) {
    for (const KAlias& alias : kAliases)
        if (SameText(text, alias.text)) return alias.value;
    return ksigInactive;
}
