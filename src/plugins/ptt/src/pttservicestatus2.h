#pragma once

#include <QObject>

// A second status class of the same family; it carries nothing yet and nothing creates it.
class PTTServiceStatus2 : public QObject
{
    Q_OBJECT
public:
    explicit PTTServiceStatus2(QObject *parent = nullptr);
};
