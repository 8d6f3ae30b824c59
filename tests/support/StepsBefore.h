#pragma once

// A test function that goes on where earlier functions of its program left things (a road that
// continues: the chat they opened, the friend they added, the account they signed in) runs those
// first when they have not passed in this run, so that it passes alone (`tst_x function`) as it
// does in the whole run. Earlier functions name their own earlier ones in turn.

#include <QByteArray>
#include <QMetaObject>
#include <QSet>
#include <QtTest>

#include <initializer_list>

class StepsBefore
{
public:
    // From the test's cleanup(): the function that just ran is done when it passed.
    void recordCurrent()
    {
        if (!QTest::currentTestFailed())
            m_passed.insert(QByteArray(QTest::currentTestFunction()));
    }

    // Runs, in the order given, the test object's functions that have not passed yet; false as
    // soon as one fails (its failure is the current function's).
    bool run(QObject *test, std::initializer_list<const char *> earlier)
    {
        for (const char *name : earlier) {
            if (m_passed.contains(name))
                continue;
            qInfo("%s runs %s first", QTest::currentTestFunction(), name);
            if (!QMetaObject::invokeMethod(test, name, Qt::DirectConnection) || QTest::currentTestFailed())
                return false;
            m_passed.insert(name);
        }
        return true;
    }

private:
    QSet<QByteArray> m_passed;
};
