// The account pages beside the sign-in and in the setting tab, on the main page as start-up loads
// it: tenants of a number, the sign-in by verification code, registration, password reset and
// change, against the application server, a SIP registrar and an MQTT broker.
#include "ApplicationServer.h"
#include "DatabaseTestSupport.h"
#include "ImCapture.h"
#include "KamailioRegistrar.h"
#include "LogCapture.h"
#include "MosquittoBroker.h"
#include "QmlPageItems.h"
#include "ProfileTestSupport.h"
#include "TestEnvironment.h"

#include "app/appstate.h"
#include "korvanephoneimpl/korvanephonesdk.h"
#include "settings/PhoneSettings.h"
#include "softphonemanager/softphonemanager.h"

#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

constexpr int kWaitMs = 30000;
const char kPhone[] = "13900000002";
const char kPassword[] = "old&p%w=1";
const char kSipUser[] = "1002";
// Markup a server may send: the pages show it as it stands.
const char kMarkup[] = "<b>x</b>";

SoftPhoneManager *config()
{
    return SoftPhoneManager::instance();
}

int status()
{
    return int(config()->getLoginStatu());
}

QString stored(const char *key)
{
    return config()->value(QString(), QString::fromLatin1(key)).toString();
}

} // namespace

Q_DECLARE_METATYPE(FakeHttpServer::Reply)

class TestAccountPages : public QObject
{
    Q_OBJECT

    QTemporaryDir m_install;
    KamailioRegistrar m_registrar {QStringLiteral("sip-secret")};
    std::unique_ptr<MosquittoBroker> m_broker;
    std::unique_ptr<ImCapture> m_capture;
    ApplicationServer m_server;
    pageitems::MainPage m_page;
    QQuickWindow *m_window = nullptr;

    QObject *named(const QString &name) const { return pageitems::findNamed(m_window, name); }
    QObject *signIn() const { return named(QStringLiteral("signIn")); }

    // A label shows the text as it stands, markup included.
    static bool showsPlain(QObject *label, const QString &text)
    {
        return label && label->property("textFormat").toInt() == Qt::PlainText
            && label->property("text").toString().contains(text);
    }

    void setText(const char *field, const QString &text)
    {
        QObject *item = named(QString::fromLatin1(field));
        QVERIFY2(item, field);
        item->setProperty("text", text);
    }

    void click(const char *button)
    {
        QObject *item = named(QString::fromLatin1(button));
        QVERIFY2(item, button);
        QVERIFY2(item->property("enabled").toBool(), button);
        QVERIFY(QMetaObject::invokeMethod(item, "clicked"));
    }

    void typeText(const QString &text)
    {
        for (const QChar c : text)
            QTest::keyClick(m_window, c.toLatin1());
    }

    // Focus on a field by the keyboard's way in: a click on it.
    void focusField(const char *field)
    {
        auto *item = qobject_cast<QQuickItem *>(named(QString::fromLatin1(field)));
        QVERIFY2(item, field);
        m_window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_window));
        QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier,
                          item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
        QTRY_COMPARE(m_window->activeFocusItem(), item);
    }

    QString focused() const
    {
        return m_window->activeFocusItem() ? m_window->activeFocusItem()->objectName() : QString();
    }

    void waitUntilNotBusy()
    {
        QTRY_VERIFY_WITH_TIMEOUT(!signIn()->property("busy").toBool(), kWaitMs);
    }

    void signOut()
    {
        if (status() == SoftPhoneManager::LoginSuccessStatu)
            QVERIFY(QMetaObject::invokeMethod(signIn(), "logout"));
        QTRY_VERIFY_WITH_TIMEOUT(!signIn()->property("closingDatabase").toBool(), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(AppState::instace()->getGloabeState(), AppState::NOT_REGISTERED, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(named(QStringLiteral("signInForm")), kWaitMs);
    }

    void passwordSignIn(const QString &phone, const QString &password)
    {
        QVERIFY(QMetaObject::invokeMethod(signIn(), "login", Q_ARG(QVariant, phone), Q_ARG(QVariant, password),
                                          Q_ARG(QVariant, false), Q_ARG(QVariant, QString()),
                                          Q_ARG(QVariant, QString()), Q_ARG(QVariant, QString())));
        waitUntilNotBusy();
    }

    // The account's own form dialog, opened on one of its pages as the sign-in form's button does.
    void openAccountForms(const char *button)
    {
        QTRY_VERIFY_WITH_TIMEOUT(named(QStringLiteral("signInForm")), kWaitMs);
        click(button);
        QTRY_VERIFY(named(QStringLiteral("accountForms"))->property("opened").toBool());
    }

    QString accountFormsMessage() const
    {
        return named(QStringLiteral("accountFormsMessage"))->property("text").toString();
    }

    // The signed-in setting tab.
    void openSettingTab()
    {
        QTRY_VERIFY_WITH_TIMEOUT(named(QStringLiteral("mainView")), kWaitMs);
        QVERIFY(QMetaObject::invokeMethod(named(QStringLiteral("mainView")), "openTab",
                                          Q_ARG(QVariant, QStringLiteral("setting"))));
        QTRY_VERIFY_WITH_TIMEOUT(named(QStringLiteral("changePassword")), kWaitMs);
    }

private slots:
    void initTestCase()
    {
        logcapture::install();
        QVERIFY(m_install.isValid());
        QVERIFY(profiletest::keepSipAdapterOnLoopback(m_install.path()));
        QVERIFY(m_registrar.start());
        QVERIFY(startBrokerWithCapture(m_broker, m_capture, "accountpages-capture", kWaitMs));
        m_server.addAccount({QString::fromLatin1(kPhone), QString::fromLatin1(kPassword), QStringLiteral("Bo"),
                             QString::fromLatin1(kSipUser), m_registrar.password(), m_registrar.domain(), QString(),
                             QStringLiteral("1&%=9")});
        QVERIFY(m_server.start());
        QVERIFY(profiletest::useSignInServers(m_registrar, m_broker->host(), m_broker->port(),
                                              m_server.url(QStringLiteral("/")).toString()));

        m_window = m_page.load();
        QVERIFY(m_window);
    }

    void cleanupTestCase()
    {
        if (m_window && signIn())
            signOut();
        m_page.unload();
        m_capture.reset();
        m_broker.reset();
        logcapture::uninstall();
    }

    void init()
    {
        m_server.clearRequests();
    }

    void loadedWithoutWarnings()
    {
        const QStringList said = m_page.warningTexts();
        QVERIFY2(said.isEmpty(), qPrintable(said.join(QLatin1Char('\n'))));
        QVERIFY(named(QStringLiteral("signInForm")));
    }

    // The tenants of the number: a list to pick from (names as they stand), none, or no answer.
    void tenantsOfTheNumber_data()
    {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QByteArray>("renters"); // empty: the number has none
        QTest::addColumn<bool>("silent");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("note");
        QTest::newRow("two tenants") << "13900000101"
                                     << QByteArray(R"([{"renterId":"r1","renterName":"<b>x</b>"},)"
                                                   R"({"renterId":"r2","renterName":"Two"}])")
                                     << false << QStringList {kMarkup, "Two"}
                                     << QCoreApplication::translate("TenantPicker", "请选择所属单位：");
        QTest::newRow("none") << "13900000102" << QByteArray() << false << QStringList()
                              << QCoreApplication::translate("TenantPicker", "该账号不属于任何单位，可以直接登录。");
        QTest::newRow("no answer") << "13900000103" << QByteArray("[]") << true << QStringList()
                                   << QCoreApplication::translate("TenantPicker", "查询所属单位时应用服务器没有应答，请检查网络和服务器地址。");
    }

    void tenantsOfTheNumber()
    {
        QFETCH(QString, phone);
        QFETCH(QByteArray, renters);
        QFETCH(bool, silent);
        QFETCH(QStringList, names);
        QFETCH(QString, note);
        if (!renters.isEmpty())
            m_server.setRenters(phone, renters);
        if (silent)
            m_server.setRoute("*", ApplicationServer::rentersPath(), FakeHttpServer::Reply::never());
        QTRY_VERIFY_WITH_TIMEOUT(named(QStringLiteral("signInForm")), kWaitMs);
        setText("loginPhone", phone);
        click("tenantLookUp");
        QObject *noteLabel = named(QStringLiteral("tenantNote"));
        QTRY_COMPARE_WITH_TIMEOUT(noteLabel->property("text").toString(), note, kWaitMs);
        m_server.restoreRoutes();
        const auto asked = appserver::requestsTo(m_server, ApplicationServer::rentersPath());
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked.first().queryItem(QStringLiteral("phone")), phone);
        QObject *list = named(QStringLiteral("tenants"));
        QCOMPARE(list->property("visible").toBool(), !names.isEmpty());
        QCOMPARE(list->property("count").toInt(), names.size());
        if (!names.isEmpty()) {
            // The first is picked; its name shows as it stands.
            QVERIFY(showsPlain(list->property("contentItem").value<QObject *>(), names.first()));
        }
    }

    // A tenant picked goes with the sign-in by keys: after the password, and with the binding.
    void tenantGoesWithTheSignIn()
    {
        m_server.setRenters(QString::fromLatin1(kPhone), R"([{"renterId":"r&1","renterName":"One"}])");
        QTRY_VERIFY_WITH_TIMEOUT(named(QStringLiteral("signInForm")), kWaitMs);
        setText("loginPhone", QString::fromLatin1(kPhone));
        setText("loginPassword", QString());
        click("tenantLookUp");
        QTRY_COMPARE_WITH_TIMEOUT(named(QStringLiteral("tenants"))->property("count").toInt(), 1, kWaitMs);
        focusField("loginPassword");
        typeText(QString::fromLatin1(kPassword));
        QTest::keyClick(m_window, Qt::Key_Return);
        waitUntilNotBusy();
        QCOMPARE(status(), int(SoftPhoneManager::LoginSuccessStatu));
        const auto logins = appserver::requestsTo(m_server, ApplicationServer::loginPath());
        QCOMPARE(logins.size(), 1);
        const QStringList fields = QString::fromUtf8(logins.first().body).split(QLatin1Char('&'));
        QCOMPARE(fields.mid(0, 3), (QStringList {QStringLiteral("phone=") + kPhone,
                                                 QStringLiteral("pwd=") + QString::fromLatin1(QUrl::toPercentEncoding(kPassword)),
                                                 QStringLiteral("renterId=r%261")}));
        const auto bindings = m_server.forms(ApplicationServer::bindingPath());
        QCOMPARE(bindings.size(), 1);
        QCOMPARE(bindings.first().value(QStringLiteral("renterId")), QStringLiteral("r&1"));
        QCOMPARE(stored("renterId"), QStringLiteral("r&1"));
        QCOMPARE(stored("renterName"), QStringLiteral("One"));
        QCOMPARE(stored("pwd"), QString::fromLatin1(kPassword));
        signOut();
    }

    // The code asked for names the number and the tenant; the sign-in by code carries the code
    // intact, succeeds as a password sign-in does, and stores no password, so a later relogin
    // has nothing to sign in with and the form stays.
    void signInByCode()
    {
        openAccountForms("openCodeSignIn");
        setText("codePhone", QString::fromLatin1(kPhone));
        click("codeRequest");
        QTRY_COMPARE_WITH_TIMEOUT(accountFormsMessage(),
                                  QCoreApplication::translate("AccountForms", "验证码已发送，请查收短信。"), kWaitMs);
        const auto codes = m_server.forms(ApplicationServer::codePath());
        QCOMPARE(codes.size(), 1);
        QCOMPARE(codes.first().value(QStringLiteral("phone")), QString::fromLatin1(kPhone));
        QVERIFY(codes.first().contains(QStringLiteral("renterId")));

        // By keys: the code, then Enter.
        focusField("codeField");
        typeText(QStringLiteral("1&%=9"));
        QTest::keyClick(m_window, Qt::Key_Return);
        QTRY_VERIFY(!named(QStringLiteral("accountForms")) || !named(QStringLiteral("accountForms"))->property("visible").toBool());
        waitUntilNotBusy();
        QCOMPARE(status(), int(SoftPhoneManager::LoginSuccessStatu));
        QTRY_COMPARE_WITH_TIMEOUT(AppState::instace()->getGloabeState(), AppState::PH_REGISTERED, kWaitMs);
        const auto forms = m_server.forms(ApplicationServer::loginPath());
        QCOMPARE(forms.size(), 1);
        QCOMPARE(forms.first().keys(), (QStringList {"identifyingcode", "phone", "renterId"}));
        QCOMPARE(forms.first().value(QStringLiteral("identifyingcode")), QStringLiteral("1&%=9"));
        QCOMPARE(stored("phone"), QString::fromLatin1(kPhone));
        QCOMPARE(stored("pwd"), QString());
        signOut();
        QVariant again;
        QVERIFY(QMetaObject::invokeMethod(signIn(), "relogin", Q_RETURN_ARG(QVariant, again)));
        QCOMPARE(again.toBool(), false);
        QVERIFY(named(QStringLiteral("signInForm")));

        // A wrong code is refused with the server's reason.
        QVERIFY(QMetaObject::invokeMethod(signIn(), "loginByCode", Q_ARG(QVariant, QString::fromLatin1(kPhone)),
                                          Q_ARG(QVariant, QStringLiteral("0000")), Q_ARG(QVariant, QString()),
                                          Q_ARG(QVariant, QString())));
        waitUntilNotBusy();
        QCOMPARE(status(), int(SoftPhoneManager::UnkownStatu));
        QVERIFY2(config()->getLastError().contains(QStringLiteral("IDENTIFYING_CODE_ERROR")), qPrintable(config()->getLastError()));
    }

    // Registration: the code for a registration, then every field as typed; the new account
    // signs in.
    void registration()
    {
        const QString phone = QStringLiteral("13900000201");
        openAccountForms("openRegistration");
        setText("registerPhone", phone);
        click("registerCodeRequest");
        QTRY_COMPARE_WITH_TIMEOUT(m_server.forms(ApplicationServer::codePath()).size(), 1, kWaitMs);
        QCOMPARE(m_server.forms(ApplicationServer::codePath()).first().value(QStringLiteral("type")), QStringLiteral("1"));
        setText("registerCode", QStringLiteral("4711"));
        setText("registerPassword", QStringLiteral("n&e%w=1"));
        setText("registerPassword2", QStringLiteral("n&e%w=1"));
        setText("registerName", QStringLiteral("Cy & Co"));
        setText("registerCompany", QStringLiteral("A=B%"));
        setText("registerEmail", QStringLiteral("cy@example.test"));
        click("registerSubmit");
        QTRY_COMPARE_WITH_TIMEOUT(accountFormsMessage(),
                                  QCoreApplication::translate("AccountForms", "注册成功，请用新账号登录。"), kWaitMs);
        const auto forms = m_server.forms(ApplicationServer::registerPath());
        QCOMPARE(forms.size(), 1);
        const QMap<QString, QString> expected {{"phone", phone},           {"pwd", "n&e%w=1"},
                                               {"identifyingcode", "4711"}, {"companyName", "A=B%"},
                                               {"registFrom", "pc"},       {"name", "Cy & Co"},
                                               {"email", "cy@example.test"}, {"renterName", ""}};
        QCOMPARE(forms.first(), expected);
        QCOMPARE(m_server.account(phone).password, QStringLiteral("n&e%w=1"));
        QVERIFY(QMetaObject::invokeMethod(named(QStringLiteral("accountForms")), "close"));
    }

    // What goes wrong with a form is said in words: the server's reason as it stands, a code the
    // server answered with, no answer, an answer that is not JSON; two passwords that differ and a
    // comma are refused before anything is sent.
    void formFailuresSaid_data()
    {
        QTest::addColumn<FakeHttpServer::Reply>("reply");
        QTest::addColumn<QString>("password2");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("said");
        QTest::addColumn<bool>("sent");
        using Reply = FakeHttpServer::Reply;
        QTest::newRow("refused") << Reply::json(R"({"success":false,"errorStr":"<b>x</b>"})") << "pw" << "Di"
                                 << QString::fromLatin1(kMarkup) << true;
        QTest::newRow("HTTP 500") << Reply::withStatus(500) << "pw" << "Di" << "500" << true;
        QTest::newRow("silent") << Reply::never() << "pw" << "Di"
                                << QCoreApplication::translate("FormRequest", "%1：应用服务器没有应答，请检查网络和服务器地址。")
                                       .arg(QCoreApplication::translate("AccountForms", "注册"))
                                << true;
        QTest::newRow("not JSON") << Reply::json("<html>ok</html>") << "pw" << "Di"
                                  << QCoreApplication::translate("FormRequest", "%1：应用服务器的应答无法识别，请检查服务器地址。")
                                         .arg(QCoreApplication::translate("AccountForms", "注册"))
                                  << true;
        QTest::newRow("passwords differ") << Reply() << "other" << "Di"
                                          << QCoreApplication::translate("AccountForms", "%1：两次输入的密码不一致。")
                                                 .arg(QCoreApplication::translate("AccountForms", "注册"))
                                          << false;
        QTest::newRow("comma") << Reply() << "pw" << "Di, Jr"
                               << QCoreApplication::translate("FormRequest", "%1：填写的内容不能包含逗号（,），请修改后重试。")
                                      .arg(QCoreApplication::translate("AccountForms", "注册"))
                               << false;
    }

    void formFailuresSaid()
    {
        QFETCH(FakeHttpServer::Reply, reply);
        QFETCH(QString, password2);
        QFETCH(QString, name);
        QFETCH(QString, said);
        QFETCH(bool, sent);
        m_server.setRoute("*", ApplicationServer::registerPath(), reply);
        openAccountForms("openRegistration");
        setText("registerPhone", QStringLiteral("13900000301"));
        setText("registerCode", QStringLiteral("1"));
        setText("registerPassword", QStringLiteral("pw"));
        setText("registerPassword2", password2);
        setText("registerName", name);
        click("registerSubmit");
        QObject *message = named(QStringLiteral("accountFormsMessage"));
        QTRY_VERIFY_WITH_TIMEOUT(message->property("text").toString().contains(said), kWaitMs);
        QVERIFY(showsPlain(message, said));
        QCOMPARE(message->property("color").value<QColor>(), QColor("firebrick"));
        m_server.restoreRoutes();
        QCOMPARE(appserver::requestsTo(m_server, ApplicationServer::registerPath()).size(), sent ? 1 : 0);
        QVERIFY(named(QStringLiteral("registerSubmit"))->property("enabled").toBool());
        QVERIFY(QMetaObject::invokeMethod(named(QStringLiteral("accountForms")), "close"));
    }

    // The password reset: a code for a reset, then the new password, which signs in.
    void passwordReset()
    {
        openAccountForms("openPasswordReset");
        setText("resetPhone", QString::fromLatin1(kPhone));
        click("resetCodeRequest");
        QTRY_COMPARE_WITH_TIMEOUT(m_server.forms(ApplicationServer::codePath()).size(), 1, kWaitMs);
        QCOMPARE(m_server.forms(ApplicationServer::codePath()).first().value(QStringLiteral("type")), QStringLiteral("2"));
        setText("resetCode", QStringLiteral("1&%=9"));
        setText("resetPassword", QStringLiteral("re&set=%"));
        setText("resetPassword2", QStringLiteral("re&set=%"));
        click("resetSubmit");
        QTRY_COMPARE_WITH_TIMEOUT(accountFormsMessage(),
                                  QCoreApplication::translate("AccountForms", "密码已重置，请用新密码登录。"), kWaitMs);
        const auto forms = m_server.forms(ApplicationServer::resetPasswordPath());
        QCOMPARE(forms.size(), 1);
        const QMap<QString, QString> expected {{"phone", kPhone}, {"pwd", "re&set=%"}, {"identifyingcode", "1&%=9"}};
        QCOMPARE(forms.first(), expected);
        QVERIFY(QMetaObject::invokeMethod(named(QStringLiteral("accountForms")), "close"));
        passwordSignIn(QString::fromLatin1(kPhone), QStringLiteral("re&set=%"));
        QCOMPARE(status(), int(SoftPhoneManager::LoginSuccessStatu));
    }

    // Signed in, the password changed by keys (Tab between the fields, Enter sends): the server
    // has the new one, and the stored password follows it.
    void passwordChangeByKeys()
    {
        QCOMPARE(status(), int(SoftPhoneManager::LoginSuccessStatu));
        openSettingTab();
        focusField("oldPassword");
        typeText(QStringLiteral("re&set=%"));
        QTest::keyClick(m_window, Qt::Key_Tab);
        QCOMPARE(focused(), QStringLiteral("newPassword"));
        typeText(QStringLiteral("ch&an=ge%"));
        QTest::keyClick(m_window, Qt::Key_Tab);
        QCOMPARE(focused(), QStringLiteral("newPassword2"));
        typeText(QStringLiteral("ch&an=ge%"));
        QTest::keyClick(m_window, Qt::Key_Return);
        QObject *message = named(QStringLiteral("passwordMessage"));
        QTRY_COMPARE_WITH_TIMEOUT(message->property("text").toString(),
                                  QCoreApplication::translate("AccountPage", "密码已修改。"), kWaitMs);
        const auto forms = m_server.forms(ApplicationServer::changePasswordPath());
        QCOMPARE(forms.size(), 1);
        const QMap<QString, QString> expected {{"phone", kPhone}, {"oldpwd", "re&set=%"}, {"newpwd", "ch&an=ge%"}};
        QCOMPARE(forms.first(), expected);
        QCOMPARE(m_server.account(QString::fromLatin1(kPhone)).password, QStringLiteral("ch&an=ge%"));
        QCOMPARE(stored("pwd"), QStringLiteral("ch&an=ge%"));

        // A wrong old password: the server's reason, nothing stored.
        setText("oldPassword", QStringLiteral("wrong"));
        setText("newPassword", QStringLiteral("x"));
        setText("newPassword2", QStringLiteral("x"));
        click("changePassword");
        QTRY_VERIFY_WITH_TIMEOUT(message->property("text").toString().contains(QStringLiteral("OLD_PASSWORD_ERROR")), kWaitMs);
        QCOMPARE(stored("pwd"), QStringLiteral("ch&an=ge%"));
        signOut();
    }

    // Nothing the pages did made the engine warn (bindings, types, properties).
    void noPageWarnings()
    {
        const QStringList said = m_page.warningTexts();
        QVERIFY2(said.isEmpty(), qPrintable(said.join(QLatin1Char('\n'))));
    }
};

FD_DATABASE_TEST_MAIN(TestAccountPages)
#include "tst_accountpages.moc"
