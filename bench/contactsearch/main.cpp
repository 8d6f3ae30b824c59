// The contact searches of the dial pad and the contact page on 50,000 contacts (Latin and Chinese
// names, five numbers each, a third with a SIP number) in a database made from the template: for
// each key, the longest the main thread went without serving its events (target: 100 ms), the
// time until the facade's list shows its first rows and until it holds every row, beside the same
// statement, the value written in, run by the sqlite3 tool (".timer on") on the same file in the
// same run; and a second key typed while the first key's read runs, until its rows are in, beside
// the same key typed alone.
//
// Usage: bench_contactsearch [folder on the disk to measure (default: the current folder)]

#include "benchhome.h"
#include "database/DataBase.h"
#include "database/SqlQueryModel.h"
#include "message/instancemessage.h"
#include "phoneqapplication.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTemporaryFile>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

extern char **environ;

namespace {

const char kOwn[] = "10000000000";
const int kContacts = 50000;
const int kRepeats = 7;

const char *const kLatinGiven[] = {"li", "Lisa", "Liam", "Oliver", "Emma", "Noah", "Mia", "Lucas", "Ava", "Elias"};
const char *const kLatinFamily[] = {"Smith", "Miller", "Lindqvist", "Garcia", "Klein", "Olsen", "Rossi", "Dubois"};
const char *const kChineseFamily[] = {"张", "王", "李", "赵", "陈", "刘", "杨", "黄"};
const char *const kChineseGiven[] = {"伟", "芳", "娜", "敏", "静", "丽", "强", "磊", "军", "洋", "勇", "艳"};

QString mobile(QRandomGenerator &random)
{
    static const char *const prefixes[] = {"138", "139", "150", "186", "177"};
    return QString::fromLatin1(prefixes[random.bounded(5)])
        + QStringLiteral("%1").arg(random.bounded(100000000), 8, 10, QLatin1Char('0'));
}

bool fill()
{
    QRandomGenerator random(20261215);
    bool ok = DataBase::execSql(QStringLiteral("BEGIN"));
    for (int i = 0; ok && i < kContacts; ++i) {
        const bool chinese = i % 2 == 1;
        const QString name = chinese ? QString::fromUtf8(kChineseFamily[random.bounded(8)])
                + QString::fromUtf8(kChineseGiven[random.bounded(12)])
                + QString::fromUtf8(kChineseGiven[random.bounded(12)])
                                     : QString::fromLatin1(kLatinGiven[random.bounded(10)]) + QLatin1Char(' ')
                + QString::fromLatin1(kLatinFamily[random.bounded(8)]);
        QVariantList phones;
        for (int p = 0; p < 5; ++p)
            phones << (i == kContacts / 2 && p == 1 ? QStringLiteral("13800138000") : mobile(random));
        const bool sip = i % 3 == 0;
        ok = DataBase::execSql(
            QStringLiteral("insert into contacts (name, sex, nickName, phone1, phone2, phone3, phone4, phone5, "
                           "first_char, pinyin, has_sip, has_phonebook) values (?, 0, '', ?, ?, ?, ?, ?, ?, ?, ?, 1)"),
            QVariantList {name} + phones
                + QVariantList {chinese ? QStringLiteral("#") : name.left(1).toUpper(), name.toUpper(), sip ? 1 : 0});
        if (ok && sip)
            ok = DataBase::execSql(QStringLiteral("insert into sip_contacts (mobile, sipuri) values (?, ?)"),
                                   {phones.first(), QStringLiteral("8%1").arg(i, 7, 10, QLatin1Char('0'))});
    }
    return DataBase::execSql(QString::fromLatin1(ok ? "COMMIT" : "ROLLBACK")) && ok;
}

// The statement the model ran, each bound value written in as an SQL literal.
QString writtenIn(const SqlQueryModel &list)
{
    QString sql = list.statement();
    const QVariantList values = list.boundValues();
    int at = 0;
    for (const QVariant &value : values) {
        at = sql.indexOf(QLatin1Char('?'), at);
        if (at < 0)
            break;
        const QString literal
            = QLatin1Char('\'') + value.toString().replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
        sql.replace(at, 1, literal);
        at += literal.size();
    }
    return sql;
}

// Milliseconds of the statement in the sqlite3 tool, output discarded; -1 when it failed. The tool
// is spawned without copying this process (posix_spawn): a fork would make every page the program
// holds copy-on-write, and the program's next writes to them (the next search's rows, the lists
// dropping theirs) would pay for the reference's start.
double toolMs(const QString &file, const QString &sql)
{
    QTemporaryFile commands;
    QTemporaryFile answer;
    if (!commands.open() || !answer.open())
        return -1;
    commands.write(QStringLiteral(".timer on\n.output /dev/null\n%1;\n").arg(sql).toUtf8());
    commands.flush();
    const QByteArray tool = QByteArrayLiteral(FD_SQLITE3_TOOL);
    const QByteArray database = QFile::encodeName(file);
    char *const arguments[] = {const_cast<char *>(tool.constData()), const_cast<char *>(database.constData()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, QFile::encodeName(commands.fileName()).constData(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, QFile::encodeName(answer.fileName()).constData(), O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, tool.constData(), &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = -1;
    if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "sqlite3 failed\n");
        return -1;
    }
    const QRegularExpression runTime(QStringLiteral("Run Time: real ([0-9.]+)"));
    const QRegularExpressionMatch match = runTime.match(QString::fromUtf8(answer.readAll()));
    return match.hasMatch() ? match.captured(1).toDouble() * 1000 : -1;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Search
{
    const char *name;
    std::function<void(InstanceMessage &, const QString &)> run;
    std::function<SqlQueryModel *(InstanceMessage &)> list;
};

} // namespace

int main(int argc, char *argv[])
{
    const QString base = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    bench::BenchHome home(base, "bench_contactsearch");
    if (!home.isValid())
        return 1;
    bench::installQuietLog();

    PhoneQApplication app(argc, argv);
    const QString file = bench::BenchHome::openUserDatabase(kOwn);
    if (!fill()) {
        std::fprintf(stderr, "cannot fill %s\n", qPrintable(file));
        return 1;
    }
    // The tool reads the same file; the facade's connection keeps its write-ahead log otherwise.
    DataBase::execSql(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));

    InstanceMessage facade;
    const std::vector<Search> searches = {
        {"getSearchPCLocalContactList", [](InstanceMessage &f, const QString &t) { f.getSearchPCLocalContactList(t); },
         [](InstanceMessage &f) { return f.getSearchPcLocalContactList(); }},
        {"setSearchPhone", [](InstanceMessage &f, const QString &t) { f.setSearchPhone(t); },
         [](InstanceMessage &f) { return f.getMatchInputContactList(); }},
    };
    const QStringList inputs = {"1", "138", "13800138000", QString::fromUtf8("张"), "li"};

    std::printf("%d contacts, 5 numbers each, a third with a SIP number; medians of %d runs, in %s\n", kContacts,
                kRepeats, qPrintable(home.path()));
    std::printf("%-28s %-12s %8s %14s %12s %12s %12s %8s %8s\n", "search", "input", "rows", "longest hold",
                "first rows", "all rows", "sqlite3", "first/", "all/");
    for (const Search &search : searches) {
        for (const QString &input : inputs) {
            std::vector<double> hold, first, all, tool;
            int rows = 0;
            for (int r = 0; r < kRepeats; ++r) {
                // Each run measures its own search, not the release of the previous result.
                if (SqlQueryModel *previous = search.list(facade))
                    previous->clear();
                SqlQueryModel *list = nullptr;
                QElapsedTimer timer;
                // The key, then the events served until the list holds its first rows and then
                // every row; a list of the old kind fetches its further rows a batch an event.
                const bench::Hold held = bench::holdUntil(
                    [&] {
                        timer.start();
                        search.run(facade, input);
                        list = search.list(facade);
                    },
                    [&] {
                        if (first.size() == size_t(r) && (list->rowCount() > 0 || !list->isReading()))
                            first.push_back(timer.nsecsElapsed() / 1e6);
                        if (list->isReading())
                            return false;
                        if (list->canFetchMore(QModelIndex())) {
                            QMetaObject::invokeMethod(
                                list, [list] { list->fetchMore(QModelIndex()); }, Qt::QueuedConnection);
                            return false;
                        }
                        return true;
                    });
                hold.push_back(held.longestMs);
                all.push_back(held.doneMs);
                rows = list->rowCount();
                tool.push_back(toolMs(file, writtenIn(*list)));
            }
            const double reference = median(tool);
            std::printf("%-28s %-12s %8d %11.2f ms %9.2f ms %9.2f ms %9.2f ms %8.2f %8.2f\n", search.name,
                        input.toUtf8().constData(), rows, median(hold), median(first), median(all), reference,
                        reference > 0 ? median(first) / reference : 0.0, reference > 0 ? median(all) / reference : 0.0);
        }
    }

    // A second key typed while the first key's read still runs: the first read ends at once, so
    // the second key's rows come as fast as when it is typed alone (the reference, the same key
    // typed into an emptied list).
    std::printf("\n%-28s %-22s %14s %14s %8s\n", "search", "keys", "second: all", "alone: all", "ratio");
    for (const Search &search : searches) {
        std::vector<double> after, alone;
        for (int r = 0; r < kRepeats; ++r) {
            for (const bool typedAfter : {true, false}) {
                if (SqlQueryModel *previous = search.list(facade))
                    previous->clear();
                if (typedAfter) {
                    search.run(facade, QStringLiteral("1"));
                    // The first key's statement is under way on the reader.
                    QElapsedTimer started;
                    started.start();
                    bench::serveUntil([&] { return started.elapsed() >= 50; });
                }
                QElapsedTimer timer;
                SqlQueryModel *list = nullptr;
                timer.start();
                search.run(facade, QStringLiteral("138"));
                list = search.list(facade);
                bench::serveUntil([&] { return !list->isReading(); });
                (typedAfter ? after : alone).push_back(timer.nsecsElapsed() / 1e6);
            }
        }
        const double reference = median(alone);
        std::printf("%-28s %-22s %11.2f ms %11.2f ms %8.2f\n", search.name, "1, then 138 at 50 ms", median(after),
                    reference, reference > 0 ? median(after) / reference : 0.0);
    }
    return 0;
}
