#include "device/probe.h"

#include <iterator>

#include "device/connection.h"

namespace panelcast {

bool AnswersPrompt(CSerial& serial, Clock& clock, uint32_t budgetMs) {
    // A reply may start with the end of an earlier line: a few lines are
    // read for each empty line sent.
    constexpr int kLinesPerTry = 3;
    char line[CSerial::kReplyCapacity];
    const uint32_t start = clock.TickMs();
    while (!serial.Stopped() && clock.TickMs() - start < budgetMs) {
        if (!serial.SendLine("", -1)) return false;
        for (int i = 0; i < kLinesPerTry && clock.TickMs() - start < budgetMs; ++i) {
            line[0] = '\0';
            serial.ReadLine(line, CSerial::kReplyCapacity);
            if (IsTransferPromptLine(line)) {
                // As Identify does: the controller is given a moment to
                // leave the transfer (and a controller that never does
                // cannot keep the loop from reaching its budget).
                serial.SendLine(" Q");
                clock.SleepMs(10);
                break;
            }
            if (IsPromptLine(line)) return true;
        }
    }
    return false;
}

ProbeResult FindController(CSerial& serial, Clock& clock, const std::string& portText,
                           const std::vector<std::string>& rates, bool identify, uint32_t perRateMs) {
    ProbeResult result;
    for (const std::string& rate : rates) {
        if (serial.Cancelled()) break;
        if (!serial.Open(PortDevicePath(portText), ModeString(rate)).Ok()) {
            result.openFailure = serial.OpenFailure();
            break;
        }
        if (AnswersPrompt(serial, clock, perRateMs)) {
            result.found = true;
            result.baud = rate;
            if (identify) result.answer = serial.QueryControllerType();
            break;
        }
    }
    serial.Close();
    return result;
}

std::vector<std::string> BaudBoxRates() { return {std::begin(kBaudRates), std::end(kBaudRates)}; }

}  // namespace panelcast
