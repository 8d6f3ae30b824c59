/*
 * Gives the media library a display filter that ends in Qt frames instead of a window.
 * registerVideoSinkFilter makes the filter known to a factory, and setWindowId stores the
 * VideoWindowTag that takes the place of a native window id. On each tick sinkProcess takes the
 * newest picture of each input to deliver, which asks the tag's core for the matching sink and
 * presents a copy made by toFrame.
 */
#include "VideoSinkFilter.h"

#include "SoftphoneCore.h"

#include <mediastreamer2/msfactory.h>
#include <mediastreamer2/msfilter.h>
#include <mediastreamer2/msinterfaces.h>
#include <mediastreamer2/msvideo.h>

#include <QVideoFrame>
#include <cstring>

// sinkDesc repeats this text as its own literal. The two must stay equal, or the lookup in
// registerVideoSinkFilter would not find the filter already registered.
const char *const VideoSinkFilterName = "VoicewireSink";

namespace {

// The arrays are indexed by filter input. Sizes start at 0 and deliver rejects empty pictures, so
// the first picture on an input always leads to start.
struct SinkState
{
    // Borrowed: sinkUninit frees just the state, so the tag must stay valid until another id is
    // set or the filter ends.
    VideoWindowTag *tag = nullptr;
    const VirtualVideoRender *render[2] = {nullptr, nullptr};
    int width[2] = {0, 0};
    int height[2] = {0, 0};
};

void sinkInit(MSFilter *f)
{
    f->data = new SinkState;
}

// The media ticker's thread runs sinkProcess while liblinphone's thread sets the window and ends
// the filter: the filter's own lock, as the media library's display filters use it, keeps them apart.
void sinkUninit(MSFilter *f)
{
    ms_filter_lock(f);
    delete static_cast<SinkState *>(f->data);
    f->data = nullptr;
    ms_filter_unlock(f);
}

QVideoFrame toFrame(const MSPicture &pic)
{
    const int w = pic.w, h = pic.h;
    // Chroma planes are half size, rounded up so that odd edges keep their colour. A 5 x 3 picture
    // has 3 x 2 chroma planes and needs 15 + 2 * 6 = 27 bytes.
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    const int bytes = w * h + 2 * cw * ch;
    QVideoFrame frame(bytes, QSize(w, h), w, QVideoFrame::Format_YUV420P);
    if (!frame.map(QAbstractVideoBuffer::WriteOnly))
        return QVideoFrame();
    uchar *dst = frame.bits();
    // Rows are copied singly because the source strides may be wider than the picture, while the
    // target is packed without gaps.
    for (int y = 0; y < h; ++y)
        std::memcpy(dst + y * w, pic.planes[0] + y * pic.strides[0], size_t(w));
    uchar *u = dst + w * h;
    uchar *v = u + cw * ch;
    for (int y = 0; y < ch; ++y) {
        std::memcpy(u + y * cw, pic.planes[1] + y * pic.strides[1], size_t(cw));
        std::memcpy(v + y * cw, pic.planes[2] + y * pic.strides[2], size_t(cw));
    }
    frame.unmap();
    return frame;
}

void deliver(SinkState *s, int slot, bool preview, mblk_t *m)
{
    if (!s->tag || !s->tag->core)
        return;
    MSPicture pic;
    // pic points into m's own data, so it is valid only until sinkProcess flushes the queue.
    if (ms_yuv_buf_init_from_mblk(&pic, m) != 0 || pic.w <= 0 || pic.h <= 0)
        return;
    // The lambda holds pic and s by reference, so it must have finished when withSink returns.
    s->tag->core->withSink(preview, [&](VirtualVideoRender *render) {
        // A sink set anew learns the picture size too. The old pointer is only compared.
        if (render != s->render[slot] || pic.w != s->width[slot] || pic.h != s->height[slot]) {
            s->render[slot] = render;
            s->width[slot] = pic.w;
            s->height[slot] = pic.h;
            render->start(unsigned(pic.w), unsigned(pic.h), QVideoFrame::Format_YUV420P);
        }
        const QVideoFrame frame = toFrame(pic);
        if (frame.isValid())
            render->present(frame);
    });
}

void sinkProcess(MSFilter *f)
{
    ms_filter_lock(f);
    auto *s = static_cast<SinkState *>(f->data);
    for (int i = 0; i < 2; ++i) {
        MSQueue *q = f->inputs[i];
        if (!q)
            continue;
        // Only the newest picture is shown; older ones waiting in the queue are dropped, so a slow
        // sink does not build up delay.
        if (mblk_t *m = ms_queue_peek_last(q)) {
            // Input 0 is the window's own picture; input 1 carries the local picture of a call
            // when no separate preview window is used.
            const bool preview = (s->tag && s->tag->preview) || i == 1;
            deliver(s, i, preview, m);
        }
        ms_queue_flush(q);
    }
    ms_filter_unlock(f);
}

int setWindowId(MSFilter *f, void *arg)
{
    auto *s = static_cast<SinkState *>(f->data);
    void *id = *static_cast<void **>(arg);
    // liblinphone passes its special "automatic"/"none" values as small or -1 pointers.
    ms_filter_lock(f);
    s->tag = (id && id != reinterpret_cast<void *>(-1)) ? static_cast<VideoWindowTag *>(id) : nullptr;
    ms_filter_unlock(f);
    return 0;
}

int getWindowId(MSFilter *f, void *arg)
{
    auto *s = static_cast<SinkState *>(f->data);
    ms_filter_lock(f);
    *static_cast<void **>(arg) = s->tag;
    ms_filter_unlock(f);
    return 0;
}

int ignore(MSFilter *, void *)
{
    return 0;
}

// The ignored requests still answer 0, meaning success, so that setting up a display goes through.
// The zero entry ends the table.
MSFilterMethod sinkMethods[] = {
    {MS_VIDEO_DISPLAY_SET_NATIVE_WINDOW_ID, setWindowId},
    {MS_VIDEO_DISPLAY_GET_NATIVE_WINDOW_ID, getWindowId},
    {MS_VIDEO_DISPLAY_SHOW_VIDEO, ignore},
    {MS_VIDEO_DISPLAY_ZOOM, ignore},
    {MS_VIDEO_DISPLAY_SET_LOCAL_VIEW_MODE, ignore},
    {MS_VIDEO_DISPLAY_ENABLE_AUTOFIT, ignore},
    {MS_VIDEO_DISPLAY_ENABLE_MIRRORING, ignore},
    {MS_VIDEO_DISPLAY_SET_MODE, ignore},
    {MS_FILTER_SET_VIDEO_SIZE, ignore},
    {MS_FILTER_SET_PIX_FMT, ignore},
    {0, nullptr},
};

// Fields are filled by position. The 2 is the number of inputs and must match the arrays in
// SinkState and the loop in sinkProcess.
MSFilterDesc sinkDesc = {
    MS_FILTER_PLUGIN_ID,
    "VoicewireSink",
    "Hands decoded video to the program's frame sinks",
    MS_FILTER_OTHER,
    nullptr,
    2,
    0,
    sinkInit,
    nullptr,
    sinkProcess,
    nullptr,
    sinkUninit,
    sinkMethods,
    0,
};

} // namespace

void registerVideoSinkFilter(MSFactory *factory)
{
    // The factory keeps the pointer, which is why sinkDesc is a static object.
    if (factory && !ms_factory_lookup_filter_by_name(factory, VideoSinkFilterName))
        ms_factory_register_filter(factory, &sinkDesc);
}
