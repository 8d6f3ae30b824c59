// The program killed (SIGKILL, as a crash or a forced stop ends it) in the middle of its work, then
// started again in the same home, on a private X server with keys and clicks sent through it
// (xdotool): a peer's burst of numbered messages through the broker, a message left "sending", a
// file message killed in its upload to the WebDAV server, a history import. After the restart every
// message is there once, in the order of its sending, and what was promised to a peer reaches it
// once. The IM service is the history fixture on the broker, which keeps the chat that crosses it
// and answers the program's history requests. The program's database is read the way its pages
// read it, between and after the runs.

#include "ApacheWebDav.h"
#include "ApplicationServer.h"
#include "ImEventRecorder.h"
#include "ImHistoryService.h"
#include "KamailioRegistrar.h"
#include "MosquittoBroker.h"
#include "ProgramRoad.h"
#include "StepsBefore.h"

#include "message_lib.h"
#include "systemaccount.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDirIterator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <memory>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace road;

const char kPhone[] = "13900000001";
const char kPassword[] = "crash-pw-1";
const char kSipUser[] = "1001";

MosquittoBroker::Options subscriptionsLogged()
{
    MosquittoBroker::Options options;
    options.logSubscriptions = true;
    // Each publication the broker sends and each acknowledgement it gets, by client and message id.
    options.extraConfig << QStringLiteral("log_type debug");
    return options;
}

// Holds one thread of another process stopped, while the process's other threads run on: a helper
// process traces the thread (ptrace) and keeps it stopped until it is released or the process is
// killed. The program's main thread held so is a main thread busy elsewhere, as a burst keeps it.
class ThreadHold
{
public:
    ThreadHold() = default;
    ThreadHold(const ThreadHold &) = delete;
    ThreadHold &operator=(const ThreadHold &) = delete;
    ~ThreadHold() { release(); }

    // False when the thread could not be stopped (no permission to trace it: not root, or a
    // kernel that lets only ancestors trace).
    bool hold(pid_t thread)
    {
        int ready[2];
        if (::pipe(ready) != 0)
            return false;
        m_helper = ::fork();
        if (m_helper == 0) {
            // The helper: system calls only.
            char held = 0;
            int status = 0;
            if (::ptrace(PTRACE_SEIZE, thread, nullptr, nullptr) == 0
                && ::ptrace(PTRACE_INTERRUPT, thread, nullptr, nullptr) == 0
                && ::waitpid(thread, &status, __WALL) == thread)
                held = 1;
            if (::write(ready[1], &held, 1) != 1)
                ::_exit(1);
            for (;;)
                ::pause();
        }
        ::close(ready[1]);
        char held = 0;
        const bool told = m_helper > 0 && ::read(ready[0], &held, 1) == 1;
        ::close(ready[0]);
        if (!told || !held) {
            release();
            return false;
        }
        return true;
    }
    // Ends the helper; a thread of a process still alive goes on.
    void release()
    {
        if (m_helper <= 0)
            return;
        ::kill(m_helper, SIGKILL);
        ::waitpid(m_helper, nullptr, 0);
        m_helper = -1;
    }

private:
    pid_t m_helper = -1;
};

QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QString textOf(const QString &stored)
{
    return QJsonDocument::fromJson(stored.toUtf8()).object().value(QStringLiteral("message_text")).toString();
}

// A peer on the broker: a second IM library and what it got.
struct Peer
{
    QString account;
    ImEventRecorder events;
    std::unique_ptr<Message_lib> lib;

    int got(const QString &uuid) const
    {
        int found = 0;
        for (const Received &message : events.messageList())
            found += message.uuid == uuid;
        return found;
    }
};

} // namespace

class TestCrashRoads : public QObject
{
    Q_OBJECT

    std::unique_ptr<ProgramRoad> m_road;
    KamailioRegistrar m_registrar {QStringLiteral("sip-secret")};
    MosquittoBroker m_broker {subscriptionsLogged()};
    ApplicationServer m_server;
    // The files' server, at the address the program knows as its application server's.
    ApacheWebDav m_dav;
    std::unique_ptr<ImHistoryService> m_service;
    QTemporaryDir m_files;

    QString jid(const QString &user) const { return user + QLatin1Char('@') + m_registrar.domain(); }
    QImage grab() const { return m_road->grab(); }
    bool click(const QPoint &inWindow) const { return m_road->click(inWindow); }

    std::unique_ptr<Peer> peer(const QString &account)
    {
        auto made = std::make_unique<Peer>();
        made->account = account;
        made->lib.reset(
            new Message_lib(&made->events, &made->events, ("dev-crash-" + account).toUtf8().constData(), "peer"));
        made->lib->registerToImServer(QStringLiteral("127.0.0.1"), m_broker.port(), account, QString(), 3,
                                      m_registrar.domain(), QString());
        if (!QTest::qWaitFor([&made] { return made->events.connectedCount > 0; }, kWaitMs))
            return nullptr;
        return made;
    }

    bool fromPeer(Peer &from, const QString &uuid, const QString &text, const QDateTime &sent)
    {
        return from.lib->sendTextMessageTo(jid(from.account), jid(QString::fromLatin1(kSipUser)), 9,
                                           compact({{"message_text", text}}), MESSAGE_BODY_TEXT, false, uuid,
                                           sent.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
    }

    // A file of the signed-in user's folder (the database, the history point).
    static QString userFile(const QString &name)
    {
        QDirIterator found(ProgramRoad::dataLocation(), {name}, QDir::Files, QDirIterator::Subdirectories);
        return found.hasNext() ? found.next() : QString();
    }

    // The rows of a statement on the program's database, read beside the program (or after it).
    static QList<QVariantList> rows(const QString &sql, const QVariantList &values = {})
    {
        QList<QVariantList> all;
        const QString name = QStringLiteral("crashroads-reader");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(userFile(QStringLiteral("phone.sqlite")));
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=30000"));
            if (db.open()) {
                QSqlQuery query(db);
                query.prepare(sql);
                for (const QVariant &value : values)
                    query.addBindValue(value);
                if (!query.exec())
                    qWarning() << "crash roads:" << sql << query.lastError().text();
                while (query.next()) {
                    QVariantList row;
                    for (int i = 0; i < query.record().count(); ++i)
                        row << query.value(i);
                    all << row;
                }
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
        return all;
    }
    static QVariant scalar(const QString &sql, const QVariantList &values = {})
    {
        const QList<QVariantList> found = rows(sql, values);
        return found.isEmpty() || found.first().isEmpty() ? QVariant() : found.first().first();
    }
    // The texts of a conversation in the order its chat shows them, newest first.
    static QStringList chat(const QString &address)
    {
        QStringList texts;
        for (const QVariantList &row :
             rows(QStringLiteral(
                      "select sms_text from sms_messages where group_id=(select group_id from sms_messages where "
                      "sms_address=? limit 1) and simcardID!=0 order by sms_send_date desc, sms_deliver_date desc"),
                  {address}))
            texts << textOf(row.first().toString());
        return texts;
    }
    static int stored(const QString &from)
    {
        return scalar(QStringLiteral("select count(*) from sms_messages where real_address=?"), {from}).toInt();
    }

    // Whether a run's log written since a time holds a line.
    static bool loggedSince(const QDateTime &since, const QString &line)
    {
        const QFileInfoList logs = QDir(ProgramRoad::dataLocation() + QStringLiteral("/log"))
                                       .entryInfoList({QStringLiteral("*")}, QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QFileInfo &folder : logs) {
            QFile log(folder.filePath() + QStringLiteral("/log.txt"));
            if (QFileInfo(log).lastModified() >= since && log.open(QIODevice::ReadOnly)
                && QString::fromUtf8(log.readAll()).contains(line))
                return true;
        }
        return false;
    }

    // The program started and signed in, unless it runs signed in already. An earlier run ended by
    // a kill unless told otherwise.
    bool signedIn(bool afterKill = true)
    {
        if (m_road->program().state() == QProcess::Running)
            return true;
        // The killed run's log was written before this, the new run's after.
        const QDateTime started = QDateTime::currentDateTime();
        const bool restarted = !userFile(QStringLiteral("phone.sqlite")).isEmpty();
        if (!m_road->start() || !QTest::qWaitFor([this] { return distinctColours(grab()) >= 12; }, kWaitMs))
            return failed("the program showed no page");
        if (restarted && !afterKill && !m_road->focusWindow())
            return failed("the window took no focus");
        if (restarted && afterKill) {
            // A killed run is offered for a report first; Escape declines.
            if (!QTest::qWaitFor(
                    [&] {
                        return loggedSince(started, QStringLiteral("CrashReport: the last run did not end properly"));
                    },
                    kWaitMs)
                || !m_road->focusWindow())
                return failed("no report of the killed run was offered");
            const QImage offered = m_road->whenStill();
            m_road->keep(QStringLiteral("restart-offer"));
            if (!ProgramRoad::key(QStringLiteral("Escape"))
                || !QTest::qWaitFor([&] { return changedShare(offered, grab(), 0, offered.height()) > 0.01; }, kWaitMs))
                return failed("the offer did not close");
        }
        if (restarted) {
            // The form keeps the number of the last sign-in: replaced, not added to. It opens with
            // the number field focused (its border then is not grey); the offer took that focus.
            const QImage form = m_road->whenStill();
            m_road->keep(QStringLiteral("restart-form"));
            const QPoint number = afterKill ? numberField(form) : QPoint();
            if ((afterKill && (number.isNull() || !click(number))) || !ProgramRoad::key(QStringLiteral("ctrl+a")))
                return failed("no number field on the form");
        }
        if (!m_road->signInByKeys(QString::fromLatin1(kPhone), QString::fromLatin1(kPassword))) {
            m_road->keep(QStringLiteral("sign-in-failed"));
            return failed("the sign-in did not come up");
        }
        return true;
    }
    // The form's first field: the first row that its light grey border crosses for a good part of
    // the window's width (the form stands in the middle, narrower than the window).
    static QPoint numberField(const QImage &form)
    {
        for (int y = 0; y < form.height(); ++y) {
            QRect border;
            for (int x = 0; x < form.width(); ++x)
                if (near(form.pixelColor(x, y), QColor(189, 189, 189), 24))
                    border |= QRect(x, y, 1, 1);
            if (border.width() > form.width() / 4
                && pixelsLike(form, border, [](const QColor &c) { return near(c, QColor(189, 189, 189), 24); })
                    > form.width() / 4)
                return QPoint(border.center().x(), y + 12);
        }
        return QPoint();
    }
    static bool failed(const char *why)
    {
        qWarning("crash roads: %s", why);
        return false;
    }

    // Ends the program as a crash does: SIGKILL, nothing of its own runs after it.
    bool killProgram()
    {
        QProcess &program = m_road->program();
        if (program.state() != QProcess::Running || ::kill(pid_t(program.processId()), SIGKILL) != 0)
            return false;
        return program.waitForFinished(kWaitMs) && program.exitStatus() == QProcess::CrashExit;
    }
    // The user's quit, as a session's end asks for it (SIGTERM): signed out and ended in order.
    bool quitProgram()
    {
        QProcess &program = m_road->program();
        if (program.state() != QProcess::Running || ::kill(pid_t(program.processId()), SIGTERM) != 0)
            return false;
        return program.waitForFinished(kWaitMs) && program.exitStatus() == QProcess::NormalExit;
    }

    // The user's own rows whose text has a part, with their uuid and flag.
    static QList<QVariantList> typedRows(const QString &part)
    {
        return rows(QStringLiteral("select uuid, sms_flag, sms_text from sms_messages where simcardID=1 and "
                                   "sms_text like ? order by message_id"),
                    {QStringLiteral("%") + part + QStringLiteral("%")});
    }

    // Whether the broker got the program's acknowledgement of a publication it sent the program
    // on topic, in its log from line since on.
    bool programAcknowledged(int since, const QString &topic) const
    {
        const QString client = QStringLiteral(" %1@").arg(jid(QString::fromLatin1(kSipUser)));
        static const QRegularExpression sentId(QStringLiteral(", m(\\d+), '"));
        QString mid;
        const QStringList lines = m_broker.logLines().mid(since);
        for (const QString &line : lines) {
            if (line.contains(QStringLiteral("Sending PUBLISH to") + client)
                && line.contains(QLatin1Char('\'') + topic + QLatin1Char('\''))) {
                mid = sentId.match(line).captured(1);
            } else if (!mid.isEmpty() && line.contains(QStringLiteral("Received PUBACK from") + client)
                       && line.contains(QStringLiteral("(Mid: %1,").arg(mid))) {
                return true;
            }
        }
        return false;
    }
    // Whether the broker sent the program a publication on topic, in its log from line since on.
    bool sentToProgram(int since, const QString &topic) const
    {
        const QString client = QStringLiteral(" %1@").arg(jid(QString::fromLatin1(kSipUser)));
        const QStringList lines = m_broker.logLines().mid(since);
        return std::any_of(lines.cbegin(), lines.cend(), [&](const QString &line) {
            return line.contains(QStringLiteral("Sending PUBLISH to") + client)
                && line.contains(QLatin1Char('\'') + topic + QLatin1Char('\''));
        });
    }

    // The chat with a peer, through the message tab: the peer writes, and its conversation, now the
    // newest, is clicked open. The input's point, under the chat's tool buttons.
    QPoint openChat(Peer &with)
    {
        const QImage before = grab();
        if (!click(tabCentre(before, tabs().indexOf(QStringLiteral("message")))))
            return QPoint();
        const QImage messages = m_road->whenStill();
        const QRect below = body(messages);
        const QRect left(0, below.top(), below.width() / 2, below.height());
        m_opener = QStringLiteral("crash-open-%1").arg(QDateTime::currentMSecsSinceEpoch());
        if (!fromPeer(with, m_opener, QStringLiteral("Are you there?"), QDateTime::currentDateTime().addSecs(-2)))
            return QPoint();
        // Its row rises to the top of the list with its badge.
        QImage listed;
        const bool badged = QTest::qWaitFor(
            [&] {
                listed = grab();
                return pixelsLike(listed, changedArea(messages, listed) & below & left, reddish) > 20;
            },
            kWaitMs);
        if (!badged)
            return QPoint();
        // Rows still coming in (a notice, the history's sync) move the others: the row is picked
        // from the list at rest.
        listed = m_road->whenStill();
        // The list's badges, at its right edge; a chat open right of it may show red of its own.
        QRect badges;
        for (int y = below.top(); y <= below.bottom(); ++y)
            for (int x = 0; x < listed.width() / 2; ++x)
                if (reddish(listed.pixelColor(x, y)))
                    badges |= QRect(x, y, 1, 1);
        if (!click(QPoint(40, badges.top() + 8)))
            return QPoint();
        m_list = QRect(0, below.top(), badges.right() + 1, below.height());
        const QRect chat(badges.right() + 1, below.top(), below.width() - badges.right() - 1, below.height());
        const QImage opened = m_road->keepWhen(QStringLiteral("chat-") + with.account, [&](const QImage &i) {
            return changedShare(listed, i, chat.top(), chat.bottom()) > 0.01 && m_road->standsStill(i);
        });
        // The tool buttons: the row of most buttons in the chat; the input under them.
        const QList<QRect> boxes = boxesOf(opened, chat, buttonGrey(), QSize(40, 20));
        QRect firstTool;
        int most = 0;
        for (const QRect &box : boxes) {
            const int inRow = int(std::count_if(boxes.cbegin(), boxes.cend(),
                                                [&box](const QRect &other) { return other.bottom() == box.bottom(); }));
            if (inRow > most || (inRow == most && box.left() < firstTool.left())) {
                most = inRow;
                firstTool = box;
            }
        }
        if (most < 3)
            return QPoint();
        m_tools.clear();
        for (const QRect &box : boxes)
            if (box.bottom() == firstTool.bottom())
                m_tools << box;
        std::sort(m_tools.begin(), m_tools.end(), [](const QRect &a, const QRect &b) { return a.left() < b.left(); });
        return QPoint(firstTool.left() + 20, qMax(firstTool.bottom() + 20, chat.bottom() - 48));
    }
    // The chat's tool buttons, left to right (emoticons, picture, file, ...), and the conversation
    // list left of the chat, as openChat found them.
    QList<QRect> m_tools;
    QRect m_list;
    // The peer's text that brought its conversation to the top.
    QString m_opener;

    // Text typed into the chat's input and sent with Enter.
    bool typeIntoChat(const QPoint &input, const QString &text)
    {
        return click(input) && ProgramRoad::type(text) && ProgramRoad::key(QStringLiteral("Return"));
    }

    StepsBefore m_steps;

private slots:
    void initTestCase()
    {
        QVERIFY(m_files.isValid());
        m_road = std::make_unique<ProgramRoad>();
        QVERIFY(XvfbDisplay::current());
        QVERIFY(m_registrar.start());
        QVERIFY(m_broker.start());
        // The service keeps the chat that crosses the broker and answers history requests.
        m_service = std::make_unique<ImHistoryService>("crash-service");
        QVERIFY(m_service->start(m_broker, kWaitMs));
        m_server.addAccount({QString::fromLatin1(kPhone), QString::fromLatin1(kPassword), QStringLiteral("Ann"),
                             QString::fromLatin1(kSipUser), m_registrar.password(), m_registrar.domain(), QString()});
        QVERIFY(m_server.start());
        m_dav.openTo(m_server.url(QStringLiteral("/")));
        QVERIFY(m_dav.start());
        QVariantMap servers = fixtureServers(m_registrar, m_broker, m_server);
        servers.insert(QStringLiteral("appServerBaseUrl"), QStringLiteral("http://127.0.0.1:%1/").arg(m_dav.port()));
        QVERIFY(m_road->prepare(servers));
    }

    void cleanupTestCase()
    {
        m_road.reset();
        m_service.reset();
    }

    void cleanup() { m_steps.recordCurrent(); }

    // A peer's burst of 1,000 numbered messages, the program killed while it stores them. The
    // broker hands the messages it had delivered to the killed program to it no more; those come
    // from the history the restarted program asks for after the last one it stored. Each message is
    // there once, in the order sent, all unread; what the user types after the restart follows them.
    void burstKilledComesBackWhole()
    {
        QVERIFY(signedIn());
        std::unique_ptr<Peer> sender = peer(QStringLiteral("2002"));
        QVERIFY(sender);
        const int burst = 1000;
        const QDateTime first = QDateTime::currentDateTime().addSecs(-burst - 60);
        const int keptBefore = m_service->kept();
        for (int n = 0; n < burst; ++n)
            QVERIFY(fromPeer(*sender, QStringLiteral("burst-%1").arg(n), QString::number(n), first.addSecs(n)));
        QVERIFY(QTest::qWaitFor([&] { return stored(sender->account) >= 100; }, kWaitMs));
        QVERIFY(killProgram());
        QVERIFY2(stored(sender->account) < burst, "the burst was stored before the kill");
        QVERIFY(QTest::qWaitFor([&] { return m_service->kept() >= keptBefore + burst; }, kWaitMs));

        const int requestsBefore = m_service->requests();
        QVERIFY(signedIn());
        QTRY_COMPARE_WITH_TIMEOUT(stored(sender->account), burst, kWaitMs);
        QVERIFY(m_service->requests() > requestsBefore);
        QCOMPARE(scalar(QStringLiteral("select count(distinct uuid) from sms_messages where real_address=?"),
                        {sender->account})
                     .toInt(),
                 burst);
        QStringList sent;
        for (int n = burst - 1; n >= 0; --n)
            sent << QString::number(n);
        QCOMPARE(chat(sender->account), sent);
        QCOMPARE(
            scalar(QStringLiteral("select unread_count from sms_group where groupid=(select group_id from sms_messages "
                                  "where sms_address=? limit 1)"),
                   {sender->account})
                .toInt(),
            burst);

        // The chat opened by the peer's next message (sent two seconds back on its clock), then a
        // text typed: both follow the burst, the typed one last.
        const QPoint input = openChat(*sender);
        QVERIFY2(!input.isNull(), "the chat with the peer did not open");
        const QString typed = QStringLiteral("Typed after the restart");
        QVERIFY(typeIntoChat(input, typed));
        QTRY_VERIFY_WITH_TIMEOUT(!sender->events.messageList().isEmpty(), kWaitMs);
        QCOMPARE(textOf(sender->events.messageList().last().body), typed);
        QTRY_COMPARE_WITH_TIMEOUT(chat(sender->account).value(0), typed, kWaitMs);
        QCOMPARE(chat(sender->account).mid(2), sent);
    }

    // A message the killed run left "sending" (its outcome never recorded) goes out again at the
    // next sign-in with its own uuid: the peer that got it before drops the copy, the row ends sent.
    // A file message killed in its upload is uploaded again whole, then sent.
    void messageLeftSendingGoesOutAgain_data()
    {
        QTest::addColumn<bool>("file");
        QTest::newRow("a text the peer got") << false;
        QTest::newRow("a file in its upload") << true;
    }
    void messageLeftSendingGoesOutAgain()
    {
        // After a first sign-in's notices have come: one arriving while the chat is picked moves its row.
        QVERIFY(m_steps.run(this, {"burstKilledComesBackWhole"}));
        QFETCH(bool, file);
        QVERIFY(signedIn());
        std::unique_ptr<Peer> to = peer(file ? QStringLiteral("2004") : QStringLiteral("2003"));
        QVERIFY(to);
        const QPoint input = openChat(*to);
        QVERIFY2(!input.isNull(), "the chat with the peer did not open");
        const auto flagOf = [](const QString &uuid) {
            return scalar(QStringLiteral("select sms_flag from sms_messages where uuid=?"), {uuid});
        };
        QString uuid;
        QByteArray content;
        if (!file) {
            const QString text = QStringLiteral("Sent before the crash");
            QVERIFY(typeIntoChat(input, text));
            QTRY_VERIFY_WITH_TIMEOUT(!to->events.messageList().isEmpty(), kWaitMs);
            uuid = to->events.messageList().last().uuid;
            QCOMPARE(textOf(to->events.messageList().last().body), text);
            QTRY_COMPARE_WITH_TIMEOUT(flagOf(uuid).toInt(), int(MSG_SENT), kWaitMs);
            QVERIFY(killProgram());
            // The kill fell between the send and the record of its outcome, as in the finder's run.
            rows(QStringLiteral("update sms_messages set sms_flag=? where uuid=?"), {int(MSG_SENDING), uuid});
            QCOMPARE(flagOf(uuid).toInt(), int(MSG_SENDING));
        } else {
            // Big enough that its upload is still under way when the kill comes.
            const QString path = m_files.filePath(QStringLiteral("report.bin"));
            {
                QFile big(path);
                QVERIFY(big.open(QIODevice::WriteOnly));
                QByteArray block(1 << 20, 0);
                for (int i = 0; i < 192; ++i) {
                    block.fill(char('a' + i % 26));
                    block[0] = char(i);
                    QVERIFY(big.write(block) == block.size());
                    content += QCryptographicHash::hash(block, QCryptographicHash::Sha1);
                }
            }
            QVERIFY(m_tools.size() >= 3);
            QVERIFY(click(m_tools.at(2).center()));
            const QString dialog = m_road->dialogWindow();
            QVERIFY2(!dialog.isEmpty(), "the file dialog did not show");
            QVERIFY(!xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), dialog}).isEmpty());
            QVERIFY(ProgramRoad::type(path));
            QVERIFY(ProgramRoad::key(QStringLiteral("Return")));
            // Killed once its row shows the upload under way.
            const QString underWay
                = QStringLiteral("select uuid from sms_messages where simcardID=4 and sms_flag=11 and percent<100");
            QVERIFY(QTest::qWaitFor([&] { return !scalar(underWay).isNull(); }, kWaitMs));
            uuid = scalar(underWay).toString();
            QVERIFY(killProgram());
            QCOMPARE(flagOf(uuid).toInt(), int(MSG_SENDING));
            QCOMPARE(to->got(uuid), 0);
        }

        QVERIFY(signedIn());
        QTRY_COMPARE_WITH_TIMEOUT(flagOf(uuid).toInt(), int(MSG_SENT), kWaitMs);
        // Published again, and the peer has it once.
        QTRY_COMPARE_WITH_TIMEOUT(m_service->on(QStringLiteral("m/i/%1/n").arg(jid(to->account))).size(), file ? 1 : 2,
                                  kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(to->got(uuid), 1, kWaitMs);
        // A copy that came would come right behind the publication.
        QTest::qWait(2000);
        QCOMPARE(to->got(uuid), 1);
        if (file) {
            const Received got = [&] {
                for (const Received &message : to->events.messageList())
                    if (message.uuid == uuid)
                        return message;
                return Received();
            }();
            const QString address = QJsonDocument::fromJson(got.body.toUtf8())
                                        .object()
                                        .value(QStringLiteral("message_file_remote_addr"))
                                        .toString();
            const QString remote = QUrl(address).path(QUrl::FullyDecoded);
            QVERIFY2(remote.startsWith(ApacheWebDav::davPath() + QLatin1Char('/')), qPrintable(address));
            const QByteArray kept = m_dav.fileContent(remote.mid(ApacheWebDav::davPath().size() + 1));
            QByteArray keptHashes;
            for (int at = 0; at < kept.size(); at += 1 << 20)
                keptHashes += QCryptographicHash::hash(kept.mid(at, 1 << 20), QCryptographicHash::Sha1);
            QVERIFY2(keptHashes == content, "the file on the server must be the whole file");
        }
    }

    // The broker away, a text typed: it stays "sending" through the user's quit, and goes out at
    // the next sign-in once the broker is back; the peer has it once, and the row turns sent.
    void typedWhileTheBrokerIsAwayGoesOutAfterTheQuit()
    {
        QVERIFY(m_steps.run(this, {"burstKilledComesBackWhole"}));
        QVERIFY(signedIn());
        std::unique_ptr<Peer> to = peer(QStringLiteral("2006"));
        QVERIFY(to);
        const QPoint input = openChat(*to);
        QVERIFY2(!input.isNull(), "the chat with the peer did not open");
        const int peerConnections = to->events.connectedCount;

        m_broker.stop();
        const QString text = QStringLiteral("Typed while the broker is away");
        QVERIFY(typeIntoChat(input, text));
        QTRY_COMPARE_WITH_TIMEOUT(typedRows(text).size(), 1, kWaitMs);
        const QString uuid = typedRows(text).first().value(0).toString();
        // Long enough for a reconnection attempt or two: nothing confirms it.
        QTest::qWait(3000);
        QCOMPARE(typedRows(text).first().value(1).toInt(), int(MSG_SENDING));
        m_road->keep(QStringLiteral("typed-while-away"));
        const bool quit = quitProgram();
        if (!quit)
            killProgram();
        QVERIFY2(quit, "the program did not quit in order");
        QCOMPARE(typedRows(text).first().value(1).toInt(), int(MSG_SENDING));

        QVERIFY(m_broker.start());
        QTRY_VERIFY_WITH_TIMEOUT(to->events.connectedCount > peerConnections, kWaitMs);
        QCOMPARE(to->got(uuid), 0);
        QVERIFY(signedIn(false));
        QTRY_COMPARE_WITH_TIMEOUT(to->got(uuid), 1, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(typedRows(text).first().value(1).toInt(), int(MSG_SENT), kWaitMs);
        // A copy would come right behind it.
        QTest::qWait(2000);
        QCOMPARE(to->got(uuid), 1);
    }

    // Texts typed while a peer's burst of 1,000 comes into the open chat flat out, the program
    // killed once they are stored: none was shown sent that the broker did not have (each such one
    // reaches the peer with the program gone), and after the restart every one reaches the peer
    // once and is shown sent, and the whole burst is stored.
    void typedDuringABurstKilled()
    {
        QVERIFY(m_steps.run(this, {"burstKilledComesBackWhole"}));
        QVERIFY(signedIn());
        std::unique_ptr<Peer> with = peer(QStringLiteral("2007"));
        QVERIFY(with);
        const QPoint input = openChat(*with);
        QVERIFY2(!input.isNull(), "the chat with the peer did not open");

        // The peer sends beside the typing, so that the texts go out while the burst is stored.
        const int burst = 1000;
        const QDateTime first = QDateTime::currentDateTime().addSecs(-burst - 60);
        std::atomic<bool> refused {false};
        std::thread flood([&] {
            for (int n = 0; n < burst && !refused.load(); ++n)
                refused.store(
                    !fromPeer(*with, QStringLiteral("typing-burst-%1").arg(n), QString::number(n), first.addSecs(n)));
        });
        struct Joined
        {
            std::thread &flood;
            ~Joined()
            {
                if (flood.joinable())
                    flood.join();
            }
        } joined {flood};
        const QString part = QStringLiteral("In burst");
        const int typed = 6;
        for (int n = 0; n < typed; ++n)
            QVERIFY(typeIntoChat(input, QStringLiteral("%1 %2").arg(part).arg(n)));
        QTRY_COMPARE_WITH_TIMEOUT(typedRows(part).size(), typed, kWaitMs);
        QVERIFY(killProgram());
        qInfo("killed with %d of the burst stored", stored(with->account));
        flood.join();
        QVERIFY(!refused.load());

        const QList<QVariantList> atKill = typedRows(part);
        QCOMPARE(atKill.size(), typed);
        for (const QVariantList &row : atKill) {
            if (row.value(1).toInt() != int(MSG_SENT))
                continue;
            const QString uuid = row.value(0).toString();
            QTRY_VERIFY2_WITH_TIMEOUT(with->got(uuid) == 1,
                                      qPrintable(QStringLiteral("shown sent, never delivered: ") + uuid), kWaitMs);
        }

        QVERIFY(signedIn());
        for (const QVariantList &row : atKill) {
            const QString uuid = row.value(0).toString();
            QTRY_COMPARE_WITH_TIMEOUT(with->got(uuid), 1, kWaitMs);
            QTRY_COMPARE_WITH_TIMEOUT(
                scalar(QStringLiteral("select sms_flag from sms_messages where uuid=?"), {uuid}).toInt(), int(MSG_SENT),
                kWaitMs);
        }
        // Copies would come right behind.
        QTest::qWait(2000);
        for (const QVariantList &row : atKill)
            QCOMPARE(with->got(row.value(0).toString()), 1);
        QTRY_COMPARE_WITH_TIMEOUT(stored(with->account), burst + 1, kWaitMs);
    }

    // A room change or a revoke that arrives between two halves of a peer's burst, while the
    // program's main thread, where everything is stored, is busy (held here): the program is killed
    // before it stored it. Not let go unstored, it is handed over again after the restart and
    // applied; the burst is there whole. One kind a run: the first kind that waits for its store
    // holds back everything behind it.
    void changeKilledUnstored_data()
    {
        QTest::addColumn<bool>("room");
        QTest::newRow("room change") << true;
        QTest::newRow("revoke") << false;
    }
    void changeKilledUnstored()
    {
        QFETCH(bool, room);
        QVERIFY(signedIn());
        std::unique_ptr<Peer> sender = peer(QStringLiteral("2006"));
        QVERIFY(sender);
        const QString user = QString::fromLatin1(kSipUser);
        const int half = 300;
        const QDateTime first = QDateTime::currentDateTime().addSecs(-2 * half - 60);
        const QString burst
            = QStringLiteral("%1-%2").arg(room ? "room" : "revoke").arg(QDateTime::currentMSecsSinceEpoch());
        for (int n = 0; n <= half; ++n)
            QVERIFY(fromPeer(*sender, QStringLiteral("%1-%2").arg(burst).arg(n), QString::number(n), first.addSecs(n)));
        const auto burstStored = [&] {
            return scalar(QStringLiteral("select count(*) from sms_messages where uuid like ?"),
                          {burst + QLatin1Char('%')})
                .toInt();
        };
        QTRY_COMPARE_WITH_TIMEOUT(burstStored(), half + 1, kWaitMs);

        // The change applied: the room listed, or the burst's first message revoked.
        const QString revoked = burst + QStringLiteral("-0");
        const QString crashRoom = burst;
        const auto applied = [&] {
            return room
                ? scalar(QStringLiteral("select name from grouptalk where url_id=? and active=1"), {crashRoom})
                      .toString()
                : scalar(QStringLiteral("select sms_flag from sms_messages where uuid=?"), {revoked}).toString();
        };
        const QString done = room ? QStringLiteral("Crash room") : QString::number(int(MSG_REVOKE));

        ThreadHold mainThread;
        if (!mainThread.hold(pid_t(m_road->program().processId())))
            QSKIP("the program's main thread cannot be held here: tracing a process needs root or a kernel "
                  "that lets siblings trace");
        const int since = m_broker.logLines().size();
        QString topic;
        if (room) {
            m_service->publishRoomNotice(QStringLiteral("i"), m_registrar.domain(), user, crashRoom,
                                         QStringLiteral("Crash room"), {sender->account, user});
            topic = QStringLiteral("s/g/i/%1/r/i").arg(jid(user));
        } else {
            topic = QStringLiteral("m/i/%1/c").arg(jid(user));
            m_service->publishAs(
                QString::fromStdString(chatwire::SystemAccount::jid()), topic,
                compact({{"uuid", revoked}, {"modifier", jid(sender->account)}, {"status", int(MSG_REVOKE)}}));
        }
        QVERIFY(QTest::qWaitFor([&] { return sentToProgram(since, topic); }, kWaitMs));
        // A program that lets the change go before storing it acknowledges it now, while its main
        // thread is held; one that stores first does not.
        (void)QTest::qWaitFor([&] { return programAcknowledged(since, topic); }, 10000);
        for (int n = half + 1; n <= 2 * half; ++n)
            QVERIFY(fromPeer(*sender, QStringLiteral("%1-%2").arg(burst).arg(n), QString::number(n), first.addSecs(n)));
        // Killed while held: the helper lets go only then, so nothing of the program runs on.
        QProcess &program = m_road->program();
        QVERIFY(::kill(pid_t(program.processId()), SIGKILL) == 0);
        mainThread.release();
        QVERIFY(program.waitForFinished(kWaitMs));
        QVERIFY(applied() != done);

        QVERIFY(signedIn());
        QTRY_COMPARE_WITH_TIMEOUT(applied(), done, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(burstStored(), 2 * half + 1, kWaitMs);
    }

    // The peer's file into the chat open in the active window is read as a text is: its receipt
    // leaves at once, the row is stored read and the conversation gets no badge. The chat opened
    // again after a restart sends no second receipt.
    void fileReadInOpenChat()
    {
        QVERIFY(m_steps.run(this, {"burstKilledComesBackWhole"}));
        QVERIFY(signedIn());
        std::unique_ptr<Peer> from = peer(QStringLiteral("2008"));
        QVERIFY(from);
        QVERIFY2(!openChat(*from).isNull(), "the chat with the peer did not open");
        QVERIFY(m_road->focusWindow());
        // The read receipts the program sent for a message, as the service that passes them on got them.
        const auto receipts = [this](const QString &uuid) {
            int found = 0;
            for (const QJsonObject &body : m_service->bodiesWith(QStringLiteral("status")))
                found += body.value(QStringLiteral("status")).toInt() == int(MSG_READED)
                    && body.value(QStringLiteral("uuid")).toString().split(QLatin1Char(',')).contains(uuid);
            return found;
        };
        const auto flagOf = [](const QString &uuid) {
            return scalar(QStringLiteral("select sms_flag from sms_messages where uuid=?"), {uuid}).toInt();
        };
        const auto unreadOf = [](const QString &uuid) {
            return scalar(QStringLiteral("select unread_count from sms_group where groupid=(select group_id from "
                                         "sms_messages where uuid=?)"),
                          {uuid})
                .toInt();
        };
        const QImage open = m_road->whenStill();

        // On the files' server, where the program's own file messages point.
        QVERIFY(m_dav.putFile(QStringLiteral("from-peer/report.txt"), "the peer's report"));
        const QString uuid = QStringLiteral("file-read-%1").arg(QDateTime::currentMSecsSinceEpoch());
        QVERIFY(from->lib->sendTextMessageTo(
            jid(from->account), jid(QString::fromLatin1(kSipUser)), 9,
            compact({{"message_file_remote_addr", m_dav.url() + QStringLiteral("/from-peer/report.txt")},
                     {"message_file_size", "17 B"}}),
            MESSAGE_BODY_FILE, false, uuid,
            QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))));
        QTRY_COMPARE_WITH_TIMEOUT(receipts(uuid), 1, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(flagOf(uuid), int(MSG_READED), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(unreadOf(uuid), 0, kWaitMs);
        const QImage read = m_road->keepWhen(QStringLiteral("file-read"), [&](const QImage &i) {
            return changedShare(open, i, m_list.top(), m_list.bottom()) > 0.001 && m_road->standsStill(i);
        });
        QVERIFY2(pixelsLike(read, m_list, reddish) <= pixelsLike(open, m_list, reddish),
                 "a file read at once raises no badge in the list");
        // Nor does the message tab's count rise.
        QCOMPARE(changedShare(open, read, tabBand(open).top(), tabBand(open).bottom() + 1), 0.0);

        QVERIFY(killProgram());
        QVERIFY(signedIn());
        // Opened again by the peer's next text: the chat shows it, read, beside the file.
        QVERIFY2(!openChat(*from).isNull(), "the chat with the peer did not open again");
        QTRY_COMPARE_WITH_TIMEOUT(receipts(m_opener), 1, kWaitMs);
        QTest::qWait(2000);
        QCOMPARE(receipts(uuid), 1);
        QCOMPARE(flagOf(uuid), int(MSG_READED));
    }

    // Messages the service kept while the program was away come as pages of history at its next
    // sign-in; the program killed while it stores them asks again after the last page it stored:
    // each message is there once, in order.
    void historyKilledInItsStore()
    {
        if (m_road->program().state() == QProcess::Running)
            QVERIFY(killProgram());
        const QString from = QStringLiteral("2005");
        const int count = 2000;
        const QDateTime first = QDateTime::currentDateTime().addSecs(-count - 60);
        for (int n = 0; n < count; ++n)
            m_service->seed(jid(from), jid(QString::fromLatin1(kSipUser)),
                            compact({{"message_text", QString::number(n)}}), QStringLiteral("history-%1").arg(n),
                            first.addSecs(n).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
        QVERIFY(signedIn());
        QVERIFY(QTest::qWaitFor([&] { return stored(from) > 0; }, kWaitMs));
        QVERIFY(killProgram());
        QVERIFY2(stored(from) < count, "the history was stored before the kill");

        QVERIFY(signedIn());
        QTRY_COMPARE_WITH_TIMEOUT(stored(from), count, kWaitMs);
        QCOMPARE(scalar(QStringLiteral("select count(distinct uuid) from sms_messages where real_address=?"), {from})
                     .toInt(),
                 count);
        QStringList sent;
        for (int n = count - 1; n >= 0; --n)
            sent << QString::number(n);
        QCOMPARE(chat(from), sent);
    }
};

FD_TEST_MAIN_XVFB(TestCrashRoads, 1280, 800)
#include "tst_crashroads.moc"
