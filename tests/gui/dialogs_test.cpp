// The real message boxes behind the Dialogs seam: captions, icons, buttons, Enter and Esc.
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "app/dialogs.h"
#include "app/korvane_application.h"
#include "app/period_window.h"
#include "app/welcome_window.h"
#include "app/export_window.h"
#include "ui_period_window.h"
#include "ui_welcome_window.h"
#include "wizard_harness.h"

using namespace korvane;

// Declares both enums as metatypes so that QTest data columns and QFETCH can hold them.
Q_DECLARE_METATYPE(korvane::BoxKind)
Q_DECLARE_METATYPE(korvane::BoxAnswer)

namespace {

// Holds what the timer callback copies from the live box before it answers the box and the box
// closes.
struct SeenBox {
    QString caption, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
};

}  // namespace

class DialogsTest : public QObject {
    Q_OBJECT
private slots:
    void realBoxes_data();
    void realBoxes();
    void invalidDateBoxTakesTheClickAway();
    void questionShowsItsDetailBelowAsPlainText();
};

void DialogsTest::realBoxes_data() {
    QTest::addColumn<korvane::BoxKind>("kind");
    // A nonzero key is sent to the box as a key press.
    QTest::addColumn<int>("key");  // 0: closed from its title bar
    QTest::addColumn<korvane::BoxAnswer>("answer");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("icon");
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<QString>("screenshot");
    const QStringList ok{"OK"};
    // The expected buttons are listed sorted, to match the order the test produces; "&" marks the
    // mnemonic.
    const QStringList yesNo{"&No", "&Yes"};
    // An empty screenshot name means that no picture is taken for that row.
    QTest::newRow("information") << BoxKind::Information << int(Qt::Key_Return) << BoxAnswer::Ok
                                 << "Korvane Ferrolin" << int(QMessageBox::NoIcon) << ok
                                 << "box-information";
    QTest::newRow("confirmation, Enter is Yes")
        << BoxKind::Confirmation << int(Qt::Key_Return) << BoxAnswer::Yes << "Confirm"
        << int(QMessageBox::Question) << yesNo << "box-confirmation";
    QTest::newRow("confirmation, Esc is No")
        << BoxKind::Confirmation << int(Qt::Key_Escape) << BoxAnswer::No << "Confirm"
        << int(QMessageBox::Question) << yesNo << "";
    QTest::newRow("custom Yes/No, Enter is Yes")
        << BoxKind::CustomYesNo << int(Qt::Key_Return) << BoxAnswer::Yes << "Korvane Ferrolin"
        << int(QMessageBox::NoIcon) << yesNo << "box-question";
    QTest::newRow("custom Yes/No, Esc is No")
        << BoxKind::CustomYesNo << int(Qt::Key_Escape) << BoxAnswer::No << "Korvane Ferrolin"
        << int(QMessageBox::NoIcon) << yesNo << "";
    QTest::newRow("confirmation, closed") << BoxKind::Confirmation << 0 << BoxAnswer::Closed
                                          << "Confirm" << int(QMessageBox::Question) << yesNo
                                          << "";
    QTest::newRow("error") << BoxKind::Error << int(Qt::Key_Return) << BoxAnswer::Ok << "Error"
                           << int(QMessageBox::Critical) << ok << "box-error";
    QTest::newRow("exception") << BoxKind::Exception << int(Qt::Key_Return) << BoxAnswer::Ok
                               << "Korvane Ferrolin" << int(QMessageBox::Critical) << ok
                               << "box-exception";
}

void DialogsTest::realBoxes() {
    QFETCH(BoxKind, kind);
    QFETCH(int, key);
    QFETCH(BoxAnswer, answer);
    QFETCH(QString, caption);
    QFETCH(int, icon);
    QFETCH(QStringList, buttons);
    QFETCH(QString, screenshot);

    SeenBox seen;
    // The dialog call below blocks inside the box's own event loop, so a zero-delay timer is how
    // the test reaches the open box; key and screenshot are captured by value.
    QTimer::singleShot(0, [&seen, key, screenshot] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        seen.caption = box->windowTitle();
        seen.text = box->text();
        seen.icon = box->icon();
        for (QAbstractButton* b : box->buttons()) seen.buttons << b->text();
        // Sorting makes the comparison independent of the order the platform lays the buttons out
        // in.
        seen.buttons.sort();
        if (!screenshot.isEmpty()) korvane::test::Screenshot(*box, screenshot);
        if (key)
            QTest::keyClick(box, Qt::Key(key));
        else
            box->close();  // the close box of its title bar
    });
    // Written with "\r" line breaks, including a doubled one, so the final check shows how they
    // are turned into on-screen lines.
    const std::string text = "First line\rsecond line\r\rafter a blank line";
    Dialogs dialogs;
    // Information, Error and ExceptionBox return nothing, so a returned Ok only means that the
    // call came back.
    BoxAnswer got = BoxAnswer::Closed;
    switch (kind) {
    case BoxKind::Information: dialogs.Information(text); got = BoxAnswer::Ok; break;
    case BoxKind::Confirmation: got = dialogs.ConfirmAnswer(text); break;
    case BoxKind::CustomYesNo: got = dialogs.AskYesNo(text) ? BoxAnswer::Yes : BoxAnswer::No; break;
    case BoxKind::Error: dialogs.Error(text); got = BoxAnswer::Ok; break;
    case BoxKind::Exception: dialogs.ExceptionBox(text); got = BoxAnswer::Ok; break;
    }
    QCOMPARE(got, answer);
    QCOMPARE(seen.caption, caption);
    QCOMPARE(int(seen.icon), icon);
    QCOMPARE(seen.buttons, buttons);
    // "\r" is a line break on the screen.
    QCOMPARE(seen.text, QString("First line\nsecond line\n\nafter a blank line"));
}

// The probe's question keeps its text and shows the line of where and why below it, after an
// empty line, as plain text whatever the line holds.
void DialogsTest::questionShowsItsDetailBelowAsPlainText() {
    QString seen;
    // Starts at AutoText, so the check below passes only if the box itself chose plain text.
    Qt::TextFormat format = Qt::AutoText;
    QTimer::singleShot(0, [&seen, &format] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        seen = box->text();
        format = box->textFormat();
        korvane::test::Screenshot(*box, "box-question-with-detail");
        QTest::keyClick(box, Qt::Key_Escape);
    });
    const std::string question =
        "Could not Connect to Tally.\r\rYou must start Tally Software and open the\rCompany in "
        "which data is to be imported.\rWant to retry ?";
    // The tags and the entity would be rendered under rich text, so an exact match of the shown
    // text proves plain text.
    const std::string detail =
        "tally<b>&amp; port 9000: connection refused \u2014 is Tally running, serving HTTP on "
        "this port?";
    Dialogs dialogs;
    QVERIFY(!dialogs.AskYesNo(question, detail));
    // Expected: the question with "\r" turned into "\n", one empty line, then the detail
    // unchanged.
    QCOMPARE(seen, QString::fromUtf8(question).replace('\r', '\n') + "\n\n" +
                       QString::fromUtf8(detail));
    QCOMPARE(format, Qt::PlainText);
    // Scripted, the two stay apart.
    dialogs.SetScripted(true);
    dialogs.AskYesNo(question, detail);
    // In scripted mode the question is recorded exactly as given, its "\r" breaks kept.
    QCOMPARE(dialogs.Shown().back().text, question);
    QCOMPARE(dialogs.Shown().back().detail, detail);
}

void DialogsTest::invalidDateBoxTakesTheClickAway() {
    test::WizardHarness h;
    h.Start();
    Wizard& w = *h.wizard;
    QTest::mouseClick(w.Welcome().Form().btnNext, Qt::LeftButton);
    QVERIFY(test::WaitActive(w.Period()));
    // The harness scripts its boxes, and turning that off lets a real QMessageBox open for the
    // timer to answer.
    h.dialogs.SetScripted(false);
    auto& form = w.Period().Form();
    // To Date is a valid date, while From gets 31 April, a day that does not exist, and has the
    // focus when Next is clicked.
    form.edtToDate->setText("30/4/2024");
    form.edtFromDate->setFocus();
    form.edtFromDate->setText("31/4/2024");
    QString shown;
    QTimer::singleShot(0, [&shown] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        shown = box->text();
        QTest::keyClick(box, Qt::Key_Return);
    });
    // The modal box opens while the mouse press is under way; the click must come to nothing.
    QTest::mouseClick(form.btnNext, Qt::LeftButton);
    QCOMPARE(shown, QString("Invalid Date"));
    QVERIFY(test::WaitActive(w.Period()));
    QCOMPARE(QApplication::focusWidget(), form.edtFromDate);
    QVERIFY(w.Period().isVisible());
    QVERIFY(!w.Export().isVisible());
    // The box opened in the middle of the click, and the button must not be left drawn as pressed.
    QVERIFY(!form.btnNext->isDown());
}

int main(int argc, char** argv) {
    // The application object has to exist before any widget is made; qExec runs the private slots
    // in the order they are declared.
    KorvaneApplication app(argc, argv);
    DialogsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "dialogs_test.moc"
