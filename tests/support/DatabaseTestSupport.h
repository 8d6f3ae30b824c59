#pragma once

#include "TestEnvironment.h"
#include "database/DataBase.h"
#include "database/DatabaseQueue2.h"
#include "phoneqapplication.h"
#include "softphonemanager/filemanager.h"
#include "softphonemanager/softphonemanager.h"

#include <QSqlQuery>
#include <QTest>
#include <QVariant>

// The stores hop to the main thread through the application object, so these tests run under the
// program's own application class.
#define FD_DATABASE_TEST_MAIN(TestObject)                                                                              \
    int main(int argc, char *argv[])                                                                                   \
    {                                                                                                                  \
        TestEnvironment fdTestEnvironment;                                                                             \
        PhoneQApplication app(argc, argv);                                                                             \
        TestObject tc;                                                                                                 \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        const int fdResult = testlog::exec(&tc, argc, argv);                                                           \
        fdEndAsTheProgramDoes(app);                                                                                    \
        return fdResult;                                                                                               \
    }

namespace dbtest {

// Signs a user in as the messaging facade does: the store set up aside (template copy, upgrade),
// fresh connection, upgrade. Without upgrade the file is only copied, as older versions left it.
inline QString signIn(const QString &phone, bool upgrade = true)
{
    SoftPhoneManager::instance()->setPhone(phone);
    if (upgrade)
        DataBase::prepareUserStore();
    else
        DataBase::initDatabaseFile();
    DatabaseQueue2::instance(true);
    if (upgrade)
        DataBase::updgradeDatabase();
    return FileManager::getInstance()->getUserStandardPath();
}

// Signs in a user no test of this program has used yet, so that every test starts on its own
// empty, upgraded database (each test program has its own private home). Returns the number.
inline QString freshUser()
{
    static int users = 0;
    const QString own = QStringLiteral("300000000%1").arg(++users, 2, 10, QLatin1Char('0'));
    signIn(own);
    return own;
}

// First column of the first row, or an invalid QVariant without a row.
inline QVariant scalar(const QString &sql, const QVariantList &values = {})
{
    const QVector<QSqlRecord> rows = DataBase::execQuery(sql, values);
    return rows.isEmpty() ? QVariant() : rows.first().value(0);
}

inline int count(const QString &table)
{
    return scalar("select count(*) from " + table).toInt();
}

// Lets every job posted to the main thread so far run.
inline bool flushPosted()
{
    bool ran = false;
    DataBase::delayRefresh([&ran] { ran = true; });
    return QTest::qWaitFor([&ran] { return ran; }, 5000);
}

// Values that broke or changed statements composed as text.
inline QStringList hostileTexts()
{
    return {QStringLiteral("it's"), QStringLiteral("%1 and %2"), QStringLiteral("back\\slash\\"),
            QStringLiteral("x'); DELETE FROM sms_messages; --"),
            QString::fromUtf8("雪山\u00e9\U0001F600").repeated(200)};
}

} // namespace dbtest
