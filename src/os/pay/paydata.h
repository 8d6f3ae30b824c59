#pragma once

#include <QObject>
#include <QString>

// A top-up order for the user's calling account, as the recharge pages fill it in.
class PayData : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString tradeno READ tradeno WRITE setTradeno)
    Q_PROPERTY(QString subject READ subject WRITE setSubject)
    Q_PROPERTY(QString content READ content WRITE setContent)
    Q_PROPERTY(QString price READ price WRITE setPrice)
    Q_PROPERTY(int payway READ payway WRITE setPayway)
    Q_PROPERTY(QString payorder READ payorder WRITE setPayorder)
public:
    explicit PayData(QObject *parent = nullptr);

    QString tradeno() const { return m_tradeno; } // the account or card number topped up
    void setTradeno(const QString &value) { m_tradeno = value; }
    QString subject() const { return m_subject; }
    void setSubject(const QString &value) { m_subject = value; }
    QString content() const { return m_content; }
    void setContent(const QString &value) { m_content = value; }
    QString price() const { return m_price; } // the amount, as text
    void setPrice(const QString &value) { m_price = value; }
    int payway() const { return m_payway; } // the payment method, as the page numbers it
    void setPayway(int value) { m_payway = value; }
    QString payorder() const { return m_payorder; }
    void setPayorder(const QString &value) { m_payorder = value; }

private:
    QString m_tradeno;
    QString m_subject;
    QString m_content;
    QString m_price;
    int m_payway = 0;
    QString m_payorder;
};
