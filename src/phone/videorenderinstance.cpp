#include "videorenderinstance.h"

#include "korvanephoneimpl/korvanephonesdk.h"
#include "korvanephoneimpl/softphonesdkfactory.h"
#include "phone/videorender.h"

VideoRenderInstance::VideoRenderInstance()
    : QObject(nullptr)
    , m_videoRenderIn(new VideoRender)
    , m_videoRenderOut(new VideoRender)
    , m_sdk(SoftPhoneSDKFactory::getSoftphoneSDKInstace())
{
    // Direct calls from the main thread: the adapter holds the library for them.
    auto *sdk = static_cast<KorvanePhoneSDK *>(m_sdk);
    sdk->enableVideo(true);
    VideoDisplay incoming;
    incoming.render = m_videoRenderIn;
    sdk->setIncomingDisplays(incoming);
    sdk->showIncominWindow();
    VideoDisplay preview;
    preview.render = m_videoRenderOut;
    sdk->setPrewviewDisplays(preview);
    sdk->showOutgoingWindow();
}

VideoRenderInstance::~VideoRenderInstance()
{
    // Once the layer took the empty displays, no frame is on its way into these sinks any more.
    auto *sdk = static_cast<KorvanePhoneSDK *>(m_sdk);
    VideoDisplay none;
    sdk->setIncomingDisplays(none);
    sdk->setPrewviewDisplays(none);
    delete m_videoRenderIn;
    delete m_videoRenderOut;
}
