// The contact tab's pages on large lists: the time from making a page until its list shows its
// first rows, beside the facade's own reload of the same list measured in the same run:
// 10,000 contacts (the contacts page beside the AppContacts query), 10,000 friends (the friends
// page beside reloadFriendList) and a directory level of 10,000 people (the directory page's
// answer beside reloadCompanyContactListModel); and the message tab's chat with a conversation of
// 10,000 messages, from opening it until its first rows show, beside the facade's own query of
// that conversation (its message list filled for the group), and the same chat with its newest
// 1,000 messages unread beside it read; the TV share page with an album
// of 10,000 photos over 300 days, from making the page until its first days show, beside the
// album model's own rebuild of the days (AlbumList::reloadData, as its constructor runs it); the
// dial tab's call history over 10,000 calls of 2,000 numbers beside reloadCallrecordList2 (and that
// beside the view it groups, as the history read it before); the call-page search and the dial
// pad's unknown numbers for digits every call holds, each beside its former form over the view; and
// its dial-pad matches over the 10,000 contacts, from the typed digits until the matches show,
// beside setSearchPhone's query; the message page's searches over a second chat of 10,000
// messages, 3,000 of them pictures: the open chat's picture list from its button until its first
// rows show, beside getSearchImage's query, and a text typed into the search field until the first
// message hits show, beside getSearchMsgList's query. The meeting tab over 10,000 rooms from the
// meeting server: the lists of rooms created by the user, joined and open to join, each from making
// the tab until its list shows rows, beside the meeting engine's rebuild of its room lists from the
// same rooms (as bench_meetinglist times it); and a meeting of 10,000 members, from opening its
// member page, which asks the server for the page, until its first rows show, beside the engine's
// fill of its member model from the same members, and from the server's answer to the page's
// request until its first members are in the model, its first rows show and all its rows are in
// the list.
//
// Usage: bench_mainpage [folder on the disk to measure (default: the current folder)] [part]
// A part (contacts, chat, searches, album, calls, meetings) runs that part alone.

#include "MeetingServer.h"
#include "QmlPageItems.h"
#include "benchhome.h"
#include "customized_version/customizedversion.h"
#include "database/DataBase.h"
#include "database/SqlQueryModel.h"
#include "meeting/meetingengine.h"
#include "meeting/meetinginterface.h"
#include "message/instancemessage.h"
#include "message/messageformat.h"
#include "model/companycontactlistmodel.h"
#include "phoneqapplication.h"
#include "qmlboundary.h"
#include "settings/ConfigSettings.h"
#include "softphonemanager/languagemanage.h"
#include "softphonemanager/softphonemanager.h"
#include "tv/albumlist.h"
#include "tv/tlsconfig.h"

#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

const char kOwn[] = "10000000000";
const int kRows = 10000;
const int kRepeats = 5;

bool fill()
{
    bool ok = DataBase::execSql(QStringLiteral("BEGIN"));
    for (int i = 0; ok && i < kRows; ++i) {
        const QString name = QStringLiteral("%1 Person %2").arg(QChar('A' + i % 26)).arg(i);
        const QString phone = QStringLiteral("139%1").arg(i, 8, 10, QLatin1Char('0'));
        ok = DataBase::execSql(
                 QStringLiteral("insert into contacts (name, sex, nickName, phone1, first_char, pinyin, has_manual) "
                                "values (?, 0, '', ?, ?, ?, 1)"),
                 {name, phone, name.left(1), name.toUpper()})
            && DataBase::execSql(
                 QStringLiteral(
                     "insert into friend_list (account, id, first_char, name, accepted, status, unread, body) "
                     "values (?, ?, ?, ?, 1, 0, 0, '')"),
                 {phone, phone, name.left(1), name});
    }
    return DataBase::execSql(QString::fromLatin1(ok ? "COMMIT" : "ROLLBACK")) && ok;
}

// A conversation of kRows messages with one peer; its group id, or -1.
int fillConversation()
{
    SMS_STRUCT first;
    first.from = QStringLiteral("2002");
    first.to = QString::fromLatin1(kOwn);
    first.type = 1;
    first.smsFlag = 1;
    first.uuid = QStringLiteral("chat-0");
    first.text = QStringLiteral("{\"message_text\":\"message 0\"}");
    first.sendTime = QStringLiteral("2025-01-01 00:00:00");
    const int group = DataBase::getGroupIdByMsgID(DataBase::insertRecievedMessage(first));
    if (group < 0)
        return -1;
    const bool ok = DataBase::execSql(
        QStringLiteral(
            "insert into sms_messages (sms_address, real_address, sms_text, sms_send_date, "
            "sms_deliver_date, sms_flag, extra_phone_code, uuid, grouptalk, simcardID, percent, group_id) "
            "with recursive n(i) as (select 1 union all select i + 1 from n where i < ?) "
            "select '2002', '2002', '{\"message_text\":\"message ' || i || '\"}', "
            "datetime('2025-01-01', '+' || i || ' minutes'), datetime('2025-01-01', '+' || i || ' minutes'), "
            "1, '086', 'chat-' || i, 0, 1, 100, ? from n"),
        {kRows - 1, group});
    return ok ? group : -1;
}

// A second conversation of kRows messages, with another peer, three in ten of them pictures (stored
// as a received picture is, its file on the disk); its group id, or -1.
const char kPicturePeer[] = "2003";

int fillPictureConversation()
{
    SMS_STRUCT first;
    first.from = QString::fromLatin1(kPicturePeer);
    first.to = QString::fromLatin1(kOwn);
    first.type = 1;
    first.smsFlag = 1;
    first.uuid = QStringLiteral("pictures-0");
    first.text = QStringLiteral("{\"message_text\":\"picture chat 0\"}");
    first.sendTime = QStringLiteral("2025-02-01 00:00:00");
    const int group = DataBase::getGroupIdByMsgID(DataBase::insertRecievedMessage(first));
    if (group < 0)
        return -1;
    const bool ok = DataBase::execSql(
        QStringLiteral(
            "insert into sms_messages (sms_address, real_address, sms_text, sms_send_date, sms_deliver_date, sms_flag, "
            "extra_phone_code, uuid, grouptalk, simcardID, percent, group_id) "
            "with recursive n(i) as (select 1 union all select i + 1 from n where i < ?) "
            "select '2003', '2003', case when i % 10 < 3 then "
            "'{\"message_file_local_addr\":\"/home/u/ReceiveFile/photo-' || i || '.png\",'"
            " || '\"message_file_remote_addr\":\"http://127.0.0.1:1/webdav/files/smsfile/2003/photo-' || i || '.png\",'"
            " || '\"message_file_size\":\"120 KB\",\"message_file_download\":true}' "
            "else '{\"message_text\":\"picture chat ' || i || '\"}' end, "
            "datetime('2025-02-01', '+' || i || ' minutes'), datetime('2025-02-01', '+' || i || ' minutes'), "
            "1, '086', 'pictures-' || i, 0, case when i % 10 < 3 then 3 else 1 end, 100, ? from n"),
        {kRows - 1, group});
    return ok ? group : -1;
}

// kRows calls of kRows / 5 numbers, a call a minute, every state.
bool fillCallRecords()
{
    return DataBase::execSql(
        QStringLiteral("insert into call_records (name, phone, start_time, end_time, call_statu, uuid) "
                       "with recursive n(i) as (select 0 union all select i + 1 from n where i < ?) "
                       "select '', '136' || printf('%08d', i % ?), datetime('2025-01-01', '+' || i || ' minutes'), "
                       "datetime('2025-01-01', '+' || i || ' minutes', '+30 seconds'), i % 4, 'call-' || i from n"),
        {kRows - 1, kRows / 5});
}

// The TV album: kRows photos spread over kAlbumDays days.
const int kAlbumDays = 300;

bool fillAlbum()
{
    return DataBase::execSql(
        QStringLiteral("insert into tvpictures (id, canum, path, createtime, title) "
                       "with recursive n(i) as (select 0 union all select i + 1 from n where i < ?) "
                       "select i, 'ca-1', '/photos/' || i || '.jpg', "
                       "datetime('2025-01-01', '+' || (i % ?) || ' days', '+' || (i / ?) || ' minutes'), "
                       "'Photo ' || i from n"),
        {kRows - 1, kAlbumDays, kAlbumDays});
}

QString directoryLevel()
{
    QJsonArray people;
    for (int i = 0; i < kRows; ++i) {
        people.append(
            QJsonObject {{"image", ""},
                         {"phoneUser",
                          QJsonObject {{"id", i},
                                       {"cot_name", QStringLiteral("Person %1").arg(i)},
                                       {"app_number", QStringLiteral("137%1").arg(i, 8, 10, QLatin1Char('0'))},
                                       {"cot_phone", QStringLiteral("137%1").arg(i, 8, 10, QLatin1Char('0'))},
                                       {"cot_type", i % 2},
                                       {"cot_department", "Sales"},
                                       {"cot_honor", "Clerk"}}}});
    }
    return QString::fromUtf8(
        QJsonDocument(QJsonObject {{"success", true}, {"childGroups", QJsonArray()}, {"phones", people}})
            .toJson(QJsonDocument::Compact));
}

// Rows made by the list view (its delegates), once it has a model with rows.
bool showsRows(QObject *page, const char *list)
{
    QObject *view = pageitems::findNamed(page, QString::fromLatin1(list));
    if (!view || view->property("count").toInt() == 0)
        return false;
    // A repeater: its first item made.
    if (!view->property("contentItem").isValid()) {
        QQuickItem *first = nullptr;
        QMetaObject::invokeMethod(view, "itemAt", Q_RETURN_ARG(QQuickItem *, first), Q_ARG(int, 0));
        return first != nullptr;
    }
    auto *content = view->property("contentItem").value<QQuickItem *>();
    return content && content->childItems().size() > 1;
}

// The meeting server's account of the user.
const char kMeetingUid[] = "8001";

QJsonObject meetingMember(int id, int room, int at)
{
    return QJsonObject {{"id", id},
                        {"name", QStringLiteral("Member %1").arg(id)},
                        {"number", QStringLiteral("8%1").arg(id, 6, 10, QLatin1Char('0'))},
                        {"conf_id", room},
                        {"role", at == 0 ? 1 : 3},
                        {"status", at % 4 == 0 ? 5 : 6},
                        {"online", at % 2 == 0},
                        {"busy", at % 3 == 0},
                        {"busy_in_conf_id", room}};
}

// A room as the server describes it; a third of the rooms the user owns, a third the user is in,
// a third are open to the user. Distinct times of last activity, not in list order.
QJsonObject meetingRoom(int room, int members)
{
    QJsonArray list;
    for (int m = 0; m < members; ++m)
        list.append(meetingMember(room * 10 + m, room, m));
    const int kind = room % 3;
    return QJsonObject {{"id", room},
                        {"name", QStringLiteral("Conference %1").arg(room)},
                        {"ownerId", kind == 0 ? QString::fromLatin1(kMeetingUid) : QStringLiteral("8000")},
                        {"zone", kind == 2 ? 1 : 2},
                        {"type", 0},
                        {"you_are_in", kind != 2},
                        {"call_number", QStringLiteral("7%1").arg(room, 5, 10, QLatin1Char('0'))},
                        {"join_number", QStringLiteral("9%1").arg(room, 5, 10, QLatin1Char('0'))},
                        {"pin", "1234"},
                        {"connect_count", 1},
                        {"last_running_time",
                         QDateTime(QDate(2026, 12, 14), QTime(8, 0))
                             .addSecs(-((room * 7919) % kRows) * 60)
                             .toString("yyyy-MM-dd HH:mm:ss")},
                        {"conference_real_detail", QJsonObject {{"running", room % 2 == 0}}},
                        {"members", list}};
}

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray meetingRooms()
{
    QJsonArray conferences;
    for (int r = 1; r <= kRows; ++r)
        conferences.append(meetingRoom(r, 3));
    return compact(QJsonObject {{"result", "success"}, {"conferences", conferences}});
}

class Pages
{
public:
    Pages(QQmlEngine &engine, InstanceMessage &facade)
        : m_engine(engine)
        , m_facade(facade)
    {
        m_window.resize(900, 700);
        m_window.show();
    }

    // Milliseconds from making the page until its list shows rows. With a trigger and `ready`, from
    // the trigger instead, once the page is made and `ready` holds; a trigger alone runs at once.
    // The longest the main thread went without serving its events meanwhile, and after it until
    // `complete` holds when given (a list that shows its rows in parts), is lastHoldMs().
    double showMs(const char *file, const char *list, const std::function<bool(QObject *)> &ready = {},
                  const std::function<void(QObject *)> &trigger = {},
                  const std::function<bool(QObject *)> &complete = {})
    {
        QQmlComponent component(&m_engine, QUrl(QStringLiteral("qrc:/%1").arg(QString::fromLatin1(file))));
        QElapsedTimer t;
        qint64 lastTick = 0;
        qint64 longest = 0;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            longest = std::max(longest, t.nsecsElapsed() - lastTick);
            lastTick = t.nsecsElapsed();
        });
        ticker.start(1);
        t.start();
        QObject *page = component.beginCreate(m_engine.rootContext());
        if (!page) {
            std::fprintf(stderr, "%s: %s\n", file, qPrintable(component.errorString()));
            return -1;
        }
        page->setProperty("instanceMessage", QVariant::fromValue<QObject *>(&m_facade));
        if (auto *item = qobject_cast<QQuickItem *>(page)) {
            item->setParentItem(m_window.contentItem());
            item->setSize(QSizeF(900, 700));
        }
        component.completeCreate();
        if (trigger && ready) {
            bench::serveUntil([&] { return ready(page); });
            t.restart();
            lastTick = 0;
            longest = 0;
        }
        if (trigger)
            trigger(page);
        bench::serveUntil([&] { return showsRows(page, list) || t.elapsed() > 60000; });
        const double ms = double(t.nsecsElapsed()) / 1e6;
        if (complete)
            bench::serveUntil([&] { return complete(page) || t.elapsed() > 60000; });
        m_lastHoldMs = double(std::max(longest, t.nsecsElapsed() - lastTick)) / 1e6;
        delete page;
        return ms;
    }

    double medianShowMs(const char *file, const char *list, const std::function<bool(QObject *)> &ready = {},
                        const std::function<void(QObject *)> &trigger = {},
                        const std::function<bool(QObject *)> &complete = {})
    {
        std::vector<double> ms, holds;
        for (int i = 0; i < kRepeats; ++i) {
            ms.push_back(showMs(file, list, ready, trigger, complete));
            holds.push_back(m_lastHoldMs);
        }
        std::sort(ms.begin(), ms.end());
        std::sort(holds.begin(), holds.end());
        m_lastHoldMs = holds[holds.size() / 2];
        return ms[ms.size() / 2];
    }

    // Of the last showMs, or the median of the last medianShowMs.
    double lastHoldMs() const { return m_lastHoldMs; }

    QQuickWindow &window() { return m_window; }

private:
    QQmlEngine &m_engine;
    InstanceMessage &m_facade;
    double m_lastHoldMs = 0;
    QQuickWindow m_window;
};

void report(const char *what, double page, const char *reference, double own)
{
    std::printf("%-44s %9.1f ms   %-36s %9.1f ms   ratio %.2f\n", what, page, reference, own, own > 0 ? page / own : 0);
}

// The longest the main thread went without serving its events while a page above came to its rows.
void reportHold(const char *what, double hold)
{
    std::printf("%-44s %9.1f ms   (a window waits at most 100 ms)\n", what, hold);
}

} // namespace

int main(int argc, char *argv[])
{
    bench::BenchHome home(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath(),
                          QStringLiteral("bench_mainpage"));
    if (!home.isValid())
        return 1;
    PhoneQApplication app(argc, argv);
    bench::installQuietLog();
    bench::BenchHome::openUserDatabase(QString::fromLatin1(kOwn));
    if (!fill()) {
        std::fprintf(stderr, "filling the database failed\n");
        return 1;
    }

    SoftPhoneManager::registerqmlType();
    QQmlApplicationEngine engine;
    LanguageManage language;
    const QmlBoundary::Switches switches {SoftPhoneManager::instance()->withMeeting(),
                                          SoftPhoneManager::instance()->withPtt()};
    QmlBoundary::Objects objects {&engine, &app, &language};
    QmlBoundary::setUpBeforeLoad(objects, switches);
    const int chatGroup = fillConversation();
    const int pictureGroup = fillPictureConversation();
    if (chatGroup < 0 || pictureGroup < 0 || !fillCallRecords()) {
        std::fprintf(stderr, "filling the conversation failed\n");
        return 1;
    }
    InstanceMessage facade;
    facade.initThis();
    MessageFormat format;
    Pages pages(engine, facade);

    const QString only = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    const auto wanted = [&only](const char *part) { return only.isEmpty() || only == QLatin1String(part); };
    std::printf("%d rows each, medians of %d runs\n", kRows, kRepeats);
    if (wanted("contacts")) {
        report("contacts page to first rows", pages.medianShowMs("ContactsPage.qml", "contactList"),
               "AppContacts query (the facade)",
               bench::medianMs(kRepeats, [&] { facade.messageAppContactChangedSlot(); }));
        report("friends page to first rows", pages.medianShowMs("FriendsPage.qml", "friendList"), "reloadFriendList",
               bench::medianMs(kRepeats, [&] { facade.reloadFriendList(); }));
        const QString level = directoryLevel();
        // The facade's list emptied (an answer without rows) once the page is made: the rows counted are
        // the answer's.
        const auto directoryEmptied = [&](QObject *page) {
            if (page->property("loading").toBool())
                return false;
            if (facade.getCompanyContactListModel()->rowCount() > 0)
                facade.reloadCompanyContactListModel(QStringLiteral("{}"));
            return facade.getCompanyContactListModel()->rowCount() == 0;
        };
        report("directory page, answer to first rows",
               pages.medianShowMs(
                   "DirectoryPage.qml", "directoryRows", directoryEmptied,
                   [&](QObject *page) {
                       QMetaObject::invokeMethod(page, "answered", Q_ARG(QVariant, 200), Q_ARG(QVariant, level));
                   },
                   // The hold counts until the whole level is in the list.
                   [&](QObject *page) {
                       QObject *rows = pageitems::findNamed(page, QStringLiteral("directoryRows"));
                       return rows && rows->property("count").toInt() == kRows;
                   }),
               "reloadCompanyContactListModel",
               bench::medianMs(kRepeats, [&] { facade.reloadCompanyContactListModel(level); }));
        reportHold("directory page: longest main-thread hold", pages.lastHoldMs());
    }
    if (wanted("chat")) {
        // The chat: the page is made and the facade's list emptied first, then the conversation opened;
        // the facade alone fills the same list for the group.
        bool cleared = false;
        const auto emptied = [&](QObject *page) {
            if (!cleared) {
                page->setProperty("messageFormat", QVariant::fromValue<QObject *>(&format));
                facade.setFilterMsgGroupID(InstanceMessage::GROUPID_NOT_SET);
                cleared = true;
            }
            return facade.getMessageList()->rowCount() == 0;
        };
        const double chatPage = pages.medianShowMs("MessageTab.qml", "chatMessages", emptied, [&](QObject *page) {
            cleared = false;
            QMetaObject::invokeMethod(page, "openChat", Q_ARG(QVariant, chatGroup),
                                      Q_ARG(QVariant, QStringLiteral("2002")), Q_ARG(QVariant, false),
                                      Q_ARG(QVariant, QStringLiteral("2002")));
        });
        std::vector<double> query;
        for (int i = 0; i < kRepeats; ++i) {
            facade.setFilterMsgGroupID(InstanceMessage::GROUPID_NOT_SET);
            bench::serveUntil([&] { return facade.getMessageList()->rowCount() == 0; });
            QElapsedTimer t;
            t.start();
            facade.setFilterMsgGroupID(chatGroup);
            bench::serveUntil([&] { return facade.getMessageList()->rowCount() > 0; });
            query.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        std::sort(query.begin(), query.end());
        report("message tab, 10,000-message chat to first rows", chatPage, "the facade's query of the chat",
               query[query.size() / 2]);

        // The same chat with its newest 1,000 messages unread, as a user back after a day away finds
        // it: from opening it until its first rows show, beside the same chat read (above), and the
        // longest the main thread was held until every row the list holds shows read.
        const auto markUnread = [&] {
            return DataBase::execSql(QStringLiteral("update sms_messages set sms_flag=0 where message_id in (select "
                                                    "message_id from sms_messages where group_id=? order by message_id "
                                                    "desc limit 1000)"),
                                     {chatGroup})
                && DataBase::execSql(QStringLiteral("update sms_group set unread_count=1000 where groupid=?"),
                                     {chatGroup});
        };
        bool markedUnread = false;
        bool unreadFailed = false;
        const double unreadChat = pages.medianShowMs(
            "MessageTab.qml", "chatMessages",
            [&](QObject *page) {
                if (!markedUnread)
                    unreadFailed |= !markUnread();
                markedUnread = true;
                return emptied(page);
            },
            [&](QObject *page) {
                cleared = false;
                markedUnread = false;
                QMetaObject::invokeMethod(page, "openChat", Q_ARG(QVariant, chatGroup),
                                          Q_ARG(QVariant, QStringLiteral("2002")), Q_ARG(QVariant, false),
                                          Q_ARG(QVariant, QStringLiteral("2002")));
            },
            [&](QObject *) {
                SqlQueryModel *list = facade.getMessageList();
                if (list->rowCount() == 0)
                    return false;
                for (int row = 0; row < list->rowCount(); ++row) {
                    if (list->get(row, QStringLiteral("sms_flag")).toInt() == 0)
                        return false;
                }
                return true;
            });
        const double unreadHold = pages.lastHoldMs();
        if (unreadFailed) {
            std::fprintf(stderr, "marking the chat unread failed\n");
            return 1;
        }
        report("chat of 1,000 unread to first rows", unreadChat, "the same chat read", chatPage);
        reportHold("chat of 1,000 unread: longest main-thread hold", unreadHold);
    }

    if (wanted("searches")) {
        // The message page's searches over the picture chat. The page is made for the open chat and the
        // facade's list emptied first (by a search that finds nothing, which keeps its columns); the
        // facade alone then fills the same list.
        bool searchEmptied = false;
        const auto searchPage = [&](QObject *page, SqlQueryModel *list, const std::function<void()> &findNothing) {
            if (!searchEmptied) {
                page->setProperty("messageFormat", QVariant::fromValue<QObject *>(&format));
                page->setProperty("chatGroup", pictureGroup);
                findNothing();
                searchEmptied = true;
            }
            return list->rowCount() == 0;
        };
        const auto queryMs
            = [](SqlQueryModel *list, const std::function<void()> &findNothing, const std::function<void()> &ask) {
                  std::vector<double> ms;
                  for (int i = 0; i < kRepeats; ++i) {
                      findNothing();
                      bench::serveUntil([&] { return list->rowCount() == 0; });
                      QElapsedTimer t;
                      t.start();
                      ask();
                      bench::serveUntil([&] { return list->rowCount() > 0; });
                      ms.push_back(double(t.nsecsElapsed()) / 1e6);
                  }
                  std::sort(ms.begin(), ms.end());
                  return ms[ms.size() / 2];
              };
        const auto noPictures = [&] { facade.getSearchImage(QStringLiteral("999999")); };
        noPictures();
        SqlQueryModel *pictures = facade.getSearchImageList();
        report("chat's pictures (3,000 of 10,000) to first rows",
               pages.medianShowMs(
                   "ChatSearch.qml", "chatMediaHits",
                   [&](QObject *page) { return searchPage(page, pictures, noPictures); },
                   [&](QObject *page) {
                       searchEmptied = false;
                       QMetaObject::invokeMethod(page, "showMedia", Q_ARG(QVariant, QStringLiteral("pictures")));
                   }),
               "getSearchImage query",
               queryMs(pictures, noPictures, [&] { facade.getSearchImage(QString::number(pictureGroup)); }));
        const QString typed = QStringLiteral("chat 4325");
        const auto noTexts = [&] { facade.getSearchMsgList(QStringLiteral("no such words"), -1); };
        noTexts();
        SqlQueryModel *hits = facade.getSearchmessagesubList();
        report("message search, typed text to first hits",
               pages.medianShowMs(
                   "ChatSearch.qml", "messageHits", [&](QObject *page) { return searchPage(page, hits, noTexts); },
                   [&](QObject *page) {
                       searchEmptied = false;
                       pageitems::findNamed(page, QStringLiteral("messageSearch"))->setProperty("text", typed);
                   }),
               "getSearchMsgList query", queryMs(hits, noTexts, [&] { facade.getSearchMsgList(typed, -1); }));
    }

    if (wanted("album")) {
        // The album: the page asks the TV service on opening; here that is a closed local port, so
        // nothing leaves the machine and the page shows what the table holds.
        if (!fillAlbum()) {
            std::fprintf(stderr, "filling the album failed\n");
            return 1;
        }
        QSettings(CustomizedVersion::installConfigPath(), QSettings::IniFormat)
            .setValue(QStringLiteral("TV_SHARE_HOST"), QStringLiteral("127.0.0.1:1"));
        std::vector<double> rebuild;
        for (int i = 0; i < kRepeats; ++i) {
            QElapsedTimer t;
            t.start();
            auto album = std::make_unique<AlbumList>();
            rebuild.push_back(double(t.nsecsElapsed()) / 1e6);
            if (album->rowCount() != kAlbumDays) {
                std::fprintf(stderr, "the album has %d days, not %d\n", album->rowCount(), kAlbumDays);
                return 1;
            }
        }
        std::sort(rebuild.begin(), rebuild.end());
        // The album part is opened as its button does, right after the page is made.
        report("TV share page, 10,000-photo album to first rows",
               pages.medianShowMs("TvShare.qml", "tvAlbum", {},
                                  [](QObject *page) { QMetaObject::invokeMethod(page, "open"); }),
               "AlbumList::reloadData", rebuild[rebuild.size() / 2]);
        reportHold("TV share page: longest main-thread hold", pages.lastHoldMs());
    }

    if (wanted("calls")) {
        // The history's own query, beside the view grouped whole as the history read it before: that
        // matches every call against every contact and runs for minutes on these lists, so it is timed
        // once.
        const double history = bench::medianMs(kRepeats, [&] { facade.reloadCallrecordList2(false); });
        report("call history to first rows", pages.medianShowMs("CallHistory.qml", "historyList"),
               "reloadCallrecordList2", history);
        report("reloadCallrecordList2", history, "call_records_detail_view grouped (one run)", bench::medianMs(1, [] {
                   DataBase::execQuery(QStringLiteral("select *,count(*) as count, max(start_time) from "
                                                      "call_records_detail_view group by call_statu, phone, "
                                                      "date(start_time) order by start_time desc limit 50"));
               }));
        // The dial pad's search for digits, its list emptied first: the longest the main thread was held
        // and the time until the list holds the answer (medians).
        const auto dialSearch = [&](const QString &typed) {
            std::vector<double> hold, rows;
            for (int i = 0; i < kRepeats; ++i) {
                if (SqlQueryModel *list = facade.getMatchInputContactList())
                    list->clear();
                const bench::Hold held
                    = bench::holdUntil([&] { facade.setSearchPhone(typed); },
                                       [&] { return !facade.getMatchInputContactList()->isReading(); });
                hold.push_back(held.longestMs);
                rows.push_back(held.doneMs);
            }
            std::sort(hold.begin(), hold.end());
            std::sort(rows.begin(), rows.end());
            return bench::Hold {hold[hold.size() / 2], rows[rows.size() / 2]};
        };
        // Digits as a user types them into the dial pad: each repeat makes the matches anew for them.
        const QString digits = QStringLiteral("13900001");
        report("dial-pad digits to shown matches",
               pages.medianShowMs(
                   "DialMatches.qml", "dialMatches", [](QObject *) { return true; },
                   [&](QObject *page) { page->setProperty("digits", digits); }),
               "setSearchPhone to its rows", dialSearch(digits).doneMs);
        // Digits every called number holds: the dial pad's numbers no contact holds and the call-page
        // search, each beside its former form over the view (every such call matched against every
        // contact, minutes on these lists: one run).
        const QString everyCall = QStringLiteral("1360");
        const QString contains = QStringLiteral("('%' || ? || '%') escape '\\'");
        const double overTheView = bench::medianMs(1, [&] {
            DataBase::execQuery(QStringLiteral("select name,name_contact,'',phone,'','','','','' from "
                                               "call_records_detail_view where phone like ")
                                    + contains + QStringLiteral(" and id is null group by phone"),
                                {everyCall});
        });
        const bench::Hold everyCallSearch = dialSearch(everyCall);
        report("setSearchPhone, digits of every call: hold", everyCallSearch.longestMs,
               "its numbers over the view (one run)", overTheView);
        report("setSearchPhone, digits of every call: rows", everyCallSearch.doneMs,
               "its numbers over the view (one run)", overTheView);
        report("getSearchRecordList, digits of every call",
               bench::medianMs(kRepeats, [&] { facade.getSearchRecordList(everyCall); }), "its former query (one run)",
               bench::medianMs(1, [&] {
                   DataBase::execQuery(
                       QStringLiteral("SELECT *,max(start_time) FROM call_records_detail_view where phone "
                                      "like ")
                           + contains + QStringLiteral(" or name like ") + contains
                           + QStringLiteral(" group by call_statu, phone, date(start_time) order by "
                                            "start_time desc limit 50"),
                       {everyCall, everyCall});
               }));
    }

    if (wanted("meetings")) {
        // The meeting tab, its client signed in at a meeting server on this machine. The settings
        // store is opened on this thread before the client's thread reads its TLS settings.
        SoftPhoneManager::s_value(QLatin1String(TlsConfig::kCaFileKey));
        MeetingServer server;
        if (!server.start()) {
            std::fprintf(stderr, "the meeting server did not start\n");
            return 1;
        }
        server.grantToken(QStringLiteral("t1"));
        server.setJson(QStringLiteral("req_get_conf_list"), meetingRooms());
        MeetingEngine *meetings = MeetingEngine::Instance();
        int rebuilt = 0;
        QObject::connect(meetings, &MeetingEngine::refreshMeetingList, [&rebuilt] { ++rebuilt; });
        meetings->registerMeeting(server.baseUrl(), QString::fromLatin1(kMeetingUid), QStringLiteral("pw"),
                                  QStringLiteral("bench"));
        QElapsedTimer waited;
        waited.start();
        bench::serveUntil(
            [&] { return meetings->getMeetingModel()->rowCount() == kRows || waited.elapsed() > 120000; });
        if (meetings->getMeetingModel()->rowCount() != kRows) {
            std::fprintf(stderr, "the engine lists %d rooms of %d\n", meetings->getMeetingModel()->rowCount(), kRows);
            return 1;
        }
        const double roomsRebuild = bench::medianMs(kRepeats, [&] { meetings->modelChangedSlot(MODEL_MEETING_LIST); });
        // The tab reloads the list when it is made; each run waits for that rebuild before the next.
        const auto tabShown = [&](int tab, const char *list) {
            std::vector<double> ms;
            for (int i = 0; i < kRepeats; ++i) {
                const int before = rebuilt;
                ms.push_back(pages.showMs("MeetingTab.qml", list, {}, [tab](QObject *page) {
                    pageitems::findNamed(page, QStringLiteral("meetingLists"))->setProperty("currentIndex", tab);
                }));
                waited.restart();
                bench::serveUntil([&] { return rebuilt > before || waited.elapsed() > 120000; });
            }
            std::sort(ms.begin(), ms.end());
            return ms[ms.size() / 2];
        };
        std::printf("meeting rooms: %d created, %d joined, %d to join\n", meetings->getCreateMeetingModel()->rowCount(),
                    meetings->getJoinMeetingModel()->rowCount(), meetings->getCanJoinMeetingModel()->rowCount());
        report("meeting tab, created rooms to first rows", tabShown(1, "createdMeetings"),
               "the engine's room-list rebuild", roomsRebuild);
        report("meeting tab, joined rooms to first rows", tabShown(2, "joinedMeetings"),
               "the engine's room-list rebuild", roomsRebuild);
        report("meeting tab, rooms to join to first rows", tabShown(3, "canJoinMeetings"),
               "the engine's room-list rebuild", roomsRebuild);

        // One of the user's own rooms with kRows members, made current; the member page asks for its
        // first page on opening, which the server answers with every member.
        const QJsonObject crowded = meetingRoom(3, kRows);
        server.setJson(QStringLiteral("req_sub_conf_events"),
                       compact({{"result", "success"}, {"conference", crowded}}));
        QJsonObject memberPage = crowded;
        memberPage.insert(QStringLiteral("result"), QStringLiteral("success"));
        memberPage.insert(QStringLiteral("members_page_info"), QJsonObject {{"total", kRows}, {"pages", 1}});
        server.setJson(QStringLiteral("get_member_list"), compact(memberPage));
        MeetingMemberModel *members = meetings->getMemberModel();
        meetings->setCurrMeetingRooomId(3, false);
        waited.restart();
        bench::serveUntil([&] { return members->rowCount() == kRows || waited.elapsed() > 120000; });
        if (members->rowCount() != kRows) {
            std::fprintf(stderr, "the current meeting has %d members of %d\n", members->rowCount(), kRows);
            return 1;
        }
        const double membersFill
            = bench::medianMs(kRepeats, [&] { meetings->modelChangedSlot(MODEL_CURRENT_MEETING); });
        QQmlComponent viewComponent(&engine, QUrl(QStringLiteral("qrc:/MeetingRoomView.qml")));
        std::unique_ptr<QObject> view(viewComponent.beginCreate(engine.rootContext()));
        if (!view) {
            std::fprintf(stderr, "MeetingRoomView.qml: %s\n", qPrintable(viewComponent.errorString()));
            return 1;
        }
        view->setProperty("parent", QVariant::fromValue<QObject *>(pages.window().contentItem()));
        view->setProperty("engine", QVariant::fromValue<QObject *>(meetings));
        view->setProperty("instanceMessage", QVariant::fromValue<QObject *>(&facade));
        view->setProperty("messageFormat", QVariant::fromValue<QObject *>(&format));
        viewComponent.completeCreate();
        const int memberPages = server.requestCount(QStringLiteral("get_member_list"));
        // The time until the answer's first members go into the model (the server, the transfer and
        // the client's reading of the answer), the page's part after it until its first rows show,
        // and the longest hold of the main thread until every member is in the list.
        std::vector<double> opened, answered, shown, holds;
        for (int i = 0; i < kRepeats; ++i) {
            // Emptied as a meeting not shown yet is.
            members->clear();
            QElapsedTimer t;
            double filledMs = -1;
            double firstMs = -1;
            const QMetaObject::Connection filling = QObject::connect(
                members, &QAbstractItemModel::rowsAboutToBeInserted, [&](const QModelIndex &, int first, int) {
                    if (filledMs < 0 && first == 0)
                        filledMs = double(t.nsecsElapsed()) / 1e6;
                });
            const bench::Hold held = bench::holdUntil(
                [&] {
                    t.start();
                    QMetaObject::invokeMethod(view.get(), "openRoom");
                },
                [&] {
                    if (firstMs < 0 && showsRows(view.get(), "roomMembers"))
                        firstMs = double(t.nsecsElapsed()) / 1e6;
                    return (firstMs >= 0 && members->rowCount() == kRows) || t.elapsed() > 60000;
                });
            QObject::disconnect(filling);
            opened.push_back(firstMs);
            answered.push_back(filledMs);
            shown.push_back(firstMs - filledMs);
            holds.push_back(held.longestMs);
            QMetaObject::invokeMethod(view.get(), "close");
            bench::serveUntil([&] { return !view->property("opened").toBool(); });
        }
        for (std::vector<double> *figures : {&opened, &answered, &shown, &holds})
            std::sort(figures->begin(), figures->end());
        if (server.requestCount(QStringLiteral("get_member_list")) < memberPages + kRepeats) {
            std::fprintf(stderr, "the member page did not ask for its members\n");
            return 1;
        }
        report("member page of 10,000 members to first rows", opened[opened.size() / 2],
               "the engine's member-model fill", membersFill);
        report("member page: its first members in the model", answered[answered.size() / 2],
               "the engine's member-model fill", membersFill);
        report("member page: the page's part after it", shown[shown.size() / 2], "the engine's member-model fill",
               membersFill);
        reportHold("member page: longest hold until all rows", holds[holds.size() / 2]);
        // The same from the server's answer: the page's request waits at the server until it has
        // come, then is answered. The time from the answer until the first rows show and until
        // every member is in the list, and the longest hold of the main thread meanwhile.
        server.holdJson(QStringLiteral("get_member_list"), compact(memberPage));
        std::vector<double> toModel, toFirst, toAll, answerHolds;
        for (int i = 0; i < kRepeats; ++i) {
            members->clear();
            const int asked = server.requestCount(QStringLiteral("get_member_list"));
            QMetaObject::invokeMethod(view.get(), "openRoom");
            waited.restart();
            bench::serveUntil([&] {
                return server.requestCount(QStringLiteral("get_member_list")) > asked || waited.elapsed() > 60000;
            });
            if (members->rowCount() > 0) {
                std::fprintf(stderr, "the member page had rows before the server answered\n");
                return 1;
            }
            QElapsedTimer t;
            double firstMs = -1;
            double filledMs = -1;
            const QMetaObject::Connection filling = QObject::connect(
                members, &QAbstractItemModel::rowsAboutToBeInserted, [&](const QModelIndex &, int first, int) {
                    if (filledMs < 0 && first == 0)
                        filledMs = double(t.nsecsElapsed()) / 1e6;
                });
            const bench::Hold held = bench::holdUntil(
                [&] {
                    t.start();
                    server.releaseHeld();
                },
                [&] {
                    if (firstMs < 0 && showsRows(view.get(), "roomMembers"))
                        firstMs = double(t.nsecsElapsed()) / 1e6;
                    return (firstMs >= 0 && members->rowCount() == kRows) || t.elapsed() > 60000;
                });
            QObject::disconnect(filling);
            toModel.push_back(filledMs);
            toFirst.push_back(firstMs);
            toAll.push_back(held.doneMs);
            answerHolds.push_back(held.longestMs);
            QMetaObject::invokeMethod(view.get(), "close");
            bench::serveUntil([&] { return !view->property("opened").toBool(); });
        }
        for (std::vector<double> *figures : {&toModel, &toFirst, &toAll, &answerHolds})
            std::sort(figures->begin(), figures->end());
        report("member page: the server's answer in the model", toModel[toModel.size() / 2],
               "the engine's member-model fill", membersFill);
        report("member page: the server's answer to first rows", toFirst[toFirst.size() / 2],
               "the engine's member-model fill", membersFill);
        report("member page: the server's answer to all rows", toAll[toAll.size() / 2],
               "the engine's member-model fill", membersFill);
        reportHold("member page: longest hold after the answer", answerHolds[answerHolds.size() / 2]);
        view.reset();
        meetings->unRegisterMeeting();
        MeetingInterface::Instance()->stop();
    }
    return 0;
}
