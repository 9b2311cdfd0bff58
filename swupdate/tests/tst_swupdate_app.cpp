// The real tav_swupdateApp, offscreen, against a fake progress server and a
// service-manager socket of the test's own.
#include <QTemporaryDir>
#include <QtTest>

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "built_program.h"
#include "fake_progress_server.h"

using swu_fake::make_msg;

namespace {

// A datagram socket standing in for the service manager's NOTIFY_SOCKET.
class notify_socket
{
public:
    explicit notify_socket(const QString &path) : m_path(path.toStdString())
    {
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un a;
        std::memset(&a, 0, sizeof a);
        a.sun_family = AF_UNIX;
        std::strncpy(a.sun_path, m_path.c_str(), sizeof a.sun_path - 1);
        if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~notify_socket()
    {
        if (m_fd >= 0) ::close(m_fd);
        ::unlink(m_path.c_str());
    }
    bool ok() const { return m_fd >= 0; }
    // Everything received so far, one datagram a line.
    QByteArray drain()
    {
        char buf[512];
        for (;;) {
            const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            m_got.append(buf, int(n)).append('\n');
        }
        return m_got;
    }

private:
    std::string m_path;
    int m_fd = -1;
    QByteArray m_got;
};

}  // namespace

class TestSwupdateApp : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<swu_fake::fake_progress_server> m_server;
    std::unique_ptr<notify_socket> m_notify;
    zul_test::running_program m_app;
    QByteArray m_err;

    QString socketPath() const { return m_dir.filePath("tmp/swupdateprog"); }

    void serve(const std::vector<progress_msg> &msgs, bool hold)
    {
        m_server = std::make_unique<swu_fake::fake_progress_server>(socketPath().toStdString());
        QVERIFY2(m_server->ok(), m_server->error().c_str());
        m_server->script(msgs, hold);
        m_server->start();
    }

    void launch(const QStringList &args)
    {
        const QMap<QString, QString> env{
            {"QT_QPA_PLATFORM", "offscreen"},
            {"ZUL_ROOT", m_dir.path()},
            {"TMPDIR", QString()},  // removed: the socket is then $ZUL_ROOT/tmp/swupdateprog
            {"NOTIFY_SOCKET", m_dir.filePath("notify")},
            {"ZUL_UPDATE_PEER_UID", QString::number(getuid())},
        };
        QVERIFY(m_app.start(TAV_SWUPDATE_APP, args, env));
    }

    bool stderr_has(const QByteArray &text, int timeout_ms = 10000)
    {
        return QTest::qWaitFor(
            [&] {
                m_err = m_app.err();
                return m_err.contains(text);
            },
            timeout_ms);
    }

private slots:
    void init()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(QDir().mkpath(m_dir.filePath("tmp")));
        m_notify = std::make_unique<notify_socket>(m_dir.filePath("notify"));
        QVERIFY(m_notify->ok());
        m_err.clear();
    }

    void cleanup()
    {
        m_app.stop();
        m_server.reset();
        m_notify.reset();
    }

    // Unknown options do not stop it; it follows a played update to its end.
    void follows_an_update_and_reports_ready()
    {
        serve(swu_fake::played_update(true), false);
        launch({"-x", "--UNFLIP", "-b", "0", "-l", "3", "-s", "0", "-f", "red"});
        QVERIFY(QTest::qWaitFor([&] { return m_notify->drain().contains("READY=1"); }, 10000));
        QVERIFY2(stderr_has("Progress finished!"), m_err.constData());
        QVERIFY(m_err.contains("Handler: uboot"));
        QVERIFY(!m_err.contains("Receive failed"));
        // Every message read up to the outcome (DONE after it is not), though the screen shows only the newest.
        QCOMPARE(int(m_err.count("Image: ")), int(swu_fake::played_update(true).size()) - 1);
        QVERIFY(m_err.trimmed().endsWith("Shown: Update Successful! Please Power Off the System, Remove the USB, and Power "
                                         "Back On to Complete.\nProgress finished!"));
        QCOMPARE(m_server->clients(), 1);
        QVERIFY(m_app.running());  // the display stays until the unit is powered off
    }

    // The screen is all Qt Quick: neither Qt Widgets nor the Qt Quick Controls' libraries are loaded.
    void loads_neither_widgets_nor_controls()
    {
        serve(swu_fake::played_update(true), false);
        launch({"-b", "0", "-l", "3", "-s", "0"});
        QVERIFY2(stderr_has("Progress finished!"), m_err.constData());
        QFile maps(QString("/proc/%1/maps").arg(m_app.pid()));
        QVERIFY(maps.open(QIODevice::ReadOnly));
        const QByteArray mapped = maps.readAll();
        QVERIFY(mapped.contains("libQt6Quick.so"));  // the map is the display's
        for (const char *lib : {"libQt6Widgets", "libQt6QuickControls2", "libQt6QuickTemplates2"})
            QVERIFY2(!mapped.contains(lib), lib);
    }

    // Still testing the previous update: no worker, but the service manager hears READY.
    void ustate_2_does_not_follow_but_is_ready()
    {
        serve({make_msg(RUN, 1, 2, 50)}, true);
        launch({"-s", "2"});
        QVERIFY(QTest::qWaitFor([&] { return m_notify->drain().contains("READY=1"); }, 10000));
        QTest::qWait(300);  // a started worker would have connected by now
        QCOMPARE(m_server->clients(), 0);
        QVERIFY(m_app.running());
    }

    // Without an update service the readiness is not held back by the connect attempts.
    void ready_without_an_update_service()
    {
        launch({});
        QVERIFY(QTest::qWaitFor([&] { return m_notify->drain().contains("READY=1"); }, 10000));
        m_err = m_app.err();
        QVERIFY(!m_err.contains("Progress finished!"));  // still trying to connect
        QVERIFY(m_app.running());
    }

    void sigusr1_ends_the_following()
    {
        serve({make_msg(RUN, 1, 4, 10, "rootfs.ext4.gz", "raw")}, true);
        launch({});
        QVERIFY2(stderr_has("Handler: raw"), m_err.constData());
        QTest::qWait(200);  // back in its read
        QVERIFY(m_app.signal(SIGUSR1));
        QVERIFY2(stderr_has("Progress finished!", 5000), m_err.constData());
        QVERIFY(m_err.contains("Receive failed") || m_err.contains("Progress fd false"));
        QVERIFY(m_err.contains("Shown: Update Failed, Please Reboot Your System and Try Again or Contact Support."));
        QVERIFY(m_app.running());
    }
};

QTEST_GUILESS_MAIN(TestSwupdateApp)
#include "tst_swupdate_app.moc"
