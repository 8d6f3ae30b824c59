// The leak check reaches into the SIP stack (address builds only; CTest expects the report, see
// CMakeLists.txt). The layer's own code runs inside the stack's calls: its listeners, and the display
// filter that hands the media library's frames to a sink. A block leaked by a sink, with only the
// layer's frames between it and the media library, is reported and named by this file; what the
// stack itself keeps for the process (made, run and freed here as the program does) is not.
#include "SipEventLog.h"
#include "TestEnvironment.h"
#include <voicewire/CameraDevice.h>
#include <voicewire/LibConfig.h>
#include <voicewire/Softphone_lib.h>

#include <QtTest>

#include <atomic>
#include <cstring>
#include <memory>

namespace {

// Out of line, so that no frame still running at exit holds the address.
Q_NEVER_INLINE void leakOneBlock()
{
    auto *block = new char[4096];
    std::memset(block, 1, 4096);
}

// Leaks once, on the media library's thread, from the first frame it is given.
class LeakingSink : public VirtualVideoRender
{
public:
    void present(const QVideoFrame &) override
    {
        if (!leaked.exchange(true))
            leakOneBlock();
    }
    void start(unsigned int, unsigned int, QVideoFrame::PixelFormat) override { }
    void put_frame(unsigned char *, unsigned int, int, int, int, int) override { }
    bool isActive() override { return true; }
    bool formatLater() override { return false; }

    std::atomic<bool> leaked {false};
};

} // namespace

class TestSipLeakCheck : public QObject
{
    Q_OBJECT

private slots:
    void leakInAMediaCallbackIsReported()
    {
        LibConfig().setValue("Network.bindAddress", "127.0.0.1");
        LibConfig().setValue("Video.camera", "StaticImage: Static picture");
        SipEventLog log;
        auto phone = std::make_unique<Softphone_lib>(nullptr, nullptr, &log, UDP, true, false, 0);
        int camera = -1;
        for (const CameraDevice &c : phone->getCameraDevice())
            if (c.name.startsWith(QLatin1String("StaticImage")))
                camera = c.id;
        QVERIFY(camera >= 0);
        QVERIFY(phone->setDefaultCameraDevice(camera));
        LeakingSink sink;
        VideoDisplay display {&sink};
        QVERIFY(phone->setPrewviewDisplays(display));
        QVERIFY(phone->enableVideo(true));
        QVERIFY(phone->showOutgoingWindow());
        QTRY_VERIFY_WITH_TIMEOUT(sink.leaked, 30000);
        QVERIFY(phone->hideOutgoingWindow());
        VideoDisplay none;
        QVERIFY(phone->setPrewviewDisplays(none));
        phone.reset();
    }
};

FD_TEST_MAIN(TestSipLeakCheck)

#include "tst_sipleakcheck.moc"
