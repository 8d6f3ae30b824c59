// The platform product: device identity, the factory, the address-book trigger and contact photos.

#include "LargestAllocation.h"
#include "PictureBombs.h"
#include "TestEnvironment.h"

#include "os/abstract/eventrecieverimpl.h"
#include "os/abstract/linuxos.h"
#include "os/abstract/osfactory.h"
#include "os/abstract/osproduct.h"
#include "softphonemanager/filemanager.h"
#include "softphonemanager/softphonemanager.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QImage>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using Cards = QList<OSProduct::NetworkCard>;
// deviceId_data() keeps Cards in a test column, which needs the type declared to the meta-type
// system. The macro has to stay at global scope, outside the namespace below.
Q_DECLARE_METATYPE(Cards)

namespace {

// The colons matter: deviceId() tells a card address from a stored id by looking for one.
const QString kCard = QStringLiteral("52:54:00:12:34:56");

QString storedUuid()
{
    return SoftPhoneManager::s_value(QStringLiteral("deviceuuid")).toString();
}

// The device id is handed out as the decimal text of its hash, so an id "ab" would give "3105".
QString tokenOf(const QString &deviceId)
{
    return QString::number(OSProduct::hashCode(deviceId));
}

// Encodes a plain picture as PNG, while the product writes .jpg files, so contactPhoto() covers
// decoding and encoding as well as scaling.
QByteArray picture(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

// The tests share the process-wide product, its thread and the settings, so their order counts.
// The factory test needs a process without a product and leaves the thread unstarted;
// addressBookTrigger() relies on that and then starts it. The device id and photo tests build
// their own LinuxOS objects and leave the shared product alone.
class TestOSProduct : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The user file is opened here, before any worker thread reads it.
        SoftPhoneManager::s_value(QStringLiteral("deviceuuid"));
        FileManager::getInstance();
    }

    // The card source is static and would otherwise stay in force for the tests after deviceId().
    void cleanup() { OSProduct::setNetworkCardSource({}); }

    // First: nothing may have made the product before the race.
    void factoryMakesOneProductForRacingThreads()
    {
        QVERIFY(!OSFactory::productThread());
        const int racers = 8;
        std::atomic<bool> go {false};
        std::vector<OSProduct *> seen(racers, nullptr);
        std::vector<std::thread> threads;
        for (int i = 0; i < racers; ++i)
            threads.emplace_back([&, i] {
                // The racers wait here until all threads exist; without the gate the first could
                // have made the product before the last was created.
                while (!go)
                    std::this_thread::yield();
                // Each thread writes only its own slot of a vector sized beforehand, so no lock is
                // needed, and join() makes the writes visible to the checks.
                seen[size_t(i)] = OSFactory::get_OS_Instance();
            });
        go = true;
        for (std::thread &t : threads)
            t.join();
        OSProduct *product = OSFactory::get_OS_Instance();
        QVERIFY(product);
        QVERIFY(qobject_cast<LinuxOS *>(product));
        for (OSProduct *p : seen)
            QCOMPARE(p, product);
        QThread *worker = OSFactory::productThread();
        QVERIFY(worker);
        QCOMPARE(worker->objectName(), QStringLiteral("OSProductThread"));
        QCOMPARE(product->thread(), worker);
        // Making the product only prepares its thread; the first address-book read starts it.
        QVERIFY(!worker->isRunning());
        // Too late for another product.
        LinuxOS other;
        QVERIFY(!OSFactory::installProduct(&other));
        QCOMPARE(OSFactory::get_OS_Instance(), product);
    }

    void hashCode_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<quint64>("hash");
        QTest::newRow("empty") << QString() << quint64(0);
        QTest::newRow("a") << "a" << quint64(97);
        QTest::newRow("ab") << "ab" << quint64(3105);
        // The middle character adds 0 but still takes a step: 97 * 31 = 3007, 3007 * 31 + 98 =
        // 93315.
        QTest::newRow("above U+00FF counts as 0") << QString::fromUtf8("a中b") << quint64((97 * 31 + 0) * 31 + 98);
        QTest::newRow("U+00FF counts with its value") << QString::fromUtf8("ÿ") << quint64(255);

        // A long text wraps modulo 2^64, Latin-1 units above 127 counted unsigned.
        std::string latin1;
        for (int i = 0; i < 500; ++i)
            latin1 += char(0x41 + i % 26), latin1 += char(0xE9);
        quint64 reference = 0;
        // Reading through unsigned char counts 0xE9 as 233; where char is signed it would count as
        // -23. Unsigned arithmetic makes the wrap well defined.
        for (unsigned char c : latin1)
            reference = reference * 31u + c;
        QTest::newRow("long text wraps") << QString::fromLatin1(latin1.data(), int(latin1.size())) << reference;
    }

    void hashCode()
    {
        QFETCH(QString, text);
        QFETCH(quint64, hash);
        QCOMPARE(OSProduct::hashCode(text), hash);
    }

    void deviceId_data()
    {
        QTest::addColumn<Cards>("cards");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("deviceId"); // "" for a new random id
        // This address is as long as a real one, so the rule that skips short addresses cannot be
        // what rules it out.
        const OSProduct::NetworkCard loopback {"lo", "00:00:00:00:00:00", true};
        const OSProduct::NetworkCard card {"eth0", kCard, false};
        const OSProduct::NetworkCard shortAddress {"tun0", "0123456789", false};
        const QString uuid = QStringLiteral("1b4e28ba-2fa1-11d2-883f-0016d3cca427");
        QTest::newRow("card beside a stored id") << Cards {loopback, card} << uuid << kCard;
        QTest::newRow("short address skipped") << Cards {shortAddress, card} << QString() << kCard;
        QTest::newRow("loopback and short address keep the stored id")
            << Cards {loopback, shortAddress} << uuid << uuid;
        QTest::newRow("loopback only, first start") << Cards {loopback} << QString() << QString();
    }

    void deviceId()
    {
        QFETCH(Cards, cards);
        QFETCH(QString, stored);
        QFETCH(QString, deviceId);
        SoftPhoneManager::s_setValue(QStringLiteral("deviceuuid"), stored);
        // The list is captured by value because the source stays installed until cleanup(), when
        // this function's locals are gone.
        OSProduct::setNetworkCardSource([cards] { return cards; });

        LinuxOS first;
        // The expected id serves twice: with a colon it is also the expected card address, without
        // one no usable card was found and the address is empty.
        QCOMPARE(first.getMacAddress(), deviceId.contains(QLatin1Char(':')) ? deviceId : QString());
        if (deviceId.isEmpty()) {
            // A new id, stored once, without braces.
            deviceId = storedUuid();
            // 32 hexadecimal digits and 4 hyphens; braces would make it 38.
            QCOMPARE(deviceId.size(), 36);
            QVERIFY(!deviceId.contains(QLatin1Char('{')));
        } else {
            // The card's address is never stored; a stored id stays as it was.
            QCOMPARE(storedUuid(), stored);
        }
        QCOMPARE(first.getDeviceID(), tokenOf(deviceId));
        // A second object stands for the next start of the program: it has to reach the same id
        // from the same cards and settings, and store nothing new.
        LinuxOS next;
        QCOMPARE(next.getDeviceID(), first.getDeviceID());
        QCOMPARE(storedUuid(), deviceId.contains(QLatin1Char(':')) ? stored : deviceId);
    }

    void addressBookTrigger()
    {
        OSProduct *product = OSFactory::get_OS_Instance();
        QThread *worker = OSFactory::productThread();
        // The spy records in the emitting call itself, so the counts can be checked right after
        // each trigger although the product belongs to another thread.
        QSignalSpy reads(product, &OSProduct::startGetContactsSignal);
        std::atomic<int> starts {0};
        // The direct connection runs the counter on the starting thread, hence the atomic.
        const QMetaObject::Connection counting = connect(
            worker, &QThread::started, worker, [&starts] { ++starts; }, Qt::DirectConnection);
        const QString lastKey = QStringLiteral("lastUpdateTime");
        const QDateTime anHourAgo = QDateTime::currentDateTime().addSecs(-3600);

        // The user said there is no address book: nothing is read, nothing is marked.
        SoftPhoneManager::s_setValue(QStringLiteral("no_contacts"), QStringLiteral("yes"));
        // Two days and an hour old, so the reading is overdue and only the no_contacts setting can
        // hold it back.
        SoftPhoneManager::s_setValue(lastKey, anHourAgo.addDays(-2));
        OSFactory::startUpdateLocalContact(false);
        QCOMPARE(reads.count(), 0);
        QCOMPARE(SoftPhoneManager::s_value(lastKey).toDateTime(), anHourAgo.addDays(-2));
        QVERIFY(!worker->isRunning());

        // Asked for, it is read anyway; the thread starts once.
        OSFactory::startUpdateLocalContact(true);
        OSFactory::startUpdateLocalContact(true);
        QCOMPARE(reads.count(), 2);
        QTRY_COMPARE_WITH_TIMEOUT(starts.load(), 1, 30000);
        QVERIFY(worker->isRunning());
        QCOMPARE(worker->priority(), QThread::HighestPriority);

        // Once a day at most.
        SoftPhoneManager::s_setValue(QStringLiteral("no_contacts"), QStringLiteral("no"));
        SoftPhoneManager::s_setValue(lastKey, anHourAgo);
        QVERIFY(!OSFactory::checkIfNeedGetContacts());
        OSFactory::startUpdateLocalContact(false);
        QCOMPARE(reads.count(), 2);
        // 25 hours old, so due again; the one-hour-old mark above was not. The trigger then moves
        // the mark forward, which the check against anHourAgo shows.
        SoftPhoneManager::s_setValue(lastKey, anHourAgo.addDays(-1));
        OSFactory::startUpdateLocalContact(false);
        QCOMPARE(reads.count(), 3);
        QVERIFY(SoftPhoneManager::s_value(lastKey).toDateTime() > anHourAgo);
        QCOMPARE(starts.load(), 1);
        // The lambda refers to the local counter, but the worker outlives this test, so the
        // connection has to go first.
        disconnect(counting);
    }

    void contactPhoto_data()
    {
        QTest::addColumn<QStringList>("phones");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QSize>("stored"); // empty: nothing written
        // The longer side is brought down to 200 and the other follows: 640 x 480 times 200 / 640
        // gives 200 x 150. The 120 x 90 picture below already fits and is not enlarged.
        QTest::newRow("wide") << QStringList {"13800000001"} << "Ann" << picture(640, 480) << QSize(200, 150);
        QTest::newRow("high") << QStringList {"13800000002"} << "Bob" << picture(150, 300) << QSize(100, 200);
        QTest::newRow("small") << QStringList() << "Cy" << picture(120, 90) << QSize(120, 90);
        QTest::newRow("no data") << QStringList {"13800000003"} << "Di" << QByteArray() << QSize();
        QTest::newRow("not a picture") << QStringList {"13800000004"} << "Ed" << QByteArray("text") << QSize();
        for (const picturebombs::Bomb &bomb : picturebombs::all())
            QTest::newRow(bomb.name) << QStringList {"13800000005"} << "Gus" << bomb.bytes << QSize();
        // The name becomes the file name only when there is no number, so this row leaves the list
        // empty. The next row has a usable name but still expects nothing: a bad number does not
        // fall back to the name.
        QTest::newRow("name leaves the folder") << QStringList() << "../x" << picture(10, 10) << QSize();
        QTest::newRow("number leaves the folder") << QStringList {"a/b"} << "Fay" << picture(10, 10) << QSize();
    }

    void contactPhoto()
    {
        QFETCH(QStringList, phones);
        QFETCH(QString, name);
        QFETCH(QByteArray, data);
        QFETCH(QSize, stored);
        QString folder;
        QVERIFY(FileManager::getInstance()->getUserPath(folder, QStringLiteral("contact_images")));
        // The parent folder is listed because that is where a name such as "../x" would put its
        // file.
        const QStringList before = QDir(folder + "/..").entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

        CONTACT_STRUCT contact;
        contact.name = name;
        contact.phones = phones;
        LinuxOS product;
        // Measures the conversion alone; the test pictures were made earlier. A 640 x 480 picture
        // at 4 bytes a pixel takes about 1.2 MB, far below the limit, which a picture unpacked to
        // a huge size would break.
        LargestAllocation::start();
        const QString path = product.coverImagetoFile(contact, data);
        const size_t largest = LargestAllocation::stop();
        QVERIFY2(largest <= size_t(32 * 1024 * 1024), qPrintable(QString::number(largest)));
        if (stored.isEmpty()) {
            QCOMPARE(path, QString());
            QCOMPARE(QDir(folder + "/..").entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
            return;
        }
        QCOMPARE(path, QStringLiteral("%1/%2.jpg").arg(folder, phones.value(0, name)));
        const QImage written(path, "JPG");
        QCOMPARE(written.size(), stored);
    }

    void pushCallbacksBecomeSignals()
    {
        EventRecieverImpl receiver;
        QSignalSpy messages(&receiver, &EventRecieverImpl::messgeRecievedSignal);
        QSignalSpy connected(&receiver, &EventRecieverImpl::connectSuccess);
        QByteArray topic("App/broadcating/"), payload("{\"t\":\"通知\"}");
        receiver.messgeRecieved(topic.data(), payload.data());
        receiver.connectStatus(false);
        receiver.connectStatus(true);
        QCOMPARE(messages.count(), 1);
        QCOMPARE(messages.at(0), (QVariantList {"App/broadcating/", QString::fromUtf8("{\"t\":\"通知\"}")}));
        // Two status calls but one signal: connectStatus(false) does not emit connectSuccess.
        QCOMPARE(connected.count(), 1);
    }
};

FD_TEST_MAIN(TestOSProduct)
#include "tst_osproduct.moc"
