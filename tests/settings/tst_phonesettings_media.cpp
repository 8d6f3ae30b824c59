/*
 * Drives the PhoneSettings singleton through its setters, getters and response slots, with the
 * tests playing the layer that answers its requests. The slots share one object and one data
 * folder, and Qt Test runs them in declaration order, so each starts from what the earlier ones
 * left. The defaults must therefore be checked before storedChoices changes them, and listRequests
 * needs lists that soundDeviceAnswers has not filled yet. Outcomes are read back three ways: from
 * the getters, from signal spies, and from the ini and JSON files in the data folder.
 */
#include "TestEnvironment.h"

#include "customized_version/customizedversion.h"
#include "settings/PhoneSettings.h"
#include "softphonemanager/softphonemanager.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// The path is worked out on every call instead of being kept in a constant, because the location
// depends on the application name and on the QStandardPaths test mode, both of which are set at
// run time.
QString dataFile(const char *name)
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QLatin1Char('/')
        + QLatin1String(name);
}

// A file that is missing or cannot be opened gives the same empty array as an empty file. Callers
// that compare two readings must first check that the baseline is not empty.
QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Everything but the arguments is fixed or derived from the id, so two calls with the same
// arguments give equal objects. The tests rely on this to compare whole devices: device(3, true,
// 2, 2) built again equals the one sent.
QJsonObject device(int id, bool active, int inputs, int outputs)
{
    return {{"deviceId", id},       {"name", QStringLiteral("dev%1").arg(id)},
            {"driver", "test"},     {"active", active},
            {"inputCount", inputs}, {"outputCount", outputs}};
}

// The forwarding replies used here are arrays whose first element carries the content, so
// reply({"error":"no"}) becomes [{"error":"no"}].
QByteArray reply(const QJsonValue &first)
{
    return QJsonDocument(QJsonArray {first}).toJson(QJsonDocument::Compact);
}
} // namespace

// The media and dialling choices, the lists only the SIP layer knows, and the forwarding and
// auto-answer files, on a fresh data folder.
class TestPhoneSettingsMedia : public QObject
{
    Q_OBJECT

    QTemporaryDir m_install;
    // Borrowed from PhoneSettings::instance(), so it is not deleted here. It is null until
    // initTestCase has run.
    PhoneSettings *m_settings = nullptr;

private slots:
    void initTestCase()
    {
        QVERIFY(m_install.isValid());
        CustomizedVersion::setInstallFolder(m_install.path());
        // A file left by an earlier run would supply stored values in place of the defaults that
        // freshSettingsFile compares, so the run stops here if one exists.
        QVERIFY(!QFile::exists(dataFile("phonesettings.ini")));
        m_settings = PhoneSettings::instance();
        m_settings->init();
    }

    void freshSettingsFile()
    {
        // The two video getters return unsigned values, hence the u suffix: QCOMPARE needs the
        // same type on both sides.
        QCOMPARE(m_settings->getVideoResolution(), 2u);
        QCOMPARE(m_settings->getCameraAngle(), 0u);
        // Input and output have different defaults, -1 and -2, so a getter that returned the other
        // one's value would be caught.
        QCOMPARE(m_settings->getSoundInputDevice(), -1);
        QCOMPARE(m_settings->getSoundOutputDevice(), -2);
        // Seeded from the feature file on a new file.
        QCOMPARE(m_settings->getDtmfConfiguration(), SoftPhoneManager::instance()->getDTMFMode());
    }

    // Reading a list that is still empty sends a request signal. The sound list asks on every
    // read, while the other three ask once and then wait for an answer. Three rounds over the four
    // properties therefore give 3, 1, 1 and 1 signals.
    void listRequests()
    {
        QSignalSpy sound(m_settings, &PhoneSettings::phoneSettingsSignal);
        QSignalSpy camera(m_settings, &PhoneSettings::cameraDevicesSignal);
        QSignalSpy codecs(m_settings, &PhoneSettings::getCodecInfomationSignal);
        QSignalSpy windows(m_settings, &PhoneSettings::windowsSettingSignal);
        for (int i = 0; i < 3; ++i) {
            // The lists are read by property name through the meta-object. An unknown name would
            // give an invalid QVariant, so the check also proves that each property exists.
            for (const char *name : {"soundDevices", "cameraDevices", "codecInfomation", "windowDevices"})
                QVERIFY(m_settings->property(name).isValid());
        }
        QCOMPARE(sound.count(), 3);
        QCOMPARE(sound.first().value(0).value<PhoneSettings::SETTING_TYPE>(), PhoneSettings::GET_SND_DEVICES_REQ);
        QCOMPARE(sound.first().value(1), QVariant(QStringLiteral("")));
        QCOMPARE(camera.count(), 1);
        QCOMPARE(codecs.count(), 1);
        QCOMPARE(windows.count(), 1);

        // An answer clears the request: the next read of an empty list asks again.
        QSignalSpy cameraList(m_settings, &PhoneSettings::cameraDevicesChanged);
        // The answer is announced even though the list was empty before and stays empty. The
        // camera count then goes from 1 to 2, on the first read after the answer.
        m_settings->phoneCameraSettingResponseSlot(QVariant(QJsonArray()));
        QCOMPARE(cameraList.count(), 1);
        m_settings->getCameraDevices();
        QCOMPARE(camera.count(), 2);
        // A codec answer with content is returned as it came, and reading it sends no further
        // request, so the count stays at 1.
        const QJsonArray codecList {QJsonObject {{"codecId", "PCMA/8000/1"}, {"priority", "128"}}};
        m_settings->phoneCodecsChangeSlot(QVariant(codecList));
        QCOMPARE(m_settings->getCodecInfomation(), codecList);
        QCOMPARE(codecs.count(), 1);
    }

    void soundDeviceAnswers()
    {
        QSignalSpy list(m_settings, &PhoneSettings::soundDevicesChanged);
        QSignalSpy input(m_settings, &PhoneSettings::currentInputDeviceChanged);
        QSignalSpy output(m_settings, &PhoneSettings::currentOutputDeviceChanged);
        // The list is walked in order and a later active device replaces an earlier one. Device 1
        // is active with inputs alone and sets the input, device 2 is inactive and skipped, and
        // device 3 sets both. That makes two input changes and one output change, with device 3
        // current for both.
        const QJsonArray devices {device(1, true, 1, 0), device(2, false, 1, 1), device(3, true, 2, 2)};
        m_settings->phoneSettingResponseSlot(PhoneSettings::GET_SND_DEVICES_RES, QVariant(devices));
        QCOMPARE(list.count(), 1);
        QCOMPARE(input.count(), 2);
        QCOMPARE(output.count(), 1);
        QCOMPARE(m_settings->getCurrentInputDevice(), device(3, true, 2, 2));
        QCOMPARE(m_settings->getCurrentOutputDevice(), device(3, true, 2, 2));

        // The same list again changes nothing.
        m_settings->phoneSettingResponseSlot(PhoneSettings::GET_SND_DEVICES_RES, QVariant(devices));
        QCOMPARE(list.count(), 1);
        QCOMPARE(input.count(), 2);
        QCOMPARE(output.count(), 1);
        QCOMPARE(m_settings->getSoundDevices(), devices);

        // Unknown answer types are ignored.
        m_settings->phoneSettingResponseSlot(9, QVariant(QJsonArray()));
        QCOMPARE(m_settings->getSoundDevices(), devices);
    }

    // The first column is both the key in phonesettings.ini and the selector for the accessor
    // pair. A request of -1 means that the setter must send no signal, as for the DTMF mode. The
    // other four values differ from the defaults checked earlier, so a setter that did nothing
    // would fail.
    void storedChoices_data()
    {
        QTest::addColumn<QString>("which");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("request");
        QTest::newRow("resolution") << "Video/Resolution" << 4 << int(PhoneSettings::SET_VIDEO_RESLOUTING);
        QTest::newRow("angle") << "Video/Camera_Angle" << 90 << int(PhoneSettings::SET_CAMERA_ANGLE);
        QTest::newRow("input") << "Voice/inputdevice" << 3 << int(PhoneSettings::SET_SND_INPUT_REQ);
        QTest::newRow("output") << "Voice/outputdevice" << 5 << int(PhoneSettings::SET_SND_OUTPUT_REQ);
        QTest::newRow("dtmf") << "Dtmf/Configuration" << 0 << -1;
    }

    void storedChoices()
    {
        QFETCH(QString, which);
        QFETCH(int, value);
        QFETCH(int, request);
        QSignalSpy requests(m_settings, &PhoneSettings::phoneSettingsSignal);
        // No row uses -100, so it cannot pass for a value that was read back.
        int readBack = -100;
        if (which == QLatin1String("Video/Resolution")) {
            m_settings->setVideoResolution(uint(value));
            readBack = int(m_settings->getVideoResolution());
        } else if (which == QLatin1String("Video/Camera_Angle")) {
            m_settings->setCameraAngle(uint(value));
            readBack = int(m_settings->getCameraAngle());
        } else if (which == QLatin1String("Voice/inputdevice")) {
            m_settings->setSoundInputDevice(value);
            readBack = m_settings->getSoundInputDevice();
        } else if (which == QLatin1String("Voice/outputdevice")) {
            m_settings->setSoundOutputDevice(value);
            readBack = m_settings->getSoundOutputDevice();
        } else {
            m_settings->setDtmfConfiguration(value);
            readBack = m_settings->getDtmfConfiguration();
        }
        QCOMPARE(readBack, value);
        if (request < 0) {
            QCOMPARE(requests.count(), 0);
        } else {
            QCOMPARE(requests.count(), 1);
            // The enum is turned into an int because the data column is an int and QCOMPARE does
            // not mix types.
            QCOMPARE(int(requests.first().value(0).value<PhoneSettings::SETTING_TYPE>()), request);
            QCOMPARE(requests.first().value(1).toInt(), value);
        }
        // On disk once written back.
        QTRY_COMPARE(QSettings(dataFile("phonesettings.ini"), QSettings::IniFormat).value(which).toInt(), value);
    }

    // Selecting a device is answered by the library; the list is fetched again to show the active one.
    void selectionFetchesTheListAgain()
    {
        // Each of the two selection answers must lead to a fetch of its own, which gives two
        // requests of the same type.
        QSignalSpy requests(m_settings, &PhoneSettings::phoneSettingsSignal);
        m_settings->phoneSettingResponseSlot(PhoneSettings::SET_SND_INPUT_RES, true);
        m_settings->phoneSettingResponseSlot(PhoneSettings::SET_SND_OUTPUT_RES, true);
        QCOMPARE(requests.count(), 2);
        for (const QVariantList &args : requests)
            QCOMPARE(args.value(0).value<PhoneSettings::SETTING_TYPE>(), PhoneSettings::GET_SND_DEVICES_REQ);

        QSignalSpy codecRequest(m_settings, &PhoneSettings::setCodecPrioritySignal);
        QSignalSpy current(m_settings, &PhoneSettings::currentCodecInfoChanged);
        // Setting a priority sends one request. The current codec comes back separately through
        // currentCodecInfoChangeSlot, where the second, equal report is not announced, so two
        // calls give one change.
        m_settings->setCodecPriority(QStringLiteral("PCMU/8000/1"), 200);
        QCOMPARE(codecRequest.count(), 1);
        const QJsonObject codec {{"codecId", "PCMU/8000/1"}, {"priority", 200}};
        m_settings->currentCodecInfoChangeSlot(QVariant(codec));
        m_settings->currentCodecInfoChangeSlot(QVariant(codec));
        QCOMPARE(current.count(), 1);
        QCOMPARE(m_settings->getCurrentCodecInfo(), codec);
    }

    // The written column tells whether the reply may change transfer.ini. For false the file must
    // stay byte for byte as the earlier reply left it.
    void forwardingReplies_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("written");
        const QJsonArray types03 {QJsonObject {{"id", 11}, {"phonenum", "2001"}, {"type", 0}, {"active", 1}},
                                  QJsonObject {{"id", 12}, {"phonenum", "2003"}, {"type", 3}, {"active", 0}},
                                  QJsonObject {{"id", 13}, {"phonenum", "2005"}, {"type", 5}, {"active", 1}}};
        QTest::newRow("types 0, 3 and 5")
            << reply(QJsonObject {{"tranferto", 2}, {"sipuid", "1001"}, {"tranfercall", types03}}) << true;
        // The entries are valid on purpose, so the error member alone must be what stops the
        // reply.
        QTest::newRow("refusal") << reply(QJsonObject {{"error", "no"}, {"tranfercall", types03}}) << false;
        QTest::newRow("no entries") << reply(QJsonObject {{"tranferto", 0}, {"sipuid", "x"}}) << false;
        QTest::newRow("entries not a list")
            << reply(QJsonObject {{"tranferto", 0}, {"sipuid", "x"}, {"tranfercall", 1}}) << false;
        QTest::newRow("empty list") << QByteArray("[]") << false;
        QTest::newRow("not JSON") << QByteArray("<html>") << false;
        // Written as raw text because a QJsonObject cannot hold the same name twice.
        QTest::newRow("a name given twice")
            << QByteArray(R"([{"tranferto":0,"tranferto":1,"tranfercall":[]}])") << false;
    }

    void forwardingReplies()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, written);
        // What an earlier reply left: forwarding off, entry 1 active.
        QByteArray earlier = reply(QJsonObject {
            {"tranferto", 0},
            {"sipuid", "1001"},
            {"tranfercall", QJsonArray {QJsonObject {{"id", 1}, {"phonenum", "3001"}, {"type", 1}, {"active", 1}}}}});
        QFile::remove(dataFile("transfer.ini"));
        m_settings->saveTranferCallSettings(earlier);
        const QByteArray before = contentOf(dataFile("transfer.ini"));
        // Without this check a file that was never created would equal itself in the unchanged
        // cases, and they would pass without proving anything.
        QVERIFY(!before.isEmpty());

        m_settings->saveTranferCallSettings(body);

        const TransferInfo info = m_settings->getTranferCallSettings();
        QCOMPARE(info.phonenum[1], QStringLiteral("3001")); // a group the reply does not name stays
        if (!written) {
            QCOMPARE(contentOf(dataFile("transfer.ini")), before);
            QVERIFY(!info.tranferto);
            return;
        }
        // The reply sent 2, not 1, so a non-zero value other than 1 counts as on.
        QVERIFY(info.tranferto);
        QCOMPARE(info.sipuid, QStringLiteral("1001"));
        QCOMPARE(info.phonenum[0], QStringLiteral("2001"));
        // The type 3 entry is inactive, so its number is not handed out, yet the entry is stored:
        // its id 12 is found under Detail_3 below.
        QCOMPARE(info.phonenum[3], QString());
        const QSettings file(dataFile("transfer.ini"), QSettings::IniFormat);
        QCOMPARE(file.value(QStringLiteral("Detail_5/phonenum")).toString(), QStringLiteral("2005"));
        QCOMPARE(file.value(QStringLiteral("Detail_3/id")).toInt(), 12);
    }

    // Entries before the bare number 7 are taken and those after it are not: group 0 gets 4000,
    // while 4002 for group 2 is never reached. Removing the file first keeps earlier replies out
    // of the result.
    void forwardingWalkEndsAtANonObject()
    {
        QFile::remove(dataFile("transfer.ini"));
        QByteArray body = reply(
            QJsonObject {{"tranferto", 1},
                         {"sipuid", "1001"},
                         {"tranfercall",
                          QJsonArray {QJsonObject {{"id", 1}, {"phonenum", "4000"}, {"type", 0}, {"active", 1}}, 7,
                                      QJsonObject {{"id", 2}, {"phonenum", "4002"}, {"type", 2}, {"active", 1}}}}});
        m_settings->saveTranferCallSettings(body);
        const TransferInfo info = m_settings->getTranferCallSettings();
        QCOMPARE(info.phonenum[0], QStringLiteral("4000"));
        QCOMPARE(info.phonenum[2], QString());
    }

    void autoAnswerList()
    {
        const QString path = dataFile("autoanswercalls.json");
        QCOMPARE(m_settings->getAutoAnserCalls(), QJsonArray());
        QSignalSpy changed(m_settings, &PhoneSettings::autoAnserCallsChanged);
        // The second entry has no number and is still kept; the file must match the full list
        // exactly.
        const QJsonArray list {QJsonObject {{"callnum", "1002"}, {"beActive", true}},
                               QJsonObject {{"callnum", ""}, {"beActive", true}}};
        m_settings->setProperty("autoAnserCalls", list);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(contentOf(path), QJsonDocument(list).toJson());

        // The same list: the file is not touched (here: not written again) and nothing is announced.
        QVERIFY(QFile::remove(path));
        m_settings->setAutoAnserCalls(list);
        QCOMPARE(changed.count(), 1);
        QVERIFY(!QFile::exists(path));
        QCOMPARE(m_settings->getAutoAnserCalls(), list);

        // The last entry removed: the next read goes back to the file, which holds the empty list.
        m_settings->setAutoAnserCalls(QJsonArray());
        QCOMPARE(changed.count(), 2);
        QCOMPARE(QJsonDocument::fromJson(contentOf(path)).array(), QJsonArray());
        QCOMPARE(m_settings->getAutoAnserCalls(), QJsonArray());
    }
};

// The Q_OBJECT class is defined in this source file, so the output of moc has to be included after
// it.
FD_TEST_MAIN(TestPhoneSettingsMedia)
#include "tst_phonesettings_media.moc"
