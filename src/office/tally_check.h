#pragma once
#include <QString>
#include <QStringList>

namespace korvane::office {

// What the head office's Tally said when asked: whether it answers, the companies it has open,
// and the words for the user (the failure detail line of the engine when it did not answer).
struct TallyCheck {
    bool answered = false;
    QStringList companies;
    QString text;
};

// Asks Tally at address:port. Waits for the exchange: call it off the GUI thread.
TallyCheck CheckTally(const QString& address, int port);

}  // namespace korvane::office
