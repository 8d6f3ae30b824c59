// Remote desktop over chat: the requests and answers two users' programs exchange over the IM
// service, the questions put to the user, and when the projector and the viewer start. The module
// "im" starts the same requests for local programs.
//
// Neither the IM service nor the peer is trusted with more than its own share of the exchange:
// an answer counts only from the asked peer, once, within the answer window; the projector streams
// only through the own profile's IM server; received credentials stay out of rows and pages.

#include "message/instancemessage.h"

#include "common/logredact.h"
#include "customized_version/customizedversion.h"
#include "instant_message/abstractimsdk.h"
#include "instant_message/abstractimsdkfactory.h"
#include "message/remotedesktopexchanges.h"
#include "outsidejson.h"
#include "phoneqapplication.h"
#include "pluginmanager/remotedesktop.h"

#include <QApplication>
#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <atomic>

namespace {

using Exchanges = RemoteDesktopExchanges;

// Milliseconds. Atomic because a module command may read it on its own thread while
// setRemoteDesktopAnswerWindow stores a new value.
std::atomic<int> s_answerWindowMs {InstanceMessage::kRemoteDesktopAnswerWindowMs};
// One question from module "im" at a time: a second caller is refused at once.
std::atomic<bool> s_moduleAsking {false};

// Keys shared by the code that builds a body and the code that reads one: "accepted" and
// "conn_info" are written in answerRemoteDesktop and read in remoteDesktopResponseIn, so a changed
// spelling breaks the exchange with peers that still use the old one.
const QString kCmd = QStringLiteral("cmd");
const QString kAccepted = QStringLiteral("accepted");
const QString kConnInfo = QStringLiteral("conn_info");
const QString kLanFirst = QStringLiteral("lanFirst");
const QString kLanOnly = QStringLiteral("lanOnly");
const QString kPassword = QStringLiteral("password");
const QString kServerAddr = QStringLiteral("serverAddr");
const QString kTo = QStringLiteral("to");

// Sent as "w" and "h" of a control request; a module's request keeps its own values and gets these
// just for the keys it lacks.
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// What may be logged of a request, an answer or a projector object: no credentials.
QString forLog(const QJsonObject &object)
{
    // The redaction works on text, so the object is serialized first.
    return LogRedact::text(compact(object));
}

// A peer's body: an object when it passes the check, otherwise empty, with the verdict logged.
QJsonObject peerBody(const char *what, const QString &from, const QString &body)
{
    OutsideJson::Verdict verdict = OutsideJson::NotJson;
    const QJsonDocument document = OutsideJson::parse(body.toUtf8(), &verdict);
    // Accepted JSON need not hold an object, an array being one example; the log then says "no
    // object" instead of a verdict.
    if (verdict != OutsideJson::Accepted || !document.isObject()) {
        qWarning() << what << "from" << from << "is not a JSON object:"
                   << (verdict != OutsideJson::Accepted ? OutsideJson::describe(verdict) : "no object")
                   << "- read as empty";
        // Callers go on with the empty object: a request is still put to the user and its options
        // take their defaults, while an answer fails the test for "accepted" and is dropped.
        return {};
    }
    return document.object();
}

// Chooses between two ways of asking. Nonzero: message boxes, with nothing stored. Zero: a row is
// stored and the pages are told by signal, and the user's answer arrives later through
// sendRemoteDesktopResponseFun.
bool dialogMode()
{
    return CustomizedVersion::instance()->getRemoteDesktopDialogType() != 0;
}

// The parameter of the "ShowWindow" message. controlMe is true when the peer controls this desktop
// and false when this side views the peer's.
QString showWindowParam(const QString &from, bool controlMe)
{
    return QString::fromUtf8(
        QJsonDocument(QJsonObject {{QStringLiteral("from"), from}, {QStringLiteral("controlMe"), controlMe}}).toJson());
}

// A question on top of everything, No unless the user says Yes; Escape, closing the box or the
// answer window running out refuse. Main thread.
bool askUser(const QString &text, const QString &informative)
{
    // A QMessageBox needs a QApplication; creating a widget under a plain core or GUI application
    // aborts the program. With nobody to ask, the answer is no.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        qWarning() << "remote desktop: no widget application to ask the user in: refused";
        return false;
    }
    QMessageBox box;
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.setIcon(QMessageBox::Question);
    box.setText(text);
    box.setInformativeText(informative);
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    // The box is the timer's context object, so a shot still pending when the function returns is
    // cancelled with the box and the lambda cannot touch a destroyed one.
    QTimer::singleShot(InstanceMessage::remoteDesktopAnswerWindow(), &box, [&box] {
        qInfo() << "remote desktop: no answer in time, refused";
        box.done(QMessageBox::No);
    });
    // exec() runs a nested event loop: other queued slots, further requests among them, can run
    // before it returns. Comparing with Yes makes No, Cancel and a timeout all refuse.
    return box.exec() == QMessageBox::Yes;
}

// Unlike askUser this box has no timer: the call returns when the user closes it. Without a widget
// application the text is dropped.
void tellUser(const QString &text)
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    QMessageBox box;
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.setText(text);
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}

// What the module host keeps under "im" for the life of the process, while the facade comes and
// goes with its QML engine.
class ImModuleForwarder : public TavModInterface
{
public:
    // This and commandMod go through static functions, so the object needs no facade of its own
    // and stays valid while none exists.
    ModConfig getModConfig() override { return InstanceMessage::imModConfig(); }
    bool commandMod(void *in, unsigned long, void *, unsigned long *) override
    {
        // The pointer must be to a live QJsonObject; the length and the output arguments are
        // ignored. Null returns false.
        return in && InstanceMessage::runImCommand(*static_cast<const QJsonObject *>(in));
    }
};

} // namespace

int InstanceMessage::remoteDesktopAnswerWindow()
{
    return s_answerWindowMs.load();
}

// Affects requests registered and boxes opened from now on; an exchange already under way was
// given the earlier value.
void InstanceMessage::setRemoteDesktopAnswerWindow(int msecs)
{
    s_answerWindowMs.store(msecs);
}

// ---- requests and answers --------------------------------------------------------------------

void InstanceMessage::remoteDesktopInit()
{
    using I = AbstractImSDK;
    using M = InstanceMessage;
    // Dropped before being connected again, so that a repeated call leaves one connection per
    // signal. With two, a single control request would open two boxes or store two rows.
    disconnect(imSdk, &I::remoteDesktopControlRequestSignal, this, &M::remoteDesktopControlRequestSlot);
    disconnect(imSdk, &I::remoteDesktopControlResponseSignal, this, &M::remoteDesktopControlResponseSlot);
    disconnect(imSdk, &I::remoteDesktopBeControlRequestSignal, this, &M::remoteDesktopBeControlRequestSlot);
    disconnect(imSdk, &I::remoteDesktopBeControlResponseSignal, this, &M::remoteDesktopBeControlResponseSlot);
    // Emitted on the IM library's thread: the slots run queued, here.
    connect(imSdk, &I::remoteDesktopControlRequestSignal, this, &M::remoteDesktopControlRequestSlot);
    connect(imSdk, &I::remoteDesktopControlResponseSignal, this, &M::remoteDesktopControlResponseSlot);
    connect(imSdk, &I::remoteDesktopBeControlRequestSignal, this, &M::remoteDesktopBeControlRequestSlot);
    connect(imSdk, &I::remoteDesktopBeControlResponseSignal, this, &M::remoteDesktopBeControlResponseSlot);
}

// To be called after each startPojector: the number returned names that run, and isLastProjector
// later tells whether the projector has since been started for another request.
quint64 InstanceMessage::remoteDesktopProjectorStarted()
{
    return remoteDesktopExchanges->projectorStarted();
}

// Opens the exchange that remoteDesktopResponseIn later takes. Call it before the message is sent,
// or a quick answer finds no open request and is dropped. projector is the run started for this
// offer, 0 when there is none.
void InstanceMessage::remoteDesktopRequestSent(const QString &to, bool beControl, quint64 projector)
{
    // Read once, so the registered window and the timer below agree even if the setting changes in
    // between.
    const int window = remoteDesktopAnswerWindow();
    const Exchanges::Kind kind = beControl ? Exchanges::BeControl : Exchanges::Control;
    const quint64 serial = remoteDesktopExchanges->sent(to, kind, projector, window);
    // The timer exists to stop a projector. Without one there is nothing to stop, and a late
    // answer is still recognized when it is taken.
    if (!projector)
        return;
    // Armed on the facade's thread, whichever thread sent the request.
    QPointer<InstanceMessage> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, to, serial, window] {
            // The facade is the timer's context, so the shot is dropped if the facade is destroyed
            // first.
            QTimer::singleShot(window, self, [self, to, serial] {
                quint64 run = 0;
                // The serial ties the timer to this very offer. If the offer is no longer open,
                // because the peer has answered for example, there is nothing left to do.
                if (!self || !self->remoteDesktopExchanges->expire(to, Exchanges::BeControl, serial, &run))
                    return;
                // Say an offer to A starts a run and an offer to B starts the next. When A's
                // window ends, its run is no longer the last, and stopping the projector would cut
                // off B.
                if (!self->remoteDesktopExchanges->isLastProjector(run)) {
                    qInfo() << "remote desktop: offer to" << to << "unanswered; the projector serves a later request";
                    return;
                }
                qInfo() << "remote desktop: offer to" << to << "unanswered in time, projector stopped";
                RemoteDesktop::stopPojector();
            });
        },
        Qt::QueuedConnection);
}

// Entry for the user's own requests. With controlMe false it asks to control the peer; with true
// it offers this desktop, which means starting the projector first, since the object that call
// returns is the body of the offer.
void InstanceMessage::sendRemoteDesktopRequestFun(bool controlMe, QString from, QString to)
{
    // The row stays whatever happens next.
    imSdk->insertRemoteMessageSend(Exchanges::bareId(from), Exchanges::bareId(to), QStringLiteral("{}"), controlMe);
    const QString serverAddr = RemoteDesktop::ownServerAddr();
    if (!controlMe) {
        const QJsonObject body {{kCmd, QStringLiteral("rdControl")}, {QStringLiteral("h"), kHeight},
                                {kLanFirst, true},
                                {kLanOnly, false},
                                {kServerAddr, serverAddr},
                                {kTo, to},
                                {QStringLiteral("w"), kWidth}};
        // Nothing is started on this side yet, hence run 0: the viewer waits for the "conn_info"
        // of an accepting answer.
        remoteDesktopRequestSent(to, false, 0);
        imSdk->remoteDesktopControl(to, compact(body));
        return;
    }
    // The first argument is the LAN-only choice, which the other callers take from the request; an
    // own offer does not restrict itself to the LAN.
    const QJsonObject projector = RemoteDesktop::startPojector(false, to, serverAddr);
    const quint64 run = remoteDesktopProjectorStarted();
    qDebug().noquote() << "remoteDesktopBeControl:" << forLog(projector);
    remoteDesktopRequestSent(to, true, run);
    imSdk->remoteDesktopBeControl(to, compact(projector));
}

// An offer without a body. No projector is started here, so run 0 is registered and no timer is
// armed, but the peer's answer still needs the open exchange to be accepted.
bool InstanceMessage::remoteDesktopBeControl(QString to)
{
    remoteDesktopRequestSent(to, true, 0);
    return imSdk->remoteDesktopBeControl(to);
}

void InstanceMessage::remoteDesktopControlRequestSlot(QString from, QString to, QString body)
{
    qDebug().noquote() << "KorvaneImSDK remoteDesktopControlRequestSlot....from:" << from << "\n"
                       << LogRedact::text(body);
    // True: the peer wants to control this desktop.
    remoteDesktopRequestIn(true, from, to, body);
}

void InstanceMessage::remoteDesktopBeControlRequestSlot(QString from, QString to, QString body)
{
    qDebug().noquote() << "KorvaneImSDK remoteDesktopBeControlRequestSlot....from:" << from << "\n"
                       << LogRedact::text(body);
    // False: the peer offers its own desktop to be controlled from here.
    remoteDesktopRequestIn(false, from, to, body);
}

// Common path of both kinds of request. In dialog mode the question is asked and answered before
// this returns; otherwise the request is stored and announced, and the exchange continues when
// sendRemoteDesktopResponseFun is called.
void InstanceMessage::remoteDesktopRequestIn(bool controlMe, const QString &from, const QString &to,
                                             const QString &body)
{
    QJsonObject request = peerBody(controlMe ? "control request" : "be-controlled request", from, body);
    if (dialogMode()) {
        // Nothing stored: the request lives only as long as the box.
        const bool agreed = controlMe ? askUser(tr("%1想要控制您的桌面.").arg(from), tr("是否同意%1控制?").arg(from))
                                      : askUser(tr("%1请求协助.").arg(from), tr("是否同意%1协助?").arg(from));
        // The request still holds its password here: it goes straight to the viewer, so nothing
        // has to be set aside.
        answerRemoteDesktop(controlMe, from, request, agreed);
        return;
    }
    // An offer without a password is kept too, as an undefined value: the kept entry is also what
    // shows sendRemoteDesktopResponseFun that an offer awaits its answer.
    if (!controlMe) {
        // The credentials wait here for the user's accept; the row and the pages never see them.
        remoteDesktopExchanges->keepCredentials(from, request.value(kPassword), remoteDesktopAnswerWindow());
        request.remove(kPassword);
    }
    const QString shown = compact(request);
    // The row is stored under the ids bareId gives, while the signal passes them on as received.
    // The answer must name the peer in that received form, because the credentials are kept under
    // it.
    imSdk->insertRemoteMessageRecieved(Exchanges::bareId(from), Exchanges::bareId(to), shown, controlMe);
    emit remoteDesktopControlRequestSignal(controlMe, from, to, shown);
}

// Answers a request shown by the pages. Here "to" is the peer that asked, the "from" of
// remoteDesktopRequestIn.
void InstanceMessage::sendRemoteDesktopResponseFun(bool controlMe, QString from, QString to, QString jsonBody,
                                                   bool agreed)
{
    Q_UNUSED(from)
    qDebug() << "sendRemoteDesktopResponseFun" << (controlMe ? "true" : "false") << (agreed ? "true" : "false");
    QJsonObject request = OutsideJson::parse(jsonBody.toUtf8()).object();
    if (!controlMe) {
        QJsonValue password;
        // Taken for a refusal as well, so an offer is answered once: a second click finds nothing
        // waiting and sends nothing.
        if (!remoteDesktopExchanges->takeCredentials(to, &password)) {
            qWarning() << "sendRemoteDesktopResponseFun: no be-controlled request of" << to
                       << "waits for an answer (answered, or older than the answer window): nothing sent";
            return;
        }
        // An undefined value means the offer came without a password. Inserting one into a
        // QJsonObject would remove the key rather than set it.
        if (!password.isUndefined())
            request.insert(kPassword, password);
    }
    answerRemoteDesktop(controlMe, to, request, agreed);
}

// Where the dialog and the page routes meet. What the user agreed to is started first and the
// answer sent last, because an accepted control request must carry the connection data of the
// projector. A refusal sends just {"accepted":false}.
void InstanceMessage::answerRemoteDesktop(bool controlMe, const QString &to, QJsonObject request, bool agreed)
{
    QJsonObject answer {{kAccepted, agreed}};
    if (controlMe) {
        if (agreed) {
            emit remoteMessage(QStringLiteral("ShowWindow"), showWindowParam(to, true));
            // The desktop goes through the own server only, whatever the request names.
            const QString own = RemoteDesktop::ownServerAddr();
            const QString named = request.value(kServerAddr).toString();
            // Only for the log: the address passed to the projector is the own one in either case.
            if (request.contains(kServerAddr) && named != own)
                qWarning() << "remote desktop: control request of" << to << "names the server" << named
                           << "- the projector uses the own" << own;
            // From the request, the LAN-only choice alone reaches the projector; a missing or
            // non-boolean value counts as false.
            QJsonObject projector
                = RemoteDesktop::startPojector(request.value(kLanOnly).toBool(false), to, own);
            // The number is not needed, but the start must be counted: an earlier offer that is
            // refused or runs out then sees that its run is not the last and leaves this projector
            // running.
            remoteDesktopProjectorStarted();
            // Handed back to the peer, whose viewer receives it as part of "conn_info"; true when
            // the request did not say.
            projector.insert(kLanFirst, request.value(kLanFirst).toBool(true));
            answer.insert(kConnInfo, projector);
        }
        qDebug().noquote() << "remoteDesktopControlReply:" << forLog(answer);
        imSdk->remoteDesktopControlReply(to, compact(answer));
        return;
    }
    if (agreed) {
        emit remoteMessage(QStringLiteral("ShowWindow"), showWindowParam(to, false));
        // The offer itself is the connection data, with the password that was set aside put back
        // in by now.
        RemoteDesktop::startConnect(request);
    }
    // No "conn_info" in this direction: the peer made the offer and its projector data came with
    // it.
    qDebug().noquote() << "remoteDesktopBeControlReply:" << forLog(answer);
    imSdk->remoteDesktopBeControlReply(to, compact(answer));
}

void InstanceMessage::remoteDesktopControlResponseSlot(QString from, QString to, QString body)
{
    Q_UNUSED(to)
    qDebug().noquote() << "InstanceMessage remoteDesktopControlResponseSlot....from:" << from << LogRedact::text(body);
    remoteDesktopResponseIn(false, from, body);
}

void InstanceMessage::remoteDesktopBeControlResponseSlot(QString from, QString to, QString body)
{
    Q_UNUSED(to)
    qDebug().noquote() << "KorvaneImSDK remoteDesktopBeControlResponseSlot....from:" << from
                       << LogRedact::text(body);
    remoteDesktopResponseIn(true, from, body);
}

// Handles the answer to an own request. controlHe is true for the answer to an offer of this
// desktop, so the peer is then the one in control; false for the answer to a request to control
// the peer.
void InstanceMessage::remoteDesktopResponseIn(bool controlHe, const QString &from, const QString &body)
{
    const QJsonObject answer = peerBody("remote-desktop answer", from, body);
    // Checked before the exchange is taken, so a malformed answer does not use up the open request
    // and a proper one can still follow.
    if (!answer.contains(kAccepted)) {
        qWarning() << "InstanceMessage remoteDesktopControlResponseSlot data format  error";
        return;
    }
    quint64 projector = 0;
    // Both the peer and the kind must match: an answer to a control request cannot close an open
    // offer to the same peer. For an offer, projector receives the run registered with it.
    const Exchanges::Answer taken
        = remoteDesktopExchanges->take(from, controlHe ? Exchanges::BeControl : Exchanges::Control, &projector);
    if (taken != Exchanges::Taken) {
        qWarning() << "remote desktop: answer of" << from << "dropped:"
                   << (taken == Exchanges::Late ? "after the answer window"
                                                : "no open request of that kind (unasked, or answered already)");
        return;
    }
    // Anything but a JSON true is a refusal: the text "true" or the number 1 gives false.
    const bool accepted = answer.value(kAccepted).toBool(false);
    if (accepted)
        emit remoteMessage(QStringLiteral("ShowWindow"), showWindowParam(from, controlHe));
    // The projector has been running since the offer was made, so a refusal has to end it, unless
    // a later request has started it anew.
    if (controlHe && !accepted && remoteDesktopExchanges->isLastProjector(projector)) {
        // The offer is over: its credentials must not stay usable.
        qInfo() << "remote desktop: offer refused by" << from << "- projector stopped";
        RemoteDesktop::stopPojector();
    }
    const bool dialog = dialogMode();
    // In dialog mode the pages hold no row for the exchange; the user is told by a box below
    // instead.
    if (!dialog)
        emit remoteDesktopControlResponseSignal(controlHe, from, accepted);
    if (!controlHe) {
        if (accepted) {
            QJsonObject connInfo = answer.value(kConnInfo).toObject();
            // The viewer starts in both modes, with the connection data the peer's projector
            // returned.
            RemoteDesktop::startConnect(connInfo);
        } else if (dialog) {
            tellUser(tr("%1拒绝了您的桌面控制请求.").arg(from));
        }
        return;
    }
    // Nothing to start for an accepted offer, as the projector already runs; the user is just told
    // the outcome.
    if (dialog)
        tellUser(accepted ? tr("%1同意了控制您的桌面控制请求.").arg(from) : tr("%1拒绝了控制您的桌面控制请求.").arg(from));
}

// Ends the projector whichever request it serves, with no check of the run. Open exchanges are not
// closed here.
void InstanceMessage::stopCurrentRemoteDesktop()
{
    RemoteDesktop::stopPojector();
}

void InstanceMessage::stopCurrentRender()
{
    RemoteDesktop::stopRender();
}

// ---- module "im" -----------------------------------------------------------------------------

TavModInterface::ModConfig InstanceMessage::imModConfig()
{
    // One description for both the facade and the forwarder, so the host sees the same module
    // through either.
    return {"im", QObject::tr("im internal 服务").toStdString(), false};
}

TavModInterface::ModConfig InstanceMessage::getModConfig()
{
    return imModConfig();
}

bool InstanceMessage::commandMod(void *in, unsigned long, void *, unsigned long *)
{
    return in && runImCommand(*static_cast<const QJsonObject *>(in));
}

TavModInterface *InstanceMessage::imModule()
{
    // Created on the first call, which C++ makes thread-safe for a local static, and never
    // deleted: the host may hold the pointer until the process ends.
    static TavModInterface *const module = new ImModuleForwarder;
    return module;
}

namespace {

// Asks the user, on the main thread, whether a local program may offer the desktop to `to`.
bool userLetsModuleOffer(const QString &to)
{
    bool expected = false;
    // Tests and sets in one step, so of two callers arriving together just one gets to ask.
    if (!s_moduleAsking.compare_exchange_strong(expected, true)) {
        qWarning() << "module im: rdBeControl while the user is asked about another: refused";
        return false;
    }
    bool agreed = false;
    // The calling thread blocks here until the user answers or the window ends. agreed starts as
    // false, so anything short of a Yes refuses.
    PhoneQApplication::runInMainThreadAndWait([&] {
        agreed = askUser(InstanceMessage::tr("本机的一个程序请求让%1控制您的桌面.").arg(to),
                         InstanceMessage::tr("是否同意%1控制您的桌面?").arg(to));
    });
    // Every path past the exchange above has to reach this line; if the flag stayed set, each
    // later rdBeControl would be refused.
    s_moduleAsking.store(false);
    return agreed;
}

} // namespace

// Any thread. Facade state only through withInstance, never held across a wait.
bool InstanceMessage::runImCommand(const QJsonObject &request)
{
    QJsonObject data = request.value(QStringLiteral("data")).toObject();
    const QString cmd = data.value(kCmd).toString();
    qDebug() << "InstanceMessage::commandMod..." << cmd;
    // An early refusal, not a guarantee: the facade may go away right after, which is why each
    // later use goes through withInstance and checks its result.
    if (!getInstance()) {
        qWarning() << "module im: no messaging facade, command" << cmd << "refused";
        return false;
    }
    // Taken from the factory rather than from the facade, so the sends below do not depend on the
    // facade still being there.
    AbstractImSDK *im = AbstractImSdkFactory::getAbstractImSDKInstace();
    const QString to = data.value(kTo).toString();
    if (cmd == QLatin1String("rdControl")) {
        const QJsonObject defaults {{kLanOnly, false}, {kLanFirst, true}, {QStringLiteral("w"), kWidth},
                                    {QStringLiteral("h"), kHeight}};
        // Fills gaps without overriding the caller: {"w":1280} keeps 1280 and gets "h" 1080,
        // "lanFirst" true and "lanOnly" false.
        for (auto it = defaults.begin(); it != defaults.end(); ++it)
            if (!data.contains(it.key()))
                data.insert(it.key(), it.value());
        // Registered before sending; an answer to an unregistered request would be dropped as
        // unasked.
        if (!withInstance([&](InstanceMessage *facade) { facade->remoteDesktopRequestSent(to, false, 0); })) {
            qWarning() << "module im: the messaging facade went away: rdControl refused";
            return false;
        }
        return im->remoteDesktopControl(to, compact(data));
    }
    if (cmd == QLatin1String("rdBeControl")) {
        // Asked before anything starts, so a refusal leaves no projector to stop.
        if (!userLetsModuleOffer(to))
            return false;
        const QString own = RemoteDesktop::ownServerAddr();
        if (data.contains(kServerAddr) && data.value(kServerAddr).toString() != own)
            qWarning() << "module im: rdBeControl names the server" << data.value(kServerAddr).toString()
                       << "- the projector uses the own" << own;
        const QJsonObject projector = RemoteDesktop::startPojector(data.value(kLanOnly).toBool(false), to, own);
        qDebug().noquote() << "remoteDesktopBeControl:" << forLog(projector);
        const bool present = withInstance([&](InstanceMessage *facade) {
            // The argument is evaluated first: the run is counted, then registered with the offer,
            // both within one hold of the facade.
            facade->remoteDesktopRequestSent(to, true, facade->remoteDesktopProjectorStarted());
        });
        // The projector is already running at this point. With no exchange registered, neither a
        // refusal nor the timer would end it, so it is stopped here.
        if (!present) {
            qWarning() << "module im: the messaging facade went away: projector stopped, nothing sent";
            RemoteDesktop::stopPojector();
            return false;
        }
        return im->remoteDesktopBeControl(to, compact(projector));
    }
    return true;
}
