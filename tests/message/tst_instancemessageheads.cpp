// Head pictures the facade gives the pages for numbers and rooms, the head lists it hands to the
// company directory, and the own head picture's save, cut and restore, on a real per-user database.

#include "DatabaseTestSupport.h"
#include "LargestAllocation.h"
#include "PictureBombs.h"

#include "common/filedialogs.h"
#include "message/instancemessage.h"
#include "model/companycontactlistmodel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString kMan = QStringLiteral("qrc:/images/image_man.png");
const QString kWoman = QStringLiteral("qrc:/images/image_woman.png");

bool writePicture(const QString &path, const QColor &colour, int side = 8)
{
    QImage picture(side, side, QImage::Format_RGB32);
    picture.fill(colour);
    return picture.save(path);
}

// The colour at the middle of the picture, or an invalid colour when it cannot be read.
QColor middleColour(const QString &path)
{
    const QImage picture(path);
    return picture.isNull() ? QColor() : picture.pixelColor(picture.width() / 2, picture.height() / 2);
}

// Near enough after JPEG.
bool isMostly(const QColor &seen, const QColor &wanted)
{
    return seen.isValid() && qAbs(seen.red() - wanted.red()) < 40 && qAbs(seen.green() - wanted.green()) < 40
        && qAbs(seen.blue() - wanted.blue()) < 40;
}

// One level of the company directory as the server answers it, one person per number.
QString directoryAnswer(const QList<QPair<QString, QString>> &numbersAndGenders)
{
    QJsonArray people;
    int id = 0;
    for (const auto &person : numbersAndGenders)
        people.append(QJsonObject {{"image", ""},
                                   {"phoneUser", QJsonObject {{"id", ++id},
                                                              {"cot_name", "P" + person.first},
                                                              {"app_number", person.first},
                                                              {"cot_sex", person.second},
                                                              {"cot_type", 0}}}});
    return QString::fromUtf8(QJsonDocument(QJsonObject {{"success", true}, {"phones", people}}).toJson());
}

} // namespace

class TestInstanceMessageHeads : public QObject
{
    Q_OBJECT

    QTemporaryDir m_files;
    QString m_own;

private slots:
    void initTestCase() { QVERIFY(m_files.isValid()); }
    void init() { m_own = dbtest::freshUser(); }

    void headOfNumber_data()
    {
        QTest::addColumn<bool>("own");
        QTest::addColumn<QString>("stored"); // "none": no contact; "file", "missing" or "" picture
        QTest::addColumn<int>("storedSex");
        QTest::addColumn<QString>("directory"); // gender in the directory; "none": not listed
        QTest::addColumn<QString>("mysex"); // "": called with one argument
        QTest::addColumn<QString>("expected"); // "file": the stored picture's URL
        QTest::newRow("directory woman") << false << "" << 0 << "G" << "" << kWoman;
        QTest::newRow("directory man over stored woman") << false << "" << 1 << "B" << "" << kMan;
        QTest::newRow("stored woman, not listed") << false << "" << 1 << "none" << "" << kWoman;
        QTest::newRow("unknown number") << false << "none" << 0 << "none" << "" << kMan;
        QTest::newRow("stored file wins") << false << "file" << 0 << "G" << "" << "file";
        QTest::newRow("stored file gone") << false << "missing" << 0 << "G" << "" << kWoman;
        QTest::newRow("own, one argument") << true << "none" << 0 << "none" << "" << kMan;
        QTest::newRow("own, woman") << true << "none" << 0 << "none" << "G" << kWoman;
        QTest::newRow("own with a file") << true << "file" << 0 << "G" << "" << "file";
    }
    void headOfNumber()
    {
        QFETCH(bool, own);
        QFETCH(QString, stored);
        QFETCH(int, storedSex);
        QFETCH(QString, directory);
        QFETCH(QString, mysex);
        QFETCH(QString, expected);
        const QString number = own ? m_own : QStringLiteral("5001");
        QString picture;
        if (own && stored == "file") {
            picture = FileManager::getInstance()->getOwnHeadImagePath(false, "B", false);
            QVERIFY(QDir().mkpath(QFileInfo(picture).path()));
        }
        else if (stored == "file" || stored == "missing")
            picture = m_files.filePath(QString(QTest::currentDataTag()) + ".jpg");
        if (stored == "file")
            QVERIFY(writePicture(picture, Qt::red));
        if (!own && stored != "none")
            QVERIFY(DataBase::execSql("insert into contacts (name, phone1, picname, sex) values ('Hal', ?, ?, ?)",
                                      {number, picture, storedSex}));
        InstanceMessage facade;
        if (directory != "none")
            facade.reloadCompanyContactListModel(directoryAnswer({{number, directory}}));
        const QByteArray head = mysex.isEmpty() ? facade.getHeadByphoneNum(number)
                                                : facade.getHeadByphoneNum(number, mysex);
        QCOMPARE(QString::fromUtf8(head), expected == "file" ? "file://" + picture : expected);
    }

    // A level's people find the contact one of whose numbers ends theirs once, as every other
    // page does, and a picture stored after the first heads shows on the next; the same for an
    // answer the pages hand in, whose heads are read aside with it.
    void directoryHeadsFollowTheStore_data()
    {
        QTest::addColumn<bool>("pages");
        QTest::newRow("reloaded") << false;
        QTest::newRow("read for the pages") << true;
    }
    void directoryHeadsFollowTheStore()
    {
        QFETCH(bool, pages);
        const QString first = m_files.filePath("directory-first.jpg");
        const QString second = m_files.filePath("directory-second.jpg");
        QVERIFY(writePicture(first, Qt::red));
        QVERIFY(writePicture(second, Qt::blue));
        QVERIFY(DataBase::execSql("insert into contacts (name, phone1, phone2, picname, sex) values "
                                  "('One', '13800000001', '', ?, 0), ('Two', '', '5003', ?, 1)",
                                  {first, second}));
        InstanceMessage facade;
        const QString answer
            = directoryAnswer({{"+8613800000001", "G"}, {"15003", "B"}, {"08686", "G"}, {"3800000001", "B"}});
        if (pages) {
            QSignalSpy read(&facade, &InstanceMessage::companyContactListRead);
            facade.readCompanyContactAnswer(answer);
            QTRY_COMPARE_WITH_TIMEOUT(read.count(), 1, 20000);
        } else {
            facade.reloadCompanyContactListModel(answer);
        }
        const auto head = [&](const QString &number) { return QString::fromUtf8(facade.getHeadByphoneNum(number)); };
        QCOMPARE(head("+8613800000001"), "file://" + first);
        QCOMPARE(head("15003"), "file://" + second);
        QCOMPARE(head("08686"), kWoman);
        QCOMPARE(head("3800000001"), kMan);

        QVERIFY(DataBase::execSql("update contacts set picname=? where name='One'", {second}));
        QVERIFY(DataBase::execSql("insert into contacts (name, phone1, picname) values ('Three', '86', ?)", {first}));
        QCOMPARE(head("+8613800000001"), "file://" + second);
        QCOMPARE(head("08686"), kWoman);
        QCOMPARE(head("3800000001"), kMan);
    }

    void headOfRoom_data()
    {
        QTest::addColumn<QString>("room");
        QTest::addColumn<QString>("expected");
        QTest::newRow("notices") << "00000000" << "qrc:/images/message/icon_inform.png";
        QTest::newRow("no picture") << "r1" << kMan;
        QTest::newRow("picture") << "r2" << "file:///pics/r2.png";
        QTest::newRow("unknown room") << "r9" << kMan;
        QTest::newRow("quote") << "r1' or '1'='1" << kMan;
    }
    void headOfRoom()
    {
        QFETCH(QString, room);
        QFETCH(QString, expected);
        QVERIFY(DataBase::execSql("insert into grouptalk (url_id, name, pic_path) values "
                                  "('r1', 'One', null), ('r2', 'Two', '/pics/r2.png'), ('00000000', 'N', '/n.png')"));
        InstanceMessage facade;
        QCOMPARE(QString::fromUtf8(facade.getHeadByGroupName(room)), expected);
    }

    // The lists only grow, entry i of each for the same number; a directory answer read later
    // shows each number's presence. Entries past the shortest list are left out.
    void headListsReachTheDirectory()
    {
        InstanceMessage facade;
        facade.getImageFromHttp({"a1", "a2"}, {"i1", "i2"}, {"1", "2"});
        facade.getImageFromHttp({"a3", "a4"}, {"i3", "i4"}, {"3", "4"});
        facade.getImageFromHttp({"a5", "a6"}, {"i5"}, {"5", "6"});
        facade.getImageFromHttp({"a7"}, {"i7"}, {});
        QList<QPair<QString, QString>> people;
        for (int i = 1; i <= 7; ++i)
            people.append({"a" + QString::number(i), "B"});
        facade.reloadCompanyContactListModel(directoryAnswer(people));
        const CompanyContactListModel *list = facade.getCompanyContactListModel();
        QStringList presences;
        for (int row = 0; row < list->rowCount(); ++row)
            presences << list->data(list->index(row), CompanyContactListModel::PresenseRole).toString();
        QCOMPARE(presences, (QStringList {"1", "2", "3", "4", "5", "0", "0"}));
    }

    // The personal-information page: keep the current picture, cut a new one into the temporary
    // file, make it the own picture.
    void ownPictureIsCutAndSaved()
    {
        InstanceMessage facade;
        const QString own = FileManager::getInstance()->getOwnHeadImagePath(false, "B", false);
        const QString temp = FileManager::getInstance()->getOwnTempHeadImagePath();
        QVERIFY(!facade.tempSaveImage());
        QVERIFY(!QFile::exists(temp));

        QVERIFY(writePicture(own, Qt::red));
        QVERIFY(facade.tempSaveImage());
        QVERIFY(isMostly(middleColour(temp), Qt::red));

        const QString chosen = m_files.filePath("chosen.png");
        QVERIFY(writePicture(chosen, Qt::blue, 16));
        QCOMPARE(QString::fromUtf8(facade.cutImage(0, 0, 4, 4, chosen, 16, 16, true)), temp);
        QCOMPARE(QImage(temp).size(), QSize(4, 4));
        QVERIFY(isMostly(middleColour(own), Qt::red));
        QVERIFY(facade.dumpImage());
        QCOMPARE(QImage(own).size(), QSize(4, 4));
        QVERIFY(isMostly(middleColour(own), Qt::blue));
    }

    // A temporary picture that cannot be read leaves the own picture as it was.
    void unreadablePictureKeepsTheOwn_data()
    {
        QTest::addColumn<QByteArray>("temp"); // "-": no file
        QTest::newRow("missing") << QByteArray("-");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("not a picture") << QByteArray("\xff\xd8\xff garbage");
        for (const picturebombs::Bomb &bomb : picturebombs::all())
            QTest::newRow(bomb.name) << bomb.bytes;
    }
    void unreadablePictureKeepsTheOwn()
    {
        QFETCH(QByteArray, temp);
        InstanceMessage facade;
        const QString own = FileManager::getInstance()->getOwnHeadImagePath(false, "B", false);
        const QString tempPath = FileManager::getInstance()->getOwnTempHeadImagePath();
        QVERIFY(writePicture(own, Qt::red));
        if (temp != "-") {
            QFile file(tempPath);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(temp);
        }
        LargestAllocation::start();
        QVERIFY(!facade.dumpImage());
        const size_t largest = LargestAllocation::stop();
        QVERIFY2(largest <= size_t(32 * 1024 * 1024), qPrintable(QString::number(largest)));
        QVERIFY(isMostly(middleColour(own), Qt::red));
    }

    // The page's "choose a file" asks the user through the open-file dialog and hands back what
    // was chosen, the empty text on a cancel.
    void fileDialogAnswersThePage()
    {
        InstanceMessage facade;
        QList<FileDialogs::Kind> asked;
        QString answer = m_files.filePath("picked.doc");
        FileDialogs::setHandler([&](const FileDialogs::Request &request) {
            asked << request.kind;
            return answer;
        });
        const QString chosen = facade.getFileDia();
        answer.clear();
        const QString cancelled = facade.getFileDia();
        FileDialogs::setHandler({});
        QCOMPARE(chosen, m_files.filePath("picked.doc"));
        QCOMPARE(cancelled, QString());
        QCOMPARE(asked, (QList<FileDialogs::Kind> {FileDialogs::OpenFile, FileDialogs::OpenFile}));
    }
};

FD_DATABASE_TEST_MAIN(TestInstanceMessageHeads)
#include "tst_instancemessageheads.moc"
