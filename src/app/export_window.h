#pragma once
#include <memory>
#include <string>

#include "app/wizard_window.h"

namespace Ui {
class ExportWindow;
}

namespace korvane {

class Wizard;

// The last step: Start runs the export once, the progress list follows it, and Test
// Connection asks Tally whether it runs with a company open.
class ExportWindow : public WizardWindow {
    Q_OBJECT
public:
    explicit ExportWindow(Wizard& wizard);
    ~ExportWindow() override;

    Ui::ExportWindow& Form() { return *ui_; }

    // Appends a progress line and puts it on the screen at once.
    void AddProgressLine(const std::string& line);
    // Shows how much of the answer has arrived; keeps the window painting meanwhile.
    void ShowTransfer(std::uint64_t bytes, double seconds);

    // Gives up on the transfer with Tally in progress, if any, at its next progress call.
    void StopTransfer();
    bool TransferStopRequested() const { return stopRequested_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    friend class TransferScope;

    void btnStartClick();
    void btnTestConnectionClick();
    // Exit and the close box: the Exit confirmation; Yes also stops a transfer in progress.
    void ExitRequested();

    Wizard& wizard_;
    std::unique_ptr<Ui::ExportWindow> ui_;
    bool talkingToTally_ = false;  // an export or a connection test waits for Tally
    bool stopRequested_ = false;   // the transfer in progress is to stop
    bool scrolledToLineEnd_ = false;  // a line wider than the list has been shown to its end
};

}  // namespace korvane
