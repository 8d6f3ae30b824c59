// Road tests under ThreadSanitizer: a report printed by the program a road started fails the road
// (the program is killed at the end, so neither its output nor its exit code would fail it
// otherwise). The program is a stand-in that races once before it shows its window.
#include "ProgramRoad.h"

#include <QtTest>

class TestTsanRoadCheck : public QObject
{
    Q_OBJECT

private slots:
    void programReportFailsTheRoad()
    {
        road::ProgramRoad road;
        QVERIFY2(road.start(), "the stand-in showed no window");
        QEXPECT_FAIL("", "the stand-in races on purpose: its report must fail the road as it stops", Continue);
        road.stop();
    }
};

FD_TEST_MAIN_XVFB(TestTsanRoadCheck, 1024, 768)

#include "tst_tsanroadcheck.moc"
