/*
 * Drives the document-label clients against scripted HTTP servers and checks both what a client
 * returns and the exact requests the server recorded. A test sets a route or handler, builds a
 * client or the facade, asks its questions, then compares values, request counts and bodies. The
 * stored web port and the EnFile settings are shared by the tests: init() resets the port and the
 * choice of client before each row, but the customer addresses are set once, so a test that
 * changes them has to put them back. Clients take some settings when they are constructed and the
 * port at each request, so the order of setting, constructing and asking matters.
 */
#include "TestEnvironment.h"

#include "FakeHttpServer.h"
#include "LogCapture.h"
#include "customized_version/customizedversion.h"
#include "secret_classification/grelvanefileencry.h"
#include "secret_classification/kvrfileencry.h"
#include "secret_classification/secretclassification.h"
#include "secret_classification/xmlclass.h"
#include "softphonemanager/softphonemanager.h"

#include <QtTest>

#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTcpServer>
#include <QUrlQuery>

using Reply = FakeHttpServer::Reply;
// Lets a Reply travel in a QVariant, which addColumn<Reply>() and QFETCH need. The macro has to
// stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(FakeHttpServer::Reply)

namespace {
// The label services' scripted answers, by the method a request names.
using Answers = QMap<QString, QByteArray>;

const QString kEncryption = QStringLiteral("/encryption");
const QString kLabelService = QStringLiteral("/slinterface");
// Starts with the kLabelService path because java_url is set to that address and the form requests
// are expected beneath it.
const QString kFormService = QStringLiteral("/slinterface/securedoc/clientInterface/clientLabelOper.do");
// Every character that would end a form value early or change it on decoding.
const QString kOddPath = QStringLiteral("/tmp/a b&c+d=e%f.txt");

// Decodes after splitting, so an encoded %26 inside a value does not cut the field short. A name
// that is absent gives an empty string.
QString formField(const QByteArray &body, const QString &name)
{
    return QUrlQuery(QString::fromLatin1(body)).queryItemValue(name, QUrl::FullyDecoded);
}

// Keeps the order of the body and any repeated name, so comparing the list also shows up extra,
// missing or swapped fields.
QStringList formNames(const QByteArray &body)
{
    QStringList names;
    for (const auto &item : QUrlQuery(QString::fromLatin1(body)).queryItems())
        names << item.first;
    return names;
}

// Tells the two request formats apart by the first byte: a JSON question opens with a brace, a
// form does not. That lets one handler serve either service. JSON that does not parse gives an
// empty name.
QString methodOf(const QByteArray &body)
{
    if (body.startsWith('{'))
        return QJsonDocument::fromJson(body).object().value(QStringLiteral("method")).toString();
    return formField(body, QStringLiteral("method"));
}

// The map is captured by value, since the handler runs long after the caller's temporary map is
// gone. A method without a scripted answer gets Result 0 rather than an error, so an unexpected
// question shows up in the value or the request count, not as a failed request.
FakeHttpServer::Handler answering(const Answers &answers)
{
    return [answers](const FakeHttpServer::Request &request) {
        const QString method = methodOf(request.body);
        return answers.contains(method) ? Reply::json(answers.value(method)) : Reply::json("{\"Result\":0}");
    };
}

// A reference to the instance's own settings, not a copy: what a test writes here stays in force
// for the tests after it.
QSettings &config()
{
    return *CustomizedVersion::instance()->getConfigSet();
}

QString formReply(const QString &result, const QString &data, const QString &error, const QString &errorNum)
{
    // The four-argument arg() fills the places in one pass, so a value that itself holds %1 is not
    // replaced again. Values are not XML-escaped, so they must not contain markup characters such
    // as < or &.
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><secAttrib><result>%1</result><data>%2</data>"
                          "<error>%3</error><errorNum>%4</errorNum></secAttrib>")
        .arg(result, data, error, errorNum);
}
} // namespace

// Qt Test runs init() before each data row as well as before each plain test, which is why exact
// request counts can be expected everywhere below.
class TestDocLabels : public QObject
{
    Q_OBJECT

private:
    FakeHttpServer m_local; // plays the program's own label service
    FakeHttpServer m_customer; // the customer's JSON label service and its form service

    // Stores the port under the key from which KvrFileEncry builds its address, so it takes effect
    // for clients that already exist.
    void useLocalPort(quint16 port) { SoftPhoneManager::s_setValue(QStringLiteral("web_port"), port); }

private slots:
    // The servers have to be started before their ports and addresses are used. A failed QVERIFY
    // here keeps the tests from running against addresses nobody serves.
    void initTestCase()
    {
        logcapture::install();
        QVERIFY(m_local.start());
        QVERIFY(m_customer.start());
        useLocalPort(m_local.port());
        config().setValue(QStringLiteral("EnFile/js_url"), m_customer.url(kLabelService).toString());
        config().setValue(QStringLiteral("EnFile/java_url"), m_customer.url(kLabelService).toString());
    }

    void cleanupTestCase() { logcapture::uninstall(); }

    // Drops routes and recorded requests from the row before, then restores the two values that
    // tests change freely. The js_url and java_url settings are not restored here.
    void init()
    {
        for (FakeHttpServer *server : {&m_local, &m_customer}) {
            server->clearRoutes();
            server->clearRequests();
        }
        useLocalPort(m_local.port());
        config().setValue(QStringLiteral("EnFile/use_local_encry"), true);
    }

    void facadeChoosesItsClientOnce_data()
    {
        QTest::addColumn<QVariant>("setting");
        QTest::addColumn<bool>("local");
        // An invalid QVariant stands for a key that is absent, for which the local service is the
        // default. The text "false" is tested next to the boolean because a settings file can hand
        // the value back as a string.
        QTest::newRow("missing") << QVariant() << true;
        QTest::newRow("true") << QVariant(true) << true;
        QTest::newRow("false") << QVariant(false) << false;
        QTest::newRow("false as the edition writes it") << QVariant(QStringLiteral("false")) << false;
    }

    void facadeChoosesItsClientOnce()
    {
        QFETCH(QVariant, setting);
        QFETCH(bool, local);
        if (setting.isValid())
            config().setValue(QStringLiteral("EnFile/use_local_encry"), setting);
        else
            config().remove(QStringLiteral("EnFile/use_local_encry"));
        // The two services answer with different levels, 2 and 4, so the value alone shows which
        // one was asked.
        m_local.setHandler("POST", kEncryption, answering({{"SL_GetFileLevel", "{\"Result\":2}"}}));
        m_customer.setHandler("POST", kLabelService, answering({{"SL_GetFileLevel", "{\"Result\":4}"}}));

        SecretClassification facade;
        // Read once: a later change waits for the next start.
        config().setValue(QStringLiteral("EnFile/use_local_encry"), !local);
        QCOMPARE(facade.usesLocalService(), local);
        QCOMPARE(facade.fileLeaveAuth(QStringLiteral("/tmp/x.doc")), local ? 2 : 4);
        QCOMPARE(m_local.requestCount(), local ? 1 : 0);
        QCOMPARE(m_customer.requestCount(), local ? 0 : 1);

        // The facade's own level is separate from a file's level: it is -1 until initLevel() sets
        // it, and neither call sends a request, so the total stays at the one question above.
        QCOMPARE(facade.getLevel(), -1);
        facade.initLevel(3);
        QCOMPARE(facade.getLevel(), 3);
        QCOMPARE(m_local.requestCount() + m_customer.requestCount(), 1);
    }

    // Each form as the label service receives it: fields in order, every value percent-encoded, and
    // the reply read through "Result".
    void localServiceForms_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("result");
        // kOddPath after encoding: / becomes %2F, the blank %20, & %26, + %2B, = %3D and % %25,
        // while letters and the dot stay. The "%25f" is therefore an encoded percent sign followed
        // by the letter f.
        const QByteArray oddPath = "%2Ftmp%2Fa%20b%26c%2Bd%3De%25f.txt";
        QTest::newRow("labelled") << "fileIsLable" << kOddPath << "method=SL_IsLabelledFile&fileName=" + oddPath
                                  << QByteArray("{\"Result\":1}") << 1;
        QTest::newRow("not labelled") << "fileIsLable" << kOddPath << "method=SL_IsLabelledFile&fileName=" + oddPath
                                      << QByteArray("{\"Result\":0,\"reason\":\"ok\"}") << 0;
        // The label question yields a bool, so -1 must not turn into true just because it is
        // non-zero.
        QTest::newRow("unreadable is no label")
            << "fileIsLable" << kOddPath << "method=SL_IsLabelledFile&fileName=" + oddPath
            << QByteArray("{\"Result\":-1,\"reason\":\"x\"}") << 0;
        QTest::newRow("status") << "fileStatus" << kOddPath << "method=SL_GetFileStatus&fileName=" + oddPath
                                << QByteArray("{\"Result\":2}") << 2;
        QTest::newRow("status of an unlabelled file")
            << "fileStatus" << kOddPath << "method=SL_GetFileStatus&fileName=" + oddPath
            << QByteArray("{\"Result\":-1}") << -1;
        QTest::newRow("level") << "fileLeaveAuth" << kOddPath << "method=SL_GetFileLevel&fileName=" + oddPath
                               << QByteArray("{\"Result\":3}") << 3;
        // A Result of the wrong type, or none at all, reads as 0. That differs from -1, which
        // stands for a request or reply that failed.
        QTest::newRow("level as a string reads 0")
            << "fileLeaveAuth" << kOddPath << "method=SL_GetFileLevel&fileName=" + oddPath
            << QByteArray("{\"Result\":\"2\"}") << 0;
        QTest::newRow("no Result reads 0") << "fileStatus" << kOddPath << "method=SL_GetFileStatus&fileName=" + oddPath
                                           << QByteArray("{\"reason\":\"ok\"}") << 0;
        QTest::newRow("bind") << "encryFile" << kOddPath
                              << "method=SL_BindFileLabel&fileName=" + oddPath + "&level=3&fromId=al%26ice"
                              << QByteArray("{\"Result\":1}") << 1;
        // Binding succeeds on Result 1 and also on 3, so repeating a bind at the same level is not
        // reported as a failure.
        QTest::newRow("bind again: already at that level")
            << "encryFile" << kOddPath << "method=SL_BindFileLabel&fileName=" + oddPath + "&level=3&fromId=al%26ice"
            << QByteArray("{\"Result\":3}") << 1;
        QTest::newRow("bind refused") << "encryFile" << kOddPath
                                      << "method=SL_BindFileLabel&fileName=" + oddPath + "&level=3&fromId=al%26ice"
                                      << QByteArray("{\"Result\":-1}") << 0;
        QTest::newRow("a blank is encoded")
            << "encryFile" << QStringLiteral("/tmp/a b.txt")
            << QByteArray("method=SL_BindFileLabel&fileName=%2Ftmp%2Fa%20b.txt&level=3&fromId=al%26ice")
            << QByteArray("{\"Result\":1}") << 1;
        QTest::newRow("remove") << "decryptFile" << kOddPath << "method=SL_RemoveFileLabel&fileName=" + oddPath
                                << QByteArray("{\"Result\":1}") << 1;
        // Unlike the status question, removing reports a bool: 0 and -1 both come out as false.
        QTest::newRow("remove from an unlabelled file")
            << "decryptFile" << kOddPath << "method=SL_RemoveFileLabel&fileName=" + oddPath
            << QByteArray("{\"Result\":0}") << 0;
        QTest::newRow("remove fails") << "decryptFile" << kOddPath << "method=SL_RemoveFileLabel&fileName=" + oddPath
                                      << QByteArray("{\"Result\":-1}") << 0;
    }

    void localServiceForms()
    {
        QFETCH(QString, operation);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, reply);
        QFETCH(int, result);
        m_local.setRoute("POST", kEncryption, Reply::json(reply));
        KvrFileEncry client;
        // An int holds the answers of the bool methods too, as 0 or 1, so one column serves every
        // operation.
        int answer = 0;
        // The last branch takes any other name as decryptFile. A new operation in the table needs
        // its own branch, or its row would run a removal.
        if (operation == QLatin1String("fileIsLable"))
            answer = client.fileIsLable(path);
        else if (operation == QLatin1String("fileStatus"))
            answer = client.fileStatus(path);
        else if (operation == QLatin1String("fileLeaveAuth"))
            answer = client.fileLeaveAuth(path);
        else if (operation == QLatin1String("encryFile"))
            answer = client.encryFile(path, QStringLiteral("al&ice"), 3);
        else
            answer = client.decryptFile(path);
        QCOMPARE(answer, result);

        QCOMPARE(m_local.requestCount(), 1);
        const FakeHttpServer::Request sent = m_local.requests().first();
        QCOMPARE(sent.method, QByteArray("POST"));
        QCOMPARE(sent.path, kEncryption);
        // Compares raw bytes, which fixes field order and encoding. The route gives the same reply
        // to any form, so this is what proves the right question was asked.
        QCOMPARE(sent.body, body);
        // The label the HTTP helper gives every body; the route reads the form whatever the label.
        QCOMPARE(sent.header("Content-Type"), QByteArray("application/json"));
        // Decodes the sent form again: the receiver must get back the very path the caller passed
        // in.
        QCOMPARE(formField(sent.body, QStringLiteral("fileName")), path);
    }

    void localProtectionNeedsLabelAndStatus_data()
    {
        QTest::addColumn<QByteArray>("labelled");
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<int>("requests");
        QTest::addColumn<bool>("protectedFile");
        // Status 2 would count as protected, yet the row expects false after one request: without
        // a label the status is not asked.
        QTest::newRow("unlabelled") << QByteArray("{\"Result\":0}") << QByteArray("{\"Result\":2}") << 1 << false;
        QTest::newRow("unreadable") << QByteArray("{\"Result\":-1}") << QByteArray("{\"Result\":2}") << 1 << false;
        QTest::newRow("status 0") << QByteArray("{\"Result\":1}") << QByteArray("{\"Result\":0}") << 2 << false;
        QTest::newRow("status -1") << QByteArray("{\"Result\":1}") << QByteArray("{\"Result\":-1}") << 2 << false;
        QTest::newRow("status 2") << QByteArray("{\"Result\":1}") << QByteArray("{\"Result\":2}") << 2 << true;
    }

    void localProtectionNeedsLabelAndStatus()
    {
        QFETCH(QByteArray, labelled);
        QFETCH(QByteArray, status);
        QFETCH(int, requests);
        QFETCH(bool, protectedFile);
        m_local.setHandler("POST", kEncryption,
                           answering({{"SL_IsLabelledFile", labelled}, {"SL_GetFileStatus", status}}));
        QCOMPARE(KvrFileEncry().fileEncryption(kOddPath), protectedFile);
        const QList<FakeHttpServer::Request> sent = m_local.requests();
        QCOMPARE(sent.size(), requests);
        QCOMPARE(methodOf(sent.at(0).body), QStringLiteral("SL_IsLabelledFile"));
        // With two requests the order matters as well: label first, then status.
        if (requests == 2)
            QCOMPARE(methodOf(sent.at(1).body), QStringLiteral("SL_GetFileStatus"));
    }

    // The address follows the port the local web server last reported, at each request.
    void localServiceFollowsWebPort()
    {
        // An invalid value stands for a port not yet reported, for which the address falls back to
        // 8060.
        SoftPhoneManager::s_setValue(QStringLiteral("web_port"), QVariant());
        QCOMPARE(KvrFileEncry::serviceAddress(), QStringLiteral("http://127.0.0.1:8060/encryption"));
        config().remove(QStringLiteral("EnFile/use_local_encry"));
        SecretClassification facade; // made before the web server listens, as at start-up

        FakeHttpServer other;
        QVERIFY(other.start());
        // Both servers give the same answer, so the request counts at the end are what show that
        // each question went to the port set just before it.
        for (FakeHttpServer *server : {&m_local, &other})
            server->setRoute("POST", kEncryption, Reply::json("{\"Result\":5}"));
        useLocalPort(other.port());
        QCOMPARE(facade.fileLeaveAuth(kOddPath), 5);
        useLocalPort(m_local.port());
        QCOMPARE(facade.fileStatus(kOddPath), 5);
        QCOMPARE(other.requestCount(), 1);
        QCOMPARE(m_local.requestCount(), 1);
    }

    // The customer's JSON questions byte for byte: compact, keys sorted.
    void customerServiceQuestions()
    {
        m_customer.setHandler("POST", kLabelService,
                              answering({{"SL_IsLabelledFile", "{\"Result\":1}"},
                                         {"SL_GetFileStatus", "{\"Result\":-1}"},
                                         {"SL_GetFileLevel", "{\"Result\":2}"},
                                         {"SL_ReadFileLabel", "{\"Result\":\"<secAttrib/>\"}"}}));
        // The status scripted above is -1, yet fileEncryption() has to be true, because this
        // client goes by the label alone.
        GrelvaneFileEncry client;
        QCOMPARE(client.jsAddress(), m_customer.url(kLabelService).toString());
        // The quotes in the name check JSON escaping: each one must arrive as a backslash and a
        // quote.
        const QString path = QStringLiteral("/tmp/a \"b\".txt");
        QVERIFY(client.fileIsLable(path));
        QCOMPARE(client.fileStatus(path), -1);
        QCOMPARE(client.fileLeaveAuth(path), 2);
        QCOMPARE(client.getXmlLabel(path), QStringLiteral("<secAttrib/>"));
        // Labelled counts as protected here, whatever the status: one question.
        QVERIFY(client.fileEncryption(path));

        // One entry for each question in the order asked. The fifth repeats the first because
        // fileEncryption() asks for the label again.
        const QList<QByteArray> expected {
            "{\"fileName\":\"/tmp/a \\\"b\\\".txt\",\"method\":\"SL_IsLabelledFile\"}",
            "{\"fileName\":\"/tmp/a \\\"b\\\".txt\",\"method\":\"SL_GetFileStatus\"}",
            "{\"fileName\":\"/tmp/a \\\"b\\\".txt\",\"method\":\"SL_GetFileLevel\"}",
            "{\"fileName\":\"/tmp/a \\\"b\\\".txt\",\"includeExtension\":0,\"method\":\"SL_ReadFileLabel\"}",
            "{\"fileName\":\"/tmp/a \\\"b\\\".txt\",\"method\":\"SL_IsLabelledFile\"}",
        };
        const QList<FakeHttpServer::Request> sent = m_customer.requests();
        QCOMPARE(sent.size(), expected.size());
        for (int i = 0; i < sent.size(); ++i) {
            QCOMPARE(sent.at(i).path, kLabelService);
            QCOMPARE(sent.at(i).body, expected.at(i));
            QCOMPARE(sent.at(i).header("Content-Type"), QByteArray("application/json"));
        }

        // This service binds and removes nothing through these two: no request at all.
        QVERIFY(!client.encryFile(path, QStringLiteral("alice"), 3));
        QVERIFY(!client.decryptFile(path));
        // The count still equals the five questions above, so the two refused calls were settled
        // without the network.
        QCOMPARE(m_customer.requestCount(), expected.size());
        QCOMPARE(m_local.requestCount(), 0);
    }

    void customerAddressesDefault()
    {
        config().remove(QStringLiteral("EnFile/js_url"));
        config().remove(QStringLiteral("EnFile/java_url"));
        const GrelvaneFileEncry client;
        // The addresses are put back before the checks, since a failing QCOMPARE leaves the
        // function at once and later tests would run with the keys missing. It also shows that the
        // client took its addresses when it was constructed.
        config().setValue(QStringLiteral("EnFile/js_url"), m_customer.url(kLabelService).toString());
        config().setValue(QStringLiteral("EnFile/java_url"), m_customer.url(kLabelService).toString());
        QCOMPARE(client.jsAddress(), QStringLiteral("http://127.0.0.1:10090"));
        QCOMPARE(client.javaAddress(), QStringLiteral("http://127.0.0.1:10090"));
    }

    // A service that is down or answers nonsense leaves no label, status or level.
    void failingServices_data()
    {
        QTest::addColumn<bool>("local");
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<bool>("listening");
        QTest::addColumn<QString>("logged");
        // Four failures for each client. Without a listener the reply column is unused. The last
        // column serves as a flag here: when it is not empty, the test expects the refusal message
        // in the log.
        for (bool local : {true, false}) {
            const char *client = local ? "local: " : "customer: ";
            QTest::addRow("%snothing listening", client) << local << Reply::json("{\"Result\":1}") << false << "";
            QTest::addRow("%s500", client) << local << Reply::json("{\"Result\":1}", 500) << true << "";
            QTest::addRow("%snot JSON", client) << local << Reply::json("Result=1") << true << "refused";
            QTest::addRow("%sResult twice", client)
                << local << Reply::json("{\"Result\":1,\"Result\":2}") << true << "refused";
        }
    }

    void failingServices()
    {
        QFETCH(bool, local);
        QFETCH(Reply, reply);
        QFETCH(bool, listening);
        QFETCH(QString, logged);
        FakeHttpServer service;
        quint16 port = 0;
        if (listening) {
            QVERIFY(service.start());
            service.setRoute("POST", kEncryption, reply);
            service.setRoute("POST", kLabelService, reply);
            port = service.port();
        } else {
            // The server closes when this block ends, which leaves a port number with nothing
            // listening on it.
            QTcpServer gone; // a port that was free a moment ago
            QVERIFY(gone.listen(QHostAddress::LocalHost));
            port = gone.serverPort();
        }
        useLocalPort(port);
        config().setValue(QStringLiteral("EnFile/js_url"), QStringLiteral("http://127.0.0.1:%1/slinterface").arg(port));
        config().setValue(QStringLiteral("EnFile/use_local_encry"), local);
        SecretClassification facade;
        GrelvaneFileEncry customer;
        // Both clients have already taken the address under test, so the shared setting can be
        // restored before any check can leave the function.
        config().setValue(QStringLiteral("EnFile/js_url"), m_customer.url(kLabelService).toString());

        // Captured messages pile up across rows, so the test compares with the count taken before
        // its own questions.
        const int refusedBefore = logcapture::count(QStringLiteral("the label service's reply is refused"));
        QVERIFY(!facade.fileEncryption(kOddPath));
        QVERIFY(!facade.fileIsLable(kOddPath));
        QCOMPARE(facade.fileStatus(kOddPath), -1);
        QCOMPARE(facade.fileLeaveAuth(kOddPath), -1);
        // Each of the four facade questions logs one refusal. fileEncryption() adds just one,
        // because a failed label question ends it before the status is asked.
        if (!logged.isEmpty())
            QCOMPARE(logcapture::count(QStringLiteral("the label service's reply is refused")), refusedBefore + 4);
        // Comes after the log check so that its own refusal does not disturb the +4. It is the
        // fifth request in the customer rows.
        if (!local)
            QVERIFY(customer.getXmlLabel(kOddPath).isEmpty());
        // Local rows send 4 questions and customer rows 5, including those answered with an error:
        // a failed question is not sent again.
        QCOMPARE(service.requestCount(), listening ? (local ? 4 : 5) : 0);
    }

    // No answer at all: each question gives up after the HTTP helper's time limit.
    void silentServiceIsAFailure()
    {
        // The server still records a request it never answers, so the counts below prove that each
        // client asked once and did not retry. This test lasts as long as both time limits
        // together.
        m_local.setRoute("POST", kEncryption, Reply::never());
        m_customer.setRoute("POST", kLabelService, Reply::never());
        QCOMPARE(KvrFileEncry().fileLeaveAuth(kOddPath), -1);
        QVERIFY(GrelvaneFileEncry().getXmlLabel(kOddPath).isEmpty());
        QCOMPARE(m_local.requestCount(), 1);
        QCOMPARE(m_customer.requestCount(), 1);
    }

    // The form service's XML answers: a result and data 0 is success; anything else fails and logs.
    void formServiceReplies_data()
    {
        QTest::addColumn<bool>("bind");
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("logged");
        for (bool bind : {true, false}) {
            // The method's name opens its log messages. Error "no" with number 7 on a bind is
            // expected as "encryFileJava error :no:7".
            const QString name = bind ? QStringLiteral("encryFileJava") : QStringLiteral("decryptFileJava");
            const char *n = bind ? "bind: " : "remove: ";
            QTest::addRow("%sdone", n) << bind << Reply::json(formReply("x", "0", "", "").toUtf8()) << true << "";
            QTest::addRow("%sempty result", n)
                << bind << Reply::json(formReply("", "0", "no", "7").toUtf8()) << false << name + " error :no:7";
            QTest::addRow("%sempty data", n) << bind << Reply::json(formReply("x", "", "no data", "8").toUtf8())
                                             << false << name + " error :no data:8";
            // The non-ASCII error text must survive the way from the UTF-8 reply into the log.
            QTest::addRow("%sdata 1", n) << bind << Reply::json(formReply("x", "1", "拒绝", "9").toUtf8()) << false
                                         << name + " error :拒绝:9";
            // The closing secAttrib tag is missing, so the reply fails although its result and
            // data would mean success.
            QTest::addRow("%snot XML", n)
                << bind << Reply::json("<secAttrib><result>x</result><data>0</data>") << false << "readXml:";
            QTest::addRow("%sJSON", n) << bind << Reply::json("{\"result\":\"x\",\"data\":0}") << false << "readXml:";
            // The body is that of a success, so the failure has to come from the HTTP status.
            QTest::addRow("%s500", n) << bind << Reply::withStatus(500, formReply("x", "0", "", "").toUtf8()) << false
                                      << name + " post error";
        }
    }

    void formServiceReplies()
    {
        QFETCH(bool, bind);
        QFETCH(Reply, reply);
        QFETCH(bool, ok);
        QFETCH(QString, logged);
        m_customer.setRoute("POST", kFormService, reply);
        // Some rows share a message, such as "readXml:", so the row has to add to the count;
        // finding the text in the log would not be enough.
        const int before = logged.isEmpty() ? 0 : logcapture::count(logged);
        GrelvaneFileEncry client;
        const bool done = bind ? client.encryFileJava(QStringLiteral("u&1"), QStringLiteral("a=b"), kOddPath, 3)
                               : client.decryptFileJava(QStringLiteral("u&1"), kOddPath);
        QCOMPARE(done, ok);
        if (!logged.isEmpty())
            QVERIFY2(logcapture::count(logged) > before, qPrintable(logged));

        QCOMPARE(m_customer.requestCount(), 1);
        const FakeHttpServer::Request sent = m_customer.requests().first();
        QCOMPARE(sent.path, kFormService);
        // The method goes in the address's query, not in the form, which is why it is absent from
        // the field names checked next.
        QCOMPARE(sent.target.mid(sent.target.indexOf('?')),
                 bind ? QByteArray("?method=bindFileLabel") : QByteArray("?method=removeFileLabel"));
        const QStringList names = bind ? QStringList {"userId", "filePathName", "xmlLabel", "fileFrom"}
                                       : QStringList {"userId", "filePathName"};
        QCOMPARE(formNames(sent.body), names);
        QCOMPARE(formField(sent.body, QStringLiteral("userId")), QStringLiteral("u&1"));
        QCOMPARE(formField(sent.body, QStringLiteral("filePathName")), kOddPath);
        // A removal form carries just the user and the path; the remaining checks concern the
        // label that a bind sends.
        if (!bind)
            return;
        QCOMPARE(formField(sent.body, QStringLiteral("fileFrom")), QStringLiteral("a=b"));
        const QString label = formField(sent.body, QStringLiteral("xmlLabel"));
        QVERIFY2(label.startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")), qPrintable(label));
        // Reads the posted label back through the XML class instead of comparing its whole text:
        // it must parse without error and carry the level 3 given to encryFileJava() as its
        // secrecy.
        XmlClass posted;
        posted.readXml2(label);
        QVERIFY(posted.parseError().isEmpty());
        QCOMPARE(posted.textNodeValue(QStringLiteral("secAttrib/secrecy")), QStringLiteral("3"));
    }
};

// The test class is declared in this source file, so its moc output has to be included here, after
// the class.
FD_TEST_MAIN(TestDocLabels)
#include "tst_doclabels.moc"
