#pragma once

#include <QAbstractListModel>
#include <QList>

class ConfigModelStr;

// The SIP library's settings as a QML list: one role, "config", whose value is the row object.
class ConfigModelList : public QAbstractListModel
{
    Q_OBJECT
public:
    explicit ConfigModelList(QObject *parent = nullptr);
    ~ConfigModelList() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    void appendData(const QString &key, const QString &value);
    void clear();
    QString getValueToVoice(const QString &key) const;

private:
    QList<ConfigModelStr *> m_rows;
};
