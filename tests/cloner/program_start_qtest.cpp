// The program as a process: it refuses plainly to start without a display, and with
// one it loads its window and keeps running until it is told to end.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <memory>

class ProgramStartTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void withoutADisplayItSaysSoAndEndsWithAnError();
    void withADisplayItStaysUp();

private:
    QProcess *startProgram(const QProcessEnvironment &environment);

    QString m_program;
    std::unique_ptr<QProcess> m_process;
};

void ProgramStartTest::init()
{
    // The test executables are built beside the cloner's folder.
    m_program = QDir(QCoreApplication::applicationDirPath())
                    .absoluteFilePath(QStringLiteral("../cloner/tessarine"));
    if (!QFileInfo(m_program).isExecutable()) {
        QSKIP("the program is not built");
    }
}

QProcess *ProgramStartTest::startProgram(const QProcessEnvironment &environment)
{
    m_process = std::make_unique<QProcess>();
    m_process->setProcessEnvironment(environment);
    m_process->start(m_program, {});
    return m_process.get();
}

void ProgramStartTest::withoutADisplayItSaysSoAndEndsWithAnError()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        environment.remove(QString::fromLatin1(name));
    }
    QProcess *program = startProgram(environment);
    QVERIFY(program->waitForFinished(60000));
    QCOMPARE(program->exitStatus(), QProcess::NormalExit); // no crash, no abort
    QVERIFY(program->exitCode() != 0);
    QVERIFY(
        QString::fromUtf8(program->readAllStandardError()).contains(QStringLiteral("no display")));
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
    program->terminate();
    QVERIFY(program->waitForFinished(60000));
}

QTEST_GUILESS_MAIN(ProgramStartTest)
#include "program_start_qtest.moc"
