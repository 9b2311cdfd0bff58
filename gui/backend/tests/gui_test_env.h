/*
 * Gives each test a temporary folder tree, its own environment variables and a back end wired to
 * fakes. GuiTestEnv creates the tree and points ZUL_ROOT and ZUL_IPC_PREFIX at it; Rig then builds
 * a BackEnd whose seams are the addresses of its own fake members. A test sets the replies in the
 * fakes, pushes records through poll(), and reads back the recorded calls or the rows. The
 * variables belong to the whole process, so two live environments would share the later one's
 * values.
 */
#pragma once
// A private ZUL_ROOT and ZUL_IPC_PREFIX per test, and fakes of the back end's seams.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "backend.h"
#include "fake_ui_link.h"
#include "tav_shm.h"
#include "zul_paths.h"

// Starts no process. Both methods record the call, and waited tells run() from start(); status is
// what run() will answer.
struct FakeRunner : CommandRunner {
    struct call_t {
        QString program;
        QStringList args;
        bool waited;
    };
    std::vector<call_t> calls;
    int status = 0;
    int run(const QString &p, const QStringList &a) override
    {
        calls.push_back({p, a, true});
        return status;
    }
    bool start(const QString &p, const QStringList &a) override
    {
        calls.push_back({p, a, false});
        return true;
    }
};

// Time stands still at t until the test changes it. set_time() only records the request and
// answers set_result, so now() does not follow a set.
struct FakeClock : SystemClock {
    QDateTime t = QDateTime(QDate(2026, 3, 4), QTime(15, 7, 9), Qt::UTC);
    std::vector<int64_t> set_calls;
    int set_result = 0;
    QDateTime now() override { return t; }
    int set_time(int64_t s) override
    {
        set_calls.push_back(s);
        return set_result;
    }
};

// The test sets the replies; hand_overs counts the requests, including those answered with false.
struct FakeUpdate : UpdateService {
    int hand_overs = 0;
    bool device = false;
    bool ready = false;
    bool device_connected() override { return device; }
    bool detect_firmware() override { return ready; }
    bool hand_over_result = true;
    bool hand_over() override
    {
        ++hand_overs;
        return hand_over_result;
    }
    bool start_progress() override { return false; }
    QVariantList progress_reply;
    QVariantList progress() override { return progress_reply; }
};

// The folders of one test under a fresh root; removed with the object.
class GuiTestEnv {
public:
    GuiTestEnv()
    {
        root = dir.path();
        // The pid alone is not unique: tests in other PID namespaces have the same small pids.
        prefix = QStringLiteral("tgui%1_%2x%3_").arg(getpid()).arg(++counter()).arg(qulonglong(zul::pid_namespace_id()), 0, 16);
        qputenv("ZUL_ROOT", root.toUtf8());
        qputenv("ZUL_IPC_PREFIX", prefix.toUtf8());
        QDir().mkpath(root + "/data/cfg");
        QDir().mkpath(root + "/var/opt/zor-udadezu-vezozuvi/saved");
        QDir().mkpath(root + "/etc");
        QDir().mkpath(root + "/tmp");
    }
    ~GuiTestEnv()
    {
        tav_ipc_clean(prefix.toStdString());
        qunsetenv("ZUL_ROOT");
        qunsetenv("ZUL_IPC_PREFIX");
    }
    QString path(const QString &abs) const { return root + abs; }
    void write(const QString &abs, const QByteArray &content) const
    {
        QDir().mkpath(QFileInfo(path(abs)).path());
        QFile f(path(abs));
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(content);
    }
    // A file that cannot be opened reads as empty, so a missing file and an empty one look the
    // same here.
    QByteArray read(const QString &abs) const
    {
        QFile f(path(abs));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }

    QTemporaryDir dir;
    QString root, prefix;

private:
    // One count for the whole process, so environments made one after another get different
    // prefixes: pid 42, first object and namespace id 0xf give "tgui42_1xf_".
    static int &counter()
    {
        static int n = 0;
        return n;
    }
};

// A back end over fakes, in its own root.
struct Rig {
    explicit Rig(const QStringList &args = {QStringLiteral("zul_gui")})
    {
        make(args);
    }
    // Can be called again to restart the back end over the same files and fakes, with everything
    // they recorded kept.
    void make(const QStringList &args = {QStringLiteral("zul_gui")})
    {
        // The old back end goes before the new one is built, so two never use the same fakes at
        // once.
        be.reset();
        BackEndSeams s;
        s.link = &link;
        s.runner = &runner;
        s.clock = &clock;
        s.update = &update;
        s.backlight_tool = QStringLiteral("/opt/test/viz_adav");
        be.reset(new BackEnd(args, s));
    }
    // A status record with the controller's usual coefficients.
    static UI_DATA record()
    {
        UI_DATA d{};
        d.cf4_gain = 1.0;
        d.vessel_psi = 14.5;
        d.bag_fill = 0.25;
        return d;
    }
    void poll(const UI_DATA &d, ZUL_ENUMS::Page page = ZUL_ENUMS::MainScreen)
    {
        link.push(d);
        be->update(page);
    }
    // The row of a slot, wherever the sort put it.
    const module_data_t &row(int chan) const
    {
        for (const auto &r : be->rows())
            if (r.chan == chan)
                return r;
        // When no row has this channel the first row is returned, so rows() must not be empty and
        // a test should check chan if the slot may be absent.
        return be->rows()[0];
    }

    // The order of the members matters: env is built first, so the variables are set before the
    // others exist, and be is destroyed first, while the fakes it points to are still alive.
    GuiTestEnv env;
    FakeUiLink link;
    FakeRunner runner;
    FakeClock clock;
    FakeUpdate update;
    std::unique_ptr<BackEnd> be;
};

// Fills a fixed-size field: "250601" in 8 bytes is followed by two zeros, and longer text is cut
// at n bytes.
inline void set_text(char *dst, size_t n, const char *src)
{
    std::memset(dst, 0, n);
    std::memcpy(dst, src, std::min(n, std::strlen(src)));
}
