/*
 * Signals a new SDK level only when it differs from the stored one.
 */
#include "system.h"

System::System(QObject *parent)
    : QObject(parent)
{
}

void System::setSdkInt(int sdkInt)
{
    if (sdkInt == m_sdkInt)
        return;
    m_sdkInt = sdkInt;
    emit sdkIntChanged(sdkInt);
}
