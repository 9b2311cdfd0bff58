// The firmware update of the touch interface: device filter, update request file,
// progress against a fake progress server, and the hand-over's exit status.
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <signal.h>
#include <unistd.h>

#include <set>

#include "built_program.h"
#include "fake_progress_server.h"
#include "firmware_update.h"

using swu_fake::make_msg;
using Msgs = std::vector<progress_msg>;

namespace {

// Keeps a pointer to the test's own list, so a test can change the devices after the object under
// test has been built.
class fake_lister : public block_device_lister
{
public:
    explicit fake_lister(std::optional<QStringList> *names) : m_names(names) {}
    std::optional<QStringList> sysnames() override { return *m_names; }

private:
    std::optional<QStringList> *m_names;
};

}  // namespace

// Each test gets its object from make(), or builds the board's own, and calls serve() beforehand
// when it needs an update service. The channel and socket are real; the device list and the
// hand-over are replaced. The temporary folder is shared by all tests, so what one leaves there
// the next would see.
class TestFirmwareUpdate : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // nullopt plays a lister that cannot take a list, an empty list one that finds no devices.
    std::optional<QStringList> m_devices;
    std::vector<int> m_exits;
    std::unique_ptr<swu_fake::fake_progress_server> m_server;

    QString readyPath() const { return m_dir.filePath("tmp/update_ready"); }
    QString socketPath() const { return m_dir.filePath("swupdateprog"); }

    std::unique_ptr<firmwareUpdate_t> make(int attempts = 200)
    {
        firmwareUpdate_t::seams s;
        s.devices = std::make_unique<fake_lister>(&m_devices);
        s.channel = std::make_unique<swu::swupdate_channel>(socketPath().toStdString(), std::vector<uid_t>{getuid()});
        s.update_ready_path = readyPath();
        s.watch_dir = m_dir.filePath("tmp");
        // With 200 attempts 2 ms apart a listener keeps trying for about 0.4 seconds; tests of the
        // connect loop pass their own count.
        s.times = {attempts, 2};
        // Records the status and returns, unlike the board's hand-over, so the test program lives
        // on and start_firmware_update reaches its return of false.
        s.hand_over = [this](int status) { m_exits.push_back(status); };
        return std::make_unique<firmwareUpdate_t>(std::move(s));
    }

    // With hold the server keeps the connection open after the last message, so a further listener
    // blocks; without it the connection closes and that listener fails.
    void serve(const Msgs &msgs, bool hold)
    {
        m_server = std::make_unique<swu_fake::fake_progress_server>(socketPath().toStdString());
        QVERIFY2(m_server->ok(), m_server->error().c_str());
        m_server->script(msgs, hold);
        m_server->start();
    }

    // Polls as the screen does, until the listener has a result to give.
    static QVariantList next_progress(firmwareUpdate_t &fw)
    {
        // On a timeout the marker text and -1 make the caller's comparison fail with a readable
        // value. Otherwise the call below also starts the next listener, so each call uses up one
        // message.
        if (!QTest::qWaitFor([&] { return !fw.progress_running(); }, 5000)) return {QStringLiteral("<still running>"), -1};
        return fw.get_firmware_progress();
    }

private slots:
    // Qt Test runs this before each test function and each data row, so every row starts with no
    // request file, no devices and no recorded exit.
    void init()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(QDir().mkpath(m_dir.filePath("tmp")));
        QFile::remove(readyPath());
        m_devices = QStringList{};
        m_exits.clear();
    }
    // Also runs after a failed test. The object under test is a local of the test function, so it
    // is already gone when the server stops.
    void cleanup() { m_server.reset(); }

    void device_filter_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<bool>("connected");
        QTest::newRow("usb stick") << QStringList{"sda"} << true;
        QTest::newRow("stick partition") << QStringList{"sda1"} << true;
        QTest::newRow("second card") << QStringList{"mmcblk1"} << true;
        QTest::newRow("internal card") << QStringList{"mmcblk0"} << false;
        QTest::newRow("internal partitions") << QStringList{"mmcblk0p1", "mmcblk0p2", "mmcblk0boot0"} << false;
        QTest::newRow("loop and ram") << QStringList{"loop0", "loop3", "ram0", "ram15"} << false;
        // One removable name is enough, wherever it stands in the list.
        QTest::newRow("internal plus a stick") << QStringList{"mmcblk0", "loop0", "sdb"} << true;
        QTest::newRow("none") << QStringList{} << false;
    }

    void device_filter()
    {
        QFETCH(QStringList, names);
        QFETCH(bool, connected);
        m_devices = names;
        auto fw = make();
        QCOMPARE(fw->device_connected(), connected);
    }

    // Unlike the "none" row above, the lister gives no list at all here; the screen must treat
    // both alike.
    void no_udev_means_no_device()
    {
        m_devices = std::nullopt;
        auto fw = make();
        QVERIFY(!fw->device_connected());
    }

    // The udev lister sees what the kernel lists under /sys/class/block.
    void udev_lists_the_kernels_block_devices()
    {
        udev_block_device_lister udev;
        const std::optional<QStringList> names = udev.sysnames();
        if (!names) QSKIP("no udev context here");
        const QStringList sys = QDir("/sys/class/block").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
        // Compared as sets, because udev and the folder listing need not agree on the order.
        QCOMPARE(std::set<QString>(names->begin(), names->end()), std::set<QString>(sys.begin(), sys.end()));
    }

    // Under a private root (the simulated instrument) the board's constructor lists the
    // folders of its sysfs block list instead of the machine's own disks.
    void private_root_lists_its_own_block_folder()
    {
        const QByteArray old = qgetenv("ZUL_ROOT");
        // qgetenv returns an empty array both for an unset and for an empty variable; this flag
        // tells them apart for the restore.
        const bool had = qEnvironmentVariableIsSet("ZUL_ROOT");
        QTemporaryDir root;
        qputenv("ZUL_ROOT", root.path().toUtf8());
        // The constructor picks its lister from the root in force at that moment, so the variable
        // has to be set first.
        firmwareUpdate_t fw;
        // The same object is asked three times while folders are added, which works because the
        // lister reads the folder anew on each call.
        const bool none = fw.device_connected();
        QVERIFY(QDir().mkpath(root.filePath("sys/class/block/loop0")));
        const bool internal_only = fw.device_connected();
        QVERIFY(QDir().mkpath(root.filePath("sys/class/block/sda1")));
        const bool stick = fw.device_connected();
        // The results are checked after this restore: a failing QVERIFY returns at once and would
        // leave the private root set for later tests.
        if (had) qputenv("ZUL_ROOT", old); else qunsetenv("ZUL_ROOT");
        QVERIFY(!none);
        QVERIFY(!internal_only);
        QVERIFY(stick);
    }

    void update_ready_data()
    {
        QTest::addColumn<QString>("kind");  // "missing", "dir", "file"
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("ready");
        QTest::newRow("missing") << "missing" << QByteArray() << false;
        QTest::newRow("empty") << "file" << QByteArray() << false;
        // The path on the second line must not count, as the first line alone decides.
        QTest::newRow("empty first line") << "file" << QByteArray("\n/media/sda1/update.swu\n") << false;
        QTest::newRow("a folder") << "dir" << QByteArray() << false;
        QTest::newRow("a line") << "file" << QByteArray("/media/sda1/update.swu\n") << true;
        // The line's content is not interpreted; anything that is not empty means ready.
        QTest::newRow("no newline") << "file" << QByteArray("1") << true;
        QTest::newRow("crlf only") << "file" << QByteArray("\r\n") << false;
    }

    void update_ready()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, content);
        QFETCH(bool, ready);
        if (kind == "dir") QVERIFY(QDir().mkpath(readyPath()));
        // The end of this block closes f and so flushes it before detect_firmware reads the file.
        if (kind == "file") {
            QFile f(readyPath());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        auto fw = make();
        QCOMPARE(fw->detect_firmware(), ready);
        QCOMPARE(fw->update_ready(), ready);
        // The QFile::remove in init() cannot delete a folder, so it has to go here or later tests
        // would find it.
        if (kind == "dir") QVERIFY(QDir(readyPath()).removeRecursively());
    }

    // The watched folder re-reads the file when the update service writes or removes it.
    void watcher_follows_the_file()
    {
        // Built before the file exists and without a call to detect_firmware, so the flag can
        // change through the folder watcher alone.
        auto fw = make();
        QVERIFY(!fw->update_ready());
        {
            QFile f(readyPath());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("/media/sda1/update.swu\n");
        }
        // The watcher's signal needs the event loop, which runs inside this macro; by then the
        // file is written and closed.
        QTRY_VERIFY(fw->update_ready());
        QVERIFY(QFile::remove(readyPath()));
        QTRY_VERIFY(!fw->update_ready());
    }

    // Every row is played with step 3 of 4 at 57 percent. A row that expects 0 therefore shows
    // that its status does not take over the percent of the message.
    void progress_texts_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("percent");
        QTest::addColumn<bool>("restarts");
        QTest::newRow("run") << int(RUN) << "Step 3/4 57%" << 57 << true;
        QTest::newRow("start") << int(START) << "Step 3/4 57%" << 57 << true;
        QTest::newRow("progress") << int(PROGRESS) << "Step 3/4 57%" << 57 << true;
        QTest::newRow("subprocess") << int(SUBPROCESS) << "Step 3/4 57%" << 57 << true;
        QTest::newRow("idle") << int(IDLE) << "idle" << 0 << true;
        QTest::newRow("success") << int(SUCCESS) << "success" << 0 << true;
        QTest::newRow("failure") << int(FAILURE) << "fail" << 0 << true;
        QTest::newRow("download ignored") << int(DOWNLOAD) << "" << 0 << true;
        QTest::newRow("unknown ignored") << 9 << "" << 0 << true;
        // A value far outside the enumeration must end in the default case like any other unknown
        // one.
        QTest::newRow("far beyond the list") << 4096 << "" << 0 << true;
        QTest::newRow("done: the last listener") << int(DONE) << "done" << 0 << false;
    }

    void progress_texts()
    {
        QFETCH(int, status);
        QFETCH(QString, text);
        QFETCH(int, percent);
        QFETCH(bool, restarts);
        // The connection is held open so that a restarted listener stays blocked; if it closed,
        // that listener could end before progress_running() is checked.
        serve({make_msg(unsigned(status), 3, 4, 57)}, true);
        auto fw = make();
        QVERIFY(fw->start_firmware_progress());
        const QVariantList got = next_progress(*fw);
        QCOMPARE(got.size(), 2);
        QCOMPARE(got.at(0).toString(), text);
        QCOMPARE(got.at(1).toInt(), percent);
        QCOMPARE(fw->progress_running(), restarts);
    }

    // One message per listener; the percent stays over statuses that carry none.
    void follows_a_played_update()
    {
        // The 99 of DOWNLOAD and the 100 of SUCCESS and DONE are there to be ignored: the expected
        // percents stay at 40 and then at 80.
        serve({make_msg(START, 0, 2, 0), make_msg(RUN, 1, 2, 40), make_msg(DOWNLOAD, 1, 2, 99),
               make_msg(PROGRESS, 2, 2, 80), make_msg(SUCCESS, 2, 2, 100), make_msg(DONE, 2, 2, 100)},
              false);
        auto fw = make();
        QVERIFY(fw->start_firmware_progress());
        QStringList texts;
        QList<int> percents;
        for (int i = 0; i < 6; ++i) {
            const QVariantList got = next_progress(*fw);
            texts << got.at(0).toString();
            percents << got.at(1).toInt();
        }
        QCOMPARE(texts, (QStringList{"Step 0/2 0%", "Step 1/2 40%", "", "Step 2/2 80%", "success", "done"}));
        QCOMPARE(percents, (QList<int>{0, 40, 40, 80, 80, 80}));
        QVERIFY(!fw->progress_running());
        // The channel stays connected from one listener to the next, so six messages need a single
        // connection.
        QCOMPARE(m_server->clients(), 1);
    }

    // With no task started the future is invalid, and asking for progress must not start a
    // listener by itself.
    void before_any_listener_nothing_to_show()
    {
        auto fw = make();
        const QVariantList got = fw->get_firmware_progress();
        QCOMPARE(got.at(0).toString(), QString());
        QCOMPARE(got.at(1).toInt(), 0);
        QVERIFY(!fw->progress_running());
    }

    void one_listener_at_a_time()
    {
        // The server sends nothing, so the first listener is still running when the second start
        // is tried. Leaving the test in this state also makes the destructor end a blocked
        // listener.
        serve({}, true);
        auto fw = make();
        QVERIFY(fw->start_firmware_progress());
        QVERIFY(!fw->start_firmware_progress());
        QTRY_COMPARE(m_server->clients(), 1);
        // Still blocked in its read: nothing to show yet.
        QCOMPARE(fw->get_firmware_progress().at(0).toString(), QString());
    }

    void no_update_service_fails()
    {
        // No server is started: five failed attempts with four pauses of 2 ms between them, then
        // the listener reports FAILURE itself.
        auto fw = make(5);
        QVERIFY(fw->start_firmware_progress());
        QCOMPARE(next_progress(*fw).at(0).toString(), QString("fail"));
    }

    void lost_channel_shows_nothing()
    {
        serve({make_msg(RUN, 1, 4, 25)}, false);  // then the server closes
        auto fw = make();
        QVERIFY(fw->start_firmware_progress());
        QCOMPARE(next_progress(*fw).at(0).toString(), QString("Step 1/4 25%"));
        // The first poll started a second listener, which meets the closed connection. Its false
        // result gives an empty text, keeps the 25 and starts no third one.
        const QVariantList got = next_progress(*fw);
        QCOMPARE(got.at(0).toString(), QString());
        QCOMPARE(got.at(1).toInt(), 25);
        QVERIFY(!fw->progress_running());
    }

    void sigusr1_wakes_a_blocked_listener()
    {
        // Nothing is ever sent, so within the test only the signal can end the read.
        serve({}, true);
        auto fw = make();
        QVERIFY(fw->start_firmware_progress());
        QTRY_COMPARE(m_server->clients(), 1);
        QTest::qWait(20);  // let it block in its read
        ::kill(getpid(), SIGUSR1);
        QTRY_VERIFY_WITH_TIMEOUT(!fw->progress_running(), 3000);
        QCOMPARE(fw->get_firmware_progress().at(0).toString(), QString());
    }

    void update_finished_stops_a_connecting_listener()
    {
        // A million attempts 2 ms apart would take more than half an hour, so an end within 3
        // seconds must come from the stop flag.
        auto fw = make(1000000);
        QVERIFY(fw->start_firmware_progress());
        fw->updateFinished();
        QTRY_VERIFY_WITH_TIMEOUT(!fw->progress_running(), 3000);
        QCOMPARE(fw->get_firmware_progress().at(0).toString(), QString());
    }

    void update_hands_over_with_255()
    {
        auto fw = make();
        QVERIFY(!fw->start_firmware_update());  // the recorder returns, so it reports the failure
        QCOMPARE(m_exits, std::vector<int>{255});
    }

    // The real hand-over, in a process with a listener blocked in its read.
    void handover_process_exits_255()
    {
        // Run as a separate program, because the real hand-over ends its process and would take
        // this test with it.
        const zul_test::program_result p =
            zul_test::run_built_program(FIRMWARE_HANDOVER_PROBE, {m_dir.filePath("probe.sock")}, {}, {}, 20000);
        QVERIFY(p.started);
        QVERIFY2(!p.timed_out, "the hand-over hung");
        QVERIFY(p.exited);
        QCOMPARE(p.exit_code, 255);
        // The exact match shows two things: the buffered text was flushed, and the probe's exit
        // handler, which would have added to it, did not run.
        QCOMPARE(p.out, QByteArray("handing over"));
    }
};

QTEST_GUILESS_MAIN(TestFirmwareUpdate)
#include "tst_firmware_update.moc"
