/*
 * Gives the telephony interface its base behaviour and keeps the state that does not depend on an
 * implementation. The call, media and window commands have no effect here beyond a fixed answer or
 * a log line, and an implementation overrides what it supports. Three pieces of state have working
 * code: the SDK state, which is announced when it changes, the extra headers shared by the
 * process, and the personal data, which goes to the user file and is cached in parsed form.
 * connectSgngalsToThread ties initSDK to the start of a thread.
 */
#include "abstractsoftphonesdk.h"

#include "softphonemanager/softphonemanager.h"
#include "outsidejson.h"

#include <QDebug>
#include <QJsonDocument>
#include <QMutexLocker>
#include <QThread>

QMutex AbstractSoftphoneSDK::s_extraHeadsMutex;
QString AbstractSoftphoneSDK::extraHeads = QStringLiteral("X-A:7989;X-T:xxxxxxxxxxxx");
// Indexed by the numeric value of SDK_STATE, so the order must follow the enumeration:
// ONLINE_STATE is 2 and finds the third text.
const char *const AbstractSoftphoneSDK::sdkStateText[4] = {
    "NOT_CONFIRMED",
    "OFFLINE_STATE",
    "ONLINE_STATE",
    "OFFLINE_TO_ONLINE_STATE",
};

namespace {
// Shared by setPersonalData and getPersonalData. With another key, data already stored under this
// one would no longer be found.
const char kPersonalDataKey[] = "PersonalData";
} // namespace

AbstractSoftphoneSDK::AbstractSoftphoneSDK(QObject *parent)
    : ServerStatus(QStringLiteral("SIP"), parent)
{
    // A queued connection copies its arguments through Qt's meta-type system and finds the types
    // by name. Without these registrations, signals carrying them could not be delivered to an
    // object on another thread.
    qRegisterMetaType<AbstractSoftphoneSDK::SDK_STATE>("AbstractSoftphoneSDK::SDK_STATE");
    qRegisterMetaType<UserInfo>("UserInfo");
    qRegisterMetaType<QList<UserInfo>>("QList<UserInfo>");
    qRegisterMetaType<QList<GroupInfo>>("QList<GroupInfo>");
    qRegisterMetaType<AviableCallInfoList>("AviableCallInfoList");
    // A value in the user file replaces the built-in headers for the whole process.
    const QString heads = SoftPhoneManager::s_value(QStringLiteral("extraHeads")).toString();
    // An empty or absent value leaves the current headers alone, so it cannot be used to clear
    // them. The test runs at each construction, and a stored value then also replaces what an
    // earlier setExtraHeads call put in.
    if (!heads.isEmpty())
        setExtraHeads(heads);
}

AbstractSoftphoneSDK::~AbstractSoftphoneSDK() = default;

QString AbstractSoftphoneSDK::getSDKInfo()
{
    return QStringLiteral("AbstractSoftphoneSDK");
}

AbstractSoftphoneSDK::SDK_STATE AbstractSoftphoneSDK::getSdkState() const
{
    // The atomic holds a plain int, hence the cast back. The result is a snapshot that another
    // thread may outdate at once.
    return static_cast<SDK_STATE>(sdkState.load());
}

void AbstractSoftphoneSDK::setSdkState(const SDK_STATE &state)
{
    // exchange stores the new state and returns the old one in a single step, so two threads that
    // both move OFFLINE_STATE to ONLINE_STATE cause one signal: the second gets ONLINE_STATE back
    // and stays silent. The state is stored before the signal goes out, so a directly connected
    // slot does not read the old value.
    if (sdkState.exchange(state) != state)
        emit sdkStateChanged(state);
}

void AbstractSoftphoneSDK::notifyGroupDataChanged(QList<GroupInfo> groupList)
{
    emit groupDataChanged(groupList);
}

void AbstractSoftphoneSDK::notifyGroupDataChanged(QString groupID, int state)
{
    emit groupDataChanged(groupID, state);
}

QString AbstractSoftphoneSDK::getSdkStateText(SDK_STATE state)
{
    const int index = static_cast<int>(state);
    // The index is tested before the table is read: a number outside 0 to 3 that was cast to
    // SDK_STATE gives an empty string.
    return index >= 0 && index < 4 ? QString::fromLatin1(sdkStateText[index]) : QString();
}

void AbstractSoftphoneSDK::setExtraHeads(const QString &heads)
{
    QMutexLocker lock(&s_extraHeadsMutex);
    extraHeads = heads;
}

QString AbstractSoftphoneSDK::getExtraHeads()
{
    QMutexLocker lock(&s_extraHeadsMutex);
    // The copy is made before the lock is released, so a setExtraHeads call on another thread
    // cannot change the string during it.
    return extraHeads;
}

void AbstractSoftphoneSDK::connectSgngalsToThread(QThread *thread)
{
    // Being queued, the call runs in the event loop of the thread this object lives in, so the
    // object has to be moved to the given thread if initSDK is to run there. The slot is virtual,
    // so an override is reached. Connecting twice would run initSDK twice for one start.
    connect(thread, &QThread::started, this, &AbstractSoftphoneSDK::initSDK, Qt::QueuedConnection);
}

void AbstractSoftphoneSDK::start() { }

void AbstractSoftphoneSDK::stop() { }

// The base has no telephony library behind it, so false says that nothing was set up. The other
// bool commands answer in the same way.
bool AbstractSoftphoneSDK::initSDK()
{
    return false;
}

bool AbstractSoftphoneSDK::makeVoiceCall(QString, bool, long)
{
    return false;
}

bool AbstractSoftphoneSDK::answerCall(long, int)
{
    return false;
}

bool AbstractSoftphoneSDK::releaseCall(long, int)
{
    return false;
}

bool AbstractSoftphoneSDK::holdCall(bool, long, int)
{
    return false;
}

bool AbstractSoftphoneSDK::callVideoto(QString, bool)
{
    return false;
}

bool AbstractSoftphoneSDK::registerToServer(QString, int, QString, QString, QString, QString, bool)
{
    return false;
}

bool AbstractSoftphoneSDK::unRegisterAll(long, bool)
{
    return false;
}

bool AbstractSoftphoneSDK::subscribeSipPrenseceSlot(QString, long)
{
    return false;
}

bool AbstractSoftphoneSDK::purgeAccountSlot(long, bool)
{
    return false;
}

bool AbstractSoftphoneSDK::sendDtmf(QString, int)
{
    return false;
}

bool AbstractSoftphoneSDK::sendInfo(QString, QString, int)
{
    return false;
}

bool AbstractSoftphoneSDK::isSpeakerOn()
{
    return false;
}

bool AbstractSoftphoneSDK::setSpeakerOn(bool)
{
    return false;
}

bool AbstractSoftphoneSDK::isMicphoneMuted()
{
    return false;
}

bool AbstractSoftphoneSDK::setMicphoneMuted(bool)
{
    return false;
}

void AbstractSoftphoneSDK::createMucRoom(QString, QString, QString, ROOM_TYPE)
{
    // A void command has no result to give back, so the log line is the one trace that this base
    // body ran.
    qDebug() << "AbstractSoftphoneSDK::createMucRoom...";
}

void AbstractSoftphoneSDK::setParameter(unsigned int, QVariant)
{
    qDebug() << "AbstractSoftphoneSDK::setParameter...";
}

void AbstractSoftphoneSDK::setCameraParameter(QVariant)
{
    qDebug() << "AbstractSoftphoneSDK::setCameraParameter...";
}

void AbstractSoftphoneSDK::getCodecs()
{
    qDebug() << "AbstractSoftphoneSDK::getCodecs...";
}

void AbstractSoftphoneSDK::setCodecPriority(QString, int)
{
    qDebug() << "AbstractSoftphoneSDK::setCodecPriority...";
}

void AbstractSoftphoneSDK::setWindowParameter(QVariant)
{
    qDebug() << "AbstractSoftphoneSDK::setWindowParameter...";
}

void AbstractSoftphoneSDK::switchInputCameraSlot() { }

void AbstractSoftphoneSDK::changeCamera(int, int, QString) { }

void AbstractSoftphoneSDK::changeWindow(int, int, QString) { }

void AbstractSoftphoneSDK::setRXValue(float) { }

void AbstractSoftphoneSDK::setTXValue(float) { }

bool AbstractSoftphoneSDK::inputCameraIsFront()
{
    return false;
}

QString AbstractSoftphoneSDK::callStaticInfo(long)
{
    // An empty string stands for no information, as false does in the bool commands.
    return QString();
}

bool AbstractSoftphoneSDK::callMcastReciever()
{
    return false;
}

bool AbstractSoftphoneSDK::callstopMcaster(bool)
{
    return false;
}

bool AbstractSoftphoneSDK::callMcastSender()
{
    return false;
}

bool AbstractSoftphoneSDK::acceptSubScribe(QString, QString, bool)
{
    qDebug() << "AbstractSoftphoneSDK::acceptSubScribe...";
    return false;
}

bool AbstractSoftphoneSDK::subScribe(QString, QString, QString)
{
    qDebug() << "AbstractSoftphoneSDK::subScribe...";
    return false;
}

bool AbstractSoftphoneSDK::unSubScribe(QString, QString, QString)
{
    qDebug() << "AbstractSoftphoneSDK::unSubScribe...";
    return false;
}

bool AbstractSoftphoneSDK::enableVideo(bool)
{
    return false;
}

bool AbstractSoftphoneSDK::showOutgoingWindow()
{
    return false;
}

bool AbstractSoftphoneSDK::showIncominWindow()
{
    return false;
}

bool AbstractSoftphoneSDK::hideOutgoingWindow()
{
    return false;
}

bool AbstractSoftphoneSDK::hideIncominWindow()
{
    return false;
}

bool AbstractSoftphoneSDK::addIncominVideo()
{
    return false;
}

bool AbstractSoftphoneSDK::removeIncominVideo()
{
    return false;
}

bool AbstractSoftphoneSDK::redirectCall(QString, int)
{
    return false;
}

bool AbstractSoftphoneSDK::xferCall(QString)
{
    return false;
}

bool AbstractSoftphoneSDK::developeTestapi(int, QString)
{
    return false;
}

void AbstractSoftphoneSDK::uploadVCardInfo(QString)
{
    qDebug() << "AbstractSoftphoneSDK::uploadVCardInfo...";
}

void AbstractSoftphoneSDK::keepAlive() { }

bool AbstractSoftphoneSDK::registerToSipServerSlot()
{
    return false;
}

void AbstractSoftphoneSDK::enbaleSoudDeviceSlot(bool) { }

void AbstractSoftphoneSDK::interSleep() { }

void AbstractSoftphoneSDK::backgroundEvent() { }

void AbstractSoftphoneSDK::offlineEvent() { }

void AbstractSoftphoneSDK::putCallInConfereceSlot() { }

void AbstractSoftphoneSDK::regRetryTimerSlot() { }

void AbstractSoftphoneSDK::bacgroudModEableSlot(bool) { }

// Stores the text as it came, then replaces the cached object. Text that is refused, or that is
// JSON but not an object, leaves the cache empty, and getPersonalData then goes back to the stored
// copy.
void AbstractSoftphoneSDK::setPersonalData(QString value)
{
    // Base64 is pure ASCII, so text in any script survives the Latin-1 conversions here and in
    // getPersonalData.
    SoftPhoneManager::s_setValue(QString::fromLatin1(kPersonalDataKey), QString::fromLatin1(value.toUtf8().toBase64()));
    // Parsed before the lock is taken, so a reader waits for an assignment and not for the parse.
    // A null document gives an empty object.
    const QJsonObject parsed = OutsideJson::parse(value.toUtf8()).object();
    QMutexLocker lock(&m_personalDataMutex);
    m_personalData = parsed;
}

// Loads the stored data on first use and answers from the cache afterwards. Emptiness is the sign
// of "not loaded", so a stored {} is read and parsed again at each call. The lock is held through
// the load: a setPersonalData call running meanwhile assigns its newer object after the loaded one
// and is not overwritten by it.
QJsonObject AbstractSoftphoneSDK::getPersonalData()
{
    QMutexLocker lock(&m_personalDataMutex);
    if (m_personalData.isEmpty()) {
        const QByteArray stored
            = SoftPhoneManager::s_value(QString::fromLatin1(kPersonalDataKey)).toString().toLatin1();
        // Nothing stored yet is a normal state and gives an empty object without a warning.
        if (stored.isEmpty())
            return m_personalData;
        // Stored as the pages gave it, so it is checked as outside text.
        OutsideJson::Verdict verdict = OutsideJson::Accepted;
        const QJsonDocument doc = OutsideJson::parse(QByteArray::fromBase64(stored), &verdict);
        // Valid JSON can fail this test too: [1,2] is accepted by the check but is an array, and
        // is logged as "another value".
        if (!doc.isObject())
            qWarning() << "getPersonalData: the stored personal data is not a JSON object:"
                       << (verdict != OutsideJson::Accepted ? OutsideJson::describe(verdict) : "another value");
        // Empty for a refused text or an array, so the cache still counts as not loaded and the
        // next call tries, and warns, again.
        m_personalData = doc.object();
    }
    return m_personalData;
}

void AbstractSoftphoneSDK::startRecord(QString) { }

void AbstractSoftphoneSDK::stopRecord() { }

void AbstractSoftphoneSDK::changeCameraSlot(int, int, QString) { }
