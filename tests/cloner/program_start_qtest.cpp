// The program as a process: it refuses plainly to start without a display it can open,
// and with one it loads its window and keeps running until it is told to end, its files
// beside itself.
#include "testing/support/program_copy.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <memory>

class ProgramStartTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void withoutADisplayItSaysSoAndEndsWithTwo_data();
    void withoutADisplayItSaysSoAndEndsWithTwo();
    void withADisplayItStaysUp();

private:
    QProcess *startProgram(const QProcessEnvironment &environment);

    std::unique_ptr<tess::testing::ProgramCopy> m_copy;
    std::unique_ptr<QProcess> m_process;
};

void ProgramStartTest::init()
{
    const QString built = QString::fromUtf8(TESSARINE_PROGRAM_PATH);
    // Built before this test; a missing program is a broken build, not a reason to skip.
    QVERIFY2(QFileInfo(built).isExecutable(), qPrintable(built));
    // Each run in a folder of its own: the files beside the built program are the demo's.
    m_copy = std::make_unique<tess::testing::ProgramCopy>(built);
    QVERIFY2(m_copy->isValid(), "no copy of the program");
}

void ProgramStartTest::cleanup()
{
    // A program a failed check left running ends before its folder goes.
    if (m_process != nullptr && m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(60000);
    }
    m_process.reset();
    m_copy.reset();
}

QProcess *ProgramStartTest::startProgram(const QProcessEnvironment &environment)
{
    m_process = std::make_unique<QProcess>();
    m_process->setProcessEnvironment(environment);
    m_process->start(m_copy->program(), {});
    return m_process.get();
}

void ProgramStartTest::withoutADisplayItSaysSoAndEndsWithTwo_data()
{
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("said");
    // No X server listens on display 9999 (nor behind a socket that is not there).
    QTest::newRow("none set") << QString() << QString() << QStringLiteral("no display");
    QTest::newRow("display that does not exist")
        << QStringLiteral(":9999") << QString()
        << QStringLiteral("cannot open the display \":9999\"");
    QTest::newRow("X11 asked for, display that does not exist")
        << QStringLiteral(":9999") << QStringLiteral("xcb")
        << QStringLiteral("cannot open the display \":9999\"");
    QTest::newRow("X11 asked for, no display set")
        << QString() << QStringLiteral("xcb") << QStringLiteral("cannot open the display");
}

void ProgramStartTest::withoutADisplayItSaysSoAndEndsWithTwo()
{
    QFETCH(QString, display);
    QFETCH(QString, platform);
    QFETCH(QString, said);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        environment.remove(QString::fromLatin1(name));
    }
    if (!display.isEmpty()) {
        environment.insert(QStringLiteral("DISPLAY"), display);
    }
    if (!platform.isEmpty()) {
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    }
    QProcess *program = startProgram(environment);
    QVERIFY(program->waitForFinished(60000));
    const QString errors = QString::fromUtf8(program->readAllStandardError());
    QCOMPARE(program->exitStatus(), QProcess::NormalExit); // no crash, no abort
    QCOMPARE(program->exitCode(), 2);
    QVERIFY2(errors.startsWith(QStringLiteral("tessarine: ") + said), qPrintable(errors));
    QVERIFY2(!errors.contains(QStringLiteral("Reinstalling")), qPrintable(errors));
}

void ProgramStartTest::withADisplayItStaysUp()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // No notice page (a closed local port): the program says so and stays up, locked.
    environment.insert(QStringLiteral("TESSARINE_NOTICE_URL1"),
                       QStringLiteral("http://127.0.0.1:1/w2/blogDetail.do?hostID=1&blogId=1"));
    environment.insert(QStringLiteral("TESSARINE_NOTICE_URL2"),
                       QStringLiteral("http://127.0.0.1:1/home.php?mod=space&uid=1&do=blog&id=1"));
    QProcess *program = startProgram(environment);
    QVERIFY(program->waitForStarted(60000));
    QVERIFY(!program->waitForFinished(3000));
    QCOMPARE(program->state(), QProcess::Running);
    // It keeps its record of the notice (none read) in Config.ini beside itself: here the
    // copy's, so the demo's beside the built program stays as it was.
    const QString config = m_copy->filePath(QStringLiteral("Config.ini"));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(config), 30000);
    QFile record(config);
    QVERIFY(record.open(QIODevice::ReadOnly));
    QVERIFY2(record.readAll().contains("caishu="), qPrintable(config));
    program->terminate();
    QVERIFY(program->waitForFinished(60000));
}

QTEST_GUILESS_MAIN(ProgramStartTest)
#include "program_start_qtest.moc"
