// zul_gui_shot OUTDIR: PNGs of the touch screens as an operator sees them, rendered
// offscreen in software over a fake controller link that plays realistic status
// records (three modules, a sample test, a hose evacuation and its result). Every text
// comes from the product: records and logs go through the back end, taps through the
// screens' own functions.
// zul_gui_shot --live OUTDIR: the same screens of a live run against the controller
// (ZUL_ROOT and ZUL_IPC_PREFIX of a running instrument), driven by taps: two tiles
// and the start button, the results, a hose evacuation. Prints one line per step.
// zul_gui_shot --live-firmware OUTDIR: the firmware screen of the real back end with the
// simulator's stick (ZUL_SIM_BIN), from no stick to the hand-over (exit status 255).
// zul_gui_shot --live-settings OUTDIR: the settings of a live run by taps: the advanced
// login (password from ZUL_SHOT_ADMIN_PASSWORD), a unit, the clock, the external bag,
// the brightness and a system reset.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <cstdio>

#include "backend.h"
#include "bootvar.h"
#include "fake_ui_link.h"
#include "../models/tests/fixture_logs.h"
#include "test_limits.h"
#include "test_log.h"
#include "zul_clock.h"
#include "zul_ctrl_cfg.h"
#include "startup.h"
#include "zul_paths.h"
#include "../backend/tests/gui_test_env.h"

namespace {

void pump(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

void module(UI_DATA &d, int slot, int type, const char *sn, double reading)
{
    auto &m = d.modules[slot];
    m.connected = true;
    m.type = type;
    set_text(m.sn, sizeof m.sn, sn);
    set_text(m.caldate, sizeof m.caldate, "260105");
    m.reading = reading;
    if (type == MODULE_COMMON::H2O)
        m.sens_data.h2o.ppmv = 120;
}

// The name the controller gives the log of a run started at start (UTC s).
QString log_name(std::time_t start)
{
    ZUL_LOG_FILE::test_results_t t;
    MODULE_COMMON::set_text(t.sn, "SN123456");
    t.start_time = start;
    return QString::fromStdString(ZUL_LOG_FILE::log_file_name(t, 0));
}

std::time_t utc(int y, int mo, int d, int h, int mi, int s)
{
    return std::time_t(QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC).toSecsSinceEpoch());
}

UI_DATA idle_record()
{
    UI_DATA d{};
    d.cf4_gain = 1.0;
    d.vessel_psi = 32.4;
    d.bag_fill = 0.18;
    module(d, 0, MODULE_COMMON::H2O, "H2O-1001", -38.2);
    module(d, 1, MODULE_COMMON::SF6, "SF6-2002", 98.7);
    module(d, 2, MODULE_COMMON::SO2, "SO2-3003", 0.4);
    return d;
}


// The real App.qml over the real back end, upright so the pictures read easily (the
// turned stack has its own picture), as the live runs drive it.
class live_app
{
public:
    explicit live_app(QString out)
        : m_out(std::move(out)), m_boot({QStringLiteral("zul_gui"), "-b", "0", "-l", "3", "-s", "0"})
    {
        BackEnd::instance();
        gui_startup::register_qml_types();
        gui_startup::add_import_paths(m_engine);
        m_engine.rootContext()->setContextProperty(QStringLiteral("BootVariables"), &m_boot);
        m_engine.load(gui_startup::app_url);
        if (!m_engine.rootObjects().isEmpty())
            window = qobject_cast<QQuickWindow *>(m_engine.rootObjects().first());
        if (window)
            window->setProperty("flipped", false);
        else
            std::fprintf(stderr, "zul_gui_shot: App.qml did not load\n");
    }

    // One line per step of the run, for the test that reads it.
    static bool step(const char *what, bool ok)
    {
        std::printf("%s %s\n", ok ? "ok" : "FAILED", what);
        std::fflush(stdout);
        return ok;
    }
    void shot(const char *name)
    {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        pump(300);
        window->grabWindow().save(QStringLiteral("%1/%2_%3.png").arg(m_out).arg(++m_n, 2, 10, QChar('0')).arg(name));
    }
    QQuickItem *screen(const char *prop) const { return window->property(prop).value<QQuickItem *>(); }
    QQuickItem *current() const
    {
        return window->property("stack").value<QObject *>()->property("currentItem").value<QQuickItem *>();
    }
    // A tap in the middle of a shown item; false when there is none.
    bool tap(QQuickItem *item)
    {
        if (!item || !item->isVisible())
            return false;
        const QPointF c = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, c.toPoint());
        pump(120);
        return true;
    }

    QQuickWindow *window = nullptr;

private:
    QString m_out;
    BootVar m_boot;
    QQmlApplicationEngine m_engine;
    int m_n = 0;
};

}  // namespace

int live(const QString &out, bool sample_only);
int live_firmware(const QString &out);
int live_settings(const QString &out);

int main(int argc, char **argv)
{
    const bool is_live = argc == 3 && (QByteArray(argv[1]) == "--live" || QByteArray(argv[1]) == "--live-sample" ||
                                       QByteArray(argv[1]) == "--live-firmware" ||
                                       QByteArray(argv[1]) == "--live-settings");
    if (argc != 2 && !is_live) {
        std::fprintf(stderr, "usage: zul_gui_shot [--live | --live-sample | --live-firmware | --live-settings] OUTDIR\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[argc - 1]);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    qputenv("QT_QUICK_CONTROLS_STYLE", "Basic");
    gui_startup::set_qt_environment();
    QGuiApplication app(argc, argv);
    QGuiApplication::setFont(QFont(QStringLiteral("Inter")));
    if (!QDir().mkpath(out)) {
        std::fprintf(stderr, "zul_gui_shot: cannot create %s\n", argv[1]);
        return 1;
    }

    if (is_live && QByteArray(argv[1]) == "--live-firmware")
        return live_firmware(out);
    if (is_live && QByteArray(argv[1]) == "--live-settings")
        return live_settings(out);
    if (is_live)
        return live(out, QByteArray(argv[1]) == "--live-sample");

    // The back end times the controller's silence by this clock: the pictures say when it is silent.
    zul::scoped_fake_clock mono;
    GuiTestEnv env;
    FakeUiLink link;
    FakeRunner runner;
    FakeClock clock;
    FakeUpdate update;
    BackEndSeams s;
    s.link = &link;
    s.runner = &runner;
    s.clock = &clock;
    s.update = &update;
    {
        // The advanced login's user, as zul_gui_passwd sets one.
        gui_login::PasswordStore users(gui_paths::resolve(gui_login::PASSWORDS_FILE));
        users.load();
        users.set_password(QStringLiteral("admin"), QStringLiteral("abcdefgh"));
    }
    BackEnd backend({QStringLiteral("zul_gui"), QStringLiteral("--UNFLIP")}, s);
    BackEnd::set_instance(&backend);
    gui_startup::register_qml_types();
    BootVar boot({QStringLiteral("zul_gui"), "-b", "0", "-l", "3", "-s", "0"});
    BootVar failed({QStringLiteral("zul_gui")});

    QQmlApplicationEngine engine;
    gui_startup::add_import_paths(engine);
    engine.rootContext()->setContextProperty(QStringLiteral("BootVariables"), &boot);
    engine.load(gui_startup::app_url);
    auto *window = engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    if (!window) {
        std::fprintf(stderr, "zul_gui_shot: App.qml did not load\n");
        return 1;
    }
    QObject *root = window;
    int n = 0;
    bool ok = true;
    auto shot = [&](const char *name) {
        pump(700);
        const QString file = QStringLiteral("%1/%2_%3.png").arg(out).arg(++n, 2, 10, QChar('0')).arg(name);
        if (!window->grabWindow().save(file)) {
            std::fprintf(stderr, "zul_gui_shot: cannot write %s\n", qPrintable(file));
            ok = false;
        }
    };
    auto item = [&](const char *prop) { return root->property(prop).value<QObject *>(); };
    auto call = [&](QObject *o, const char *fn, QVariantList args = {}) {
        QVariant r;
        switch (args.size()) {
        case 0: QMetaObject::invokeMethod(o, fn, Q_RETURN_ARG(QVariant, r)); break;
        case 1: QMetaObject::invokeMethod(o, fn, Q_RETURN_ARG(QVariant, r), Q_ARG(QVariant, args[0])); break;
        default:
            QMetaObject::invokeMethod(o, fn, Q_RETURN_ARG(QVariant, r), Q_ARG(QVariant, args[0]),
                                      Q_ARG(QVariant, args[1]));
        }
        return r;
    };

    // Main, idle, two tiles chosen.
    UI_DATA d = idle_record();
    for (int i = 0; i < 8; ++i) {
        link.push(d);
        pump(260);
    }
    QObject *main = item("mainScreen");
    auto *tiles = main->property("tileColumn").value<QQuickItem *>();
    int chosen = 0;
    for (QQuickItem *t : tiles->childItems())
        if (t->objectName() == QLatin1String("mwidg") && t->isVisible() && chosen < 2) {
            QMetaObject::invokeMethod(t, "choose", Q_ARG(QVariant, true));
            ++chosen;
        }
    shot("main_idle");

    // Main during a sample run.
    UI_DATA r = d;
    r.cur_state = RUN_SAMPLES;
    r.state_max_runtime_ms = 600000;
    r.state_elapsed_ms = 125000;
    r.bag_fill = 0.42;
    for (int j = 0; j < 3; ++j) {
        r.modules[j].sample_state = 2;
        r.modules[j].progress = 0.35 + 0.2 * j;
    }
    r.modules[2].sample_state = 0;
    link.push(r);
    shot("main_run");

    // The error bar.
    _tav_err_t e{};
    e.code = 44;
    UI_DATA er = d;
    er.error = e;
    link.push(er);
    pump(300);
    shot("main_error");
    backend.clear_error();

    // The controller stops publishing during a run: the line at once, then the run ended on the screen.
    link.push(r);
    pump(300);
    mono.advance_ms(BackEnd::ctrl_silent_ms + 500);
    shot("main_not_answering");
    mono.advance_ms(BackEnd::ctrl_give_up_ms);
    shot("main_not_answering_ended");
    link.push(d);
    pump(300);

    // A hose evacuation: question, progress, result.
    call(root, "evac_hose");
    shot("confirm_question");
    QObject *confirm = item("confirmScreen");
    confirm->setProperty("csState", QStringLiteral("progress"));
    backend.do_run_operation(QStringLiteral("hose"));
    UI_DATA h = d;
    h.cur_state = EVAC_HOSE;
    h.state_max_runtime_ms = 90000;
    h.state_elapsed_ms = 21000;
    h.vessel_psi = -11.8;
    set_text(h.substate_name, sizeof h.substate_name, "EH_PUMP");
    link.push(h);
    shot("confirm_hose_progress");
    UI_DATA hd = d;
    hd.prev_state = EVAC_HOSE;
    hd.cur_state = IDLE;
    hd.state_results.press.success = true;
    hd.state_results.press.press_start = 0.2;
    hd.state_results.press.press_reading = -13.9;
    link.push(hd);
    shot("confirm_hose_result");
    call(root, "show", {QVariant::fromValue(main)});

    // Results of a sample test: the controller's log of it, loaded by the back end as the live screens load it.
    const QString saved = QStringLiteral("/var/opt/zor-udadezu-vezozuvi/saved/");
    const std::time_t log_start = utc(2026, 3, 4, 15, 7, 9);
    const QString run_log = log_name(log_start);
    env.write(saved + run_log,
              QByteArray::fromStdString(fixture_logs::sample_run_log(log_start, "J. Smith", "Substation 12, bay 4", "")));
    UI_DATA t = d;
    t.test_complete = true;
    set_text(t.log_path, sizeof t.log_path, run_log.toUtf8().constData());
    link.push(t);
    pump(400);
    QObject *results = item("resultsScreen");
    shot("results");
    QMetaObject::invokeMethod(results, "doPopup", Q_ARG(QVariant, "Log Save"), Q_ARG(QVariant, "Log successfully saved! "),
                              Q_ARG(QVariant, true));
    shot("results_popup");
    // The next test's log cannot be read: nothing of the one before shows.
    call(results, "endScreen", {false});
    backend.do_sample_clicked(1);
    t.test_complete = false;
    link.push(t);
    pump(300);
    t.test_complete = true;
    set_text(t.log_path, sizeof t.log_path, log_name(utc(2026, 3, 5, 8, 30, 0)).toUtf8().constData());
    link.push(t);
    pump(400);
    shot("results_unreadable");

    // The keyboards: letters with a start text, shift on, a number clamped to its bound, a password.
    QObject *keyboard = item("keyboard");
    auto keys = [&](const char *text) {
        for (const char *c = text; *c; ++c)
            call(keyboard, "keyClicked", {QString(QChar(*c))});
    };
    QMetaObject::invokeMethod(root, "showStringKeyboard", Q_ARG(QVariant, "Location"), Q_ARG(QVariant, "Substation 12"),
                              Q_ARG(QVariant, 2));
    shot("keyboard_letters");
    keyboard->setProperty("shift", true);
    shot("keyboard_shift");
    call(keyboard, "backBtnClicked");
    QMetaObject::invokeMethod(root, "showIntKeyboard", Q_ARG(QVariant, "SO2 Max"), Q_ARG(QVariant, "50"),
                              Q_ARG(QVariant, 5), Q_ARG(QVariant, 1), Q_ARG(QVariant, 499));
    shot("keyboard_number");
    keys("500");
    call(keyboard, "saveClicked");
    shot("keyboard_number_clamped");
    call(keyboard, "backBtnClicked");
    QMetaObject::invokeMethod(root, "showPasswordKeyboard", Q_ARG(QVariant, "Password"), Q_ARG(QVariant, 1));
    keys("abcdefgh");
    shot("keyboard_password");
    call(keyboard, "backBtnClicked");

    // The advanced login: empty, filled in (dots), refused, accepted.
    QObject *login = item("advancedLogin");
    login->setProperty("successMs", 600000);
    call(root, "show", {QVariant::fromValue(login)});
    shot("login");
    login->setProperty("userName", QStringLiteral("admin"));
    login->setProperty("password", QStringLiteral("abcdefgh"));
    shot("login_filled");
    login->setProperty("password", QStringLiteral("abcdefgx"));
    call(login, "login");
    shot("login_refused");
    login->setProperty("password", QStringLiteral("abcdefgh"));
    call(login, "login");
    shot("login_success");
    call(login, "reset_page");
    login->setProperty("currentUser", 0);

    // The system reset's four states (shown, not run).
    QObject *reset = item("resetSystem");
    call(root, "show", {QVariant::fromValue(reset)});
    shot("reset_confirm");
    reset->setProperty("resetState", QStringLiteral("Resetting"));
    shot("reset_resetting");
    // Run for real over the fake link: the texts are the back end's.
    call(reset, "doReset");
    shot("reset_success");
    link.sends_failing = 1;
    call(reset, "doReset");
    shot("reset_fail");
    call(root, "show", {QVariant::fromValue(main)});


    // The log screen: a few saved logs, two checked; one opened; an export without a stick.
    call(results, "endScreen", {false});
    {
        // Three as the controller names them, and one the operator renamed.
        const std::time_t starts[] = {utc(2026, 3, 2, 9, 12, 40), utc(2026, 3, 3, 14, 55, 3), log_start,
                                      utc(2026, 3, 5, 7, 41, 18)};
        for (int i = 0; i < 4; ++i) {
            const QString p = saved + (i < 3 ? log_name(starts[i]) : QStringLiteral("Substation 12 bay 4 before filling.log"));
            env.write(p, QByteArray::fromStdString(fixture_logs::sample_run_log(starts[i], "J. Smith",
                                                                                "Substation 12, bay 4", "")));
            QFile f(env.path(p));
            f.open(QIODevice::ReadWrite);
            f.setFileTime(QDateTime(QDate(2026, 3, 2 + i), QTime(10, 0), Qt::UTC), QFileDevice::FileModificationTime);
        }
    }
    QObject *logs = item("logScreen");
    call(logs, "reset_page");
    call(root, "show", {QVariant::fromValue(logs)});
    pump(500);
    QObject *selector = logs->property("fileSelector").value<QObject *>();
    QMetaObject::invokeMethod(selector, "setChecked", Q_ARG(QVariant, run_log),
                              Q_ARG(QVariant, true));
    QMetaObject::invokeMethod(selector, "setChecked", Q_ARG(QVariant, log_name(utc(2026, 3, 3, 14, 55, 3))),
                              Q_ARG(QVariant, true));
    shot("logs_browse");
    call(logs, "exportChecked", {QStringList{run_log, log_name(utc(2026, 3, 3, 14, 55, 3))}});
    shot("logs_export_no_stick");
    call(root, "popupClosed");
    call(logs, "openLog", {run_log});
    shot("logs_view");
    call(logs, "reset_page");

    // The test limits screen over the controller's built-in limits, one user preset.
    {
        ZUL_CTRL_CFG c;
        TAV_CFG::write_cfg(env.path("/data/cfg/ctrl_cfg.json").toStdString(), c, true);
    }
    QObject *limits = item("testLimitsScreen");
    call(root, "show", {QVariant::fromValue(limits)});
    pump(300);
    auto *presets =
        engine.singletonInstance<TestLimitModel *>(qmlTypeId("TestLimitModel", 1, 0, "TestLimitModel"));
    if (presets) {
        // The H2O limits below are dew points in °C.
        backend.set_h2o_limit_unit(MODULE_COMMON_QML::DPATM);
        presets->save_limit_preset(QStringLiteral("Substation 12"), "10", "97.5", "-38", "21");
        presets->load_limit_preset(QString::fromUtf8(TestLimitModel::IEC_60376));
    }
    shot("limits");
    if (presets) {
        backend.set_h2o_limit_unit(MODULE_COMMON_QML::DPATM);
        presets->save_limit_preset(QStringLiteral("bay 4 winter"), "8", "98", "-40", "21");
        presets->save_limit_preset(QStringLiteral("North yard"), "9", "98", "-40", "21");
    }
    // The longest H2O texts: a dew point in the vessel, in °F.
    backend.set_temp_unit(ZUL_ENUMS::Farenheit);
    backend.set_h2o_limit_unit(MODULE_COMMON_QML::DPVESS);
    backend.update_h2o_max();
    shot("limits_many_presets");
    backend.set_temp_unit(ZUL_ENUMS::Celcius);
    backend.set_h2o_limit_unit(MODULE_COMMON_QML::DPATM);
    backend.update_h2o_max();

    // The start-up pop-up of a failed update, on the turned screen as the board shows it.
    root->setProperty("flipped", true);
    QMetaObject::invokeMethod(root, "showPopup", Q_ARG(QVariant, root->property("updateFailedTitle")),
                              Q_ARG(QVariant, root->property("updateFailedText")), Q_ARG(QVariant, "Dismiss"),
                              Q_ARG(QVariant, ""), Q_ARG(QVariant, false));
    shot("popup_update_failed_turned");

    // The settings screens over the idle modules, with their identities.
    root->setProperty("flipped", false);
    UI_DATA ids = d;
    set_text(ids.ctrl_sn, sizeof ids.ctrl_sn, "DORN-0042");
    set_text(ids.modules[0].version, sizeof ids.modules[0].version, "2.4.1");
    set_text(ids.modules[1].version, sizeof ids.modules[1].version, "3.0.7");
    set_text(ids.modules[2].version, sizeof ids.modules[2].version, "1.12.0-rc2-long");
    set_text(ids.vessel_sn, sizeof ids.vessel_sn, "PSI-9009");
    set_text(ids.vessel_version, sizeof ids.vessel_version, "1.1");
    QObject *sys = item("systemSettings");
    call(root, "show", {QVariant::fromValue(sys)});
    for (int i = 0; i < 3; ++i) {
        link.push(ids);
        pump(260);
    }
    shot("system_settings");
    QObject *flick = sys->property("flick").value<QObject *>();
    flick->setProperty("contentY", flick->property("contentHeight").toDouble() - flick->property("height").toDouble());
    shot("system_settings_end");
    flick->setProperty("contentY", 0);
    call(root, "show", {QVariant::fromValue(item("moduleSettings"))});
    link.push(ids);
    shot("module_settings");
    UI_DATA full = ids;
    const int types[] = {MODULE_COMMON::H2O, MODULE_COMMON::SF6, MODULE_COMMON::SO2, MODULE_COMMON::O2};
    for (int j = 3; j < 9; ++j)
        module(full, j, types[j % 4], "EXTRA-000", 1.0);
    link.push(full);
    shot("module_settings_nine");
    root->setProperty("flipped", true);
    call(root, "show", {QVariant::fromValue(sys)});
    shot("system_settings_turned");

    // The firmware screen over the shell's once-a-second look: no stick, a stick being
    // checked, no update on it, an update found, the update running, its end.
    root->setProperty("flipped", false);
    QObject *fw = item("firmwareUpdate");
    call(root, "showFirmwareUpdate");
    shot("firmware_no_stick");
    update.device = true;
    pump(1100);
    shot("firmware_checking");
    fw->setProperty("detectAttempts", 40);
    pump(1100);
    shot("firmware_not_detected");
    update.ready = true;
    pump(1100);
    shot("firmware_detected");
    update.progress_reply = {QStringLiteral("Step 2/4 57%"), 57};
    call(fw, "startUpdate");
    pump(1300);
    shot("firmware_updating");
    update.progress_reply = {QStringLiteral("success"), 100};
    pump(1100);
    shot("firmware_success");
    fw->setProperty("firmwareState", QStringLiteral("Fail"));
    root->setProperty("flipped", true);
    shot("firmware_fail_turned");
    root->setProperty("flipped", false);
    update.progress_reply = {};

    // The licence notices, at the top and scrolled.
    QObject *lic = item("licenseScreen");
    call(root, "show", {QVariant::fromValue(lic)});
    shot("licenses");
    lic->property("scrollBar").value<QObject *>()->setProperty("position", 0.6);
    shot("licenses_scrolled");

    // Refusals where the operator looks: a limit entry of 0 PPMV (the preset stays
    // highlighted), and a date that does not exist (30 February).
    backend.set_h2o_limit_unit(MODULE_COMMON_QML::PPMV);
    backend.update_h2o_max();
    // The update pop-up left the limits screen under the others: start the stack afresh.
    QMetaObject::invokeMethod(root->property("stack").value<QObject *>(), "clear");
    QObject *limits_again = item("testLimitsScreen");
    call(root, "show", {QVariant::fromValue(limits_again)});
    call(limits_again, "keyboardAnswer", {QStringLiteral("0"), 2});
    shot("limits_refused_entry");
    backend.set_h2o_limit_unit(MODULE_COMMON_QML::DPATM);
    backend.update_h2o_max();
    QObject *sys_again = item("systemSettings");
    call(root, "show", {QVariant::fromValue(sys_again)});
    clock.t = QDateTime(QDate(2026, 2, 10), QTime(8, 0, 9), Qt::UTC);
    call(sys_again, "setSystemTime", {QStringLiteral("30"), int(ZUL_ENUMS::Day)});
    shot("system_settings_date_refused");
    clock.t = QDateTime(QDate(2026, 3, 4), QTime(15, 7, 9), Qt::UTC);

    // The turned settings moved by a drag of the groups themselves, as a finger does it.
    sys_again->setProperty("errorText", QString());
    root->setProperty("flipped", true);
    pump(200);
    if (auto *f = qobject_cast<QQuickItem *>(flick)) {
        const QPointF from(f->width() / 2 + 5, f->height() - 20);
        QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, f->mapToScene(from).toPoint());
        for (int i = 1; i <= 12; ++i) {
            QTest::mouseMove(window, f->mapToScene(from - QPointF(0, 25.0 * i)).toPoint(), 10);
            pump(10);
        }
        QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, f->mapToScene(from - QPointF(0, 300)).toPoint());
    }
    shot("system_settings_turned_dragged");
    root->setProperty("flipped", false);

    std::printf("%s\n", qPrintable(QDir(out).absolutePath()));
    BackEnd::set_instance(nullptr);
    return ok ? 0 : 1;
}

namespace {

// Waits for cond while the program runs; false after ms.
template <class F>
bool wait_for(F cond, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

QQuickItem *find_named(QQuickItem *parent, const QString &name)
{
    if (parent->objectName() == name && parent->isVisible())
        return parent;
    for (QQuickItem *c : parent->childItems())
        if (QQuickItem *r = find_named(c, name))
            return r;
    return nullptr;
}

}  // namespace

int live(const QString &out, bool sample_only)
{
    BackEnd *backend = BackEnd::instance();
    live_app app(out);
    if (!app.window)
        return 1;
    QQuickItem *main = app.screen("mainScreen");
    auto visible_tiles = [&] {
        std::vector<QQuickItem *> v;
        for (QQuickItem *t : main->property("tileColumn").value<QQuickItem *>()->childItems())
            if (t->objectName() == QLatin1String("mwidg") && t->isVisible())
                v.push_back(t);
        return v;
    };
    if (!live_app::step("modules shown", wait_for([&] { return visible_tiles().size() >= 2; }, 30000)))
        return 1;
    // The gas mixture chooses its tiles a second after start; then only the first two take part.
    pump(2000);
    if (!sample_only) {
        // A hose evacuation from its button to its result, with the hose on a shut fitting
        // as the operator puts it first (the simulator's tool moves it, when one is named).
        const QString sim = qEnvironmentVariable("ZUL_SIM_BIN");
        auto move_hose = [&](const char *where) {
            if (!sim.isEmpty())
                QProcess::execute(sim, {QStringLiteral("hose"), QString::fromLatin1(where)});
        };
        move_hose("capped");
        app.tap(main->property("navBar").value<QObject *>()->property("evacHoseBtn").value<QQuickItem *>());
        QQuickItem *confirm = app.screen("confirmScreen");
        if (!live_app::step("hose question", wait_for([&] { return app.current() == confirm; }, 5000)))
            return 1;
        app.shot("confirm_hose_question");
        app.tap(find_named(confirm, QStringLiteral("yesBtn")));
        pump(2500);
        app.shot("confirm_hose_progress");
        QElapsedTimer since;
        since.start();
        qint64 told = -5000;
        const bool done = wait_for(
            [&] {
                // One line of the controller's state every 5 s, for the log of the run.
                if (since.elapsed() - told >= 5000) {
                    told = since.elapsed();
                    const UI_DATA &d = backend->newest_record();
                    std::printf("state cur %d prev %d next %d err %d elapsed %u max %u\n", d.cur_state, d.prev_state,
                                d.next_state, d.state_err, d.state_elapsed_ms, d.state_max_runtime_ms);
                    std::fflush(stdout);
                }
                return confirm->property("screenState").toString() == QLatin1String("complete");
            },
            100000);
        live_app::step("hose result", done);
        app.shot("confirm_hose_result");
        move_hose("vessel");
        std::printf("hose %s\n", qPrintable(confirm->property("resultText").toString().replace('\n', ' ')));
        if (!done)
            return 1;
        app.tap(find_named(confirm, QStringLiteral("dismissBtn")));
        if (!live_app::step("main after the hose", wait_for([&] { return app.current() == main; }, 5000)))
            return 1;
    }
    auto tiles = visible_tiles();
    auto checked = [](QQuickItem *t) {
        return t->property("module_selected").value<QObject *>()->property("checked").toBool();
    };
    for (QQuickItem *t : tiles) {
        if (checked(t))
            app.tap(t);
        pump(600);  // apart, so no two taps make a double tap
    }
    app.tap(tiles[0]);
    pump(600);
    app.tap(tiles[1]);
    pump(600);
    int n_checked = 0;
    for (QQuickItem *t : tiles)
        n_checked += checked(t) ? 1 : 0;
    if (!live_app::step("two tiles chosen", n_checked == 2 && checked(tiles[0]) && checked(tiles[1])))
        return 1;
    app.shot("main_idle");
    std::printf("selected %s %s\n", qPrintable(tiles[0]->property("module_type").toString()),
                qPrintable(tiles[1]->property("module_type").toString()));
    app.tap(main->property("startBtn").value<QQuickItem *>());
    if (!live_app::step("sample run started", wait_for([&] { return main->property("running").toBool(); }, 20000)))
        return 1;
    pump(3000);
    app.shot("main_run");
    QQuickItem *results = app.screen("resultsScreen");
    if (!live_app::step("results shown", wait_for([&] { return app.current() == results; }, 150000)))
        return 1;
    app.shot("results");
    const QString log_name = results->property("logFilename").toString();
    std::printf("results %s\n", qPrintable(log_name));
    for (const QVariant &r : results->property("module_data").toList()) {
        QString type, state;
        if (r.metaType() == QMetaType::fromType<log_module_data_t>()) {
            type = r.value<log_module_data_t>().type;
            state = r.value<log_module_data_t>().runstate;
        } else {
            type = r.toMap().value("type").toString();
            state = r.toMap().value("runstate").toString();
        }
        std::printf("verdict %s %s\n", qPrintable(type), qPrintable(state));
    }
    app.tap(find_named(results, QStringLiteral("saveBtn")));
    pump(300);
    app.shot("results_popup");
    app.tap(find_named(results, QStringLiteral("dismissBtn")));  // "No": no pump-back
    if (!live_app::step("main after the results", wait_for([&] { return app.current() == main; }, 5000)))
        return 1;

    // The log just written, found on the log screen and exported to the simulated stick
    // (when the simulator's tool is named: it plugs the stick).
    const QString sim_bin = qEnvironmentVariable("ZUL_SIM_BIN");
    if (!sim_bin.isEmpty() && !log_name.isEmpty()) {
        QProcess::execute(sim_bin, {QStringLiteral("usb"), QStringLiteral("plug")});
        app.tap(main->property("navBar").value<QObject *>()->property("btn").value<QQuickItem *>());
        QQuickItem *settings = app.screen("mainSettings");
        if (!live_app::step("settings shown", wait_for([&] { return app.current() == settings; }, 5000)))
            return 1;
        app.tap(settings->property("logBtn").value<QQuickItem *>());
        QQuickItem *logs = app.screen("logScreen");
        if (!live_app::step("log screen shown", wait_for([&] { return app.current() == logs; }, 5000)))
            return 1;
        QQuickItem *row = nullptr;
        const bool listed = wait_for([&] { return (row = find_named(logs, "fileRow_" + log_name)) != nullptr; }, 10000);
        if (!live_app::step("log listed", listed))
            return 1;
        app.tap(find_named(row, QStringLiteral("fileCheck")));
        pump(300);
        app.shot("logs_browse");
        app.tap(find_named(logs, QStringLiteral("exportBtn")));
        QQuickItem *popup = app.screen("popupScreen");
        if (!live_app::step("export pop-up", wait_for([&] { return app.current() == popup; }, 10000)))
            return 1;
        app.shot("logs_export");
        std::printf("export %s\n", qPrintable(popup->property("popupString").toString().replace('\n', ' ')));
        app.tap(find_named(popup, QStringLiteral("dismissBtn")));
        if (!live_app::step("log screen after the export", wait_for([&] { return app.current() == logs; }, 5000)))
            return 1;
        app.tap(find_named(row, QStringLiteral("fileView")));
        pump(300);
        if (!live_app::step("log opened", logs->property("state").toString() == QLatin1String("logViewing")))
            return 1;
        app.shot("logs_view");
    }

    std::printf("%s\n", qPrintable(QDir(out).absolutePath()));
    return 0;
}

// The firmware screen of the real back end under ZUL_ROOT, with the simulator's stick
// (ZUL_SIM_BIN): no stick, a stick being checked, pulled, one with an update, then the
// tap on "Update", which ends this process with the hand-over's status 255.
int live_firmware(const QString &out)
{
    live_app app(out);
    QQuickWindow *window = app.window;
    if (!window)
        return 1;
    const QString sim = qEnvironmentVariable("ZUL_SIM_BIN");
    if (sim.isEmpty()) {
        std::fprintf(stderr, "zul_gui_shot: ZUL_SIM_BIN names no simulator\n");
        return 1;
    }
    auto usb = [&](QStringList args) { return QProcess::execute(sim, QStringList{QStringLiteral("usb")} + args) == 0; };
    QQuickItem *fw = window->property("firmwareUpdate").value<QQuickItem *>();
    auto in_state = [&](const char *name, int ms) {
        return wait_for([&] { return fw->property("firmwareState").toString() == QLatin1String(name); }, ms);
    };
    QMetaObject::invokeMethod(window, "showFirmwareUpdate");
    pump(2200);
    if (!live_app::step("no stick", fw->property("firmwareState").toString() == QLatin1String("USBMissing")))
        return 1;
    app.shot("firmware_no_stick");
    if (!live_app::step("stick checked", usb({QStringLiteral("plug")}) && in_state("USBConnected", 3000)))
        return 1;
    app.shot("firmware_checking");
    if (!live_app::step("unplugged", usb({QStringLiteral("unplug")}) && in_state("USBMissing", 3000) &&
                               fw->property("detectAttempts").toInt() == 0))
        return 1;
    if (!live_app::step("update found", usb({QStringLiteral("plug"), QStringLiteral("update")}) && in_state("USBDetected", 3000)))
        return 1;
    app.shot("firmware_detected");
    QQuickItem *btn = find_named(fw, QStringLiteral("fwUpdateBtn"));
    if (!live_app::step("update button", btn != nullptr))
        return 1;
    const QPointF c = btn->mapToScene(QPointF(btn->width() / 2, btn->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, c.toPoint());
    live_app::step("update tapped", fw->property("firmwareState").toString() == QLatin1String("Updating"));
    // The hand-over ends the process; still here after that means it did not.
    pump(5000);
    live_app::step("handed over", false);
    return 1;
}

// The settings of the real back end against a running controller, by taps only: the
// keys of the on-screen keyboards, the buttons, the check box and the slider.
int live_settings(const QString &out)
{
    BackEnd *backend = BackEnd::instance();
    live_app app(out);
    QQuickWindow *window = app.window;
    if (!window)
        return 1;
    const QString password = qEnvironmentVariable("ZUL_SHOT_ADMIN_PASSWORD");
    if (password.isEmpty()) {
        std::fprintf(stderr, "zul_gui_shot: ZUL_SHOT_ADMIN_PASSWORD is not set\n");
        return 1;
    }
    auto tap_prop = [&](QObject *o, const char *prop) { return app.tap(o->property(prop).value<QQuickItem *>()); };
    auto shows = [&](QQuickItem *s, int ms = 5000) { return wait_for([&] { return app.current() == s; }, ms); };
    QQuickItem *keyboard = app.screen("keyboard");
    // Types text key by key on whichever pad shows, then taps its Save key.
    auto type = [&](const QString &text) {
        if (!shows(keyboard))
            return false;
        for (const QChar ch : text) {
            const bool digit = ch.isDigit();
            QString key = (digit ? QStringLiteral("nkey_") : QStringLiteral("lkey_")) + ch;
            if (!find_named(keyboard, key)) {
                // The other pad: its swap key.
                if (!app.tap(find_named(keyboard, digit ? QStringLiteral("lswapKey") : QStringLiteral("nswapKey"))))
                    return false;
            }
            if (!app.tap(find_named(keyboard, key)))
                return false;
        }
        QQuickItem *save = find_named(keyboard, QStringLiteral("lsaveKey"));
        return app.tap(save ? save : find_named(keyboard, QStringLiteral("nsaveKey")));
    };

    QQuickItem *main = app.screen("mainScreen");
    if (!live_app::step("main shown", shows(main, 30000)))
        return 1;
    // The cog shows once the first status records said no function runs.
    QQuickItem *cog = main->property("navBar").value<QObject *>()->property("btn").value<QQuickItem *>();
    QQuickItem *menu = app.screen("mainSettings");
    const bool in_menu = wait_for([&] { return app.current() == menu || (app.tap(cog) && shows(menu, 500)); }, 30000);
    if (!live_app::step("settings menu", in_menu))
        return 1;
    app.shot("settings_menu");

    // The advanced login.
    QQuickItem *login = app.screen("advancedLogin");
    tap_prop(menu, "userBtn");
    if (!live_app::step("login screen", shows(login)))
        return 1;
    if (!live_app::step("user name typed", tap_prop(login, "userField") && type(QStringLiteral("admin")) && shows(login)))
        return 1;
    if (!live_app::step("password typed", tap_prop(login, "passwordField") && type(password) && shows(login)))
        return 1;
    app.shot("login_filled");
    tap_prop(login, "loginBtn");
    if (!live_app::step("logged in as admin", wait_for([&] { return login->property("currentUser").toInt() == 1; }, 3000)))
        return 1;
    app.shot("login_success");
    if (!live_app::step("back to the menu", shows(menu, 6000)))
        return 1;

    // System settings: a unit, the clock, the external bag, the brightness.
    QQuickItem *sys = app.screen("systemSettings");
    tap_prop(menu, "systemBtn");
    if (!live_app::step("system settings", shows(sys)))
        return 1;
    auto named = [&](const char *name) { return find_named(sys, QString::fromLatin1(name)); };
    auto sp_btn = [&](QQuickItem *sp) { return sp ? find_named(sp, QStringLiteral("spBtn")) : nullptr; };
    const QString temp_before = backend->property("selectedTempUnitLabel").toString();
    app.tap(sp_btn(named("tempUnitSp")));
    if (!live_app::step("temperature unit changed",
              wait_for([&] { return backend->property("selectedTempUnitLabel").toString() != temp_before; }, 3000)))
        return 1;
    std::printf("temperature unit %s -> %s\n", qPrintable(temp_before),
                qPrintable(backend->property("selectedTempUnitLabel").toString()));

    const int year = backend->clock_now().date().year() == 2031 ? 30 : 31;
    app.tap(sp_btn(find_named(named("dateRow"), QStringLiteral("tripleSp0"))));
    if (!live_app::step("year typed", type(QString::number(year)) && shows(sys)))
        return 1;
    if (!live_app::step("clock set", wait_for([&] { return backend->clock_now().date().year() == 2000 + year; }, 3000)))
        return 1;

    auto bag = [&] { return backend->get_bag_cfg_setter(); };
    const bool bag_before = bag().external_bag_enabled != 0;
    app.tap(find_named(named("capacitySp"), QStringLiteral("spCheck")));
    if (!live_app::step("external bag switched", wait_for([&] { return (bag().external_bag_enabled != 0) != bag_before; }, 3000)))
        return 1;
    app.tap(sp_btn(named("capacitySp")));
    if (!live_app::step("capacity typed", type(QStringLiteral("40")) && shows(sys)))
        return 1;
    if (!live_app::step("capacity set", wait_for([&] { return bag().external_bag_capacity_l == 40.0; }, 3000)))
        return 1;

    QQuickItem *slider = named("brightnessSlider");
    if (!live_app::step("brightness slider", slider != nullptr))
        return 1;
    const QPoint top = slider->mapToScene(QPointF(slider->width() / 2, 20)).toPoint();
    const QPoint mid = slider->mapToScene(QPointF(slider->width() / 2, slider->height() / 2)).toPoint();
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, top);
    for (int i = 1; i <= 10; ++i) {
        QTest::mouseMove(window, top + (mid - top) * i / 10);
        pump(20);
    }
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, mid);
    const QString level_file = QString::fromStdString(zul::root_path("/run/backlight"));
    const bool dimmed = wait_for([&] { return QFile::exists(level_file); }, 5000);
    QFile lf(level_file);
    const QByteArray level = lf.open(QIODevice::ReadOnly) ? lf.readAll().trimmed() : QByteArray();
    std::printf("back light %s\n", level.constData());
    if (!live_app::step("brightness set", dimmed && !level.isEmpty()))
        return 1;
    app.shot("system_settings");

    // The system reset, from its button to its result.
    QQuickItem *reset = app.screen("resetSystem");
    QQuickItem *reset_btn = named("systemResetBtn");
    QQuickItem *flick = named("settingsFlick");
    if (flick && reset_btn) {
        // Scrolled into view, as the operator would.
        const QPointF at = reset_btn->mapToItem(flick->property("contentItem").value<QQuickItem *>(), QPointF(0, 0));
        flick->setProperty("contentY", qMax(0.0, at.y() - 100));
        pump(200);
    }
    app.tap(reset_btn);
    if (!live_app::step("reset screen", shows(reset)))
        return 1;
    app.shot("reset_confirm");
    app.tap(find_named(reset, QStringLiteral("yesBtn")));
    QQuickItem *text = find_named(reset, QStringLiteral("resetText"));
    const bool reset_done = wait_for(
        [&] {
            const QString t = text ? text->property("text").toString() : QString();
            return t.startsWith(QLatin1String("Reset Successful")) || t.startsWith(QLatin1String("Reset System Failed"));
        },
        20000);
    const QString reset_text = text ? text->property("text").toString().replace('\n', ' ') : QString();
    std::printf("reset %s\n", qPrintable(reset_text));
    app.shot("reset_result");
    if (!live_app::step("reset succeeded", reset_done && reset_text.startsWith(QLatin1String("Reset Successful"))))
        return 1;
    app.tap(find_named(reset, QStringLiteral("dismissBtn")));
    if (!live_app::step("back to system settings", shows(sys)))
        return 1;
    std::printf("%s\n", qPrintable(QDir(out).absolutePath()));
    return 0;
}
