/*
 * Sets up and tears down the object behind the pages, and passes requests from other modules on to
 * them as signals. The constructor wires the IM engine's notices to signals and list slots;
 * initThis then prepares the store and fills the lists at each sign-in. Directory answers are read
 * on background threads and joined on the main thread before they show. The free functions at the
 * end reach the object through withInstance, under the same mutex that guards its creation and
 * removal.
 */
#include "instancemessage.h"

#include "common/jobpool.h"
#include "common/postedconnection.h"
#include "contact/contactmanager.h"
#include "database/DataBase.h"
#include "database/StoreReader.h"
#include "instant_message/abstractimsdk.h"
#include "instant_message/abstractimsdkfactory.h"
#include "loginflag.h"
#include "message/remotedesktopexchanges.h"
#include "model/companycontactmanager.h"
#include "phone/phonecall.h"

#include <QCoreApplication>
#include <QDebug>
#include <QQmlEngine>
#include <QSet>
#include <QTimerEvent>
#include <QUrl>

InstanceMessage *InstanceMessage::_instance = nullptr;
QMutex InstanceMessage::s_instanceMutex;

InstanceMessage::InstanceMessage(QObject *parent)
    : QObject(parent)
{
    {
        // Pairs with withInstance, which holds this mutex for as long as another thread uses the
        // pointer.
        QMutexLocker lock(&s_instanceMutex);
        _instance = this;
    }
    imSdk = AbstractImSdkFactory::getAbstractImSDKInstace();
    jobs = std::make_unique<JobPool>(QStringLiteral("imFacadeJobs"), 2);
    searches = std::make_unique<StoreReader>(QStringLiteral("facadeSearch"));
    // At quit the background work ends here, while the facade is still whole; the destructor
    // repeats both stops for a facade deleted without a quit.
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] {
            jobs->stop();
            searches->stop();
        });
    using I = AbstractImSDK;
    // Connections with Q run later from the event loop, even when the signal comes from the main
    // thread. Those without it run at once, inside the emitter's call, when the emitter is on this
    // object's thread.
    const auto Q = Qt::QueuedConnection;
    connect(imSdk, &I::newImMessageRecieved, this, &InstanceMessage::newImMessageRecieved);
    connect(imSdk, &I::createRoomStatus, this, &InstanceMessage::createRoomStatus);
    connect(imSdk, &I::createRoomSuccess, this, &InstanceMessage::createRoomSuccess);
    connect(imSdk, &I::addFriendAboutMessage, this, &InstanceMessage::addFriendAboutMessage);
    connect(imSdk, &I::messageGroupIdChanged, this, &InstanceMessage::messageGroupIdChanged, Q);
    connect(imSdk, &I::audioRecieve, this, &InstanceMessage::audioRecieve, Q);
    connect(imSdk, &I::imRoomNewMemberJoined, this, &InstanceMessage::imRoomNewMemberJoined, Q);
    connect(imSdk, &I::requstLocationSig, this, &InstanceMessage::requstLocationSig, Q);
    // The lists follow the interface's change notices.
    using M = InstanceMessage;
    connect(imSdk, &I::messageGroupChanged, this, &M::messageGroupChangedSlot, Q);
    // Stored rows are reported from the database's threads, with the message ids as a list.
    connectPosted(imSdk, &I::messageListChanged, this, &M::messageListChangedSlot);
    connect(imSdk, &I::messagePercentChanged, this, &M::messagePercentChangedSlot, Q);
    // One contactListChanged sets off five slots, this one, the next two, FrequentContactsSlot and
    // FrequentAppContactsSlot, in the order they are connected.
    connect(imSdk, &I::contactListChanged, this, &M::messageContactChangedSlot);
    connect(imSdk, &I::contactListChanged, this, &M::messageAppContactChangedSlot);
    connect(imSdk, &I::contactListChanged, this, &M::messageLocalContactChangedSlot);
    connect(imSdk, &I::callrecordListChanged, this, &M::reloadCallrecordListSlot);
    connect(imSdk, &I::contactListChanged, this, &M::FrequentContactsSlot);
    connect(imSdk, &I::friendListChanged, this, &M::FriendListSlot, Q);
    connect(imSdk, &I::friendApplyListChanged, this, &M::FriendApplyListSlot);
    connect(imSdk, &I::contactListChanged, this, &M::FrequentAppContactsSlot);
    connect(imSdk, &I::groupListChanged, this, &M::reloadAllGroupList);
    connect(this, &M::reloadCallrecordListSignal, this, &M::reloadCallrecordListSlot, Q);
    connect(this, &M::sendNoticeToSignal, this, &M::sendNoticeTo, Q);

    companyContactManager = new CompanyContactManager();
    connect(companyContactManager, &CompanyContactManager::getGroupIdSuccessSignal, this,
            &InstanceMessage::getGroupIdSuccessSignal);
    // Both models come from the manager; the destructor deletes the manager and leaves these two
    // pointers alone.
    companyContactListModel = companyContactManager->companyContactListModel();
    companyContactGroupListModel = companyContactManager->companyContactGroupListModel();

    remoteDesktopExchanges = std::make_unique<RemoteDesktopExchanges>();
    // Last: a remote-desktop request may arrive as soon as this is connected.
    remoteDesktopInit();
}

InstanceMessage::~InstanceMessage()
{
    qDebug() << "InstanceMessage destroy....";
    // First: running jobs still use the facade and its lists.
    jobs->stop();
    searches->stop();
    {
        QMutexLocker lock(&s_instanceMutex);
        // Cleared after the pools have stopped, so jobs still finishing could find the facade. The
        // comparison keeps a facade created later in place if it has taken over the pointer.
        if (_instance == this)
            _instance = nullptr;
    }
    if (pttTimerId >= 0)
        killTimer(pttTimerId);
    delete companyContactManager;
    // Lists that were never made are null, which delete accepts. A new list member has to be added
    // here, or it leaks.
    const QList<SqlQueryModel *> models {messageList,
                                         gourpList,
                                         allGroupList,
                                         callrecordList,
                                         contactList,
                                         AppContacts,
                                         FrequentAppContacts,
                                         LocalContactList,
                                         searchLocalContactList,
                                         searchPcLocalContactList,
                                         IdIngroupList,
                                         searchAppContactList,
                                         searchFriendList,
                                         searchLocalRecordList,
                                         searchLocalmessageList,
                                         searchmessageList,
                                         searchNameOfmsgList,
                                         searchNameOfmsgLists,
                                         searcMemberOfMsgLists,
                                         searchNameOfmsgListss,
                                         searchallmessageList,
                                         searchLocalGroupList,
                                         phoneCallRecordList,
                                         personInfoRecordList,
                                         FrequentContacts,
                                         FriendList,
                                         calendarList,
                                         FriendListAcceptDecSort,
                                         FriendApplyList,
                                         memberList,
                                         searchFileList,
                                         searchImageList,
                                         ApppcContacts,
                                         matchInputContactList};
    // A page may have handed in the same list for two properties.
    qDeleteAll(QSet<SqlQueryModel *>(models.begin(), models.end()));
}

bool InstanceMessage::reloadCompanyContactListModel(QString data)
{
    // Drops the heads read for an earlier answer, so that this level does not use them.
    directoryHeads.reset();
    companyContactManager->loadImage(headPhoneList, headImageList, headPresenceList);
    return companyContactManager->reloadData(data);
}

// Starts two reads and shows the result when the second one arrives. Both report through arrived
// on the main thread, in either order: the first takes waiting from 2 to 1 and returns, the second
// takes it to 0 and shows the rows.
void InstanceMessage::readCompanyContactAnswer(QString data)
{
    // The number identifies this answer. If answer 5 comes in while 4 is still being read, 4 finds
    // directoryAnswers at 5 when its parts are in and is dropped.
    const quint64 answer = ++directoryAnswers;
    // The answer and the stored heads of its people are read side by side, off the window's
    // thread; the rows show once both are in. Touched on the main thread only.
    struct Reading
    {
        std::shared_ptr<CompanyContactManager::Level> level;
        std::shared_ptr<NumberHeadIndex> heads;
        int waiting = 2;
    };
    // Shared, because each of the two callbacks holds its own copy of arrived and all copies must
    // count down the same waiting.
    auto reading = std::make_shared<Reading>();
    const auto arrived = [this, reading, answer] {
        if (--reading->waiting > 0)
            return;
        if (answer != directoryAnswers) {
            // A replaced answer hands its level to the search reader and emits no
            // companyContactListRead, so a page must not expect one signal per call.
            searches->release(std::move(reading->level));
            return;
        }
        // Without heads read aside, the level's first head reads them as before.
        directoryHeads = reading->heads;
        companyContactManager->loadImage(headPhoneList, headImageList, headPresenceList);
        // Read before the next statement moves the level's contents away.
        const bool readable = reading->level->readable;
        searches->release(
            companyContactManager->showLevel(std::move(*reading->level), CompanyContactManager::Pace::InParts));
        reading->level.reset();
        emit companyContactListRead(readable);
    };
    // The text is parsed on a pool thread; only the finished level crosses to the main thread.
    jobs->post([this, data, reading, arrived] {
        auto level = std::make_shared<CompanyContactManager::Level>(CompanyContactManager::readLevel(data));
        // Queued to the facade: the pool is stopped before the facade goes.
        QMetaObject::invokeMethod(
            this,
            [reading, level = std::move(level), arrived]() mutable {
                reading->level = std::move(level);
                arrived();
            },
            Qt::QueuedConnection);
    });
    const bool asked = DataBase::readHeadIndexAside(
        *searches, [this, answer] { return answer == directoryAnswers; },
        [this, reading, arrived](std::shared_ptr<NumberHeadIndex> heads) {
            // This hop brings the heads to the main thread, so reading and its counter need no
            // lock.
            QMetaObject::invokeMethod(
                this,
                [reading, heads = std::move(heads), arrived]() mutable {
                    reading->heads = std::move(heads);
                    arrived();
                },
                Qt::QueuedConnection);
        });
    // No head read was started, so its share is counted off here; otherwise waiting would stop at
    // 1 and the level would never show. heads stays null.
    if (!asked)
        arrived();
}

void InstanceMessage::loadDataToGroupModel(int groupId, QString groupName)
{
    companyContactManager->loadDataToGroupModel(groupId, groupName);
}

void InstanceMessage::removeDataFromGroupModel(int index)
{
    companyContactManager->remove(index);
}

InstanceMessage *InstanceMessage::getInstance()
{
    // The lock covers only the read of the pointer, not its later use, which is why other threads
    // go through withInstance.
    QMutexLocker lock(&s_instanceMutex);
    return _instance;
}

SqlQueryModel *InstanceMessage::newModel()
{
    // Made without a parent: the destructor's qDeleteAll is what frees it.
    auto *model = new SqlQueryModel(nullptr);
    // The facade owns its lists; QML must not collect one it was handed.
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    return model;
}

void InstanceMessage::resetSignInModels()
{
    // The loop takes the addresses of the members, so that a list still null can be created in
    // place.
    for (SqlQueryModel **model :
         {&gourpList, &messageList, &contactList, &matchInputContactList, &LocalContactList, &AppContacts,
          &ApppcContacts, &callrecordList, &phoneCallRecordList, &personInfoRecordList, &FrequentContacts, &FriendList,
          &FriendListAcceptDecSort, &FriendApplyList, &FrequentAppContacts, &allGroupList, &calendarList}) {
        if (*model)
            (*model)->clear();
        else
            *model = newModel();
    }
}

// The order matters: the user's store is set up and upgraded first, then the lists are made or
// emptied, and only then do the reloads fill them.
void InstanceMessage::initThis()
{
    LoginFlag::instance();
    LoginFlag::reinstantiate();
    imSdk->initUserDB();
    qDebug() << "[DatabaseQueue::ready to run]";
    DataBase::updgradeDatabase();
    ContactManager::getInstance()->init();
    resetSignInModels();
    // The adapter asks the server for the whole friend list.
    emit imSdk->friendRequestListSignal(QString());
    reloadContactList();
    reloadFriendList();
    reloadGroupList();
    reloadCallrecordList2(false);
    reloadAllGroupList();
    reloadLocalContactList();
    setUnreadCount(0);
    qDebug() << "initThis";
}

void InstanceMessage::refreshMeetingList()
{
    emit updageMeetingList();
}

void InstanceMessage::refreshMeetingMember()
{
    emit updageMeetingMember();
}

void InstanceMessage::refreshPttList()
{
    emit updagePttList();
}

void InstanceMessage::refreshPttMember()
{
    emit updagePttMember();
}

void InstanceMessage::macShowWindow()
{
    emit dockClickHandler();
}

void InstanceMessage::webOpenPage(QString page)
{
    emit webOpenPageSignal(page);
}

void InstanceMessage::webOpenMeetingPage()
{
    emit webOpenMeetingPageSignal();
}

// Emits the address unchecked. The http and https test sits in openUrl, so a new caller has to
// test the address first.
void InstanceMessage::webOpenUrl(QString url)
{
    emit webOpenUrlSignal(url);
}

void InstanceMessage::webOpenRepository()
{
    emit webOpenRepositorySignal();
}

void InstanceMessage::webOpenChart(QString name, QString number)
{
    emit webOpenChartSignal(name, number);
}

// The push-to-talk pages call entryPttPage as they enter a talk group or the page; entryPtt
// follows one second after the last such call.
void InstanceMessage::entryPttPage()
{
    // Each call restarts the countdown: calls at 0 ms and 600 ms give a single entryPtt at about
    // 1600 ms.
    if (pttTimerId >= 0)
        killTimer(pttTimerId);
    pttTimerId = startTimer(1000, Qt::CoarseTimer);
}

void InstanceMessage::timerEvent(QTimerEvent *event)
{
    // Two timers end up in this handler; the conversation one is left to
    // refreshPendingConversations, which also has the pending rows.
    if (event->timerId() == conversationRefreshTimerId) {
        refreshPendingConversations();
        return;
    }
    if (event->timerId() != pttTimerId)
        return;
    // Qt timers repeat until killed, so this makes it fire once. The -1 tells entryPttPage and the
    // destructor that nothing is left to kill.
    killTimer(pttTimerId);
    pttTimerId = -1;
    qDebug() << "entryPttPage:" << QByteArray(20, 'a');
    emit entryPtt();
}

void InstanceMessage::exitPttPage(int index, int count)
{
    // The call is released before exitPtt goes out, so slots connected directly to it run after
    // releaseCall has returned. Without a PhoneCall the signal is still emitted.
    if (PhoneCall *call = PhoneCall::instance())
        call->releaseCall(0, -1);
    emit exitPtt();
    if (index == 2 && count == 1)
        emit getHttpUserImageSignal();
    qDebug() << "exitPttPage:" << QByteArray(20, 'b');
}

// The lambda runs on the caller's thread with the instance mutex held, and finishes before
// withInstance returns, so capturing the arguments by reference is enough. The mutex is not
// recursive: nothing reached directly from the lambda may call getInstance or withInstance. The
// same holds for the functions below.
void WebOpenChart(QString name, QString number)
{
    InstanceMessage::withInstance([&](InstanceMessage *facade) { facade->webOpenChart(name, number); });
}

void WebOpenPage(QString page)
{
    InstanceMessage::withInstance([&](InstanceMessage *facade) { facade->webOpenPage(page); });
}

// Ends in dockClickHandler, the same signal that macShowWindow emits for its other callers.
void WebShowWindow()
{
    InstanceMessage::withInstance([](InstanceMessage *facade) { facade->macShowWindow(); });
}

void openMeetingPage()
{
    InstanceMessage::withInstance([](InstanceMessage *facade) { facade->webOpenMeetingPage(); });
}

void openUrl(QString url)
{
    // Any local program can call this through the web-server module, and the page opens inside
    // the program: nothing but a web address gets that far.
    const QUrl address(url, QUrl::StrictMode);
    const QString scheme = address.scheme().toLower();
    if (!address.isValid() || address.host().isEmpty()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        // The caller chooses the length of the address, so the log takes its first 200 characters.
        qWarning() << "openUrl: only http and https addresses are opened, not" << url.left(200);
        return;
    }
    // Passes on the text as it was given, not the parsed form.
    InstanceMessage::withInstance([&](InstanceMessage *facade) { facade->webOpenUrl(url); });
}

void openRepository()
{
    InstanceMessage::withInstance([](InstanceMessage *facade) { facade->webOpenRepository(); });
}
