#include <QCoreApplication>
#include <QTimer>

#include "app/dialogs.h"
#include "app/file_hand_over.h"
#include "app/instance_guard.h"
#include "app/korvane_application.h"
#include "app/menu_start.h"
#include "app/program_info.h"
#include "app/raise_request.h"
#include "app/start_failure.h"
#include "app/termination_signal.h"
#include "office/office_arguments.h"
#include "office/office_names.h"
#include "office/office_settings.h"
#include "office/office_window.h"

int main(int argc, char** argv) {
    using namespace korvane;
    // --help and --version print and end, before the guard and without a display.
    if (const std::optional<std::string> info = office::OfficeProgramInfo(argc, argv)) {
        WriteProgramInfo(*info);
        return 0;
    }

    // A second copy hands its files to the running one, asks it to come to the front and ends
    // (without a display: the arguments are read through a core application).
    InstanceGuard guard = InstanceGuard::ForProgram(office::OfficeGuardName);
    if (guard.Result() == InstanceGuard::Outcome::OtherCopy) {
        const QCoreApplication core(argc, argv);
        const QStringList files = office::FileArguments(QCoreApplication::arguments());
        if (!files.isEmpty()) HandOverFiles(guard.Lock(), files);
        AskRunningCopyToRaise(guard.Lock());
        return 0;
    }

    KorvaneApplication app(argc, argv);
    app.setApplicationName(QString::fromUtf8(office::OfficeAppName));
    app.setQuitOnLastWindowClosed(true);
    Dialogs dialogs;
    app.SetDialogs(&dialogs);
    if (!guard.Held()) return ReportStartFailure(guard.Problem(), dialogs);
    // The settings file lives in the user's own folder, made for the user alone when missing.
    const std::string failure = MakeMenuStartFolder(MenuStartFolder(), "korvane-office.ini");
    if (!failure.empty()) return ReportStartFailure(failure, dialogs);
    const QString settings = office::OfficeSettings::DefaultPath();

    // Taken over from here on: SIGTERM (SIGHUP, SIGINT) ends an import under way and the program
    // with 143 (129, 130).
    TerminationSignal termination;
    office::OfficeWindow window(dialogs, settings);
    QObject::connect(&termination, &TerminationSignal::Received, &window,
                     [&window](int exitCode) { window.TerminationRequested(exitCode); });
    RaiseRequests raiseRequests(guard.Lock());
    office::ServeSecondStarts(raiseRequests, window, guard.Lock());
    window.AddFiles(office::FileArguments(QCoreApplication::arguments()));
    window.show();
    return app.exec();
}
