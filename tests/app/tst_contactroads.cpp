// The contact tab's roads through the real program, on a private X server with keys and clicks
// sent through it (xdotool): a friend added by keys whom a scripted peer accepts, a room made with
// that friend and renamed, the company directory walked two levels down and back to the top by its
// breadcrumb, and a room the peer made ended by the peer while its chat is open. The fixtures
// confirm the far end (the peer's library, the IM service's capture client, the application
// server's requests); each step's screen is kept and must pass what a person would see: the part
// acted on changed.

#include "AppServerReplies.h"
#include "ApplicationServer.h"
#include "ImCapture.h"
#include "ImEventRecorder.h"
#include "KamailioRegistrar.h"
#include "MosquittoBroker.h"
#include "ProgramRoad.h"
#include "StepsBefore.h"

#include "message_lib.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrlQuery>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace {

using namespace road;

const char kPhone[] = "13900000001";
const char kPassword[] = "road-pw-1";
// The IM account is the SIP account; a room's creator is known by the signed-in number, so they
// are the same, as on the operator's servers.
const char kSipUser[] = "13900000001";
// Friend accounts are at least five characters.
const char kPeer[] = "13900000002";

const QString TopPath = QStringLiteral("/mobile/getContact.do");
const QString LevelPath = QStringLiteral("/mobile/getDetailContacts.do");

// The contact tab's own sections, in their order on its bar.
const QStringList kSections {"contacts", "friends", "rooms", "directory", "groups", "calendar"};

// The section bar, from its first dark pixel to its last: the second dark band.
QRect sectionBand(const QImage &image)
{
    const QList<QRect> bands = darkBands(image, 3);
    if (bands.size() < 2)
        return QRect();
    const int y = bands.at(1).center().y();
    int left = -1;
    int right = -1;
    for (int x = 0; x < image.width(); ++x) {
        if (qGray(image.pixel(x, y)) < 100) {
            if (left < 0)
                left = x;
            right = x;
        }
    }
    return QRect(QPoint(qMax(0, left), bands.at(1).top()), QPoint(qMax(0, right), bands.at(1).bottom()));
}

// The leftmost text field at or below a row: the left end of the first long border line.
QPoint leftFieldBelow(const QImage &image, int top)
{
    const QPoint any = firstFieldBelow(image, top);
    if (any.isNull())
        return any;
    const int y = any.y() - 12;
    for (int x = 0; x < image.width(); ++x)
        if (near(image.pixelColor(x, y), QColor(189, 189, 189), 24))
            return QPoint(x + 30, any.y());
    return any;
}

// The text fields of an area, top to bottom: a point inside each, near its left end. A field is
// known by the top line of its border, a line of the fields' grey at least 120 pixels long whose
// bottom line follows.
QList<QPoint> fieldsIn(const QImage &image, const QRect &area)
{
    QList<int> lines;
    QList<int> lefts;
    const QRect inside = area & image.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(), run = 0; x <= inside.right(); ++x) {
            run = near(image.pixelColor(x, y), QColor(189, 189, 189), 24) ? run + 1 : 0;
            if (run >= 120) {
                if (lines.isEmpty() || lines.last() < y - 1) {
                    lines << y;
                    lefts << x - run + 1;
                }
                break;
            }
        }
    }
    QList<QPoint> fields;
    for (int i = 0; i + 1 < lines.size(); i += 2)
        fields << QPoint(lefts.at(i) + 30, (lines.at(i) + lines.at(i + 1)) / 2);
    return fields;
}

QString formValue(const FakeHttpServer::Request &request, const QString &name)
{
    return QUrlQuery(QString::fromUtf8(request.body)).queryItemValue(name, QUrl::FullyDecoded);
}

} // namespace

class TestContactRoads : public QObject
{
    Q_OBJECT

    std::unique_ptr<ProgramRoad> m_road;
    KamailioRegistrar m_registrar {QStringLiteral("sip-secret")};
    MosquittoBroker m_broker {loggingBroker()};
    ApplicationServer m_server;
    // Plays the IM service's system account, which answers room commands.
    std::unique_ptr<ImCapture> m_service;
    ImEventRecorder m_peerEvents;
    std::unique_ptr<Message_lib> m_peer;

    static MosquittoBroker::Options loggingBroker()
    {
        MosquittoBroker::Options options;
        // The service's capture client waits for its subscription in the log.
        options.logSubscriptions = true;
        return options;
    }

    QList<Publication> roomCommands(const QString &kind) const
    {
        return m_service->on(
            QStringLiteral("s/g/c/%1/%2").arg(QString::fromStdString(chatwire::SystemAccount::jid()), kind));
    }

    QString jid(const QString &user) const { return user + QLatin1Char('@') + m_registrar.domain(); }
    QImage grab() const { return m_road->grab(); }
    QImage keepWhen(const QString &step, const std::function<bool(const QImage &)> &rule)
    {
        return m_road->keepWhen(step, rule);
    }

    // The group ids the directory asked for, in order.
    QStringList levelsAsked() const
    {
        QStringList ids;
        for (const FakeHttpServer::Request &request : appserver::requestsTo(m_server, LevelPath))
            ids << formValue(request, QStringLiteral("groupId"));
        return ids;
    }

    // A section of the contact tab clicked on its bar; the picture once the body under the bar
    // changed.
    QImage openSection(const QString &name, const QString &step)
    {
        const QImage before = grab();
        const QRect bar = sectionBand(before);
        if (bar.isEmpty())
            return QImage();
        const int index = kSections.indexOf(name);
        // The sections share the bar's width equally.
        const QPoint centre(bar.left() + bar.width() * (2 * index + 1) / (2 * kSections.size()), bar.center().y());
        if (!m_road->click(centre))
            return QImage();
        return keepWhen(step, [&](const QImage &i) { return changedShare(before, i, bar.bottom() + 1, i.height()) > 0.01; });
    }

    StepsBefore m_steps;

private slots:
    void initTestCase()
    {
        m_road = std::make_unique<ProgramRoad>();
        QVERIFY(XvfbDisplay::current());
        QVERIFY(m_registrar.start());
        QVERIFY(m_broker.start());
        m_service = std::make_unique<ImCapture>("contactroads-service");
        QVERIFY(m_service->start(m_broker, kWaitMs));
        m_server.addAccount({QString::fromLatin1(kPhone), QString::fromLatin1(kPassword), QStringLiteral("Ann"),
                             QString::fromLatin1(kSipUser), m_registrar.password(), m_registrar.domain(), QString()});
        // The directory: one root above two levels of departments.
        m_server.setRoute("POST", TopPath,
                          FakeHttpServer::Reply::json(R"({"success":true,"data":[{"groupId":7,"groupName":"Root"}]})"));
        const QMap<QString, QByteArray> levels {
            {"7", appserver::directoryLevel({appserver::directoryGroup(71, "Sales", 7), appserver::directoryGroup(72, "Support", 7)})},
            {"71", appserver::directoryLevel({appserver::directoryGroup(711, "Team", 71)})},
            {"711", appserver::directoryLevel({})},
        };
        m_server.setHandler("POST", LevelPath, [levels](const FakeHttpServer::Request &request) {
            const QString id = formValue(request, QStringLiteral("groupId"));
            return levels.contains(id) ? FakeHttpServer::Reply::json(levels.value(id))
                                       : FakeHttpServer::Reply::withStatus(404);
        });
        QVERIFY(m_server.start());
        m_peer.reset(new Message_lib(&m_peerEvents, &m_peerEvents, "dev-contactroads-peer", "peer"));
        m_peer->registerToImServer(QStringLiteral("127.0.0.1"), m_broker.port(), QString::fromLatin1(kPeer), QString(),
                                   3, m_registrar.domain(), QString());
        QTRY_VERIFY_WITH_TIMEOUT(m_peerEvents.connectedCount > 0, kWaitMs);
        QVERIFY(m_road->prepare(fixtureServers(m_registrar, m_broker, m_server)));
        QVERIFY2(m_road->start(), "the program showed no window");
        QVERIFY(m_road->signInByKeys(QString::fromLatin1(kPhone), QString::fromLatin1(kPassword)));
        m_road->keep(QStringLiteral("01-signed-in"));
        QVERIFY(m_road->openTab(QStringLiteral("contact")));
        // The tab's body changes as it starts to draw: its section bar comes with the rest.
        const QImage tab
            = keepWhen(QStringLiteral("02-contact-tab"), [](const QImage &i) { return !sectionBand(i).isEmpty(); });
        QVERIFY2(!sectionBand(tab).isEmpty(), "no section bar under the tabs");
    }

    void cleanupTestCase()
    {
        m_road.reset();
        m_peer.reset();
        m_service.reset();
    }

    void cleanup() { m_steps.recordCurrent(); }

    // The friends section: the account typed, Enter to the words, the words and Enter send the
    // request; the peer's library hears it with the words, accepts, and the friend's row shows.
    void friendAddedByKeys()
    {
        const QImage page = openSection(QStringLiteral("friends"), QStringLiteral("03-friends"));
        QVERIFY2(!page.isNull(), "the friends section did not open");
        const QPoint account = leftFieldBelow(page, sectionBand(page).bottom() + 1);
        QVERIFY2(!account.isNull(), "no account field on the friends section");
        QVERIFY(m_road->click(account));
        QVERIFY(ProgramRoad::type(QString::fromLatin1(kPeer)));
        QVERIFY(ProgramRoad::key(QStringLiteral("Return")));
        const QString words = QStringLiteral("hi, it's Ann");
        QVERIFY(ProgramRoad::type(words));
        QVERIFY(ProgramRoad::key(QStringLiteral("Return")));
        const QString request = QStringLiteral("friendRequest:%1:%2").arg(jid(QString::fromLatin1(kSipUser)), words);
        QTRY_COMPARE_WITH_TIMEOUT(m_peerEvents.eventCount(request), 1, kWaitMs);
        const QImage sent = m_road->keep(QStringLiteral("04-request-sent"));

        QVERIFY(m_peer->acceptFriend(QString::fromLatin1(kPeer), QString::fromLatin1(kSipUser), QString()));
        // The list under the form gains the friend's row.
        const int listTop = account.y() + 60;
        const QImage listed = keepWhen(QStringLiteral("05-friend-listed"), [&](const QImage &i) {
            return changedShare(sent, i, listTop, i.height()) > 0.002;
        });
        QVERIFY2(changedShare(sent, listed, listTop, listed.height()) > 0.002, "the friend's row must show");
        QVERIFY(allWell(listed));
    }

    // The rooms section, with the friend of the first road: the create button, a name typed, the
    // friend ticked and OK; the service, told by the program, makes the room for both and
    // the room's row shows. The row opened, a new name typed in its field and Enter: the service
    // hears it, its notice reaches the peer, and the list shows the new name.
    void roomMadeWithTheFriendAndRenamed()
    {
        QVERIFY(m_steps.run(this, {"friendAddedByKeys"}));
        const QImage page = openSection(QStringLiteral("rooms"), QStringLiteral("06-rooms"));
        QVERIFY2(!page.isNull(), "the rooms section did not open");
        const QRect under(0, sectionBand(page).bottom() + 1, page.width(), page.height() - sectionBand(page).bottom() - 1);
        // The create button, right of the search field at the top.
        const QList<QRect> buttons = buttonsIn(page, under);
        QVERIFY2(!buttons.isEmpty(), "no create button on the rooms section");
        QVERIFY(m_road->click(buttons.first().center()));
        const QImage dialog = keepWhen(QStringLiteral("07-room-dialog"), [&](const QImage &i) {
            return changedShare(page, i, under.top(), i.height()) > 0.02;
        });
        QVERIFY2(changedShare(page, dialog, under.top(), dialog.height()) > 0.02, "the create dialog did not show");
        // The name typed in its field, which has the focus; under it the heading of the friends,
        // then the friend's row, clicked to tick it; then the dialog's first button, OK.
        const QList<QRect> dialogButtons = buttonsIn(dialog, under);
        QVERIFY2(dialogButtons.size() >= 2, "no OK and Cancel on the create dialog");
        const QRect form(dialogButtons.first().left(), under.top(), dialogButtons.last().right() - dialogButtons.first().left(),
                         dialogButtons.first().top() - under.top());
        const QString name = QStringLiteral("Crew");
        QVERIFY(ProgramRoad::type(name));
        const QImage named = keepWhen(QStringLiteral("08-room-named"), [&](const QImage &i) {
            return changedShare(dialog.copy(form), i.copy(form), 0, form.height()) > 0.001;
        });
        const QRect nameField = changedArea(dialog.copy(form), named.copy(form)).translated(form.topLeft());
        QVERIFY2(!nameField.isEmpty(), "the name must show in its field");
        // Below the field's border, which is dark while it has the focus.
        const QRect listArea(form.left(), nameField.bottom() + 20, form.width(), form.bottom() - nameField.bottom() - 20);
        const QList<QRect> listLines = textLines(named, listArea);
        QVERIFY2(listLines.size() >= 2, "no friend under the friends' heading");
        QVERIFY(m_road->click(QPoint(listLines.at(1).left() + 10, listLines.at(1).center().y())));
        const QImage ticked = keepWhen(QStringLiteral("09-room-member-ticked"), [&](const QImage &i) {
            return changedShare(named, i, listLines.at(1).top() - 8, listLines.at(1).bottom() + 8) > 0.0005;
        });
        QVERIFY2(changedShare(named, ticked, listLines.at(1).top() - 8, listLines.at(1).bottom() + 8) > 0.0005,
                 "the friend's box must show ticked");
        QVERIFY(m_road->click(dialogButtons.first().center()));
        QTRY_COMPARE_WITH_TIMEOUT(roomCommands(QStringLiteral("c")).size(), 1, kWaitMs);
        const QJsonObject asked = roomCommands(QStringLiteral("c")).first().bodyObject();
        QCOMPARE(asked.value(QStringLiteral("name")).toString(), name);
        const QString members = QString::fromUtf8(QJsonDocument(asked.value(QStringLiteral("members")).toArray()).toJson());
        QVERIFY2(members.contains(jid(QString::fromLatin1(kPeer))), qPrintable(members));
        const QString room = asked.value(QStringLiteral("jid")).toString().section(QLatin1Char('@'), 0, 0);
        QVERIFY(!room.isEmpty());

        // The service makes it for both, the user first among the members: its creator.
        const QStringList both {QString::fromLatin1(kSipUser), QString::fromLatin1(kPeer)};
        const QImage asking = grab();
        m_service->publishRoomNotice(QStringLiteral("c"), m_registrar.domain(), both.first(), room, name, both);
        m_service->publishRoomNotice(QStringLiteral("c"), m_registrar.domain(), both.last(), room, name, both);
        const QString peerRoom = QStringLiteral("room:") + jid(room);
        QTRY_VERIFY_WITH_TIMEOUT(m_peerEvents.eventCount(peerRoom) >= 1, kWaitMs);
        // The left column under the search row: the room's row is its lowest line of text.
        const QRect column(under.left(), buttons.first().bottom() + 4, page.width() / 4, under.bottom() - buttons.first().bottom() - 4);
        const int linesBefore = textLines(asking, column).size();
        const QImage listed = keepWhen(QStringLiteral("10-room-listed"), [&](const QImage &i) {
            return textLines(i, column).size() > linesBefore;
        });
        const QList<QRect> lines = textLines(listed, column);
        QVERIFY2(lines.size() > linesBefore, "the room's row must show");

        QVERIFY(m_road->click(QPoint(lines.last().left() + 10, lines.last().center().y())));
        // The room's details on the right: its name, then, for its creator, the fields for a new name
        // and for invitations above the member search.
        const QRect details(page.width() / 4 + 40, column.top(), page.width() - page.width() / 4 - 40, column.height());
        const QImage opened = keepWhen(QStringLiteral("11-room-open"), [&](const QImage &i) {
            return fieldsIn(i, details).size() >= 3;
        });
        QVERIFY2(fieldsIn(opened, details).size() >= 3, "the room's creator must find the field for its new name");
        const QPoint renameField = fieldsIn(opened, details).first();
        QVERIFY(m_road->click(renameField));
        const QString renamed = QStringLiteral("it's Crew");
        QVERIFY(ProgramRoad::type(renamed));
        QVERIFY(ProgramRoad::key(QStringLiteral("Return")));
        QTRY_COMPARE_WITH_TIMEOUT(roomCommands(QStringLiteral("s")).size(), 1, kWaitMs);
        QVERIFY(roomCommands(QStringLiteral("s")).first().body.contains(renamed));
        const int peerRoomEvents = m_peerEvents.eventCount(peerRoom);
        m_service->publishRoomNotice(QStringLiteral("s"), m_registrar.domain(), both.last(), room, renamed, both);
        m_service->publishRoomNotice(QStringLiteral("s"), m_registrar.domain(), both.first(), room, renamed, both);
        QTRY_VERIFY_WITH_TIMEOUT(m_peerEvents.eventCount(peerRoom) > peerRoomEvents, kWaitMs);
        // The row takes the new name.
        const QRect row(column.left(), lines.last().top() - 4, column.width(), lines.last().height() + 8);
        const auto rowChanged = [&](const QImage &i) {
            return changedShare(opened.copy(row), i.copy(row), 0, row.height()) > 0.01;
        };
        const QImage renamedRow = keepWhen(QStringLiteral("12-room-renamed"), rowChanged);
        QVERIFY2(rowChanged(renamedRow), "the room's row must show its new name");
        QVERIFY(allWell(renamedRow));
    }

    // The directory section: the single root descends by itself; a click on the first department
    // goes a level down, the breadcrumb's first entry back to the top.
    void directoryWalkedByBreadcrumb()
    {
        m_server.clearRequests();
        const QImage page = openSection(QStringLiteral("directory"), QStringLiteral("13-directory"));
        QVERIFY2(!page.isNull(), "the directory section did not open");
        QTRY_COMPARE_WITH_TIMEOUT(appserver::requestsTo(m_server, TopPath).size(), 1, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(levelsAsked(), QStringList {"7"}, kWaitMs);
        const QRect bar = sectionBand(page);
        // The left half under the section bar: the breadcrumb's line, then one line per row.
        const QRect list(bar.left(), bar.bottom() + 1, page.width() / 2 - bar.left(), page.height() - bar.bottom() - 1);
        const auto linesIn = [&list](const QImage &i) { return textLines(i, list); };
        // The root's level: the breadcrumb "Root", then its two departments.
        const QImage root = keepWhen(QStringLiteral("14-root"), [&](const QImage &i) { return linesIn(i).size() == 3; });
        QCOMPARE(linesIn(root).size(), 3);
        // The first department.
        QVERIFY(m_road->click(QPoint(linesIn(root).at(1).left() + 10, linesIn(root).at(1).center().y())));
        QTRY_COMPARE_WITH_TIMEOUT(levelsAsked(), (QStringList {"7", "71"}), kWaitMs);
        // One level down: the breadcrumb's line, and the one team.
        const QImage down = keepWhen(QStringLiteral("15-level-down"), [&](const QImage &i) {
            return linesIn(i).size() == 2 && changedShare(root, i, list.top(), i.height()) > 0.002;
        });
        QCOMPARE(linesIn(down).size(), 2);
        // The breadcrumb's first entry, at the left of its line: the top again.
        QVERIFY(m_road->click(QPoint(linesIn(down).at(0).left() + 10, linesIn(down).at(0).center().y())));
        QTRY_COMPARE_WITH_TIMEOUT(appserver::requestsTo(m_server, TopPath).size(), 2, kWaitMs);
        const QImage top = keepWhen(QStringLiteral("16-top-again"), [&](const QImage &i) { return linesIn(i).size() == 3; });
        QCOMPARE(linesIn(top).size(), 3);
        QVERIFY(changedShare(down, top, list.top(), top.height()) > 0.0005);
        QVERIFY(allWell(top));
    }

    // A room the peer made with the user, its chat opened from the room's details and written in;
    // the peer dissolves it and the service tells both: the chat says the room was dissolved and
    // what is typed there goes nowhere, and the room's row leaves the rooms section.
    void roomDissolvedByThePeer()
    {
        // From another section, so that opening the rooms section shows.
        QVERIFY(m_steps.run(this, {"directoryWalkedByBreadcrumb"}));
        const QImage page = openSection(QStringLiteral("rooms"), QStringLiteral("17-rooms-again"));
        QVERIFY2(!page.isNull(), "the rooms section did not open");
        const QRect under(0, sectionBand(page).bottom() + 1, page.width(),
                          page.height() - sectionBand(page).bottom() - 1);
        const QList<QRect> create = buttonsIn(page, under);
        QVERIFY2(!create.isEmpty(), "no create button on the rooms section");
        const QRect column(under.left(), create.first().bottom() + 4, page.width() / 4,
                           under.bottom() - create.first().bottom() - 4);
        const QRect details(page.width() / 4 + 40, column.top(), page.width() - page.width() / 4 - 40, column.height());
        const QList<QRect> rowsBefore = textLines(page, column);

        const QString room = QStringLiteral("theirs-ending");
        const QStringList members {QString::fromLatin1(kPeer), QString::fromLatin1(kSipUser)};
        const QString peerRoom = QStringLiteral("room:") + jid(room);
        for (const QString &account : members)
            m_service->publishRoomNotice(QStringLiteral("c"), m_registrar.domain(), account, room,
                                         QStringLiteral("Theirs"), members);
        QTRY_VERIFY_WITH_TIMEOUT(m_peerEvents.eventCount(peerRoom) >= 1, kWaitMs);
        const QImage listed = keepWhen(QStringLiteral("18-peer-room-listed"), [&](const QImage &i) {
            return textLines(i, column).size() > rowsBefore.size();
        });
        // The room's row: the line whose words look like none of the lines' before (the highlight
        // of the current row may move, which shades the letters' edges; the pictures left of the
        // names come when they are loaded).
        const auto words = [&column](const QImage &i, const QRect &l) {
            const QRect area(column.left() + 66, l.top() - 8, column.width() - 66, l.height() + 16);
            QRect ink;
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x)
                    if (qGray(i.pixel(x, y)) < 110)
                        ink |= QRect(x, y, 1, 1);
            return i.copy(ink);
        };
        const auto alike = [](const QImage &a, const QImage &b) {
            if (qAbs(a.width() - b.width()) > 2 || qAbs(a.height() - b.height()) > 2)
                return false;
            int differing = 0;
            for (int y = 0; y < qMin(a.height(), b.height()); ++y)
                for (int x = 0; x < qMin(a.width(), b.width()); ++x)
                    differing += (qGray(a.pixel(x, y)) < 110) != (qGray(b.pixel(x, y)) < 110);
            return differing < a.width() * a.height() / 10;
        };
        QList<QRect> added;
        for (const QRect &now : textLines(listed, column))
            if (std::none_of(rowsBefore.cbegin(), rowsBefore.cend(),
                             [&](const QRect &was) { return alike(words(page, was), words(listed, now)); }))
                added << now;
        QVERIFY2(added.size() == 1, "the room's row must show");
        QVERIFY(m_road->click(QPoint(added.first().left() + 10, added.first().center().y())));
        // Its details, for a member: the row of buttons at their foot, "Send a message" first.
        const auto footButtons = [&details](const QImage &i) {
            QList<QRect> foot;
            for (const QRect &b : buttonsIn(i, details))
                if (!foot.isEmpty() && b.bottom() != foot.first().bottom())
                    foot = {b};
                else
                    foot << b;
            return foot;
        };
        const QImage opened = keepWhen(QStringLiteral("19-peer-room-open"), [&](const QImage &i) {
            return changedShare(listed.copy(details), i.copy(details), 0, details.height()) > 0.01
                && footButtons(i).size() >= 2;
        });
        QVERIFY2(footButtons(opened).size() >= 2, "the room's details must show its buttons");
        QVERIFY(m_road->click(footButtons(opened).first().center()));

        // The chat, in the message tab: its tool buttons, the input under them.
        QList<QRect> tools;
        const auto toolRow = [&tools](const QImage &i) {
            const QRect chat(i.width() / 5, body(i).top(), i.width() - i.width() / 5, body(i).height());
            const QList<QRect> boxes = boxesOf(i, chat, buttonGrey(), QSize(40, 20));
            tools.clear();
            for (const QRect &box : boxes) {
                QList<QRect> row;
                for (const QRect &other : boxes)
                    if (other.bottom() == box.bottom())
                        row << other;
                if (row.size() > tools.size())
                    tools = row;
            }
            std::sort(tools.begin(), tools.end(), [](const QRect &a, const QRect &b) { return a.left() < b.left(); });
            return tools.size() >= 5;
        };
        const QImage chat = keepWhen(QStringLiteral("20-room-chat"), toolRow);
        QVERIFY2(toolRow(chat), "the room's chat must open with its tool buttons");
        // The input: under the lowest button of the tools' left column (the row may wrap).
        int toolsBottom = tools.first().bottom();
        for (const QRect &box : boxesOf(chat, body(chat), buttonGrey(), QSize(40, 20)))
            if (box.left() == tools.first().left())
                toolsBottom = qMax(toolsBottom, box.bottom());
        const QPoint input(tools.first().left() + 20, toolsBottom + 20);
        const QRect chatArea(tools.first().left() - 10, body(chat).top(), chat.width() - tools.first().left() + 10,
                             body(chat).height());
        const auto toRoom = [&] {
            const QList<Publication> all = m_service->seen();
            return int(
                std::count_if(all.cbegin(), all.cend(), [&](const Publication &p) { return p.to == jid(room); }));
        };
        // Live: a text typed goes to the room.
        QVERIFY(m_road->click(input));
        QVERIFY(ProgramRoad::type(QStringLiteral("still here")));
        QVERIFY(ProgramRoad::key(QStringLiteral("Return")));
        QTRY_COMPARE_WITH_TIMEOUT(toRoom(), 1, kWaitMs);
        const QImage live = grab();
        const int redBefore = pixelsLike(live, chatArea, reddish);

        const int releases = roomCommands(QStringLiteral("r")).size();
        QVERIFY(m_peer->destoryRoom(room));
        QTRY_COMPARE_WITH_TIMEOUT(roomCommands(QStringLiteral("r")).size(), releases + 1, kWaitMs);
        QVERIFY(roomCommands(QStringLiteral("r")).last().body.contains(jid(room)));
        const int peerEvents = m_peerEvents.eventCount(peerRoom);
        for (const QString &account : members)
            m_service->publishRoomNotice(QStringLiteral("r"), m_registrar.domain(), account, room,
                                         QStringLiteral("Theirs"), members);
        QTRY_VERIFY_WITH_TIMEOUT(m_peerEvents.eventCount(peerRoom) > peerEvents, kWaitMs);

        // The chat says, in red, that the room was dissolved; what is typed goes nowhere.
        const auto said = [&](const QImage &i) { return pixelsLike(i, chatArea, reddish) > redBefore + 50; };
        const QImage ended = keepWhen(QStringLiteral("21-room-dissolved"), said);
        QVERIFY2(said(ended), "the room's chat must say the room was dissolved");
        QVERIFY(m_road->click(input));
        QVERIFY(ProgramRoad::type(QStringLiteral("anyone?")));
        QVERIFY(ProgramRoad::key(QStringLiteral("Return")));
        QTest::qWait(1000);
        QCOMPARE(toRoom(), 1);

        // The rooms section no longer lists it (a notice above the list may say why).
        const QImage theirs = words(listed, added.first());
        const auto stillListed = [&](const QImage &i) {
            const QList<QRect> lines = textLines(i, column);
            return std::any_of(lines.cbegin(), lines.cend(), [&](const QRect &l) { return alike(words(i, l), theirs); });
        };
        QVERIFY(m_road->openTab(QStringLiteral("contact")));
        const QImage gone = keepWhen(QStringLiteral("22-room-gone"),
                                     [&](const QImage &i) { return !sectionBand(i).isEmpty() && !stillListed(i); });
        QVERIFY2(!sectionBand(gone).isEmpty() && !stillListed(gone), "the dissolved room's row must go");
    }
};
FD_TEST_MAIN_XVFB(TestContactRoads, 1280, 800)
#include "tst_contactroads.moc"
