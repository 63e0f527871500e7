/*
 * Creates the four wizard windows and carries the user between them. Every arrival at the welcome
 * window, including the start, reloads the server settings through the settings window. A
 * termination request stops any running transfer before the control is told to end the program.
 */
#include "app/wizard.h"

#include <QApplication>
#include <initializer_list>

#include "app/export_window.h"
#include "app/period_window.h"
#include "app/server_settings_window.h"
#include "app/welcome_window.h"
#include "app/wizard_control.h"
#include "app/wizard_window.h"

namespace korvane {

Wizard::Wizard(Dialogs& dialogs, WizardControl& control) : dialogs_(dialogs), control_(control) {
    // The order is binding: the welcome window fills the shared state that the others read
    // while they are created.
    welcome_ = std::make_unique<WelcomeWindow>(*this);
    period_ = std::make_unique<PeriodWindow>(*this);
    export_ = std::make_unique<ExportWindow>(*this);
    settings_ = std::make_unique<ServerSettingsWindow>(*this);
}

Wizard::~Wizard() = default;

void Wizard::Start() {
    welcome_->ShowWizardWindow();
    Arrived();
}

void Wizard::Move(WizardWindow& from, WizardWindow& to) {
    // Showing the target before hiding the source means one of the two is visible at every moment
    // of the move.
    to.ShowWizardWindow();
    from.hide();
}

void Wizard::ArriveAtWelcome(WizardWindow& from) {
    Move(from, *welcome_);
    Arrived();
}

void Wizard::TerminationRequested(int exitCode) {
    export_->StopTransfer();
    control_.TerminateForSignal(exitCode);
}

void Wizard::BringToFront() {
    QWidget* target = QApplication::activeModalWidget();
    for (WizardWindow* window : std::initializer_list<WizardWindow*>{
             welcome_.get(), period_.get(), export_.get(), settings_.get()}) {
        // A waiting modal box wins; otherwise the first visible window in the order welcome,
        // period, export, settings is chosen.
        if (!target && window->isVisible()) target = window;
    }
    // With no modal box and no visible window, nothing is raised.
    if (target) BringWindowToFront(*target);
}

void Wizard::Arrived() { settings_->FetchServerInfoFromINI(); }

}  // namespace korvane
