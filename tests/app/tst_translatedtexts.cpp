// Texts that the C++ side hands to the pages follow the interface language, and dates the
// locale: each under English and traditional Chinese, with the program's own translations.
#include "AppServerReplies.h"
#include "FakeHttpServer.h"
#include "TestEnvironment.h"

#include "app/authinfo.h"
#include "contact/grouplistmodel.h"
#include "model/companycontactlistmodel.h"
#include "model/companycontactmanager.h"
#include "softphonemanager/languagemanage.h"
#include "softphonemanager/softphonemanager.h"

#include <QLocale>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QScopeGuard>
#include <QTranslator>
#include <QtTest>

#include <memory>

namespace {

// The interface language of one row, as the language setting installs it; undone on leaving.
class Language
{
public:
    explicit Language(const QString &code)
    {
        m_ok = m_translator.load(QStringLiteral(":/translate/%1.qm").arg(code))
            && QCoreApplication::installTranslator(&m_translator);
        QLocale::setDefault(QLocale(code));
    }
    ~Language()
    {
        QCoreApplication::removeTranslator(&m_translator);
        QLocale::setDefault(QLocale::c());
    }
    bool ok() const { return m_ok; }

private:
    QTranslator m_translator;
    bool m_ok = false;
};

QStringList groupNames(const GroupListModel &model)
{
    QStringList out;
    for (int row = 0; row < model.rowCount(); ++row)
        out << model.data(model.index(row), GroupListModel::NameRole).toString();
    return out;
}

} // namespace

class TestTranslatedTexts : public QObject
{
    Q_OBJECT

    FakeHttpServer m_server;
    QQmlEngine m_engine;

    // The call history's header for a day, as its page writes it.
    QString dayHeader(const QString &day)
    {
        QQmlComponent component(&m_engine, QUrl(QStringLiteral("qrc:/CallHistory.qml")));
        std::unique_ptr<QObject> history(component.create());
        if (!history) {
            qWarning().noquote() << component.errorString();
            return QString();
        }
        QVariant header;
        QMetaObject::invokeMethod(history.get(), "dayText", Q_RETURN_ARG(QVariant, header), Q_ARG(QVariant, day));
        return header.toString();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_server.start());
        m_server.setRoute("GET", appserver::cookiePath(), appserver::cookieResult("s1"));
        SoftPhoneManager::instance()->setDefaultAddress(m_server.url(QStringLiteral("/")).toString());
        SoftPhoneManager::instance()->setPhone(QStringLiteral("123"), false);
    }

    void textsFollowTheLanguage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("unknown");
        QTest::addColumn<QString>("loading");
        QTest::addColumn<QString>("noGroups");
        QTest::addColumn<QString>("noPeople");
        QTest::addColumn<QString>("day");
        QTest::newRow("English") << "en_US" << "Unknown" << "Refreshing...." << "No contacts...."
                                 << "No contacts" << "Wednesday, December 16, 2026";
        QTest::newRow("traditional Chinese") << "zh_TW" << "未知" << "正在重新整理...." << "無聯絡人...."
                                             << "無聯絡人" << "2026年12月16日 星期三";
    }

    void textsFollowTheLanguage()
    {
        QFETCH(QString, language);
        QFETCH(QString, unknown);
        QFETCH(QString, loading);
        QFETCH(QString, noGroups);
        QFETCH(QString, noPeople);
        QFETCH(QString, day);
        Language shown(language);
        QVERIFY(shown.ok());

        // Personal data before the server said more.
        AuthInfo info;
        QCOMPARE(info.companyName(), unknown);
        QCOMPARE(info.userTypeName(), unknown);

        // The company groups: the placeholder while the fetch runs, then the server's empty list
        // in words; the placeholder is gone.
        QSemaphore gate;
        m_server.setHandler("GET", QStringLiteral("/mobile/getContact.do"), [&gate](const FakeHttpServer::Request &) {
            gate.tryAcquire(1, 60000);
            return FakeHttpServer::Reply::json(R"({"data":[]})");
        });
        {
            GroupListModel groups;
            groups.startLoad();
            QCOMPARE(groupNames(groups), QStringList {loading});
            gate.release();
            QTRY_COMPARE_WITH_TIMEOUT(groupNames(groups), QStringList {noGroups}, 20000);
        }

        // The company directory's level without anyone on it.
        CompanyContactManager directory;
        directory.reloadData(QStringLiteral(R"({"childGroups":[{}],"phones":[{}]})"));
        CompanyContactListModel *people = directory.companyContactListModel();
        QCOMPARE(people->rowCount(), 1);
        QCOMPARE(people->data(people->index(0), CompanyContactListModel::GroupNameRole).toString(), noPeople);

        // The call history's day header, from the day the list holds.
        QCOMPARE(dayHeader(QStringLiteral("2026-12-16")), day);
    }

    // The language chosen in the settings, not the system's, writes the call history's day
    // headers; the placeholder of personal data made before the choice follows it.
    void languageChosenInSettings()
    {
        // The system's.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        const auto restore = qScopeGuard([] { QLocale::setDefault(QLocale::c()); });
        AuthInfo info;
        LanguageManage languages;
        languages.setLanguageType(QStringLiteral("en_US"));
        QCOMPARE(info.companyName(), QStringLiteral("Unknown"));
        QCOMPARE(info.userIDCradName(), QStringLiteral("Unknown"));
        info.setCompanyName(QStringLiteral("Acme"));
        QCOMPARE(info.companyName(), QStringLiteral("Acme"));

        QCOMPARE(dayHeader(QStringLiteral("2026-12-16")), QStringLiteral("Wednesday, December 16, 2026"));
    }
};

FD_TEST_MAIN(TestTranslatedTexts)
#include "tst_translatedtexts.moc"
