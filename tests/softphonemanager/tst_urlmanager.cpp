/*
 * Checks the addresses built by UrlManager, whose getters are called by name through the
 * meta-object system. Meeting and push-to-talk addresses follow the meeting server in the default
 * profile, while the application addresses follow the base address held by SoftPhoneManager. Both
 * settings are shared by the whole process, so initTestCase() first stores a known meeting server,
 * and the test that changes it puts it back. The address rows and the single checks together name
 * the same number of getters that the last test counts.
 */
#include "TestEnvironment.h"

#include "settings/PhoneSettings.h"
#include "softphonemanager/softphonemanager.h"
#include "softphonemanager/urlmanager.h"

#include <QtTest>

namespace {
const char kConf[] = "/api/media/conference/";

// Calls a getter by its name, so the data rows can hold plain strings. The direct connection runs
// it at once in this thread, which is needed to get the return value. An unknown name gives a
// warning and an empty string, and since the expected addresses here are not empty, the comparison
// then fails.
QString call(const QByteArray &getter)
{
    QString result;
    const bool invoked = QMetaObject::invokeMethod(UrlManager::getInstance(), getter.constData(), Qt::DirectConnection,
                                                   Q_RETURN_ARG(QString, result));
    if (!invoked)
        qWarning() << "no invokable getter" << getter;
    return result;
}

void useMeetingServer(const QString &host, int port)
{
    // Works on a copy of the whole profile and changes two fields, so the other settings survive.
    // The change takes effect only when the copy is stored again.
    ProfileConfig profile = PhoneSettings::instance()->getDefaultProfileConfig();
    profile.meetServer.serverAddr = host;
    profile.meetServer.port = port;
    PhoneSettings::instance()->setDefaultProfileConfig(profile);
}
} // namespace

class TestUrlManager : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The configuration loads the stored default profile when it is created; the test's one follows.
        SoftPhoneManager::instance();
        useMeetingServer(QStringLiteral("meet.example"), 9000);
    }

    // Compares the two pointers; call() asks for the instance anew each time and relies on getting
    // the same object.
    void singleton() { QCOMPARE(UrlManager::getInstance(), UrlManager::getInstance()); }

    void meetingAndPttFamilies_data()
    {
        // Each row pairs a meeting getter with its push-to-talk counterpart and gives the last
        // path segment they share. The getter names must match the declared methods letter by
        // letter, since they are looked up at run time and the compiler does not check them.
        QTest::addColumn<QByteArray>("meeting");
        QTest::addColumn<QByteArray>("ptt");
        QTest::addColumn<QString>("operation");
        QTest::newRow("token") << QByteArray("getConferenceToken") << QByteArray("getPttToken") << "reuest_token";
        QTest::newRow("create") << QByteArray("getCreatConferenceAddress") << QByteArray("getCreatPttAddress")
                                << "req_create_conf";
        QTest::newRow("list") << QByteArray("getGetConferenceListAddress") << QByteArray("getGetPttListAddress")
                              << "req_get_conf_list";
        QTest::newRow("members") << QByteArray("getConferenceMember") << QByteArray("getPttMember")
                                 << "get_member_list";
        QTest::newRow("add") << QByteArray("getConferenceAddMemberAddress") << QByteArray("getPttAddMemberAddress")
                             << "addmember";
        QTest::newRow("modify") << QByteArray("getConferenceModifyAddress") << QByteArray("getPttModifyAddress")
                                << "req_modify_conf";
        QTest::newRow("delete") << QByteArray("getConferenceDeleteAddress") << QByteArray("getPttDeleteAddress")
                                << "req_delete_conf";
        QTest::newRow("call") << QByteArray("getConferenceCallAddress") << QByteArray("getPttCallAddress")
                              << "call_member";
        QTest::newRow("exit") << QByteArray("getConferenceExit") << QByteArray("getPttExit") << "delete_member";
        QTest::newRow("hang-up") << QByteArray("getConferenceHangupAddress") << QByteArray("getPttHangupAddress")
                                 << "command_member";
        // Mute and hang-up expect the same address, so the address alone does not tell the two
        // commands apart.
        QTest::newRow("mute is hang-up") << QByteArray("getConferenceMuteAddress") << QByteArray("getPttMuteAddress")
                                         << "command_member";
        QTest::newRow("role") << QByteArray("getConferenceChangeRollAddress") << QByteArray("getPttChangeRollAddress")
                              << "modifyMember";
        QTest::newRow("whisper") << QByteArray("getConferenceWhisperAddress") << QByteArray("getPttWhisperAddress")
                                 << "whisper_member";
    }

    // The two families differ only in the port: the profile's for meetings, 8062 for push-to-talk.
    void meetingAndPttFamilies()
    {
        QFETCH(QByteArray, meeting);
        QFETCH(QByteArray, ptt);
        QFETCH(QString, operation);
        QCOMPARE(call(meeting), QStringLiteral("http://meet.example:9000") + kConf + operation);
        QCOMPARE(call(ptt), QStringLiteral("http://meet.example:8062") + kConf + operation);
    }

    void meetingBaseAndWebSockets()
    {
        // The login address is the bare server without path or closing slash, while the WebSocket
        // addresses keep the conference path with its slash and change only the scheme to ws.
        QCOMPARE(call("getConferenceLogin"), QStringLiteral("http://meet.example:9000"));
        QCOMPARE(call("getConferenceWebsocketAdd"), QStringLiteral("ws://meet.example:9000") + kConf);
        QCOMPARE(call("getPttWebsocketAdd"), QStringLiteral("ws://meet.example:8062") + kConf);
    }

    // Nothing is cached: the next call follows the new default profile, push-to-talk keeps its port.
    void profileChangeAppliesAtNextCall()
    {
        // Confirms the starting point, so that the difference after the change can only come from
        // the new profile.
        QCOMPARE(call("getConferenceMember"), QStringLiteral("http://meet.example:9000") + kConf + "get_member_list");
        useMeetingServer(QStringLiteral("10.0.0.7"), 7000);
        QCOMPARE(call("getConferenceMember"), QStringLiteral("http://10.0.0.7:7000") + kConf + "get_member_list");
        QCOMPARE(call("getPttMember"), QStringLiteral("http://10.0.0.7:8062") + kConf + "get_member_list");
        useMeetingServer(QString(), 0);
        QCOMPARE(call("getConferenceToken"), QStringLiteral("http://:0") + kConf + "reuest_token");
        // Restores the server from initTestCase(), which the expected strings of the other meeting
        // tests are written for.
        useMeetingServer(QStringLiteral("meet.example"), 9000);
    }

    void applicationServer_data()
    {
        QTest::addColumn<QByteArray>("getter");
        QTest::addColumn<QString>("path");
        // Each pair holds a getter and the path expected after the base address. The paths have no
        // leading slash, because the base address brings its own closing one, and the question
        // mark of getProblemDetailAddress belongs to the expected text.
        const QList<QPair<const char *, const char *>> rows {
            {"getLoginAddress", "mobile/login.do"},
            {"getLoginOutAddress", "mobile/loginOut.do"},
            {"getBindPhoneAddress", "mobile/queryBindByPhone.do"},
            {"getChangePasswordAddress", "mobile/changepwd.do"},
            {"getResetPasswordAddress", "mobile/resetpwd.do"},
            {"getRegisterCodeAddress", "mobile/gtcknum.do"},
            {"getRegisterAddress", "mobile/regist.do"},
            {"getRegisterPhoneNumber", "mobile/selectPhone.do"},
            {"getUserSetInformationAddress", "mobile/muserinfo.do"},
            {"getFeedbackAddress", "mobile/feedback.do"},
            {"getProblemAddress", "mobile/getcommque.do"},
            {"getProblemDetailAddress", "interface/getProblems.do?"},
            {"getOnlineContactAddress", "mobile/getContact.do"},
            {"getOnlineContactChildGroupAddress", "mobile/getDetailContacts.do"},
            {"getSearchOnlineContactAddress", "mobile/searchContact.do"},
            {"getNewSearchOnlineContactAddress", "mobile/searchContactsNew.do"},
            {"getSearchBindSipAppNmber", "mobile/findPhoneUser.do"},
            {"getContactInformation", "mobile/getPhoneUserInfo.do"},
            {"getPhoneUserSimpleInfo", "mobile/getPhoneUserSimpleInfo.do"},
            {"getContactUserSimpleInfo", "mobile/getContactUserSimpleInfo.do"},
            {"getSysParam", "mobile/getSysParam.do"},
            {"getWriteOperateLog", "mobile/writeOperateLog.do"},
            {"getRentersUrl", "mobile/queryRentersByPhone.do"},
        };
        // The getter's name is also the row's name, so a failure shows directly which address is
        // wrong.
        for (const auto &row : rows)
            QTest::newRow(row.first) << QByteArray(row.first) << QString::fromLatin1(row.second);
    }

    // Base address and path are joined as they are, and a new base address applies at the next call.
    void applicationServer()
    {
        QFETCH(QByteArray, getter);
        QFETCH(QString, path);
        SoftPhoneManager *config = SoftPhoneManager::instance();
        config->setDefaultAddress(QStringLiteral("https://one.example:8443/app/"));
        QCOMPARE(call(getter), QStringLiteral("https://one.example:8443/app/") + path);
        config->setDefaultAddress(QStringLiteral("http://two.example/"));
        QCOMPARE(call(getter), QStringLiteral("http://two.example/") + path);
        // With an empty base address only the relative path is left, without a default host.
        config->setDefaultAddress(QString());
        QCOMPARE(call(getter), path);
    }

    void everyGetterIsInvokable()
    {
        // Counts the getters that call() can reach, so that one losing its invokable mark, or a
        // new one without a test, is noticed.
        const QMetaObject &meta = UrlManager::staticMetaObject;
        int getters = 0;
        // Starting at methodOffset() leaves out the methods inherited from the base class.
        for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
            const QMetaMethod method = meta.method(i);
            // Signals and slots have other method types and are not counted, nor are methods with
            // parameters or another return type.
            if (method.methodType() == QMetaMethod::Method && method.parameterCount() == 0
                && method.returnType() == QMetaType::QString)
                ++getters;
        }
        // The sum of the getters tested above: 13 rows with two getters each make 26, the login
        // and the two WebSocket addresses make 29, and the 23 application rows make 52. A new
        // getter needs a test and a higher number here.
        QCOMPARE(getters, 52);
    }
};

FD_TEST_MAIN(TestUrlManager)
#include "tst_urlmanager.moc"
