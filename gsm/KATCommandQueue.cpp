/*
 * Keeps commands in two first-in, first-out lanes and renders them for logs with secrets masked.
 */
#include "gsm/KATCommandQueue.h"

#include <stdexcept>
#include <utility>

// Every quoted stretch of a secret command is masked: AT+CPIN="****".
rozozi::kstring ATFifoElement::LogText() const {
    if (!secret)
        return command;
    rozozi::kstring masked;
    bool quoted = false;
    for (char c : command) {
        if (c == '"') {
            // The stars are written at the opening quote, four whatever the length, so a PIN's
            // length stays hidden too.
            if (!quoted)
                masked += "\"****";
            else
                masked += '"';
            quoted = !quoted;
        } else if (!quoted) {
            masked += c;
        }
    }
    return masked;
}

void KATCommandQueue::Enqueue(ATFifoElement element) {
    // The limit counts both lanes together, so 64 waiting normal commands also keep out a high
    // one.
    if (IsFull())
        return;
    if (element.priority == acpHigh)
        high.push_back(std::move(element));
    else
        normal.push_back(std::move(element));
}

ATFifoElement& KATCommandQueue::Pop() {
    std::deque<ATFifoElement>& lane = high.empty() ? normal : high;
    if (lane.empty())
        throw std::out_of_range("KATCommandQueue::Pop on an empty queue");
    // Moved out first, because pop_front destroys the element and a reference into the lane would
    // dangle.
    lastPopped = std::move(lane.front());
    lane.pop_front();
    return lastPopped;
}

void KATCommandQueue::Clear() {
    high.clear();
    normal.clear();
}
