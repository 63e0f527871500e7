#include <QTimer>

#include "app/dialogs.h"
#include "app/instance_guard.h"
#include "app/korvane_application.h"
#include "app/menu_start.h"
#include "app/program_info.h"
#include "app/raise_request.h"
#include "app/start_failure.h"
#include "app/termination_signal.h"
#include "app/wizard.h"
#include "app/wizard_control.h"

int main(int argc, char** argv) {
    // --help and --version print and end, before the guard and without a display.
    if (const std::optional<std::string> info = korvane::ProgramInfo(argc, argv)) {
        korvane::WriteProgramInfo(*info);
        return 0;
    }

    // A second copy ends at once, silently, after asking the running one to bring its window
    // to the front.
    korvane::InstanceGuard guard;
    if (guard.Result() == korvane::InstanceGuard::Outcome::OtherCopy) {
        korvane::AskRunningCopyToRaise(guard.Lock());
        return 0;
    }

    korvane::KorvaneApplication app(argc, argv);
    korvane::Dialogs dialogs;
    korvane::QtApplicationControl control;
    app.SetDialogs(&dialogs);
    // A guard that cannot be taken at all is not another copy: say why and end.
    if (!guard.Held()) return korvane::ReportStartFailure(guard.Problem(), dialogs);
    if (app.arguments().contains(QString::fromLatin1(korvane::MenuStartSwitch))) {
        const std::string failure = korvane::EnterMenuStartFolder(korvane::MenuStartFolder());
        if (!failure.empty()) return korvane::ReportStartFailure(failure, dialogs);
    }

    // Taken over from here on: a SIGTERM (SIGHUP, SIGINT) that comes while the windows are
    // being made waits for the event loop.
    korvane::TerminationSignal termination;
    korvane::Wizard wizard(dialogs, control);
    // The signal stops a transfer in progress and ends the program with 143 (129, 130).
    QObject::connect(&termination, &korvane::TerminationSignal::Received, &app,
                     [&wizard](int exitCode) { wizard.TerminationRequested(exitCode); });
    korvane::RaiseRequests raiseRequests(guard.Lock());
    QObject::connect(&raiseRequests, &korvane::RaiseRequests::Received, &app,
                     [&wizard] { wizard.BringToFront(); });
    // Started from inside the event loop, so that a terminate during the first arrival at the
    // welcome window (an invalid port in the settings file) ends the loop.
    QTimer::singleShot(0, &app, [&wizard] { wizard.Start(); });
    return app.exec();
}
