// scripts/run.sh, the demo's start, as a newcomer meets it: without a display it says so
// and how to run on a virtual display, which VIRTUAL_DISPLAY=1 brings along with a window
// manager; two demos started side by side over what an earlier demo left
// beside the program (Config.ini, cookies.txt) each get a stand-in of their own on a free
// port; ending the program or the script stops that demo's stand-in and nothing else.
#include "testing/support/program_copy.h"
#include "toolkit/http_threaded.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <arpa/inet.h>
#include <csignal>
#include <cstdint>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

QString u(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

const QString Script = QStringLiteral(TESSARINE_SOURCE_DIR "/scripts/run.sh");

// Whether anything listens on the loopback `port`.
bool listening(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected =
        ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

// What the stand-in on `port` was asked, one JSON object a line.
QByteArray requestsSeenOn(int port)
{
    tess::Text url = "http://127.0.0.1:" + std::to_string(port) + "/_control/requests";
    return QByteArray::fromStdString(
        tess::HttpRequestWithTimeout(url, tess::HttpMethodGet, {}, {}, {}, {}, 5));
}

// The processes whose parent is `pid`.
QList<qint64> childrenOf(qint64 pid)
{
    QList<qint64> children;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly)) {
            continue;
        }
        // pid (comm) state ppid ...; comm may hold spaces, so read after its ")".
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields.at(1).toLongLong() == pid) {
            children.append(entry.toLongLong());
        }
    }
    return children;
}

QString exeOf(qint64 pid)
{
    return QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
}

// One run of the demo script, with `program` in place of the built one.
class Demo
{
public:
    Demo(const QString &program, QProcessEnvironment environment)
    {
        environment.insert(QStringLiteral("SKIP_SETUP"), QStringLiteral("1"));
        environment.insert(QStringLiteral("SKIP_BUILD"), QStringLiteral("1"));
        environment.insert(QStringLiteral("TESSARINE_PROGRAM"), program);
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStringLiteral("bash"), {Script});
    }
    ~Demo()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            m_process.waitForFinished(10000);
        }
    }
    Demo(const Demo &) = delete;
    Demo &operator=(const Demo &) = delete;

    QProcess &process() { return m_process; }

    // The port its stand-in announced; 0 when none came in time.
    int port()
    {
        static const QRegularExpression announced(
            QStringLiteral("stand-in service on http://127\\.0\\.0\\.1:(\\d+)"));
        // Not announced in time reads as port 0 below.
        (void)QTest::qWaitFor(
            [&] {
                m_output += m_process.readAll();
                return announced.match(QString::fromUtf8(m_output)).hasMatch() ||
                       m_process.state() == QProcess::NotRunning;
            },
            60000);
        return announced.match(QString::fromUtf8(m_output)).captured(1).toInt();
    }

    QString output() { return QString::fromUtf8(m_output += m_process.readAll()); }

private:
    QProcess m_process;
    QByteArray m_output;
};

bool noticeWasRead(int port)
{
    return requestsSeenOn(port).contains("/w2/blogDetail.do");
}

} // namespace

class DemoScriptTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void withoutADisplayItSaysSoAndHowToRunUnderXvfb();
    void onAVirtualDisplayOfItsOwnWithAWindowManager();
    void twoDemosOverAnEarlierDemosFilesRunSideBySide();
};

void DemoScriptTest::withoutADisplayItSaysSoAndHowToRunUnderXvfb()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    const tess::testing::ProgramCopy copy(QStringLiteral(TESSARINE_PROGRAM_PATH));
    QVERIFY(copy.isValid());
    Demo demo(copy.program(), environment);
    QVERIFY(demo.process().waitForFinished(30000));
    QCOMPARE(demo.process().exitCode(), 2);
    const QString said = demo.output();
    QVERIFY2(said.contains(u("no display")), qPrintable(said));
    QVERIFY2(said.contains(u("VIRTUAL_DISPLAY=1 scripts/run.sh")), qPrintable(said));
    QVERIFY2(!said.contains(u("stand-in service on")), qPrintable(said));
}

void DemoScriptTest::onAVirtualDisplayOfItsOwnWithAWindowManager()
{
    const tess::testing::ProgramCopy copy(QStringLiteral(TESSARINE_PROGRAM_PATH));
    QVERIFY(copy.isValid());
    const QString &program = copy.program();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("VIRTUAL_DISPLAY"), QStringLiteral("1"));
    Demo demo(program, environment);
    const int port = demo.port();
    QVERIFY2(port > 0, qPrintable(demo.output()));
    QVERIFY2(demo.output().contains(QRegularExpression(QStringLiteral("virtual display :\\d+"))),
             qPrintable(demo.output()));
    // The program is up on it: it reads its notice.
    QTRY_VERIFY_WITH_TIMEOUT(noticeWasRead(port), 60000);
    // The display, its window manager (which gives windows their close box) and the
    // program are the script's.
    const auto started = [&] {
        QStringList names;
        for (const qint64 pid : childrenOf(demo.process().processId())) {
            names.append(QFileInfo(exeOf(pid)).fileName());
        }
        return names;
    };
    const QStringList children = started();
    for (const QString &name :
         {QStringLiteral("Xvfb"), QStringLiteral("openbox"), QFileInfo(program).fileName()}) {
        QVERIFY2(children.contains(name), qPrintable(children.join(u(" "))));
    }

    // Ending the script ends them all.
    const auto childPids = childrenOf(demo.process().processId());
    demo.process().terminate();
    QVERIFY(demo.process().waitForFinished(20000));
    QTRY_VERIFY_WITH_TIMEOUT(!listening(port), 10000);
    for (const qint64 pid : childPids) {
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(QStringLiteral("/proc/%1/exe").arg(pid)), 10000);
    }
}

void DemoScriptTest::twoDemosOverAnEarlierDemosFilesRunSideBySide()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        QSKIP("needs an X display");
    }
    const tess::testing::ProgramCopy copy(QStringLiteral(TESSARINE_PROGRAM_PATH));
    QVERIFY(copy.isValid());
    const QString &program = copy.program();
    // What an earlier demo leaves: its settings, its notice record, and a login whose
    // stand-in (and port) is long gone.
    QFile config(copy.filePath(QStringLiteral("Config.ini")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write("[canshu]\r\ntaobaourl=100\r\nzazhiid=2024\r\nzdkl=1\r\n"
                 "[peizhi]\r\ncaishu=130|1|http://127.0.0.1:1/|update/|0|0|0|0|x\r\n");
    config.close();
    QFile cookies(copy.filePath(QStringLiteral("cookies.txt")));
    QVERIFY(cookies.open(QIODevice::WriteOnly));
    cookies.write("# Netscape HTTP Cookie File\n"
                  "#HttpOnly_127.0.0.1\tFALSE\t/\tFALSE\t4102444800\tMEILISHUO_GLOBAL_KEY\t"
                  "tessarine-member\n");
    cookies.close();

    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    Demo first(program, environment);
    Demo second(program, environment);
    const int firstPort = first.port();
    const int secondPort = second.port();
    QVERIFY2(firstPort > 0, qPrintable(first.output()));
    QVERIFY2(secondPort > 0, qPrintable(second.output()));
    QVERIFY(firstPort != secondPort);
    // Each program reads its notice from its own stand-in: both are up.
    QTRY_VERIFY_WITH_TIMEOUT(noticeWasRead(firstPort), 60000);
    QTRY_VERIFY_WITH_TIMEOUT(noticeWasRead(secondPort), 60000);

    // Ending the first program ends its script and its stand-in, and nothing of the other.
    const auto programs = childrenOf(first.process().processId());
    qint64 firstProgram = 0;
    for (const qint64 pid : programs) {
        if (exeOf(pid) == program) {
            firstProgram = pid;
        }
    }
    QVERIFY2(firstProgram > 0, "the first demo's program is not its script's child");
    QCOMPARE(::kill(static_cast<pid_t>(firstProgram), SIGTERM), 0);
    QVERIFY(first.process().waitForFinished(20000));
    QTRY_VERIFY_WITH_TIMEOUT(!listening(firstPort), 10000);
    QVERIFY(second.process().state() == QProcess::Running);
    QVERIFY(listening(secondPort));

    // A signal to the second script ends its program and its stand-in as well.
    const auto secondChildren = childrenOf(second.process().processId());
    second.process().terminate();
    QVERIFY(second.process().waitForFinished(20000));
    QTRY_VERIFY_WITH_TIMEOUT(!listening(secondPort), 10000);
    for (const qint64 pid : secondChildren) {
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(QStringLiteral("/proc/%1/exe").arg(pid)) ||
                                     exeOf(pid) != program,
                                 10000);
    }
}

QTEST_GUILESS_MAIN(DemoScriptTest)
#include "demo_script_x11test.moc"
