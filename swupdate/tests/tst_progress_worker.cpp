// The progress worker against a fake progress server on a socket in the test's own folder.
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <signal.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "fake_progress_server.h"
#include "progress_worker.h"

using swu_fake::make_msg;
using Msgs = std::vector<progress_msg>;
// Plays scripted progress messages to a ProgressWorker over a local socket and checks the text,
// the bar and the running state that come out. A case normally calls serve() to script and start
// the server, then worker() to build a client on the same path, then start(). The worker's loop
// runs beside the test, so results are awaited with QTRY macros, and signals still queued are
// delivered before they are counted. Two cases use the channel directly, without a worker, to see
// its state after a signal or on an unusual descriptor.
Q_DECLARE_METATYPE(Msgs)

namespace {

// 200 attempts 5 ms apart leave the server about a second to appear, and a pace of 0 keeps the
// screen updates from slowing the cases.
ProgressWorker::timing fast()
{
    ProgressWorker::timing t;
    t.connect_attempts = 200;
    t.connect_interval_ms = 5;
    t.screen_pace_ms = 0;
    return t;
}

}  // namespace

class TestProgressWorker : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Shared by serve() and the cases. cleanup() drops it, so the next server is created on the
    // same path with no earlier one alive. A case's worker is a local and is gone before that.
    std::unique_ptr<swu_fake::fake_progress_server> m_server;

    QString socketPath() const { return m_dir.filePath("swupdateprog"); }

    // The server runs in this process, so its peer uid is the test's own, which is the default
    // allowed. The worker takes ownership of the channel.
    std::unique_ptr<ProgressWorker> worker(std::vector<uid_t> allowed = {getuid()},
                                           ProgressWorker::timing t = fast())
    {
        auto ch = std::make_unique<swu::swupdate_channel>(socketPath().toStdString(), std::move(allowed));
        return std::make_unique<ProgressWorker>(std::move(ch), t);
    }

    // With hold the connection stays open after the last message, so a case can look at a worker
    // that is still running. Without it the connection ends, which the worker takes as a failure
    // if no outcome came first.
    void serve(const Msgs &msgs, bool hold)
    {
        m_server = std::make_unique<swu_fake::fake_progress_server>(socketPath().toStdString());
        QVERIFY2(m_server->ok(), m_server->error().c_str());
        m_server->script(msgs, hold);
        m_server->start();
    }

private slots:
    void init() { QVERIFY(m_dir.isValid()); }
    void cleanup() { m_server.reset(); }

    void maps_messages_data()
    {
        QTest::addColumn<Msgs>("msgs");
        QTest::addColumn<QString>("text");
        QTest::addColumn<float>("progress");
        // Texts that must not turn up in any change signal, not just in the final state.
        QTest::addColumn<QStringList>("neverShown");

        const QString ok = ProgressWorker::successText();
        const QString bad = ProgressWorker::failureText();
        // No outcome is sent, so the lost connection itself gives the failure text, and the bar
        // stays at 57.
        QTest::newRow("run 3/4 57, then lost") << Msgs{make_msg(RUN, 3, 4, 57)} << bad << 57.0f << QStringList{};
        QTest::newRow("start, subprocess, progress: success fills the bar")
            << Msgs{make_msg(START, 0, 4, 0), make_msg(SUBPROCESS, 1, 4, 5), make_msg(PROGRESS, 2, 5, 40),
                    make_msg(SUCCESS, 4, 4, 100)}
            << ok << 100.0f << QStringList{};
        // Each ignored message has numbers of its own, so one that slipped through would be
        // recognised by its text, such as "Step 9/9 99%". The bar stays at 40.
        QTest::newRow("download and idle change nothing")
            << Msgs{make_msg(PROGRESS, 2, 5, 40), make_msg(DOWNLOAD, 9, 9, 99), make_msg(IDLE, 7, 7, 77),
                    make_msg(42, 8, 8, 88), make_msg(FAILURE, 2, 5, 40)}
            << bad << 40.0f << QStringList{"Step 9/9 99%", "Step 7/7 77%", "Step 8/8 88%"};
        QTest::newRow("success ends: later messages unread")
            << Msgs{make_msg(RUN, 1, 4, 10), make_msg(SUCCESS, 4, 4, 100), make_msg(RUN, 2, 4, 50)} << ok << 100.0f
            << QStringList{"Step 2/4 50%"};
        QTest::newRow("failure ends")
            << Msgs{make_msg(RUN, 1, 4, 10), make_msg(FAILURE, 1, 4, 10), make_msg(SUCCESS, 4, 4, 100)} << bad
            << 10.0f << QStringList{ok};
        // DONE ends the loop with its own text, and the SUCCESS queued behind it must not replace
        // that.
        QTest::newRow("done without success is not a success")
            << Msgs{make_msg(RUN, 1, 4, 10), make_msg(DONE, 1, 4, 10), make_msg(SUCCESS, 4, 4, 100)}
            << ProgressWorker::doneText() << 10.0f << QStringList{ok};
        // The service counts one step past the last, at 0 %, before its outcome.
        QTest::newRow("a step past the last before success")
            << Msgs{make_msg(RUN, 2, 2, 100), make_msg(RUN, 3, 2, 0), make_msg(SUCCESS, 2, 2, 0)} << ok << 100.0f
            << QStringList{"Step 3/2 0%"};
        // The bar keeps the 60 of step 2: neither the 0 of step 3/2 nor the 0 sent with FAILURE
        // pulls it down.
        QTest::newRow("a step past the last before failure")
            << Msgs{make_msg(RUN, 2, 2, 60), make_msg(RUN, 3, 2, 0), make_msg(FAILURE, 2, 2, 0)} << bad << 60.0f
            << QStringList{"Step 3/2 0%"};
        QTest::newRow("a played success") << Msgs(swu_fake::played_update(true)) << ok << 100.0f << QStringList{};
        QTest::newRow("a played failure") << Msgs(swu_fake::played_update(false)) << bad << 40.0f << QStringList{};
    }

    void maps_messages()
    {
        QFETCH(Msgs, msgs);
        QFETCH(QString, text);
        QFETCH(float, progress);
        QFETCH(QStringList, neverShown);
        serve(msgs, false);
        auto w = worker();
        QSignalSpy texts(w.get(), &ProgressWorker::progressTextChanged);
        w->start();
        QTRY_COMPARE(w->progressText(), text);
        // The text can be there before the loop has ended. Waiting for the end and then delivering
        // queued signals makes the spy's list complete for the checks below.
        QTRY_VERIFY(!w->running());
        QCoreApplication::processEvents();
        QCOMPARE(w->progress(), progress);
        QVERIFY(texts.count() >= 1);
        QCOMPARE(texts.last().at(0).toString(), text);  // the outcome is the last text shown
        for (const QList<QVariant> &shown : texts)
            QVERIFY2(!neverShown.contains(shown.at(0).toString()), qPrintable(shown.at(0).toString()));
    }

    // The service sends faster than the screen's pace: the worker reads all at
    // once, so the server's sends never wait on a full socket, and the next
    // screen pass shows the newest message.
    void a_burst_never_holds_the_server_back()
    {
        Msgs burst;
        // Integer division: message 1 carries 0 %, message 200 carries 100 %.
        for (unsigned i = 1; i <= 200; ++i) burst.push_back(make_msg(RUN, i, 200, i / 2));
        serve(burst, true);
        ProgressWorker::timing t = fast();
        t.screen_pace_ms = 100;  // the board's pace
        auto w = worker({getuid()}, t);
        QSignalSpy texts(w.get(), &ProgressWorker::progressTextChanged);
        w->start();
        // 200 messages are more than the socket holds: one read per pass would
        // keep the server waiting for about 11 s.
        QVERIFY(m_server->wait_sent(200, 3000));
        QTRY_COMPARE(w->progressText(), QString("Step 200/200 100%"));
        QCOMPARE(w->progress(), 100.0f);
        QVERIFY(w->running());
        // One pass for what came first, the next for the newest: not one per message.
        QVERIFY2(texts.count() <= 4, qPrintable(QString::number(texts.count())));
    }

    // Messages already queued when SIGUSR1 comes are never read: it counts at once.
    void sigusr1_drops_what_is_queued()
    {
        serve({make_msg(RUN, 1, 4, 10), make_msg(RUN, 2, 4, 20), make_msg(RUN, 3, 4, 30)}, true);
        // The default action of SIGUSR1 ends the process, so the handler must be in place before
        // the kill.
        swu::install_sigusr1_handler();
        swu::swupdate_channel ch(socketPath().toStdString(), {getuid()});
        QVERIFY(ch.connect());
        QVERIFY(m_server->wait_sent(3));
        // Proves that a message is waiting, so the failed receive below is due to the signal and
        // not to an empty socket.
        QCOMPARE(ch.wait_readable(1000), 1);
        ::kill(getpid(), SIGUSR1);
        progress_msg m;
        QVERIFY(!ch.receive(&m));
        QVERIFY(!ch.connected());
        // -1 tells a dropped connection from a mere timeout, even with no time to wait.
        QCOMPARE(ch.wait_readable(0), -1);
    }

    void step_text_and_bar()
    {
        serve({make_msg(RUN, 3, 4, 57)}, true);
        auto w = worker();
        QSignalSpy bars(w.get(), &ProgressWorker::progressChanged);
        w->start();
        QTRY_COMPARE(w->progressText(), QString("Step 3/4 57%"));
        QCOMPARE(w->progress(), 57.0f);
        // START is not sent here, so the one RUN message must give exactly one bar change.
        QCOMPARE(bars.count(), 1);
        QCOMPARE(bars.at(0).at(0).toFloat(), 57.0f);
        QVERIFY(w->running());
    }

    void no_server_gives_up_with_the_start_text()
    {
        auto t = fast();
        t.connect_attempts = 20;
        t.connect_interval_ms = 1;
        auto w = worker({getuid()}, t);
        QSignalSpy texts(w.get(), &ProgressWorker::progressTextChanged);
        w->start();
        QTRY_VERIFY(!w->running());
        QCoreApplication::processEvents();
        // Never having connected counts as a failure in the status, but the start text stays and
        // no text change is signalled. Losing a connection shows the failure text instead.
        QCOMPARE(w->lastStatus(), int(FAILURE));
        QCOMPARE(w->progressText(), ProgressWorker::startText());
        QCOMPARE(texts.count(), 0);
    }

    void server_that_starts_late_is_found()
    {
        auto w = worker();
        w->start();
        // At 5 ms a try, 30 ms uses up about six of the 200 attempts.
        QTest::qWait(30);  // some attempts fail first
        serve({make_msg(RUN, 1, 2, 50), make_msg(FAILURE, 2, 2, 0)}, false);
        QTRY_COMPARE(w->progressText(), ProgressWorker::failureText());
        QCOMPARE(w->progress(), 50.0f);
    }

    void sigusr1_mid_receive_gives_the_failure_text()
    {
        // The server holds the connection open, so it is the signal that ends the loop and not a
        // lost peer.
        serve({make_msg(RUN, 1, 4, 10)}, true);
        auto w = worker();
        w->start();
        QTRY_COMPARE(w->progressText(), QString("Step 1/4 10%"));
        QTest::qWait(20);  // the loop is blocked in its read by now
        QVERIFY(w->running());
        ::kill(getpid(), SIGUSR1);
        QTRY_COMPARE_WITH_TIMEOUT(w->progressText(), ProgressWorker::failureText(), 3000);
        QTRY_VERIFY(!w->running());
    }

    void wrong_peer_is_refused()
    {
        serve({make_msg(SUCCESS, 4, 4, 100)}, false);
        auto t = fast();
        t.connect_attempts = 5;
        // A uid other than the server's own. The client count below shows that a connection was
        // made, so the refusal comes from the peer check, and the scripted success must not show.
        auto w = worker({getuid() + 1}, t);
        w->start();
        QTRY_VERIFY(!w->running());
        QCoreApplication::processEvents();
        QVERIFY(m_server->clients() >= 1);
        QCOMPARE(w->lastStatus(), int(FAILURE));
        QCOMPARE(w->progressText(), ProgressWorker::startText());
    }

    void info_is_bounded()
    {
        progress_msg m = make_msg(RUN, 1, 1, 1);
        // Fills the whole field and leaves no terminator, so only the field's size can stop the
        // read when infolen claims 5000.
        std::memset(m.info, 'A', sizeof m.info);
        m.infolen = 5000;
        QCOMPARE(swu::info_text(m).size(), size_t(PRINFOSIZE));
        m.infolen = 3;
        QCOMPARE(swu::info_text(m), std::string("AAA"));
        m = make_msg(RUN, 1, 1, 1, "", "", "abc");
        m.infolen = 2000;  // stops at the terminator
        QCOMPARE(swu::info_text(m), std::string("abc"));

        // And through the worker, a full info field with a wild length.
        progress_msg wild = make_msg(RUN, 2, 3, 33);
        std::memset(wild.info, 'B', sizeof wild.info);
        // The largest length the field can claim, with cur_image unterminated as well. The worker
        // must still show 33 % and go on to the FAILURE message.
        wild.infolen = 0xffffffffu;
        std::memset(wild.cur_image, 'C', sizeof wild.cur_image);
        serve({wild, make_msg(FAILURE, 3, 3, 0)}, false);
        auto w = worker();
        w->start();
        QTRY_COMPARE(w->progressText(), ProgressWorker::failureText());
        QCOMPARE(w->progress(), 33.0f);
    }

    // With stdin closed the channel's socket is descriptor 0, which is a connection.
    void descriptor_0_is_a_connection()
    {
        serve({make_msg(RUN, 1, 2, 50)}, true);
        swu::swupdate_channel ch(socketPath().toStdString(), {getuid()});
        // A new descriptor takes the lowest free number, so closing 0 makes the channel's socket
        // descriptor 0. The copy lets stdin be put back.
        const int saved = ::dup(0);
        QVERIFY(saved > 0);
        ::close(0);
        // Results are only stored until stdin is restored, because a failing QVERIFY returns at
        // once and would leave descriptor 0 closed.
        const bool connected = ch.connect();
        const QString fd0 = QFile::symLinkTarget("/proc/self/fd/0");
        const bool still = ch.connected();
        progress_msg m;
        const bool received = connected && ch.receive(&m);
        // Must come before the dup2: the channel has to give up descriptor 0 before stdin takes
        // that number again.
        ch.close();
        ::dup2(saved, 0);
        ::close(saved);
        QVERIFY(connected);
        QVERIFY2(fd0.contains("socket:"), qPrintable("descriptor 0 is " + fd0));
        QVERIFY(still);
        QVERIFY(received);
        QCOMPARE(m.cur_percent, 50u);
    }

    void start_twice_runs_one_loop()
    {
        serve({make_msg(RUN, 1, 4, 10)}, true);
        auto w = worker();
        w->start();
        w->start();
        QTRY_COMPARE(w->progressText(), QString("Step 1/4 10%"));
        // Gives a second loop, if there were one, time to connect and be counted.
        QTest::qWait(20);
        QCOMPARE(m_server->clients(), 1);
    }
};

// The worker and the socket need an event loop but no window, so a core application is enough.
QTEST_GUILESS_MAIN(TestProgressWorker)
#include "tst_progress_worker.moc"
