/*
 * Makes a new runnable on each request and relays its decodesuccess as the filter's own signal.
 */
#include "videofilter.h"

#include "filterrunnable.h"

VideoFilter::VideoFilter(QObject *parent)
    : QAbstractVideoFilter(parent)
{
}

QVideoFilterRunnable *VideoFilter::createFilterRunnable()
{
    auto *runnable = new FilterRunnable;
    connect(runnable, &FilterRunnable::decodesuccess, this, &VideoFilter::decodesuccess);
    return runnable;
}
