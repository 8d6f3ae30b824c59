// The user search model: what a text written into it sends to "mobile/friend.do", and which
// answers reach its rows.

#include "AppServerReplies.h"
#include "FakeHttpServer.h"
#include "TestEnvironment.h"

#include "contact/contactlistmodel.h"
#include "softphonemanager/softphonemanager.h"
#include "tv/tlsconfig.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QtTest>

using Reply = FakeHttpServer::Reply;
// Lets a Reply travel through a test data column and QFETCH.
Q_DECLARE_METATYPE(FakeHttpServer::Reply)

namespace {
const QString kSearchPath = QStringLiteral("/mobile/friend.do");

// Derives the other fields from the phone, so a row can be traced back to its user: "12345" gives
// id "sip12345" and nickName "N12345".
QJsonObject user(const QString &phone)
{
    return {{"phone", phone}, {"id", "sip" + phone}, {"image", "img" + phone}, {"nickName", "N" + phone}};
}

// The success flag is a QJsonValue, not a bool, so that a test can also send the text "true".
QByteArray answer(const QJsonArray &list, const QJsonValue &success = true)
{
    return QJsonDocument(QJsonObject {{"success", success}, {"list", list}}).toJson(QJsonDocument::Compact);
}

// Reads the rows through data(), as a view does, and in row order, so a comparison also checks the
// order of the answer.
QStringList phones(const ContactListModel &model)
{
    QStringList out;
    for (int row = 0; row < model.rowCount(); ++row)
        out << model.data(model.index(row), ContactListModel::PhoneNumberRole).toString();
    return out;
}

ContactInfo contact(const QString &phone)
{
    ContactInfo info;
    info.phone = phone;
    info.sipNumber = "sip" + phone;
    return info;
}

// A search model and the answers its worker has read, aborted requests included. The count grows
// after the worker has handled an answer, so its result, if any, is already queued to the model.
struct Searcher
{
    ContactListModel model;
    QScopedPointer<QSignalSpy> answers;

    // The spy is attached once, on the first call, and kept by later ones. Its count therefore
    // runs over all searches of this object, which is why search() takes a total and not the
    // number of new answers.
    void start(const QString &text)
    {
        model.setSearchText(text);
        if (!answers)
            answers.reset(
                new QSignalSpy(model.findChild<QNetworkAccessManager *>(), &QNetworkAccessManager::finished));
    }

    // Returns false when the total is not reached within 20 seconds. A second search on the same
    // object has to pass 2, because the first answer still counts.
    bool search(const QString &text, int answersInAll)
    {
        start(text);
        if (!QTest::qWaitFor([&] { return answers->count() >= answersInAll; }, 20000))
            return false;
        // Delivers the result queued to the model, so the caller can read the rows straight away.
        QCoreApplication::processEvents();
        return true;
    }
};
} // namespace

// The tests share one local server and the default address in SoftPhoneManager. init() empties the
// server's routes and request log before each test and data row, so request counts start at zero.
class TestContactListModel : public QObject
{
    Q_OBJECT

    FakeHttpServer m_server;

    QList<FakeHttpServer::Request> searches() const { return appserver::requestsTo(m_server, kSearchPath); }

private slots:
    void initTestCase()
    {
        // QSignalSpy can record the argument of QNetworkAccessManager::finished only if its type
        // is registered.
        qRegisterMetaType<QNetworkReply *>();
        QVERIFY(m_server.start());
        SoftPhoneManager::instance()->setDefaultAddress(m_server.url(QStringLiteral("/")).toString());
    }

    void init()
    {
        m_server.clearRoutes();
        m_server.clearRequests();
    }

    void shortTextsSendNothing()
    {
        // The route is ready from the start, so a request sent for the four-character text would
        // be answered and logged.
        m_server.setRoute("GET", kSearchPath, Reply::json(answer({user("12345")})));
        Searcher searcher;
        ContactListModel &model = searcher.model;
        // Two rows to begin with, so that the empty model after the short text shows that writing
        // it clears the old rows.
        model.updateSIPContacts2({contact("1"), contact("2")});
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy changed(&model, &ContactListModel::searchTextChanged);

        model.setSearchText(QStringLiteral("1234"));
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(resets.count(), 1);
        // Writing the text stores it without emitting searchTextChanged.
        QCOMPARE(changed.count(), 0);
        QCOMPARE(model.getSearchText(), QStringLiteral("1234"));

        // The next, longer text is the first request the server sees.
        QVERIFY(searcher.search(QStringLiteral("12345"), 1));
        QCOMPARE(searches().size(), 1);
        QVERIFY(searches().at(0).target.endsWith("?phones=12345"));
        QCOMPARE(phones(model), QStringList {"12345"});
    }

    void textTravelsEncoded()
    {
        m_server.setRoute("GET", kSearchPath, Reply::json(answer({user("+86 13")})));
        Searcher searcher;
        ContactListModel &model = searcher.model;
        QVERIFY(searcher.search(QStringLiteral("+86 13"), 1));
        QCOMPARE(searches().size(), 1);
        // The "+" has to go out as %2B, since many servers read a bare "+" in a query as a space;
        // the space itself goes out as %20.
        QVERIFY(searches().at(0).target.endsWith("?phones=%2B86%2013"));
        QCOMPARE(searches().at(0).queryItem("phones"), QStringLiteral("+86 13"));
        QCOMPARE(phones(model), QStringList {"+86 13"});
    }

    void answersAndRows_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<int>("resetsByAnswer");
        QTest::newRow("two users") << Reply::json(answer({user("55501"), user("55502")}))
                                   << QStringList {"55501", "55502"} << 1;
        // Gives the same empty rows as a refused answer. The extra reset tells them apart: an
        // empty list is a valid result and reaches the model.
        QTest::newRow("empty list") << Reply::json(answer({})) << QStringList() << 1;
        QTest::newRow("success false") << Reply::json(answer({user("55501")}, false)) << QStringList() << 0;
        // The flag must be the JSON value true; the text "true" counts as failure.
        QTest::newRow("success as text") << Reply::json(answer({user("55501")}, "true")) << QStringList() << 0;
        QTest::newRow("not json") << Reply::json("{\"success\":true,") << QStringList() << 0;
        QTest::newRow("empty body") << Reply::json(QByteArray()) << QStringList() << 0;
        QTest::newRow("server error") << Reply::withStatus(500) << QStringList() << 0;
        // A failed request delivers no result, whatever its body says.
        QTest::newRow("server error with a JSON body")
            << Reply::json(answer({user("55501")}), 500) << QStringList() << 0;
        QTest::newRow("not found with a JSON body")
            << Reply::json(answer({user("55501")}), 404) << QStringList() << 0;
    }

    void answersAndRows()
    {
        QFETCH(Reply, reply);
        QFETCH(QStringList, rows);
        QFETCH(int, resetsByAnswer);
        m_server.setRoute("GET", kSearchPath, reply);
        Searcher searcher;
        ContactListModel &model = searcher.model;
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QVERIFY(searcher.search(QStringLiteral("55501"), 1));
        QCOMPARE(phones(model), rows);
        // Writing the text resets the model once, and an accepted answer resets it again: 2 for
        // "two users", 1 for "success false".
        QCOMPARE(resets.count(), 1 + resetsByAnswer);
    }

    void sameTextSearchesAgain()
    {
        // Numbers its answers, so the rows show which request they came from: "77777-1", then
        // "77777-2".
        m_server.setHandler("GET", kSearchPath, [](const FakeHttpServer::Request &r) {
            static int calls = 0;
            return Reply::json(answer({user(r.queryItem("phones") + "-" + QString::number(++calls))}));
        });
        Searcher searcher;
        ContactListModel &model = searcher.model;
        QVERIFY(searcher.search(QStringLiteral("77777"), 1));
        QCOMPARE(phones(model), QStringList {"77777-1"});
        QVERIFY(searcher.search(QStringLiteral("77777"), 2));
        QCOMPARE(searches().size(), 2);
        QCOMPARE(phones(model), QStringList {"77777-2"});
    }

    void lateAnswerIsDropped()
    {
        m_server.setHandler("GET", kSearchPath, [](const FakeHttpServer::Request &r) {
            const QString text = r.queryItem("phones");
            const Reply reply = Reply::json(answer({user(text)}));
            // Only the first text is held back, for 5 seconds, so the second one overtakes it.
            return text == QLatin1String("11111") ? Reply::delayed(5000, reply) : reply;
        });
        Searcher searcher;
        ContactListModel &model = searcher.model;
        searcher.start(QStringLiteral("11111"));
        // Makes sure the first request has reached the server; otherwise the second text might
        // replace it before it was sent.
        QVERIFY(m_server.waitForRequests(1, 20000));
        // The first answer is still on its way when a sixth character is written.
        QVERIFY(searcher.search(QStringLiteral("111112"), 2));
        QTRY_COMPARE_WITH_TIMEOUT(phones(model), QStringList {"111112"}, 20000);

        // A result tagged with an older text never reaches the rows.
        model.updateSIPContacts(QStringLiteral("11111"), {contact("11111")});
        QCOMPARE(phones(model), QStringList {"111112"});
    }

    void roles()
    {
        // The role numbers are written out to pin them: 257 is the picture, 258 the name, 259 the
        // SIP number and 260 the phone. They follow Qt::UserRole, which is 256.
        ContactListModel model;
        ContactInfo full;
        full.headImage = QStringLiteral("head.png");
        full.name = QStringLiteral("Ann");
        full.phone = QStringLiteral("3");
        full.sipNumber = QStringLiteral("sip3");
        model.updateSIPContacts2({contact("1"), contact("2"), full});
        QCOMPARE(model.rowCount(), 3);
        for (int row = 0; row < 3; ++row)
            QCOMPARE(model.data(model.index(row), 259).toString(), model.getContactInfo().at(row).sipNumber);
        const QModelIndex last = model.index(2);
        QCOMPARE(model.data(last, 257).toString(), QStringLiteral("head.png"));
        QCOMPARE(model.data(last, 258).toString(), QStringLiteral("Ann"));
        QCOMPARE(model.data(last, 260).toString(), QStringLiteral("3"));
        // A role number outside these gives the text "unknown" and not an invalid value.
        QCOMPARE(model.data(last, 300).toString(), QStringLiteral("unknown"));
        QCOMPARE(model.roleNames().value(259), QByteArray("sipnumber"));
    }

    void certificatesAreChecked()
    {
        FakeHttpServer secure(FakeHttpServer::Scheme::Https);
        secure.setRoute("GET", kSearchPath, Reply::json(answer({user("99999")})));
        QVERIFY(secure.start());
        SoftPhoneManager::instance()->setDefaultAddress(secure.url(QStringLiteral("/")).toString());

        // A certificate nobody here trusts: the number does not go out.
        Searcher untrusting;
        // The failed handshake still ends the request with finished, so it counts as one answer
        // although the server read no request.
        QVERIFY(untrusting.search(QStringLiteral("99999"), 1));
        QCOMPARE(untrusting.model.rowCount(), 0);
        QCOMPARE(secure.requestCount(), 0);

        // The CA file is taken from the settings; with the server's own CA there, the same search
        // on a new model succeeds.
        SoftPhoneManager::s_setValue(QLatin1String(TlsConfig::kCaFileKey), secure.caFile());
        Searcher trusting;
        QVERIFY(trusting.search(QStringLiteral("99999"), 1));
        // Settings and address go back before the last comparisons, since a failing QCOMPARE
        // leaves the function at once and later code would keep the HTTPS server's values.
        SoftPhoneManager::s_setValue(QLatin1String(TlsConfig::kCaFileKey), QString());
        SoftPhoneManager::instance()->setDefaultAddress(m_server.url(QStringLiteral("/")).toString());
        QCOMPARE(phones(trusting.model), QStringList {"99999"});
        QCOMPARE(secure.requestCount(), 1);
    }
};

FD_TEST_MAIN(TestContactListModel)
#include "tst_contactlistmodel.moc"
