// The screens over a back end on the fake link: the test files in qml/ drive the
// window and the widgets; the probe queues status records and reads sent commands.
#include <QtQuickTest>
#include <QQmlContext>
#include <QQmlEngine>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <cmath>

#include "bootvar.h"
#include "fixture_logs.h"
#include "gui_test_env.h"
#include "startup.h"
#include "tav_cfg.h"
#include "zul_clock.h"
#include "zul_ctrl_cfg.h"

// Counts the back end's reads of the link (one per BackEnd.update).
struct CountingLink : FakeUiLink {
    int reads = 0;
    int read_ui_data(UI_DATA *newest, std::deque<_tav_err_t> *errors) override
    {
        ++reads;
        return FakeUiLink::read_ui_data(newest, errors);
    }
};

// Every message of the run (Qt's and the screens' console), for the checks that a
// secret never reaches the log.
QStringList &logged_lines()
{
    static QStringList lines;
    return lines;
}
QtMessageHandler previous_handler = nullptr;
void keep_message(QtMsgType type, const QMessageLogContext &ctx, const QString &msg)
{
    logged_lines().append(msg);
    if (previous_handler)
        previous_handler(type, ctx, msg);
}

class Probe : public QObject {
    Q_OBJECT
public:
    Probe()
    {
        BackEndSeams s;
        s.link = &link;
        s.runner = &runner;
        s.clock = &clock;
        s.update = &update;
        backend.reset(new BackEnd({QStringLiteral("zul_gui"), QStringLiteral("--UNFLIP")}, s));
        BackEnd::set_instance(backend.get());
    }
    ~Probe() override
    {
        if (capturing)
            qInstallMessageHandler(previous_handler);
        BackEnd::set_instance(nullptr);
    }
    // Keeps every message from now on (called once the test log has its own handler).
    Q_INVOKABLE void captureLog()
    {
        if (!capturing)
            previous_handler = qInstallMessageHandler(keep_message);
        capturing = true;
    }
    bool capturing = false;

    BootVar boot{QStringList{QStringLiteral("zul_gui")}};

    Q_INVOKABLE void setBoot(const QStringList &args) { boot.parse_args(QStringList{"zul_gui"} + args); }
    Q_INVOKABLE int reads() const { return link.reads; }
    Q_INVOKABLE int sentCount() const { return int(link.sent.size()); }
    Q_INVOKABLE int sentId(int i) const { return int(link.sent.at(size_t(i)).id); }
    Q_INVOKABLE int sentArg(int i) const { return int(link.sent.at(size_t(i)).arg); }
    Q_INVOKABLE void clearSent() { link.sent.clear(); }
    // How many logged lines so far contain text.
    Q_INVOKABLE int loggedWith(const QString &text) const
    {
        int n = 0;
        for (const QString &l : logged_lines())
            n += l.contains(text) ? 1 : 0;
        return n;
    }
    Q_INVOKABLE int loggedCount() const { return int(logged_lines().size()); }
    Q_INVOKABLE bool advancedUser() const { return backend->advanced_user(); }
    Q_INVOKABLE void setSendResult(int rc) { link.send_result = rc; }
    // The firmware update's stick, ready flag and hand-overs.
    Q_INVOKABLE void setUpdate(bool device, bool ready)
    {
        update.device = device;
        update.ready = ready;
    }
    Q_INVOKABLE int handOvers() const { return update.hand_overs; }
    // A status record: modules {slot: type}, state, vessel pressure (psi).
    Q_INVOKABLE void push(const QVariantMap &modules, int curState = 0, double vesselPsi = 14.5, int prevState = 0,
                          int nextState = 0)
    {
        UI_DATA d = Rig::record();
        d.cur_state = curState;
        d.prev_state = prevState;
        d.next_state = nextState;
        d.vessel_psi = vesselPsi;
        d.state_max_runtime_ms = 600000;
        for (auto it = modules.begin(); it != modules.end(); ++it) {
            auto &m = d.modules[it.key().toInt()];
            m.connected = true;
            m.type = it.value().toInt();
            m.reading = 1.5;
            if (curState == RUN_SAMPLES)
                m.sample_state = 2;
        }
        link.push(d);
    }
    // A status record carrying an error for the error line.
    Q_INVOKABLE void pushError(int code)
    {
        UI_DATA d = Rig::record();
        d.error.code = code;
        link.push(d);
    }
    // The controller's end of a sample run: the run is complete and its log is logName
    // ("" when it wrote none).
    Q_INVOKABLE void pushComplete(const QString &logName)
    {
        UI_DATA d = Rig::record();
        d.test_complete = true;
        d.prev_state = RUN_SAMPLES;
        set_text(d.log_path, sizeof d.log_path, logName.toUtf8().constData());
        link.push(d);
    }
    // A file in the saved-logs folder with any text (a malformed log).
    Q_INVOKABLE void writeSaved(const QString &name, const QString &text) { env.write(saved() + name, text.toUtf8()); }
    // A saved log the results screen can label.
    Q_INVOKABLE void writeLog(const QString &name)
    {
        env.write("/var/opt/zor-udadezu-vezozuvi/saved/" + name, R"({"Metadata": {"user": "", "location": "", "notes": ""}})");
    }
    // ---- saved logs and the stick, for the log screen
    static QString saved() { return QStringLiteral("/var/opt/zor-udadezu-vezozuvi/saved/"); }
    // A log as the controller writes it, last changed ageS seconds ago.
    Q_INVOKABLE void writeRunLog(const QString &name, int ageS = 0, const QString &notes = QString())
    {
        const QDateTime when = QDateTime::currentDateTimeUtc().addSecs(-ageS);
        env.write(saved() + name, QByteArray::fromStdString(fixture_logs::sample_run_log(
                                      std::time_t(when.toSecsSinceEpoch()), "ann", "bay 4", notes.toStdString())));
        QFile f(env.path(saved() + name));
        f.open(QIODevice::ReadWrite);
        f.setFileTime(when, QFileDevice::FileModificationTime);
    }
    // Empties the saved-logs folder; the folder itself stays, as the screens watch it.
    Q_INVOKABLE void clearSaved()
    {
        QDir d(env.path(saved()));
        QDir().mkpath(d.path());
        for (const QString &n : d.entryList(QDir::Files | QDir::Hidden))
            d.remove(n);
    }
    Q_INVOKABLE bool removeFile(const QString &abs) { return QFile::remove(env.path(abs)); }
    Q_INVOKABLE bool exists(const QString &abs) const { return QFileInfo::exists(env.path(abs)); }
    Q_INVOKABLE QString readFile(const QString &abs) const { return QString::fromUtf8(env.read(abs)); }
    Q_INVOKABLE void writeFile(const QString &abs, const QString &text) { env.write(abs, text.toUtf8()); }
    // A stick mounted at /media/usb (an empty folder), or none.
    Q_INVOKABLE void plugStick()
    {
        QDir(env.path("/media/usb")).removeRecursively();
        QDir().mkpath(env.path("/media/usb"));
        env.write("/etc/mtab", "/dev/sda1 /media/usb vfat rw,relatime 0 0\n");
    }
    Q_INVOKABLE void unplugStick() { env.write("/etc/mtab", "/dev/vda1 / ext4 rw 0 0\n"); }
    Q_INVOKABLE QStringList stickFiles() const
    {
        return QDir(env.path("/media/usb")).entryList(QDir::Files, QDir::Name);
    }
    Q_INVOKABLE int cmd(const QString &name) const
    {
        static const QMap<QString, int> ids{{"cancel", CMD_CANCEL},         {"hose", CMD_EVAC_HOSE},
                                            {"run", CMD_RUN_SAMPLES},       {"pumpback", CMD_PUMP_BACK},
                                            {"clear_test", CMD_CLEAR_TEST},
                                            {"reset_system", CMD_RESET_SYSTEM},
                                            {"rewrite_cfgs", CMD_REWRITE_SYSTEM_CFGS},
                                            {"raise_user", CMD_TOGGLE_SF6_LIMITS},
                                            {"state_cfg", CMD_STATE_CFG_CHANGED}};
        return ids.value(name, -1);
    }

    // The settings screens: the clock seam, the command runner, the controller file.
    Q_INVOKABLE void setClock(const QString &iso) { clock.t = QDateTime::fromString(iso, Qt::ISODate); }
    Q_INVOKABLE QVariantList clockSets() const
    {
        QVariantList l;
        for (int64_t s : clock.set_calls)
            l << double(s);
        return l;
    }
    Q_INVOKABLE void clearClockSets() { clock.set_calls.clear(); }
    Q_INVOKABLE QStringList runnerCalls() const
    {
        QStringList l;
        for (const auto &c : runner.calls)
            l << QFileInfo(c.program).fileName() + " " + c.args.join(' ');
        return l;
    }
    Q_INVOKABLE void clearRunner() { runner.calls.clear(); }
    Q_INVOKABLE void writeCtrlCfg() { TAV_CFG::write_cfg(env.path("/data/cfg/ctrl_cfg.json").toStdString(), ZUL_CTRL_CFG{}, true); }
    Q_INVOKABLE void removeCtrlCfg() { QFile::remove(env.path("/data/cfg/ctrl_cfg.json")); }
    // A module type's test limit as the controller file holds it (field "avg_min" or "avg_max"); NaN when unreadable.
    Q_INVOKABLE double ctrlLimit(int type, const QString &field) const
    {
        ZUL_CTRL_CFG c;
        if (TAV_CFG::read_cfg(env.path("/data/cfg/ctrl_cfg.json").toStdString(), &c) != 0 || type < 0 ||
            type >= int(ZUL_NUM_MODULE_TYPES))
            return std::nan("");
        const auto &m = c.state_cfg.module_cfg[type];
        return field == QLatin1String("avg_min") ? m.avg_min : m.avg_max;
    }
    // The external bag as the controller file holds it: {enabled, capacity}; {} when unreadable.
    Q_INVOKABLE QVariantMap ctrlBag() const
    {
        ZUL_CTRL_CFG c;
        if (TAV_CFG::read_cfg(env.path("/data/cfg/ctrl_cfg.json").toStdString(), &c) != 0)
            return {};
        return {{"enabled", c.state_cfg.bag.external_bag_enabled}, {"capacity", c.state_cfg.bag.external_bag_capacity_l}};
    }
    // A status record of modules with their identity: [{slot, type, sn, version, caldate}].
    Q_INVOKABLE void pushIdentities(const QVariantList &modules)
    {
        UI_DATA d = Rig::record();
        for (const QVariant &v : modules) {
            const QVariantMap m = v.toMap();
            auto &b = d.modules[m.value("slot").toInt()];
            b.connected = true;
            b.type = m.value("type").toInt();
            set_text(b.sn, sizeof b.sn, m.value("sn").toString().toLatin1().constData());
            set_text(b.version, sizeof b.version, m.value("version").toString().toLatin1().constData());
            set_text(b.caldate, sizeof b.caldate, m.value("caldate").toString().toLatin1().constData());
        }
        set_text(d.vessel_sn, sizeof d.vessel_sn, "PSI-9009");
        link.push(d);
    }

    // The monotonic clock the back end times the controller's silence by.
    Q_INVOKABLE void advanceMs(int ms) { mono.advance_ms(ms); }

    zul::scoped_fake_clock mono;
    GuiTestEnv env;
    CountingLink link;
    FakeRunner runner;
    FakeClock clock;
    FakeUpdate update;
    std::unique_ptr<BackEnd> backend;
};

class Setup : public QObject {
    Q_OBJECT
public slots:
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        // One back end for every test file, as in the program.
        if (!probe) {
            probe.reset(new Probe);
            gui_startup::register_qml_types();
        }
        gui_startup::add_import_paths(*engine);
        engine->rootContext()->setContextProperty(QStringLiteral("probe"), probe.get());
        engine->rootContext()->setContextProperty(QStringLiteral("BootVariables"), &probe->boot);
    }
    void cleanupTestCase() { probe.reset(); }

private:
    std::unique_ptr<Probe> probe;
};

QUICK_TEST_MAIN_WITH_SETUP(tst_screens, Setup)
#include "tst_screens.moc"
