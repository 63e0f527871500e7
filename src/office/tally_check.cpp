#include "office/tally_check.h"

#include "core/tally/exchange_failure.h"
#include "core/tally/probe.h"
#include "core/tally/tally_client.h"
#include "core/tally/tally_result.h"

namespace korvane::office {

TallyCheck CheckTally(const QString& address, int port) {
    TallyCheck check;
    const std::string where = address.toStdString() + ":" + std::to_string(port);
    ExchangeFailure failure;
    const std::int32_t code =
        PostToTally(ProbeEnvelope, address.toStdString(), port, {}, {}, &failure);
    if (code == TALLY_UNREACHABLE) {
        check.text = QString::fromUtf8(std::string(UnreachableMessage) + " at " + where + ".\n" +
                                       FailureDetailLine(failure));
        return check;
    }
    check.answered = true;
    check.text = code == TALLY_NO_COMPANY
                     ? QString::fromUtf8("Tally at " + where + " answers, with no company open.")
                     : QString::fromUtf8("Tally at " + where + " answers.");
    return check;
}

}  // namespace korvane::office
