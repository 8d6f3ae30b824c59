/*
 * Keeps what QML may use from C++ as two tables of rows, where a row pairs a description with a
 * function that carries out the registration. Small builder functions make the rows; building a
 * table runs none of these functions. registerTypes() applies the whole first table without an
 * engine. The two set-up calls each walk the second table and apply the rows of their phase whose
 * condition the switches meet. Rows run in table order, and some depend on an earlier one, so
 * position in the table is part of the behaviour.
 */
#include "qmlboundary.h"

#include "app/appstate.h"
#include "app/authinfo.h"
#include "app/manager.h"
#include "contact/grouplistmodel.h"
#include "customized_version/customizedversion.h"
#include "dav/uploadproject.h"
#include "imagepicker/cutScreen/cuthandle.h"
#include "imagepicker/cutScreen/pixmapitem.h"
#include "imagepicker/desktop/imagepicker.h"
#include "imagepicker/desktop/imageview.h"
#include "instant_message/SMS_STRUCT.h"
#include "launcher/launcher.h"
#include "korvanephoneimpl/abstractsoftphonesdk.h"
#include "libchatwire/imenums.h"
#include "location/locationservice.h"
#include "loginflag.h"
#include "meeting/meetingengine.h"
#include "meeting/meetingevent.h"
#include "meeting/meetingmember.h"
#include "meeting/meetingrecord.h"
#include "meeting/meetingroom.h"
#include "meeting/memberrequest.h"
#include "message/clipboard.h"
#include "message/instancemessage.h"
#include "message/messageformat.h"
#include "message/messageimageprovider.h"
#include "message/messagemedia.h"
#include "model/companycontactgrouplistmodel.h"
#include "model/companycontactlistmodel.h"
#include "os/devicemanager.h"
#include "os/networkquality.h"
#include "os/pay/paydata.h"
#include "os/pay/payresult.h"
#include "os/pay/paythread.h"
#include "phone/desktopcall.h"
#include "phone/httptransfercall.h"
#include "phone/operationlog.h"
#include "phone/phonecall.h"
#include "phone/videosurfacehandle.h"
#include "pluginmanager/pluginmanager.h"
#include "plugins/ptt/src/pttservice.h"
#include "plugins/ptt/src/pttservicestatus.h"
#include "QrcodeDel/imagecamerahandler.h"
#include "QrcodeDel/mycodeimg.h"
#include "QrcodeDel/scanimageprovider.h"
#include "QrcodeDel/videofilter.h"
#include "pluginmanager/remotedesktop.h"
#include "quick/dynamicwindow.h"
#include "sdkapi/sdkinterface.h"
#include "secret_classification/secretclassification.h"
#include "quick/itemmouse.h"
#include "quick/kvsystemtrayicon.h"
#include "server_status/serverstatus.h"
#include "settings/ConfigSettings.h"
#include "settings/PhoneSettings.h"
#include "softphonemanager/filemanager.h"
#include "softphonemanager/languagemanage.h"
#include "softphonemanager/softphonemanager.h"
#include "softphonemanager/urlmanager.h"
#include "tv/fetchpicture.h"
#include "tv/headdeal.h"
#include "tv/httpdownfile.h"
#include "tv/httphandle.h"
#include "tv/loginheartbeat.h"
#include "tv/sharepicture.h"
#include "version/versionupdater.h"
#include "web_interface/briologin.h"
#include "web_interface/camera.h"
#include "web_interface/cordova.h"
#include "web_interface/snsshare.h"
#include "web_interface/thirdauth.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDebug>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlListProperty>
#include <QUrl>

namespace {
using Row = QmlBoundary::Row;
using Kind = QmlBoundary::Kind;
using Condition = QmlBoundary::Condition;
using Phase = QmlBoundary::Phase;
using Objects = QmlBoundary::Objects;

// These URIs are what a QML page names in its import statement, so changing one breaks the pages
// that import it. They have static storage, which the rows need because they keep only the
// pointer.
const char kSoftphone[] = "com.korvane.softphone";
const char kPay[] = "com.korvane.pay";

// Builds a row that makes T creatable in QML under the given module at version 1.0.
// qmlRegisterType needs T to be a QObject with a default constructor, since QML creates the
// instances itself.
template<typename T>
Row type(const char *module, const char *name, Condition condition = Condition::Always, Phase phase = Phase::BeforeLoad)
{
    // The closure captures the two pointers and not the text, so both strings must live as long as
    // the row; literals and the constants above do. It ignores its Objects argument, which is why
    // such a row also works with an empty one.
    return {Kind::Type, module, name,
            condition,  phase,  [module, name](const Objects &) { qmlRegisterType<T>(module, 1, 0, name); }};
}

// Registers T by name with Qt's meta-type system, which queued signal connections need to copy an
// argument of that type. The name must match the spelling used in the signal's signature, scope
// included, as in "MeetingRoom::MeetingZone".
template<typename T> Row metaType(const char *name, Condition condition = Condition::Always)
{
    // There is no module, as a meta-type is not imported by pages. The phase is fixed, so a
    // meta-type row always belongs to the set-up before loading.
    return {Kind::MetaType, nullptr,           name,
            condition,      Phase::BeforeLoad, [name](const Objects &) { qRegisterMetaType<T>(name); }};
}

// Publishes a value on the engine's root context, where every component the engine loads can see
// it by its bare name.
void setContext(const Objects &objects, const char *name, const QVariant &value)
{
    // The engine is used without a check, so a row that ends up here must be applied with a
    // non-null engine.
    objects.engine->rootContext()->setContextProperty(QString::fromLatin1(name), value);
}

// A context property; `then` holds the start-up actions that follow it.
Row context(const char *name, std::function<QVariant(const Objects &)> value,
            std::function<void(const Objects &)> then = {}, Condition condition = Condition::Always,
            Phase phase = Phase::BeforeLoad)
{
    // The value is a function and not a ready QVariant, so that a singleton behind it is first
    // asked for when the row is applied, in table order, and not while the table is being built.
    return {Kind::ContextProperty, nullptr, name, condition, phase, [name, value, then](const Objects &objects) {
                // The property is set before the follow-up runs, so code started by the follow-up
                // already finds it on the context. An empty follow-up, the default, is skipped;
                // calling an empty std::function would throw.
                setContext(objects, name, value(objects));
                if (then)
                    then(objects);
            }};
}

// Taking a QObject pointer converts every derived class to the one pointer type that QML handles
// through the meta-object. The variant holds only the pointer: neither it nor the context takes
// ownership, so the object must outlive its use by QML.
QVariant object(QObject *o)
{
    return QVariant::fromValue(o);
}

// The one relay of the program's meeting engine; never deleted, like the engine.
MeetingEvent *meetingEvent()
{
    // Built on the first call and returned by later ones, so the two meeting rows that call this
    // function share one relay, whichever runs first.
    static MeetingEvent *const event = new MeetingEvent(MeetingEngine::Instance(), nullptr);
    return event;
}

// A context property that a module sets from its start-up; the program runs without the module.
Row moduleProperty(const char *name)
{
    // This row sets nothing itself. It has to stand after the pluginManager row, whose follow-up
    // starts the modules; placed earlier, it would warn even when the module is there. An unknown
    // name gives an invalid QVariant, and the only consequence is a warning.
    return {Kind::ModuleProperty, nullptr, name, Condition::Always, Phase::BeforeLoad, [name](const Objects &objects) {
                if (!objects.engine->rootContext()->contextProperty(QString::fromLatin1(name)).isValid())
                    qWarning() << name << "is not set: its module is not loaded";
            }};
}

// An image provider that start-up adds to the engine, which owns it from then on.
Row imageProvider(const char *name, std::function<QQmlImageProviderBase *()> make)
{
    return {Kind::ImageProvider, nullptr, name, Condition::Always, Phase::BeforeLoad,
            [name, make](const Objects &objects) { objects.engine->addImageProvider(QString::fromLatin1(name), make()); }};
}

// The application grid registers its singletons, image provider and import path on the engine.
Row launcherRow()
{
    // Hands the whole job to launcher_init, so the row's name is only a label and is not
    // registered anywhere.
    return {Kind::Launcher,      nullptr, "launcher_init", Condition::Always,
            Phase::BeforeLoad, [](const Objects &objects) { launcher_init(objects.engine); }};
}
} // namespace

// Holds only type and meta-type rows, all unconditional. Both properties matter, because
// registerTypes() applies these rows with no engine and checks neither condition nor phase; a row
// that needs either belongs in engineRows().
const QVector<QmlBoundary::Row> &QmlBoundary::typeRows()
{
    // Built once, on the first call; later calls return the same table.
    static const QVector<Row> rows {
        // Pages read the registration states (AppState.PH_REGISTERED); the session is "appState".
        type<AppState>(kSoftphone, "AppState"),
        type<AuthInfo>(kSoftphone, "AuthInfo"),
        type<PhoneCall>(kSoftphone, "PhoneCall"),
        type<HttpTransferCall>(kSoftphone, "HttpTransferCall"),
        type<InstanceMessage>(kSoftphone, "InstanceMessage"),
        type<Manager>("com.myclass.manager", "Manager"),
        type<ImageView>(kSoftphone, "ImageView"),
        // The main page's instance is never started.
        type<UploadProject>("com.korvane.UploadProject", "UploadProject"),
        type<ClipBoard>("com.class.clipboard", "ClipBoard"),
        type<PayData>(kPay, "PayData"),
        type<PayResult>(kPay, "PayResult"),
        type<SoftPhoneManager>(kSoftphone, "SoftPhoneManager"),
        type<headDeal>("com.korvane.headdeal", "HeadDeal"),
        type<SharePicture>("com.korvane.tv", "TvSharePicture"),
        type<FetchPicture>("com.korvane.tv", "TvFetchPicture"),
        type<HttpDownFile>("com.korvane.HttpDownFile", "HttpDownFile"),
        type<ImagePicker>(kSoftphone, "ImagePicker"),
        type<MessageFormat>(kSoftphone, "MessageFormat"),
        type<HttpHandle>("com.korvane.http", "HttpHandle"),
        type<LoginHeartBeat>("com.korvane.http", "LoginHeartBeat"),
        // Pages read only the enumeration values (PhoneSDK.ONLINE_STATE); they create no instance.
        type<AbstractSoftphoneSDK>(kSoftphone, "PhoneSDK"),
        type<VideoSurfaceHandle>(kSoftphone, "VideoSurfaceHandle"),
        type<VersionUpdater>(kSoftphone, "VersionUpdater"),
        type<GroupListModel>(kSoftphone, "GroupListModel"),
        type<MessageMedia>(kSoftphone, "MessageMedia"),
        type<CutHandle>(kSoftphone, "CutHandle"),
        type<DynamicWindow>(kSoftphone, "DynamicWindow"),
        type<PixmapItem>(kSoftphone, "PixmapItem"),
        type<OperationLog>(kSoftphone, "OperationLog"),
        type<ImageCameraHandler>(kSoftphone, "ImageCameraHandler"),
        type<FileManager>(kSoftphone, "FileManager"),
        type<DeviceManager>(kSoftphone, "DeviceManager"),
        type<CompanyContactGroupListModel>(kSoftphone, "CompanyContactGroupListModel"),
        type<CompanyContactListModel>(kSoftphone, "CompanyContactListModel"),
        type<NetworkQuality>(kSoftphone, "NetworkQuality"),
        type<Mycodeimg>(kSoftphone, "Mycodeimg"),
        type<VideoFilter>(kSoftphone, "VideoFilter"),
        type<ItemMouse>(kSoftphone, "ItemMouse"),
        type<MyMenu>(kSoftphone, "MyMenu"),
        type<MyAction>(kSoftphone, "MyAction"),
        type<MySeparator>(kSoftphone, "MySeparator"),
        type<KVSystemTrayIcon>(kSoftphone, "KVSystemTrayIcon"),
        type<DesktopCall>("com.korvane.call", "CallClass"),
        type<PayThread>(kPay, "PayThread"),
        metaType<SMS_STRUCT>("SMS_STRUCT"),
        metaType<MESSAGE_BODY_TYPE>("MESSAGE_BODY_TYPE"),
        type<LocationService>(kSoftphone, "LocationService"),
    };
    return rows;
}

// Lists both phases in one table, and each set-up call picks out its own rows. A new row must come
// after those whose effects it relies on.
const QVector<QmlBoundary::Row> &QmlBoundary::engineRows()
{
    static const QVector<Row> rows {
        context("customizedVersion", [](const Objects &) { return object(CustomizedVersion::instance()); }),
        context("secretClassification", [](const Objects &) { return object(SecretClassification::instance()); }),
        context("gConfig", [](const Objects &) { return object(SoftPhoneManager::instance()); }),
        context("gFile", [](const Objects &) { return object(FileManager::getInstance()); }),
        context("gUrl", [](const Objects &) { return object(UrlManager::getInstance()); }),
        // Making the module host loads the modules; they start once it is visible to QML.
        context(
            "pluginManager", [](const Objects &) { return object(PluginManager::instance()); },
            [](const Objects &objects) {
                // The cast gives null if the application object is not a QApplication, for
                // instance a plain QGuiApplication.
                PluginManager::instance()->mainApplicationStart(qobject_cast<QApplication *>(objects.application),
                                                                objects.engine);
            }),
        moduleProperty("webCommond"),
        context("sdkInterface", [](const Objects &) { return object(SdkInterface::getInstace()); }),
        imageProvider("ScanImageProvider", [] { return new ScanImageProvider; }),
        imageProvider("ImImage", [] { return new MessageImageProvider; }),
        context("workingDirectory",
                [](const Objects &) {
                    SoftPhoneManager::instance()->setWorkingDirectory(QCoreApplication::applicationDirPath());
                    return QVariant(QUrl::fromLocalFile(QCoreApplication::applicationDirPath()));
                }),
        // Creating the session brings up the SIP adapter on its thread.
        context("appState", [](const Objects &) { return object(AppState::instace()); }),
        // Meetings: the records and enumerations the pages read, then the engine and its relay.
        metaType<MeetingRecord>("MeetingRecord", Condition::Meetings),
        type<MeetingRoom>(kSoftphone, "MeetingRoom", Condition::Meetings),
        metaType<MeetingRoom>("MeetingRoom", Condition::Meetings),
        metaType<MeetingRoom::MeetingZone>("MeetingRoom::MeetingZone", Condition::Meetings),
        metaType<MeetingRoom::MeetingType>("MeetingRoom::MeetingType", Condition::Meetings),
        metaType<MeetingRoom::CanvaLayoutSize>("MeetingRoom::CanvaLayoutSize", Condition::Meetings),
        metaType<MeetingRoom::MeetingAVType>("MeetingRoom::MeetingAVType", Condition::Meetings),
        metaType<MeetingRoom::ConfZoneOrderType>("MeetingRoom::ConfZoneOrderType", Condition::Meetings),
        type<MeetingMember>(kSoftphone, "MeetingMember", Condition::Meetings),
        type<MemberRequest>(kSoftphone, "MemberRequest", Condition::Meetings),
        metaType<MeetingEvent::MsgType>("MeetingEvent::MsgType", Condition::Meetings),
        metaType<MeetingMember::MemberRole>("MeetingMember::MemberRole", Condition::Meetings),
        metaType<MeetingMember::MemberState>("MeetingMember::MemberState", Condition::Meetings),
        metaType<MeetingMember>("MeetingMember", Condition::Meetings),
        metaType<QVector<MeetingMember>>("QVector<MeetingMember>", Condition::Meetings),
        metaType<MemberRequest>("MemberRequest", Condition::Meetings),
        // The relay is built for the engine before the engine is published.
        context(
            "MeetingEngine",
            [](const Objects &) {
                // Called only for its effect of creating the relay; the result is dropped here and
                // published by the next row.
                meetingEvent();
                return object(MeetingEngine::Instance());
            },
            {}, Condition::Meetings),
        context(
            "MeetingEvent", [](const Objects &) { return object(meetingEvent()); }, {}, Condition::Meetings),
        // Push-to-talk: the status the pages compare, then the service (AppState started it).
        type<PTTServiceStatus>(kSoftphone, "PTTServiceStatus", Condition::MeetingsAndPtt),
        metaType<PTTServiceStatus *>("PTTServiceStatus", Condition::MeetingsAndPtt),
        metaType<PTTServiceStatus::PTTStatus>("PTTStatus", Condition::MeetingsAndPtt),
        metaType<PttService::PttMod>("PttService::PttMod", Condition::MeetingsAndPtt),
        context(
            "PttService", [](const Objects &) { return object(PttService::instance()); }, {},
            Condition::MeetingsAndPtt),
        type<RemoteDesktop>(kSoftphone, "RemoteDesktop"),
        metaType<QQmlListProperty<ServerStatus>>("QQmlListProperty<ServerStatus>"),
        type<ServerManager>(kSoftphone, "ServerManager"),
        launcherRow(),
        context("phoneSettings", [](const Objects &) { return object(PhoneSettings::instance()); }),
        // Making the bridge copies the page scripts and builds their loader; the plug-ins made at
        // start-up follow it.
        context(
            "cordova", [](const Objects &) { return object(Cordova::instance()); },
            [](const Objects &) {
                // These calls are made for the construction they cause; the returned objects are
                // not needed here. They run after "cordova" has been set on the context.
                Camera::instance();
                BrioLogin::instance();
            }),
        context("sns_share", [](const Objects &) { return object(SnsShare::instance()); }),
        context(
            "svnRevision",
            [](const Objects &) { return QVariant(QString::fromLatin1(SoftPhoneManager::kSvnRevision)); },
            [](const Objects &) {
                qDebug() << "Current revision:" << SoftPhoneManager::kSvnRevision;
                ThirdAuth::instance();
            }),
        context("languagemanage", [](const Objects &objects) { return object(objects.languageManage); }),
        type<ConfigSettings>("LanguageManage", "LanguageManage"),
        type<LoginFlag>(kSoftphone, "LoginFlag"),
        context(
            "configsettings", [](const Objects &objects) { return object(objects.configSettings); }, {},
            Condition::Always, Phase::AfterLoad),
        type<ConfigSettings>("ConfigSettings", "ConfigSettings", Condition::Always, Phase::AfterLoad),
    };
    return rows;
}

// Decides whether a row takes part in this run, from the switches alone.
bool QmlBoundary::applies(Condition condition, const Switches &switches)
{
    // Without a default label, a compiler that checks enumeration switches can point out a
    // condition added later and not handled here.
    switch (condition) {
    case Condition::Always:
        return true;
    case Condition::Meetings:
        return switches.withMeeting;
    case Condition::MeetingsAndPtt:
        // Push-to-talk counts only together with meetings: withPtt true and withMeeting false
        // gives false, so those rows are skipped.
        return switches.withMeeting && switches.withPtt;
    }
    // Reached only by a value outside the enumeration; such a row is left out.
    return false;
}

// Needs no engine, so it can run before one is created.
void QmlBoundary::registerTypes()
{
    // The empty Objects has a null engine. That is fine for type and meta-type rows, which ignore
    // it, but a context property row in this table would dereference it.
    for (const Row &row : typeRows())
        row.apply(Objects {});
}

// Declared with the configuration, where start-up looks for it; defined here so that the
// configuration never depends on the boundary, which names every subsystem's types.
void SoftPhoneManager::registerqmlType()
{
    QmlBoundary::registerTypes();
}

namespace {
// Goes over the full table on each call and applies the rows matching both phase and condition,
// keeping their relative order.
void setUpPhase(Phase phase, const Objects &objects, const QmlBoundary::Switches &switches)
{
    for (const Row &row : QmlBoundary::engineRows()) {
        if (row.phase == phase && QmlBoundary::applies(row.condition, switches))
            row.apply(objects);
    }
}
} // namespace

// Expects the engine and the application to be filled in, and the language object too, since its
// property is read from the struct here. The settings object may still be null, as only a
// later-phase row reads it.
void QmlBoundary::setUpBeforeLoad(const Objects &objects, const Switches &switches)
{
    setUpPhase(Phase::BeforeLoad, objects, switches);
}

// Applies the rows marked AfterLoad: the "configsettings" property and the ConfigSettings type.
// The caller must have filled in configSettings by now, because the pointer is read when the row
// runs.
void QmlBoundary::setUpAfterLoad(const Objects &objects, const Switches &switches)
{
    setUpPhase(Phase::AfterLoad, objects, switches);
}
