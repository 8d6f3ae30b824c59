// The main page's tabs as a user sees them at the smallest usual window and at a full-HD one, in
// Chinese and in English: no text that must show whole is cut short or drawn over its neighbours,
// nothing reaches past the window, and the conversation column neither spills into the chat nor
// stays narrow on a wide screen. Built without the sign-in page, so the tabs are there at once; the user's IM link
// comes up as a sign-in leaves it (a peer on a local broker, the application server as a local fixture).
#include "ImRoad.h"
#include "LayoutCheck.h"
#include "LogCapture.h"
#include "QmlPageItems.h"
#include "QuickPage.h"

#include "app/appstate.h"
#include "app/authinfo.h"
#include "database/DataBase.h"
#include "message/instancemessage.h"
#include "softphonemanager/softphonemanager.h"

#include <QDateTime>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QtTest>

namespace {

constexpr int kWaitMs = 30000;
const QString User = QStringLiteral("13900000001");
const QString Peer = QStringLiteral("13900000002");
const QString Other = QStringLiteral("13900000003");
const QString RoomId = QStringLiteral("layoutroom");
const QString LongName = QStringLiteral("Maximiliana Featherstonehaugh-Worthington");

// Texts that elide by design: a list row's name or preview, whose whole text is one click away.
const QSet<QString> ElidingByDesign {
    QStringLiteral("conversationTitle"),
    QStringLiteral("conversationPreview"),
    QStringLiteral("contactName"),
    QStringLiteral("roomName"),
};

bool elidesByDesign(const QQuickItem *item)
{
    return ElidingByDesign.contains(item->objectName());
}

// The parts of a box's descendants that lie left or right of it: what a layout too narrow for its
// contents pushes over its neighbour. Rows scrolled out of a list only move up and down, so the
// whole tree counts.
QStringList spillsSideways(QQuickItem *box)
{
    QStringList found;
    const QRectF bounds = box->mapRectToScene(QRectF(0, 0, box->width(), box->height()));
    std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
        for (QQuickItem *child : item->childItems()) {
            if (!child->isVisible() || child->opacity() <= 0.0 || child->width() <= 0 || child->height() <= 0)
                continue;
            const QRectF rect = child->mapRectToScene(QRectF(0, 0, child->width(), child->height()));
            if (rect.left() < bounds.left() - 0.5 || rect.right() > bounds.right() + 0.5)
                found << layoutcheck::describe(child);
            walk(child);
        }
    };
    walk(box);
    return found;
}

// Every item on screen from item down, with its rectangle in the scene and the part of the scene
// its clipping parents show; what visit refuses is left with everything below it.
void walkShown(QQuickItem *item, const std::function<bool(QQuickItem *, const QRectF &, const QRectF &)> &visit,
               const QRectF &shown = QRectF(-1e7, -1e7, 2e7, 2e7))
{
    if (!item->isVisible() || item->opacity() <= 0.0)
        return;
    const QRectF rect = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    if (!visit(item, rect, shown))
        return;
    const QRectF below = item->clip() ? shown.intersected(rect) : shown;
    if (item->clip() && below.isEmpty())
        return;
    for (QQuickItem *child : item->childItems())
        walkShown(child, visit, below);
}

// Texts drawn wider than their own box, over what lies beside them: neither elided nor clipped.
// Only what is on screen counts, as in the layout check.
QStringList overflowingTexts(QQuickWindow *window, const std::function<bool(const QQuickItem *)> &skip)
{
    QStringList found;
    const auto visit = [&](QQuickItem *item, const QRectF &rect, const QRectF &shown) {
        if (skip(item))
            return false;
        if (item->inherits("QQuickText") && !item->clip() && !rect.intersected(shown).isEmpty()
            && item->property("contentWidth").toReal() > item->width() + 1)
            found << layoutcheck::describe(item);
        return true;
    };
    QQuickItem *root
        = window->contentItem()->parentItem() ? window->contentItem()->parentItem() : window->contentItem();
    for (QQuickItem *child : root->childItems())
        walkShown(child, visit);
    return found;
}

} // namespace

class TestPageLayout : public QObject
{
    Q_OBJECT

    ImRoad m_road {User, Peer, QStringLiteral("road.test")};
    pageitems::MainPage m_page;
    QQuickWindow *m_window = nullptr;
    int m_sent = 0;

    template<typename T = QObject> T *named(const QString &name) const
    {
        return qobject_cast<T *>(pageitems::findNamed(m_window, name));
    }

    InstanceMessage *facade() const { return named<InstanceMessage>(QStringLiteral("instanceMessage")); }
    QObject *mainView() const { return named(QStringLiteral("mainView")); }
    QObject *messageTab() const { return named(QStringLiteral("messagePane")); }

    // A text from an account to the user or, with room set, to a room, as the service relays it.
    void receive(const QString &from, const QString &text, const QString &room = QString())
    {
        const QString body = QStringLiteral(R"({"message_text":"%1"})").arg(text);
        m_road.capture->publishRaw(
            QStringLiteral("m/i/%1/n").arg(m_road.jid(User)),
            ImCapture::envelope(m_road.jid(from), body, 9999, room.isEmpty() ? 1 : 4, InstanceMessage::TEXT,
                                QStringLiteral("pagelayout-%1").arg(++m_sent), m_road.jid(room.isEmpty() ? User : room),
                                QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))));
    }

    bool openTab(const char *name)
    {
        return pageitems::call(mainView(), "openTab", QString::fromLatin1(name)).toBool();
    }

    // The message tab with the chat of an address open (a room's when isRoom), or none.
    bool openChat(const QString &address, bool isRoom)
    {
        if (!openTab("message") || !messageTab())
            return false;
        pageitems::call(named(QStringLiteral("chatSearch")), "clear");
        pageitems::call(messageTab(), "closeChat");
        if (address.isEmpty())
            return true;
        // A person's chat under a long name; a room's under the name it is stored with.
        const int group = facade()->getGroupidByaddress(address);
        pageitems::call(messageTab(), "openChat", group > 0 ? group : int(InstanceMessage::GROUPID_WAITING), address,
                        isRoom, isRoom ? address : LongName);
        return messageTab()->property("chatAddress").toString() == address;
    }

    // Puts the page of a row on screen; false when it does not come.
    bool show(const QString &page)
    {
        for (const char *tab : {"home", "dial", "setting", "ptt"})
            if (page == QLatin1String(tab))
                return openTab(tab);
        if (page == QLatin1String("conversations"))
            return openChat(QString(), false);
        if (page == QLatin1String("chat"))
            return openChat(Peer, false);
        if (page == QLatin1String("chat search")) {
            if (!openChat(Peer, false))
                return false;
            named(QStringLiteral("messageSearch"))->setProperty("text", QStringLiteral("line"));
            return true;
        }
        if (page == QLatin1String("chat texts")) {
            // The chat's own "Messages" list, whose long lines wrap.
            if (!openChat(Peer, false))
                return false;
            pageitems::call(named(QStringLiteral("chatSearch")), "showMedia", QStringLiteral("texts"));
            return QTest::qWaitFor([this] { return named(QStringLiteral("searchHit_pagelayout-1")) != nullptr; },
                                   kWaitMs);
        }
        if (page == QLatin1String("room chat"))
            return openChat(RoomId, true);
        if (page == QLatin1String("member picker")) {
            if (!openChat(RoomId, true))
                return false;
            pageitems::call(named(QStringLiteral("chatInputPane")), "openMembers");
            return QTest::qWaitFor(
                [this] { return named(QStringLiteral("memberPicker"))->property("opened").toBool(); }, kWaitMs);
        }
        if (page == QLatin1String("groups")) {
            // A section without a page object of its own: its bar's tab.
            if (!quickpage::contactSection(m_window, QStringLiteral("contacts"), kWaitMs))
                return false;
            QQuickItem *sections = named<QQuickItem>(QStringLiteral("contactSections"));
            while (sections && !sections->property("sections").isValid())
                sections = sections->parentItem();
            return sections && pageitems::call(sections, "openSection", page).toBool()
                && QTest::qWaitFor([this] { return named(QStringLiteral("contactGroups")) != nullptr; }, kWaitMs);
        }
        QObject *section = quickpage::contactSection(m_window, page, kWaitMs);
        if (section && page == QLatin1String("contacts"))
            pageitems::call(section, "selectId", facade()->getid(Other));
        return section != nullptr;
    }

    // Closes what a row opened above the page.
    void leave()
    {
        if (QObject *picker = named(QStringLiteral("memberPicker")))
            QMetaObject::invokeMethod(picker, "close");
        if (QObject *search = named(QStringLiteral("chatSearch")))
            pageitems::call(search, "clear");
    }

    // Two frames drawn: layouts of a page just shown place their items before a frame.
    bool settle()
    {
        for (int frame = 0; frame < 2; ++frame) {
            QSignalSpy drawn(m_window, &QQuickWindow::frameSwapped);
            m_window->update();
            if (!drawn.wait(kWaitMs))
                return false;
        }
        return true;
    }

    // What does not fit on screen, once the page had time to settle; empty when all does. The
    // message tab's conversation column also keeps to its side of the chat.
    QString waitUntilFits()
    {
        layoutcheck::Findings findings;
        QStringList overflowing;
        QStringList overChat;
        const bool fits = QTest::qWaitFor(
            [&] {
                findings = layoutcheck::check(m_window, elidesByDesign);
                overflowing = overflowingTexts(m_window, elidesByDesign);
                overChat = overTheChat();
                return findings.empty() && overflowing.isEmpty() && overChat.isEmpty();
            },
            10000);
        if (fits)
            return QString();
        return findings.toString()
            + QStringLiteral(" drawn past their box: [%1]").arg(overflowing.join(QStringLiteral("; ")))
            + QStringLiteral(" over the chat: [%1]").arg(overChat.join(QStringLiteral("; ")));
    }

    // What of the shown conversation column is drawn into the open chat beside it; as in the
    // layout check, only the part a clipping parent shows counts.
    QStringList overTheChat() const
    {
        auto *column = named<QQuickItem>(QStringLiteral("conversationColumn"));
        auto *chat = named<QQuickItem>(QStringLiteral("chatColumn"));
        if (!column || !chat || !column->isVisible() || !chat->isVisible())
            return {};
        const qreal edge = chat->mapToScene(QPointF(0, 0)).x();
        QStringList found;
        walkShown(column, [&](QQuickItem *item, const QRectF &rect, const QRectF &shown) {
            const QRectF visiblePart = rect.intersected(shown);
            if (item->flags().testFlag(QQuickItem::ItemHasContents) && !visiblePart.isEmpty()
                && visiblePart.right() > edge + 0.5)
                found << layoutcheck::describe(item);
            return true;
        });
        return found;
    }

    void setLanguage(const QString &language)
    {
        m_page.language->setLanguageType(language);
        m_page.engine->retranslate();
    }

    // The page in that language, in a window of that size once the window has it.
    bool showAt(const QSize &size, const QString &language)
    {
        if (m_page.language->languageType() != language)
            setLanguage(language);
        m_window->resize(size);
        return QTest::qWaitFor([&] { return m_window->size() == size; }, kWaitMs);
    }

private slots:
    void initTestCase()
    {
        // Resources of one path: the first registered wins, and the program's feature file
        // registers before this build's own.
        Q_CLEANUP_RESOURCE(config);
        QFile features(QStringLiteral(":/js/config.json"));
        QVERIFY(features.open(QIODevice::ReadOnly));
        QVERIFY(features.readAll().contains("\"NO_LOGINPAGE\": true"));
        logcapture::install();
        QVERIFY(m_road.startInTest());
        m_road.http.setRoute("GET", "/mobile/friends.do", FakeHttpServer::Reply::json(R"({"success":true,"list":[]})"));

        m_window = m_page.load();
        QVERIFY(m_window);
        auto *account = named<AuthInfo>(QStringLiteral("authInfo"));
        QVERIFY(account);
        account->setUserid(User);
        account->setDomain(m_road.domain);
        AppState::instace()->setAuthInfo(account);
        QVERIFY(facade());
        facade()->initThis();

        // A contact with a long name, the chat with it, another chat with unread lines, and a room.
        QObject *contacts = quickpage::contactSection(m_window, QStringLiteral("contacts"), kWaitMs);
        QVERIFY(contacts);
        QVERIFY2(pageitems::call(contacts, "addContact", LongName, QStringList {Other}, QString()).toBool(),
                 qPrintable(contacts->property("notice").toString()));
        const QString roomFull = RoomId + QLatin1Char('@') + m_road.domain;
        QVERIFY(
            DataBase::execSql("insert into grouptalk (url_id, url_full, name, active, type) values (?, ?, ?, 1, 0)",
                              {RoomId, roomFull, QStringLiteral("Quarterly planning of the regional sales teams")}));
        for (const QString &member : {User, Peer, Other})
            QVERIFY(DataBase::execSql("insert into contact_grouptalk (room_url_full, member_url_full, member_url_id, "
                                      "active) values (?, ?, ?, 1)",
                                      {roomFull, m_road.jid(member), member}));
        for (int i = 0; i < 12; ++i)
            receive(Peer, QStringLiteral("line %1 of a conversation that runs on for a while").arg(i));
        receive(Peer,
                QStringLiteral("a long line that goes on and on without a break for as long as a very talkative "
                               "person keeps typing it into the chat, well past the width of any window"));
        receive(Other, QStringLiteral("unread line"));
        receive(Other, QStringLiteral("another unread line"));
        // Unread lines in the room, whose long name shares its row with their badge.
        receive(Peer, QStringLiteral("agenda"), RoomId);
        receive(Other, QStringLiteral("minutes"), RoomId);
        QTRY_VERIFY_WITH_TIMEOUT(facade()->getGroupidByaddress(Peer) > 0 && facade()->getGroupidByaddress(Other) > 0
                                     && facade()->getGroupidByaddress(RoomId) > 0,
                                 kWaitMs);
    }

    void cleanupTestCase()
    {
        setLanguage(QStringLiteral("简体中文"));
        // Closed first, as the program's exit closes it: the facade's end serves events, and an
        // expose of a window half torn down reaches a backing store already gone.
        m_window->close();
        QCoreApplication::processEvents();
        m_page.unload();
        m_road.stop();
        logcapture::uninstall();
    }

    // Every page fits the window and shows its texts whole.
    void pagesFit_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("language");
        const QStringList pages {"home",      "dial",          "conversations", "chat",    "chat search",
                                 "room chat", "member picker", "contacts",      "friends", "rooms",
                                 "directory", "groups",        "calendar",      "ptt",     "setting"};
        for (const QString &language : {QStringLiteral("简体中文"), QStringLiteral("en_US")})
            for (const QSize &size : {QSize(960, 640), QSize(1920, 1080)})
                for (const QString &page : pages)
                    QTest::newRow(qPrintable(QStringLiteral("%1 %2x%3 %4")
                                                 .arg(page)
                                                 .arg(size.width())
                                                 .arg(size.height())
                                                 .arg(language == QLatin1String("en_US") ? "en" : "zh")))
                        << page << size << language;
    }
    void pagesFit()
    {
        QFETCH(QString, page);
        QFETCH(QSize, size);
        QFETCH(QString, language);
        QVERIFY(showAt(size, language));
        const auto closeAfter = qScopeGuard([this] { leave(); });
        if (page == QLatin1String("ptt") && !pageitems::call(mainView(), "modules").toStringList().contains(page))
            QSKIP("no push-to-talk tab in this build");
        QVERIFY2(show(page), qPrintable(page));
        QVERIFY(settle());
        const QString unfit = waitUntilFits();
        QVERIFY2(unfit.isEmpty(), qPrintable(unfit));
    }

    // Each page after the window is resized, and after a switch to another tab and back: the
    // check again after each step.
    void pagesFitAfterResizes_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QStringList>("steps"); // window sizes, or tabs opened
        QTest::addColumn<QString>("language");
        const QStringList pages {"home",      "dial",          "conversations", "chat",    "chat search",
                                 "room chat", "member picker", "contacts",      "friends", "rooms",
                                 "directory", "groups",        "calendar",      "ptt",     "setting"};
        const QList<QStringList> resizes {{"960x640", "1920x1080", "960x640"}, {"960x640", "1280x800"}};
        for (const QString &language : {QStringLiteral("简体中文"), QStringLiteral("en_US")}) {
            const char *short_ = language == QLatin1String("en_US") ? "en" : "zh";
            for (const QString &page : pages)
                for (const QStringList &steps : resizes)
                    QTest::newRow(
                        qPrintable(QStringLiteral("%1 %2 %3").arg(page, steps.join(QLatin1Char('>')), short_)))
                        << page << steps << language;
            // The chat's "Messages" list of long lines, through another tab and back.
            QTest::newRow(qPrintable(QStringLiteral("chat texts to calls and back %1").arg(short_)))
                << QStringLiteral("chat texts") << QStringList {"960x640", "dial", "message"} << language;
        }
    }
    void pagesFitAfterResizes()
    {
        QFETCH(QString, page);
        QFETCH(QStringList, steps);
        QFETCH(QString, language);
        const auto sizeOf = [](const QString &step) {
            const QStringList wh = step.split(QLatin1Char('x'));
            return wh.size() == 2 ? QSize(wh.at(0).toInt(), wh.at(1).toInt()) : QSize();
        };
        QVERIFY(showAt(sizeOf(steps.first()), language));
        const auto closeAfter = qScopeGuard([this] { leave(); });
        if (page == QLatin1String("ptt") && !pageitems::call(mainView(), "modules").toStringList().contains(page))
            QSKIP("no push-to-talk tab in this build");
        QVERIFY2(show(page), qPrintable(page));
        for (const QString &step : steps) {
            const QSize size = sizeOf(step);
            if (size.isValid())
                QVERIFY(showAt(size, language));
            else
                QVERIFY2(openTab(qPrintable(step)), qPrintable(step));
            QVERIFY(settle());
            const QString unfit = waitUntilFits();
            QVERIFY2(unfit.isEmpty(), qPrintable(step + QStringLiteral(": ") + unfit));
        }
    }

    // The conversation column keeps to its side of the chat, and takes a share of a wide window.
    void conversationColumnFits_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("language");
        for (const QString &language : {QStringLiteral("简体中文"), QStringLiteral("en_US")})
            for (const QSize &size : {QSize(960, 640), QSize(1920, 1080)})
                QTest::newRow(qPrintable(QStringLiteral("%1x%2 %3")
                                             .arg(size.width())
                                             .arg(size.height())
                                             .arg(language == QLatin1String("en_US") ? "en" : "zh")))
                    << size << language;
    }
    void conversationColumnFits()
    {
        QFETCH(QSize, size);
        QFETCH(QString, language);
        QVERIFY(showAt(size, language));
        QVERIFY(openChat(Peer, false));
        auto *column = named<QQuickItem>(QStringLiteral("conversationColumn"));
        QVERIFY(column);
        // Unread badges in the list while the chat is open.
        QTRY_VERIFY_WITH_TIMEOUT(named<QQuickItem>(QStringLiteral("conversation_") + Other)
                                     && named<QQuickItem>(QStringLiteral("conversation_") + RoomId),
                                 kWaitMs);
        QVERIFY(settle());

        // A full-HD window gives the conversations more than the smallest window does, and the
        // chat keeps the larger part.
        const auto widthFits
            = [&] { return column->width() <= size.width() / 2 && (size.width() < 1920 || column->width() >= 360); };
        QStringList spills;
        const bool fits = QTest::qWaitFor(
            [&] {
                spills = spillsSideways(column);
                return spills.isEmpty() && widthFits();
            },
            10000);
        QVERIFY2(fits,
                 qPrintable(QStringLiteral("%1 px wide; reaching past it: %2")
                                .arg(column->width())
                                .arg(spills.join(QStringLiteral("; ")))));
    }

    // The setting tab's boxes keep a margin from the window's edges at the smallest usual window.
    void settingBoxesClearOfTheEdges()
    {
        QVERIFY(showAt(QSize(960, 640), QStringLiteral("简体中文")));
        QVERIFY(show(QStringLiteral("setting")));
        QVERIFY(settle());
        QStringList touching;
        int boxes = 0;
        std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
            if (!item->isVisible())
                return;
            if (item->inherits("QQuickGroupBox")) {
                ++boxes;
                const QRectF rect = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
                if (rect.left() < 4 || rect.right() > m_window->width() - 4)
                    touching << QStringLiteral("%1 from %2 to %3")
                                    .arg(item->property("title").toString())
                                    .arg(rect.left())
                                    .arg(rect.right());
            }
            for (QQuickItem *child : item->childItems())
                walk(child);
        };
        walk(m_window->contentItem());
        QVERIFY(boxes > 0);
        QVERIFY2(touching.isEmpty(), qPrintable(touching.join(QStringLiteral("; "))));
    }

    // The letter bar beside the contacts shows every letter whole, within the list's height.
    void letterBarFits_data()
    {
        QTest::addColumn<QSize>("size");
        // And the least the window can be made.
        QTest::newRow("720x480") << QSize(720, 480);
        QTest::newRow("960x640") << QSize(960, 640);
        QTest::newRow("1920x1080") << QSize(1920, 1080);
    }
    void letterBarFits()
    {
        QFETCH(QSize, size);
        m_window->resize(size);
        QTRY_COMPARE_WITH_TIMEOUT(m_window->size(), size, kWaitMs);
        QVERIFY(show(QStringLiteral("contacts")));
        QVERIFY(settle());
        auto *list = named<QQuickItem>(QStringLiteral("contactList"));
        QVERIFY(list);
        QStringList outside;
        const bool inside = QTest::qWaitFor(
            [&] {
                outside.clear();
                const QRectF span = list->mapRectToScene(QRectF(0, 0, list->width(), list->height()));
                for (const QChar letter : QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ^")) {
                    auto *label = named<QQuickItem>(QStringLiteral("letter_") + letter);
                    const QRectF rect
                        = label ? label->mapRectToScene(QRectF(0, 0, label->width(), label->height())) : QRectF();
                    if (!label || !label->isVisible() || rect.top() < span.top() - 0.5
                        || rect.bottom() > span.bottom() + 0.5 || label->property("truncated").toBool())
                        outside << letter;
                }
                return outside.isEmpty();
            },
            10000);
        QVERIFY2(inside, qPrintable(outside.join(QLatin1Char(' '))));
    }

    // The words of a dialog's buttons, in the order the box holds them.
    static QStringList buttonWords(QObject *dialog)
    {
        QStringList words;
        auto *footer = dialog ? dialog->property("footer").value<QQuickItem *>() : nullptr;
        std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
            for (QQuickItem *child : item->childItems()) {
                if (child->inherits("QQuickAbstractButton"))
                    words << child->property("text").toString();
                else
                    walk(child);
            }
        };
        if (footer)
            walk(footer);
        words.sort();
        return words;
    }

    // A change of language reaches every text at once: the status line's network rating, the
    // welcome notice's row, dialogs' standard buttons (Chinese in a Chinese screen too: the contact
    // editor's and the server profiles dialog's).
    void languageSwitchReachesEveryText()
    {
        const QRegularExpression chinese(QStringLiteral("[\\x{4e00}-\\x{9fff}]"));
        setLanguage(QStringLiteral("简体中文"));
        QVERIFY(facade()->initNotice());
        QVERIFY(show(QStringLiteral("conversations")));
        QObject *welcome = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((welcome = pageitems::findNamed(named(QStringLiteral("conversation_00000000")),
                                                                 QStringLiteral("conversationPreview"))),
                                 kWaitMs);
        QObject *network = named(QStringLiteral("networkStatus"));
        QVERIFY(network);
        QTRY_VERIFY_WITH_TIMEOUT(network->property("text").toString().contains(chinese), kWaitMs);
        QVERIFY(show(QStringLiteral("contacts")));
        QObject *editor = named(QStringLiteral("contactEditor"));
        QVERIFY(editor);
        QCOMPARE(buttonWords(editor), (QStringList {QStringLiteral("取消"), QStringLiteral("确定")}));
        // The sign-in form's server profiles dialog, made from its file as the form makes it (the
        // form itself is gone once signed in).
        QQmlComponent profilesFile(m_page.engine.get(), QUrl(QStringLiteral("qrc:/SignInProfilesDialog.qml")));
        QObject *profiles = profilesFile.beginCreate(m_page.engine->rootContext());
        QVERIFY2(profiles, qPrintable(profilesFile.errorString()));
        const auto dropProfiles = qScopeGuard([profiles] { delete profiles; });
        profiles->setProperty("parent", QVariant::fromValue(m_window->contentItem()));
        profilesFile.completeCreate();
        QCOMPARE(buttonWords(profiles), QStringList {QStringLiteral("关闭")});

        setLanguage(QStringLiteral("en_US"));
        const auto restore = qScopeGuard([this] { setLanguage(QStringLiteral("简体中文")); });
        QVERIFY2(!network->property("text").toString().contains(chinese),
                 qPrintable(network->property("text").toString()));
        QVERIFY2(
            welcome->property("text").toString().contains(QCoreApplication::translate("InstanceMessage", "欢迎使用")),
            qPrintable(welcome->property("text").toString()));
        QCOMPARE(buttonWords(editor), (QStringList {QStringLiteral("Cancel"), QStringLiteral("OK")}));
        QCOMPARE(buttonWords(profiles), QStringList {QStringLiteral("Close")});
    }
};

// With the program's application object, which runs the main-thread hops.
FD_DATABASE_TEST_MAIN(TestPageLayout)
#include "tst_pagelayout.moc"
