// A deliberate data race, built only into ThreadSanitizer builds: it proves that the suppressions in
// tsan.supp still let ThreadSanitizer see races in our own code. A test function and a QThread both
// run through QtCore and QtTest, so a suppression that names one of those libraries wholesale makes
// this test silent. CTest expects the race report (see CMakeLists.txt).

#include <QThread>
#include <QtTest>

namespace {

// Deliberately neither atomic nor guarded.
int g_counter = 0;

class Incrementer : public QThread
{
protected:
    void run() override
    {
        for (int i = 0; i < 1000; ++i)
            ++g_counter;
    }
};

} // namespace

class TestTsanSelfCheck : public QObject
{
    Q_OBJECT

private slots:
    void unsynchronisedCounterIsReported()
    {
        Incrementer worker;
        worker.start();
        for (int i = 0; i < 1000; ++i)
            ++g_counter;
        QVERIFY(worker.wait(60000));
        QVERIFY(g_counter > 0);
    }
};

QTEST_GUILESS_MAIN(TestTsanSelfCheck)
#include "tst_tsanselfcheck.moc"
