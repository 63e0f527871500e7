/*
 * Every box goes through Ask. In scripted mode, Ask records the box, calls the optional onShown
 * callback and takes the next queued answer without showing anything. Otherwise, Show remembers
 * the active window and ShowModal builds a plain-text QMessageBox whose caption and icon depend on
 * the kind. The two question kinds get their own Yes and No buttons, and a local subclass flags a
 * title-bar close so that Closed can be told apart from No. The public methods differ only in the
 * kind they pass and in how they reduce the answer.
 */
#include "app/dialogs.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QString>


namespace korvane {

namespace {
// Tells a box closed from its title bar apart from one answered with No or Esc.
class MessageBox : public QMessageBox {
public:
    bool closedByFrame = false;

protected:
    void closeEvent(QCloseEvent* event) override {
        closedByFrame = true;
        QMessageBox::closeEvent(event);
    }
};
}  // namespace

void Dialogs::Information(const std::string& text) { Ask(BoxKind::Information, text); }

bool Dialogs::Confirm(const std::string& text) {
    return Ask(BoxKind::Confirmation, text) == BoxAnswer::Yes;
}

BoxAnswer Dialogs::ConfirmAnswer(const std::string& text) {
    return Ask(BoxKind::Confirmation, text);
}

bool Dialogs::AskYesNo(const std::string& text, const std::string& detail) {
    return Ask(BoxKind::CustomYesNo, text, detail) == BoxAnswer::Yes;
}

void Dialogs::Error(const std::string& text) { Ask(BoxKind::Error, text); }

void Dialogs::ExceptionBox(const std::string& text) { Ask(BoxKind::Exception, text); }

BoxAnswer Dialogs::Ask(BoxKind kind, const std::string& text, const std::string& detail) {
    if (!scripted_) return Show(kind, text, detail);
    // Recorded before the callback runs, so onShown sees the same box as Shown().back().
    shown_.push_back({kind, text, detail});
    if (onShown) onShown(shown_.back());
    const bool question = kind == BoxKind::Confirmation || kind == BoxKind::CustomYesNo;
    if (answers_.empty()) return question ? BoxAnswer::No : BoxAnswer::Ok;
    // An OK box still takes a queued answer when one is waiting, so answers must be queued in the
    // order of all boxes shown, not just the questions.
    const BoxAnswer answer = answers_.front();
    answers_.pop_front();
    return answer;
}

BoxAnswer Dialogs::Show(BoxKind kind, const std::string& text, const std::string& detail) {
    // When the box closes, the window that had the focus gets it back.
    const QPointer<QWidget> owner = QApplication::activeWindow();
    const auto answer = ShowModal(kind, text, detail);
    if (owner && owner->isVisible()) owner->activateWindow();
    return answer;
}

BoxAnswer Dialogs::ShowModal(BoxKind kind, const std::string& text, const std::string& detail) {
    // Parentless and application-modal: centred on the screen, every wizard window disabled.
    // Captioned with the program's name (the wizard's AppName, or the head office's).
    MessageBox box;
    box.setTextFormat(Qt::PlainText);
    // Each CR becomes a line break, so a CR LF pair such as "a\r\nb" becomes "a\n\nb", with a
    // blank line between the parts.
    QString shown = QString::fromUtf8(text).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // Below the text after an empty line, in the same plain-text label (an address may hold
    // anything).
    if (!detail.empty()) shown += QStringLiteral("\n\n") + QString::fromUtf8(detail);
    box.setText(shown);
    const bool question = kind == BoxKind::Confirmation || kind == BoxKind::CustomYesNo;
    switch (kind) {
    case BoxKind::Information:
        box.setWindowTitle(QApplication::applicationName());
        box.setIcon(QMessageBox::NoIcon);
        break;
    case BoxKind::Confirmation:
        box.setWindowTitle(QStringLiteral("Confirm"));
        box.setIcon(QMessageBox::Question);
        break;
    case BoxKind::CustomYesNo:
        box.setWindowTitle(QApplication::applicationName());
        box.setIcon(QMessageBox::NoIcon);
        break;
    case BoxKind::Error:
        box.setWindowTitle(QStringLiteral("Error"));
        box.setIcon(QMessageBox::Critical);
        break;
    case BoxKind::Exception:
        box.setWindowTitle(QApplication::applicationName());
        box.setIcon(QMessageBox::Critical);
        break;
    }
    if (!question) {
        box.setStandardButtons(QMessageBox::Ok);
        box.exec();
        return BoxAnswer::Ok;
    }
    QPushButton* yes = box.addButton(QStringLiteral("&Yes"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(QStringLiteral("&No"), QMessageBox::NoRole);
    box.setDefaultButton(yes);
    box.setEscapeButton(no);
    box.exec();
    // Checked first: after a title-bar close the answer is Closed, whatever clickedButton reports.
    if (box.closedByFrame) return BoxAnswer::Closed;
    if (box.clickedButton() == yes) return BoxAnswer::Yes;
    if (box.clickedButton() == no) return BoxAnswer::No;
    // Reached when exec returns with neither button recorded as clicked.
    return BoxAnswer::Closed;
}

std::string ExceptionBoxText(const std::string& message) {
    // Cast to unsigned so that UTF-8 lead bytes count as above '.'. For example, "Disk full" ends
    // in 'l' and becomes "Disk full."; "Done!" ends in '!' (below '.') and "Done." ends in '.', so
    // both stay as they are, and an empty message stays empty.
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + ".";
    return message;
}

}  // namespace korvane
