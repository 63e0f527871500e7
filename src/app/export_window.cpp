#include "app/export_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QPointer>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QStyle>
#include <algorithm>
#include <exception>
#include <vector>

#include "app/dialogs.h"
#include "app/period_window.h"
#include "app/welcome_window.h"
#include "app/wizard.h"
#include "app/wizard_control.h"
#include "core/run/export_run.h"
#include "core/settings/export_source.h"
#include "core/settings/settings_file.h"
#include "core/tally/probe.h"
#include "core/tally/tally_result.h"
#include "core/tally/transfer_stop.h"
#include "ui_export_window.h"

namespace korvane {

namespace {

constexpr const char* TallyIsRunning = "Tally is Running";
constexpr const char* NoCompanyIsOpen = "No Company is open in Tally";

// Lets Qt paint and take input while the engine blocks the GUI thread. Only Exit and the close
// box can act meanwhile (TransferScope disables the other buttons): a click or a key press
// must not start anything in the middle of an export.
void PaintNow() { QCoreApplication::processEvents(); }

// The width a progress line needs to show its whole text in the list.
int LineWidth(const QWidget& list, const QFontMetrics& metrics, const QString& text) {
    const int margins =
        2 * (list.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &list) + 1);
    return metrics.horizontalAdvance(text) + margins;
}

}  // namespace

// While a handler waits for Tally: Start, Previous and Test Connection are disabled, and Exit
// or the close box may stop the transfer.
class TransferScope {
public:
    explicit TransferScope(ExportWindow& window) : window_(window), focus_(window.focusWidget()) {
        window_.talkingToTally_ = true;
        window_.stopRequested_ = false;
        Ui::ExportWindow& form = *window_.ui_;
        for (QPushButton* button : {form.btnStart, form.btnPrevious, form.btnTestConnection}) {
            if (!button->isEnabled()) continue;
            button->setEnabled(false);
            disabled_.push_back(button);
        }
    }
    ~TransferScope() {
        window_.talkingToTally_ = false;
        for (QPushButton* button : disabled_) button->setEnabled(true);
        if (focus_ && focus_->isEnabled() && window_.isVisible()) focus_->setFocus();
    }
    TransferScope(const TransferScope&) = delete;
    TransferScope& operator=(const TransferScope&) = delete;

private:
    ExportWindow& window_;
    QPointer<QWidget> focus_;
    std::vector<QPushButton*> disabled_;
};

namespace {

// The export run as the window shows it.
class WindowObserver : public ExportObserver {
public:
    WindowObserver(ExportWindow& window, Dialogs& dialogs) : window_(window), dialogs_(dialogs) {
        clock_.start();
    }

    void ProgressLine(const std::string& line) override { window_.AddProgressLine(line); }

    void BytesReceived(std::uint64_t bytes) override {
        // Called very often; a few updates a second keep the window alive without slowing
        // the transfer.
        bytes_ = bytes;
        lastCallMs_ = clock_.elapsed();
        if (!shownOnce_ || lastCallMs_ - lastUpdateMs_ >= 100) {
            shownOnce_ = true;
            lastUpdateMs_ = lastCallMs_;
            try {
                ShowTransfer();
            } catch (...) {
                // A display that fails must not break the transfer.
            }
        }
        // Exit (or the system) asked meanwhile: the engine gives up on the transfer.
        if (window_.TransferStopRequested()) throw TransferStopped();
    }

    // The figures of the last call, at the end of the transfer, which the throttle may have
    // skipped: shown before any message that ends the run and once more after the run,
    // however it ended. The time is that of the last call, so a message box that waits for
    // the user does not count.
    void ShowTransfer() {
        window_.ShowTransfer(bytes_, static_cast<double>(lastCallMs_) / 1000.0);
    }

    void AddonMessage(const std::string& message) override {
        ShowTransfer();
        window_.hide();
        dialogs_.Information(message);
        window_.ShowWizardWindow();
    }

    void FatalStop(const std::string& message) override {
        ShowTransfer();
        dialogs_.Information(message);
    }

    // Before the box "Tally is not Running": the list keeps where and why.
    void ExchangeFailed(const std::string& detailLine) override {
        window_.AddProgressLine(detailLine);
    }

    void ParseErrorReport(const std::string& message) override {
        ShowTransfer();
        dialogs_.Information(message);
    }

private:
    ExportWindow& window_;
    Dialogs& dialogs_;
    QElapsedTimer clock_;
    qint64 lastUpdateMs_ = 0;
    qint64 lastCallMs_ = 0;
    std::uint64_t bytes_ = 0;
    bool shownOnce_ = false;
};

// Every line shows as much of itself as the list's sideways scroll allows: a line that fits
// stays in view from its start, and a wide line scrolls no further than to its own end, so that
// a wider line (the count line with a long file name) scrolled to its end leaves no other line
// scrolled out of sight.
class ClampedLineDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const auto* view = qobject_cast<const QAbstractScrollArea*>(option.widget);
        if (!view) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        const QString text = index.data(Qt::DisplayRole).toString();
        const int visible = view->viewport()->width();
        const int width = LineWidth(*view, option.fontMetrics, text);
        const int scrolled = view->horizontalScrollBar()->value();
        QStyleOptionViewItem clamped = option;
        clamped.rect.setRect(-std::min(scrolled, std::max(0, width - visible)), option.rect.top(),
                             std::max(width, visible), option.rect.height());
        QStyledItemDelegate::paint(painter, clamped, index);
    }
};

class DialogQuestions : public ProbeQuestions {
public:
    explicit DialogQuestions(Dialogs& dialogs) : dialogs_(dialogs) {}
    bool AskYesNo(const std::string& question, const std::string& detail) override {
        return dialogs_.AskYesNo(question, detail);
    }

private:
    Dialogs& dialogs_;
};

}  // namespace

ExportWindow::ExportWindow(Wizard& wizard)
    : wizard_(wizard), ui_(std::make_unique<Ui::ExportWindow>()) {
    ui_->setupUi(this);
    InitFrame(QString::fromUtf8(wizard_.State().appTitle));
    SetFirstControl(ui_->btnStart);
    SetDefaultButton(ui_->btnStart);
    SetCancelButton(ui_->btnExit);
    ui_->ListBox1->setItemDelegate(new ClampedLineDelegate(ui_->ListBox1));
    connect(ui_->btnStart, &QPushButton::clicked, this, [this] { btnStartClick(); });
    connect(ui_->btnPrevious, &QPushButton::clicked, this,
            [this] { wizard_.Move(*this, wizard_.Period()); });
    connect(ui_->btnExit, &QPushButton::clicked, this, [this] { ExitRequested(); });
    connect(ui_->btnTestConnection, &QPushButton::clicked, this,
            [this] { btnTestConnectionClick(); });
}

ExportWindow::~ExportWindow() = default;

void ExportWindow::AddProgressLine(const std::string& line) {
    QListWidget& list = *ui_->ListBox1;
    auto* item = new QListWidgetItem(QString::fromUtf8(line));  // owned by the list once added
    // The whole line at the pointer, however wide it is.
    item->setToolTip(item->text());
    // Each line as wide as its whole text (at least the list's width, so a selection spans
    // the row): a longer line gives the list a horizontal scroll bar instead of being cut.
    const int textWidth = LineWidth(list, list.fontMetrics(), item->text());
    item->setSizeHint(QSize(std::max(list.viewport()->width(), textWidth), 13));
    list.addItem(item);
    list.doItemsLayout();  // the scroll ranges now include the new line
    list.scrollToBottom();
    // The first line wider than the list shows its end: the count line has its count there
    // (behind a long file name otherwise). Later lines leave it in view, the warning about
    // characters outside Windows-1252 that follows it included.
    if (textWidth > list.viewport()->width() && !scrolledToLineEnd_) {
        list.horizontalScrollBar()->setValue(textWidth - list.viewport()->width());
        scrolledToLineEnd_ = true;
    }
    PaintNow();
}

void ExportWindow::ShowTransfer(std::uint64_t bytes, double seconds) {
    ui_->lblTransferStatus->setText(QStringLiteral("Received %1 bytes in %2 s")
                                        .arg(QLocale::system().toString(qulonglong(bytes)))
                                        .arg(seconds, 0, 'f', 1));
    PaintNow();
}

void ExportWindow::btnStartClick() {
    // One export per run of the program: neither button comes back, whatever the outcome.
    ui_->btnStart->setEnabled(false);
    ui_->btnPrevious->setEnabled(false);

    const PeriodWindow& period = wizard_.Period();
    const SharedState& state = wizard_.State();
    // No time limit: the wizard waits for Tally as long as it takes, and Exit is the way out.
    ExportSettings settings{period.FromDate(), period.ToDate(), period.FileName(),
                            state.serverAddressText, state.serverPortText, ExchangeLimits{}};
    // Read afresh, as every setting; a value that is not auto, addon or tally means auto, which
    // asks the add-on's report when Tally has it and Tally's own reports otherwise.
    const SettingsFile ini(SettingsPathIn(state.appDir));
    settings.source =
        ExportSourceFromSetting(ini.ReadString(ExportSourceSection, ExportSourceKey))
            .value_or(ExportSource::Auto);
    WindowObserver observer(*this, wizard_.GetDialogs());
    const TransferScope transfer(*this);
    ExportOutcome outcome{};
    try {
        outcome = RunExport(settings, observer);
    } catch (...) {
        // A write that failed goes on to the exception box: the figures first.
        observer.ShowTransfer();
        throw;
    }
    observer.ShowTransfer();
    switch (outcome) {
    case ExportOutcome::TallyUnreachable:
    case ExportOutcome::NoCompany:
    case ExportOutcome::ParseError:
    case ExportOutcome::CheckFailed:
        // The message has been shown; a failed export ends the program with a failure code.
        wizard_.Control().Halt(1);
    case ExportOutcome::Completed:
    case ExportOutcome::NoData:
    case ExportOutcome::AddonMissing:
    case ExportOutcome::Stopped:
        break;
    }
}

void ExportWindow::btnTestConnectionClick() {
    DialogQuestions questions(wizard_.GetDialogs());
    const SharedState& state = wizard_.State();
    // The window keeps painting while Tally is slow to answer; only Exit and the close box act
    // meanwhile.
    std::int32_t rc = TALLY_UNREACHABLE;
    try {
        const TransferScope transfer(*this);
        rc = ProbeTally(state.serverPortText, state.serverAddressText, questions,
                        wizard_.Control(), [this](std::uint64_t) {
                            PaintNow();
                            if (stopRequested_) throw TransferStopped();
                        });
    } catch (const TransferStopped&) {
        return;  // the program ends: Exit was confirmed or the system asked
    }
    if (rc == TALLY_OK) {
        wizard_.GetDialogs().Information(TallyIsRunning);
    } else if (rc == TALLY_NO_COMPANY) {
        wizard_.GetDialogs().Information(NoCompanyIsOpen);
    } else {
        // Start over from the first step; the arrival reloads the server settings.
        wizard_.ArriveAtWelcome(*this);
    }
}

void ExportWindow::StopTransfer() {
    if (talkingToTally_) stopRequested_ = true;
}

void ExportWindow::ExitRequested() {
    // During a transfer the question runs inside it (the transfer waits meanwhile); Yes gives
    // up on a Tally that may never answer, and the program ends once the transfer stopped.
    if (ConfirmExit(wizard_)) StopTransfer();
}

void ExportWindow::closeEvent(QCloseEvent* event) {
    // As in the period window: the close box asks the Exit confirmation, also during a
    // transfer.
    event->ignore();
    ExitRequested();
}

}  // namespace korvane
