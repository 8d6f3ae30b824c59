#pragma once

#include <QByteArray>

// A gzip stream of inflated bytes: start, then filler repeated, then end; made a megabyte at a time,
// so that gigabytes of inflated content cost the test no more than their compressed size.
QByteArray gzipped(const QByteArray &start, char filler, qint64 inflated, const QByteArray &end = QByteArray());
