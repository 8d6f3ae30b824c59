/*
 * Logs the type of a monitoring report and keeps nothing, so pullData returns an empty string for
 * every type.
 */
#include "callstats.h"

#include <QDebug>

CallStats::CallStats() = default;

CallStats::~CallStats() = default;

void CallStats::mionitorDataAviable(int type)
{
    qDebug("mionitorDataAviable:%d", type);
}

std::string CallStats::pullData(int)
{
    return std::string();
}
