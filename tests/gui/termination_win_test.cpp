// The wizard's termination signal on Windows.
#include <QTest>

// Holds one slot, which QSKIP ends at once, so this test reports a skip and never a pass or a
// failure.
class TerminationWinTest : public QObject {
    Q_OBJECT
private slots:
    void endsOnTerminationSignal();
};

void TerminationWinTest::endsOnTerminationSignal() {
    QSKIP("Windows sends a GUI program no termination signal: a logout or shutdown reaches the "
          "wizard as window messages, which Qt turns into its own session events");
}

// QTEST_GUILESS_MAIN builds only a QCoreApplication, enough here since no widget is made.
QTEST_GUILESS_MAIN(TerminationWinTest)
#include "termination_win_test.moc"
