#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>

class AcitveCallInfo;

// The live calls in the order they appeared, for the call pages (role "call"). The list does not
// own its records: they stay children of the controller after they leave the list.
class ActiveCallList : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Roles { CallRole = Qt::UserRole + 1 };

    explicit ActiveCallList(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

public slots:
    void append(AcitveCallInfo *value);
    // Takes out every record with that call id.
    void removeItem(int idx);
    // Takes out that record only, whatever its call id.
    void removeRecord(AcitveCallInfo *record);
    AcitveCallInfo *callInfo(int idx);
    AcitveCallInfo *callInfoByCallID(int callID);
    AcitveCallInfo *callInfoByAddr(QString addr);
    AcitveCallInfo *callInfoByUUID(QString uuid);

private:
    QList<AcitveCallInfo *> m_calls;
};
