/*
 * Assembles a caller ID from DTMF digits that arrive one at a time, framed by the optional header,
 * category and trailer of the settings. digitCount holds the state: 0 is idle, a positive value
 * counts the characters received so far, and -1 marks an identified caller ID, after which only a
 * header is acted on. A trailer, a ring or a timeout completes the caller ID or discards it
 * through reset. The number stays readable through getCallerId until that reset.
 */
#include "VX9/CallerId/CallerIdDTMFDetector.h"

#include <cctype>

#include "VX9/CallerId/CallerIdFSKDecoder.h"
#include "VX9/vx9api.h"

namespace {
char Upper(char digit) {
    // toupper is undefined for negative values, which a plain char above 127 can have, hence the
    // cast.
    return static_cast<char>(std::toupper(static_cast<unsigned char>(digit)));
}

// The codes that begin a field other than the number (ETSI EN 300 659-1
// annex B).
bool IsFieldCode(char digit) {
    const char upper = Upper(digit);
    return upper == 'B' || upper == 'D';
}

// The same digits mean different things per code: "10" after B is private, but after D only "1"
// is; everything else is not available.
const char* AbsenceReason(char code, const std::string& digits) {
    const bool isPrivate = Upper(code) == 'B' ? digits == "10" : digits == "1";
    return isPrivate ? CallerIdFSKDecoder::Private : CallerIdFSKDecoder::NotAvailable;
}
}  // namespace

int CallerIdDTMFDetector::aSCIIToDtmf(char digit) {
    switch (Upper(digit)) {
        case '0':
            return 10;
        case '*':
            return 11;
        case '#':
            return 12;
        case 'A':
            return 13;
        case 'B':
            return 14;
        case 'C':
            return 15;
        case 'D':
            return 0;
        default:
            break;
    }
    // The digits 1 to 9 keep their value, while 0 was mapped to 10 above; an unknown character
    // returns its own character code.
    if (digit >= '1' && digit <= '9')
        return digit - '0';
    return static_cast<unsigned char>(digit);
}

void CallerIdDTMFDetector::reset() {
    category = -1;
    number.clear();
    digitCount = 0;
    field = kNumberField;
    fieldDigits = 0;
    absenceCode = 0;
    absence.clear();
    StopTimers();
}

// Digits of other fields don't count towards the minimum. With header A, trailer C, no category
// and MinimumSize 3, "A123B10C" has 8 characters, 3 of them in the B field, and 5 >= 3 + 2 holds.
bool CallerIdDTMFDetector::hasMinimumDigitCount() const {
    const int framing =
        (settings.Header ? 1 : 0) + (settings.Category ? 1 : 0) + (settings.Trailer ? 1 : 0);
    return digitCount - fieldDigits >= static_cast<int>(settings.MinimumSize) + framing;
}

bool CallerIdDTMFDetector::etsiFraming() const {
    return Upper(settings.Header) == 'A' && settings.Trailer != 0;
}

bool CallerIdDTMFDetector::onData(unsigned char received) {
    const char digit = static_cast<char>(received);
    if (digitCount == 0) {
        if (!settings.Header)
            newDigit(digit);
        else if (digit == settings.Header)
            start();
        else if (etsiFraming() && IsFieldCode(digit) && digit != settings.Trailer)
            startAbsence(digit);
        return false;
    }
    // A header always starts a caller ID again.
    if (settings.Header && digit == settings.Header) {
        // start sets only the count and the gap timer, so the previous number, category and field
        // have to be cleared first.
        reset();
        start();
        return false;
    }
    if (digitCount == -1)
        return false;
    if (settings.Trailer && digit == settings.Trailer) {
        // The trailer is part of the framing that hasMinimumDigitCount adds, so it must be counted
        // before the check.
        ++digitCount;
        if (field == kAbsenceField) {
            if (absence.empty()) {
                reset();
                return false;
            }
            // The reason takes the number's place, so getCallerId delivers it like a number.
            number = AbsenceReason(absenceCode, absence);
            callerIdentified(true);
            return true;
        }
        if (hasMinimumDigitCount()) {
            callerIdentified(true);
            return true;
        }
        reset();
        return false;
    }
    // While number is still empty, a B or D is passed on as a category or number digit.
    if (field == kNumberField && etsiFraming() && !number.empty() && IsFieldCode(digit))
        field = kOtherField;  // the number ends where the next field begins
    newDigit(digit);
    return false;
}

void CallerIdDTMFDetector::start() {
    digitCount = 1;
    StartTimer(kInterDigitTimer, settings.MaxDelayInterDigit);
}

void CallerIdDTMFDetector::startAbsence(char code) {
    start();
    field = kAbsenceField;
    fieldDigits = 1;
    absenceCode = code;
}

void CallerIdDTMFDetector::newDigit(char digit) {
    // Each digit restarts the gap and cancels a pending ring wait, which is armed again below if
    // the minimum still holds.
    StopTimers();
    ++digitCount;
    // digitCount already includes this digit, and a header counts as the first character.
    const int categoryPosition = settings.Header ? 2 : 1;
    if (field != kNumberField) {
        ++fieldDigits;
        if (field == kAbsenceField && absence.size() < MaxAbsenceDigits)
            absence.push_back(digit);
    } else if (settings.Category && digitCount == categoryPosition)
        category = static_cast<int16_t>(aSCIIToDtmf(digit));
    else if (number.size() < MaxNumberDigits)
        number.push_back(digit);
    // Without a trailer nothing marks the end, so a running ring wait records that enough digits
    // have come; OnTimer relies on this.
    if (!settings.Trailer && hasMinimumDigitCount())
        StartTimer(kRingWaitTimer, settings.MaxDelayToRing);
    StartTimer(kInterDigitTimer, settings.MaxDelayInterDigit);
}

// With withRingWait false the ring timer is left as it is: still running after a digit gap,
// already stopped after a ring.
void CallerIdDTMFDetector::callerIdentified(bool withRingWait) {
    StopTimer(kInterDigitTimer);
    if (withRingWait)
        StartTimer(kRingWaitTimer, settings.MaxDelayToRing);
    digitCount = -1;
}

void CallerIdDTMFDetector::onRing(bool) {
    StopTimer(kRingWaitTimer);
    // An identified caller ID survives the ring; only one still in progress is completed or
    // discarded below.
    if (digitCount == 0 || digitCount == -1)
        return;
    if (!settings.Trailer && hasMinimumDigitCount())
        callerIdentified(false);
    else
        reset();
}

void CallerIdDTMFDetector::OnTimer(unsigned slot) {
    if (slot == kInterDigitTimer && IsTimerRunning(kRingWaitTimer)) {
        // No trailer and the minimum reached: the gap ends the caller ID,
        // and the running ring wait goes on.
        callerIdentified(false);
        return;
    }
    // A ring wait that runs out also clears an identified caller ID, as no ring followed it in
    // time.
    reset();
}

int CallerIdDTMFDetector::getCallerId(unsigned& categoryOut, rozozi::kstring& numberOut,
                                      rozozi::kstring& nameOut) {
    if (number.empty())
        return ksFail;
    // A category of -1 means that none was received, and 1 is reported instead.
    categoryOut = category >= 0 ? static_cast<unsigned>(category) : 1;
    numberOut = number;
    nameOut.clear();
    return ksSuccess;
}

bool CallerIdDTMFDetector::getCallerIdHeader(char& header) {
    header = settings.Header;
    return true;
}

bool CallerIdDTMFDetector::operator==(const CallerIdDetector& other) const {
    if (!CallerIdDetector::operator==(other))
        return false;
    const auto& theirs = static_cast<const CallerIdDTMFDetector&>(other).settings;
    return settings.Category == theirs.Category && settings.Header == theirs.Header &&
           settings.Trailer == theirs.Trailer && settings.MinimumSize == theirs.MinimumSize &&
           settings.MaxDelayInterDigit == theirs.MaxDelayInterDigit;
}
