// Renders the AppStream screenshot: the wizard's welcome and period windows side by side, as the
// offscreen platform draws them (QT_QPA_PLATFORM=offscreen render-screenshot OUTPUT.png).
// scripts/package runs it; the PNG kept under packaging/screenshot/ is the published one.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QWidget>
#include <cstdio>

#include "app/dialogs.h"
#include "app/korvane_application.h"
#include "app/period_window.h"
#include "app/welcome_window.h"
#include "app/wizard.h"
#include "app/wizard_control.h"

int main(int argc, char** argv) {
    korvane::KorvaneApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: render-screenshot OUTPUT.png\n");
        return 2;
    }
    const QString output = QDir::current().absoluteFilePath(QString::fromLocal8Bit(argv[1]));
    // A settings file of the kind a branch office keeps, in a working directory of its own.
    QTemporaryDir work;
    QDir::setCurrent(work.path());
    QFile ini(QStringLiteral("korvane.ini"));
    if (!ini.open(QIODevice::WriteOnly)) return 1;
    ini.write("[Tally]\r\nServerPort=9000\r\nServerAddress=127.0.0.1\r\n"
              "[Configuration]\r\nOutputFileName=/home/office/Exports/BranchData.dat\r\n"
              "SVFROMDATE=1/4/2024\r\nSVTODATE=31/3/2025\r\n");
    ini.close();

    korvane::Dialogs dialogs;
    dialogs.SetScripted(true);
    app.SetDialogs(&dialogs);
    korvane::QtApplicationControl control;
    korvane::Wizard wizard(dialogs, control);
    wizard.Start();
    QApplication::processEvents();
    const QImage welcome = wizard.Welcome().grab().toImage();
    wizard.Move(wizard.Welcome(), wizard.Period());
    QApplication::processEvents();
    const QImage period = wizard.Period().grab().toImage();

    const int gap = 24;
    QImage shot(welcome.width() + period.width() + 3 * gap,
                std::max(welcome.height(), period.height()) + 2 * gap, QImage::Format_RGB32);
    shot.fill(QColor(0x5a, 0x6e, 0x82));
    QPainter p(&shot);
    p.drawImage(gap, gap, welcome);
    p.drawImage(2 * gap + welcome.width(), gap, period);
    p.end();
    if (!shot.save(output)) return 1;
    std::printf("%dx%d\n", shot.width(), shot.height());
    return 0;
}
