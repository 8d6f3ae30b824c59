#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QString>

#include <memory>

// The rows of one level of the company directory: departments (key 0) and people (key 1). Rows
// change without row notifications; views follow each reload through layoutChanged(). Only a
// level shown in parts (replaceRows with fewer rows shown, then showMoreRows) adds its later rows
// as rows inserted, so that a view makes the rows of one part at a time.
class CompanyContactListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    struct CompanyContactStr
    {
        int key = 0;
        int groupid = 0;
        QString fatherid;
        QString groupname;
        int isopen = 0;
        QString phone;
        QString phoneNum;
        QString name;
        QString picname;
        int presense = 0;
        QString sipNum;
        QString workNum;
        QString email;
        QString gender;
        QString department;
        QString listId;
    };

    struct imageAndPresense
    {
        QString image;
        int presense = 0;
    };

    enum Roles {
        KeyRole = Qt::UserRole + 1,
        GroupIdRole,
        FatherIdRole,
        GroupNameRole,
        IsOpenRole,
        PhoneRole,
        NameRole,
        PicNameRole,
        PresenseRole,
        SipNumRole,
        WorkNumRole,
        EmailRole,
        GenderRole,
        DepartmentRole,
        PhoneNumRole,
        ListIdRole,
    };

    explicit CompanyContactListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Appends one row; a presence stored for its phone by loadImageAndPhone wins over presense.
    void loadDataToModel(int key, int groupid, const QString &groupname, int isopen, int fatherid,
                         const QString &picname, const QString &name, const QString &phone, int presense,
                         const QString &sipNum, const QString &workNum, const QString &email, const QString &gender,
                         const QString &department, const QString &phoneNum, const QString &listId);
    // The row loadDataToModel appends, before the stored presences are looked at; any thread.
    static CompanyContactStr makeRow(int key, int groupid, const QString &groupname, int isopen, int fatherid,
                                     const QString &picname, const QString &name, const QString &phone, int presense,
                                     const QString &sipNum, const QString &workNum, const QString &email,
                                     const QString &gender, const QString &department, const QString &phoneNum,
                                     const QString &listId);
    // Replaces the rows by rows made with makeRow, each taken as loadDataToModel takes it.
    void setRows(QList<CompanyContactStr> rows);
    // The same for rows whose first row of each phone was found with them (firstRowsOfPhones, any
    // thread), of which the first `shown` show (all when negative). Returns what it replaced, for the
    // caller to free where the window does not wait.
    std::shared_ptr<void> replaceRows(QList<CompanyContactStr> rows, QHash<QString, int> firstRowOfPhone,
                                      int shown = -1);
    // Shows up to count more of the rows held, inserted after those shown; false once all show.
    bool showMoreRows(int count);
    static QHash<QString, int> firstRowsOfPhones(const QList<CompanyContactStr> &rows);
    void clear();
    void layoutChangedFun();
    // Entry i of each list belongs to phone i; a list shorter than the others ends the walk.
    void loadImageAndPhone(const QList<QString> &phones, const QList<QString> &images,
                           const QList<QString> &presences);
    bool getContactByPhone(const QString &phone, CompanyContactStr &out) const;

private:
    void appendRow(CompanyContactStr &&row);
    // A presence stored for the row's phone wins over its own.
    void takePresence(CompanyContactStr &row) const;

    QHash<int, QByteArray> m_roles;
    QList<CompanyContactStr> m_rows;
    // The first m_shown rows are the model's rows.
    int m_shown = 0;
    // A phone to its first row: every head of a shown level asks for its row.
    QHash<QString, int> m_firstRowOfPhone;
    QMap<QString, imageAndPresense> m_presences;
};

Q_DECLARE_METATYPE(CompanyContactListModel::CompanyContactStr *)
