// Stores live messages and history pages through the received-message bookkeeping, for as long as
// it runs, printing each uuid once it is stored (a page's after its commit). The storage test kills
// it in the middle and checks the file.
//
// Usage: storageburst <own number> <application server address that answers nothing> <application
// name whose data folder to use>

#include "database/DataBase.h"
#include "database/DatabaseQueue2.h"
#include "instant_message/abstractimsdk.h"
#include "instant_message/abstractimsdkfactory.h"
#include "phoneqapplication.h"
#include "softphonemanager/softphonemanager.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <cstdio>

namespace {

// Turns 9, 19, 29 and so on store a history page, the others one live message, so ten turns make 9
// + 20 = 29 messages. The senders rotate with the turn number.
const int kPageEvery = 10;
const int kPageSize = 20;
const int kSenders = 4;

// Wraps the text as a compact JSON object, the form in which both live and history messages carry
// their body here.
QString textBody(const QString &text)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject {{"message_text", text}}).toJson(QJsonDocument::Compact));
}

// Flushed line by line: output to a pipe is buffered, and a kill would otherwise lose the uuids of
// messages that are already stored.
void printStored(const QString &uuid)
{
    std::printf("%s\n", qPrintable(uuid));
    std::fflush(stdout);
}

} // namespace

// Sets up the account and database, then stores from a worker thread while the main thread runs
// the event loop. The worker's loop has no end, so the program runs until it is killed.
int main(int argc, char *argv[])
{
    PhoneQApplication app(argc, argv);
    if (argc < 4)
        return 2;
    // Comes before the database is opened, because the application name decides which data folder
    // is used.
    QCoreApplication::setApplicationName(QString::fromLocal8Bit(argv[3]));
    const QString own = QString::fromLocal8Bit(argv[1]);
    SoftPhoneManager::instance()->setDefaultAddress(QString::fromLocal8Bit(argv[2]));
    SoftPhoneManager::instance()->setPhone(own);
    DataBase::initDatabaseFile();
    DatabaseQueue2::instance(true);
    DataBase::updgradeDatabase();
    AbstractImSDK *im = AbstractImSdkFactory::getAbstractImSDKInstace();

    QThread *worker = QThread::create([im, own] {
        for (int n = 0;; ++n) {
            // The last four digits are the turn modulo 4, padded with zeros: turn 5 gives 0001.
            const QString sender = QStringLiteral("1390000%1").arg(n % kSenders, 4, 10, QLatin1Char('0'));
            if (n % kPageEvery != kPageEvery - 1) {
                SMS_STRUCT sms;
                sms.from = sender;
                sms.to = own;
                sms.type = 1;
                sms.text = textBody(QStringLiteral("live %1").arg(n));
                sms.uuid = QStringLiteral("live-%1").arg(n);
                sms.sendTime = QStringLiteral("2026-04-01 10:00:00");
                // Printed only if the call reports success, so a refused message is not claimed as
                // stored.
                if (im->messageRecieved(sms, nullptr))
                    printStored(sms.uuid);
                continue;
            }
            QJsonArray list;
            QStringList uuids;
            for (int i = 0; i < kPageSize; ++i) {
                // Turn and index make the uuid unique: turn 9 yields page-9-0 to page-9-19.
                const QString uuid = QStringLiteral("page-%1-%2").arg(n).arg(i);
                uuids << uuid;
                list.append(QJsonObject {{"message_type", 1},
                                         {"body_type", 1},
                                         {"message_from", sender},
                                         {"message_to", own},
                                         {"send_time", "2026-03-01 09:00:00"},
                                         {"message_body", textBody(uuid)},
                                         {"message_uuid", uuid},
                                         {"status", 1}});
            }
            const QByteArray page = QJsonDocument(QJsonObject {{"total_left", 0}, {"total_end", 0}, {"list", list}})
                                        .toJson(QJsonDocument::Compact);
            im->historyMessageRecieved(page);
            // The uuids wait until the whole page has been handed over; printing them while the
            // list is built would claim messages not yet stored.
            for (const QString &uuid : uuids)
                printStored(uuid);
        }
    });
    worker->start();
    return app.exec();
}
