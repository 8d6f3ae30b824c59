/*
 * Stores the account's texts and announces changes to them. Every setter but setCellphone() goes
 * through assign(), which takes the property's own busy flag, field and signal, so one property's
 * handler may still set another property.
 */
#include "authinfo.h"

AuthInfo::AuthInfo(QObject *parent)
    : QObject(parent)
    , m_companyID(QStringLiteral("000"))
{
}

// Only a null string counts as not given; an empty, non-null text is returned as it is.
QString AuthInfo::orUnknown(const QString &field)
{
    // Translated when read: the language may change after the account was made.
    return field.isNull() ? tr("未知") : field;
}

void AuthInfo::assign(bool &busy, QString &field, const QString &value, void (AuthInfo::*changed)())
{
    if (busy)
        return;
    busy = true;
    field = value;
    // The field is stored first, so directly connected handlers already read the new value. The
    // flag falls only after they return.
    emit(this->*changed)();
    busy = false;
}

void AuthInfo::setCellphone(const QString &cellphone)
{
    // A null and an empty string compare equal in Qt, so a change from one to the other is dropped
    // silently.
    if (m_cellphone == cellphone)
        return;
    m_cellphone = cellphone;
    emit cellphoneChanged();
}

void AuthInfo::setCompanyID(QString var)
{
    assign(m_companyIDBusy, m_companyID, var, &AuthInfo::companyIDChanged);
}

void AuthInfo::setCompanyName(QString var)
{
    assign(m_companyNameBusy, m_companyName, var, &AuthInfo::companyNameChanged);
}

void AuthInfo::setDomain(QString var)
{
    assign(m_domainBusy, m_domain, var, &AuthInfo::domainChanged);
}

void AuthInfo::setPasswd(QString var)
{
    assign(m_passwdBusy, m_passwd, var, &AuthInfo::passwdChanged);
}

void AuthInfo::setRealm(QString var)
{
    assign(m_realmBusy, m_realm, var, &AuthInfo::realmChanged);
}

void AuthInfo::setUserIDCradName(QString var)
{
    assign(m_userIDCradNameBusy, m_userIDCradName, var, &AuthInfo::userIDCradNameChanged);
}

void AuthInfo::setUserPersonIDName(QString var)
{
    assign(m_userPersonIDNameBusy, m_userPersonIDName, var, &AuthInfo::userPersonIDNameChanged);
}

void AuthInfo::setUserTypeName(QString var)
{
    assign(m_userTypeNameBusy, m_userTypeName, var, &AuthInfo::userTypeNameChanged);
}

void AuthInfo::setUserid(QString var)
{
    assign(m_useridBusy, m_userid, var, &AuthInfo::useridChanged);
}

void AuthInfo::setUsername(QString var)
{
    assign(m_usernameBusy, m_username, var, &AuthInfo::usernameChanged);
}
