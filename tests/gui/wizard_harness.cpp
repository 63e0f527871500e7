/*
 * Sets up and tears down one isolated wizard for widget tests and gives small helpers around it.
 * The harness constructor points HOME, USERPROFILE and the current directory at a fresh temporary
 * directory, optionally writes the settings file there, and registers the scripted dialogs with
 * the running KorvaneApplication before the wizard is built. The destructor undoes these steps in
 * reverse, destroying the wizard first. StandIn runs an external process whose log is gathered
 * across calls into log_.
 */
#include "wizard_harness.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTest>
#include <QWidget>

#include "app/export_window.h"
#include "app/korvane_application.h"
#include "app/period_window.h"
#include "app/server_settings_window.h"
#include "app/welcome_window.h"

namespace korvane::test {

WizardHarness::WizardHarness(const std::optional<std::string>& iniText) {
    // Saved before the change below so the destructor can put it back; every test in the run
    // shares one process and one current directory.
    oldDir_ = QDir::currentPath();
    // The user's own folder: HOME on Linux, USERPROFILE on Windows.
    home_ = std::make_unique<ScopedEnv>("HOME", dir_.path().toUtf8());
    profile_ = std::make_unique<ScopedEnv>("USERPROFILE", dir_.path().toUtf8());
    // The current directory must change before the wizard is built, since
    // startUpWithoutSettingsFile finds the wizard's AppDir equal to this directory.
    QDir::setCurrent(dir_.path());
    if (iniText) WriteIni(*iniText);
    dialogs.SetScripted(true);
    // qobject_cast gives null when the running application is not a KorvaneApplication, and then
    // no dialogs are registered.
    if (auto* app = qobject_cast<KorvaneApplication*>(qApp)) app->SetDialogs(&dialogs);
    wizard = std::make_unique<Wizard>(dialogs, control);
}

WizardHarness::~WizardHarness() {
    // The wizard is destroyed while its dialogs are still registered and the directory and
    // environment it started with are still in place.
    wizard.reset();
    if (auto* app = qobject_cast<KorvaneApplication*>(qApp)) app->SetDialogs(nullptr);
    QDir::setCurrent(oldDir_);
    profile_.reset();
    home_.reset();
}

void WizardHarness::Start() {
    wizard->Start();
    WaitActive(wizard->Welcome());
}

std::string WizardHarness::IniText() const {
    QFile file(IniPath());
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll().toStdString();
}

void WizardHarness::WriteIni(const std::string& text) const {
    QFile file(IniPath());
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(text.data(), qint64(text.size()));
}

QWidget* WizardHarness::VisibleWindow() const {
    QWidget* found = nullptr;
    for (QWidget* w : std::initializer_list<QWidget*>{&wizard->Welcome(), &wizard->Period(),
                                                      &wizard->Export(),
                                                      &wizard->ServerSettings()}) {
        if (!w->isVisible()) continue;
        // A second visible window makes the answer null, rather than keeping the first one found.
        if (found) return nullptr;
        found = w;
    }
    return found;
}

bool WaitActive(QWidget& window) { return QTest::qWaitForWindowActive(&window, 5000); }

StandIn::StandIn(const QStringList& args) {
#ifdef TALLY_STANDIN_PATH
    // The value Start returns is kept as the port; without TALLY_STANDIN_PATH port_ stays 0 and
    // Started() reports false.
    port_ = process_.Start(QStringLiteral(TALLY_STANDIN_PATH), args);
#else
    Q_UNUSED(args);
#endif
}

StandIn::~StandIn() { StopAndReadLog(); }

QString StandIn::StopAndReadLog() {
    process_.Stop();
    return LogSoFar();
}

QString StandIn::LogSoFar() {
    // New log text is appended, so lines read by an earlier LogSoFar stay in the result of later
    // calls and of StopAndReadLog.
    log_ += process_.NewLog();
    return log_;
}

void Screenshot(QWidget& window, const QString& name) {
    QDir().mkpath(QStringLiteral(SCREENSHOT_DIR));
    window.grab().save(QStringLiteral(SCREENSHOT_DIR "/") + name + QStringLiteral(".png"));
}

QString Text(const std::string& s) { return QString::fromStdString(s); }

QStringList Boxes(const Dialogs& dialogs) {
    QStringList out;
    for (const ShownBox& box : dialogs.Shown()) out << Text(box.text);
    return out;
}

}  // namespace korvane::test
