#include <QApplication>
#include <QQmlApplicationEngine>
#include <QUrl>
#include <QtWebView>

int main(int argc, char *argv[])
{
    QtWebView::initialize();
    QApplication app(argc, argv);

    QQmlApplicationEngine engine;
    const QUrl mainPage(QStringLiteral("qrc:/main.qml"));
    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreated, &app,
        [mainPage](QObject *root, const QUrl &url) {
            if (!root && url == mainPage)
                QCoreApplication::exit(-1);
        },
        Qt::QueuedConnection);
    engine.load(mainPage);

    return app.exec();
}
