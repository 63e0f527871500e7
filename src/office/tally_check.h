#pragma once
#include <QString>
#include <vector>

#include "core/tally/open_companies.h"

namespace korvane::office {

// What the head office's Tally said when asked: whether it answers, the companies it has open
// (with their GUIDs, the identity of their books), and the words for the user (the failure
// detail line of the engine when it did not answer).
struct TallyCheck {
    bool answered = false;
    std::vector<OpenCompany> companies;
    QString text;
};

// Asks Tally at address:port for its open companies. Waits for the exchange: call it off the
// GUI thread.
TallyCheck CheckTally(const QString& address, int port);

}  // namespace korvane::office
