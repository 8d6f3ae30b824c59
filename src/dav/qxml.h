#pragma once

#include <QDomDocument>
#include <QDomElement>
#include <QDomProcessingInstruction>
#include <QString>

// An XML document with a fixed declaration (version 1.0, utf-8) and a few conveniences: escaping
// text, reading attributes with fall-backs, turning a fragment given as text (or a file holding a
// document) into an element of this document, saving and deleting files. A text fragment is
// parsed by writing it, wrapped in a root element, to the stream file.
class Qxml : public QDomDocument
{
public:
    Qxml();

    QDomElement root() const { return documentElement(); }
    // A new element "error", inserted nowhere: what a fragment that could not be read gives.
    QDomElement ErrorDom();
    void SetstreamFile(const QString &file) { streamFile = file; }

    static QString StringtoXML(QString text);
    // The attribute's value; "ERROR" when it is missing or empty.
    static QString GetAtt(const QDomElement &element, const QString &name);
    // The first attribute of that node name; "error" when there is none.
    static QString FilterAttribute(const QDomElement &element, const QString &name);

    void Print() const;
    static bool is_file(const QString &path);

    // x names an existing file (and holds no markup): the first node below that document's root;
    // otherwise x is a fragment, and the result is its first node. ErrorDom() when it cannot be
    // read; a null element when that node is no element. The result belongs to this document but
    // is inserted nowhere.
    QDomElement insertFragmentorFile(const QString &fragmentOrFile);

    // The document, indented by 1, written whole or not at all; true when the file exists after.
    bool saveXML(const QString &file);
    // To the stream file, only when one exists there already.
    bool saveXML();
    static bool xml_unlink(const QString &file);

private:
    QDomElement fromFile(const QString &file);

    QString encoding = QStringLiteral("utf-8");
    QDomProcessingInstruction header;
    QString streamFile;
};
