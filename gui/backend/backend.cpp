// The back end's construction and start-up: seams, stored settings, versions, old logs (the rest: backend_*.cpp).
#include "backend.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QQmlEngine>

#include <iostream>

#include "tav_cfg.h"
#include "zul_clock.h"
#include "zul_ctrl_cfg.h"
#include "zul_paths.h"

namespace {

// Points to the object but does not own it: instance() or set_instance() sets it, and the
// destructor clears it when that same object goes away.
BackEnd *g_instance = nullptr;

}  // namespace

// ---------------------------------------------------------------- construction

BackEnd::BackEnd(const QStringList &args, const BackEndSeams &seams, QObject *parent)
    : QObject(parent), newest(new UI_DATA()), started_ms(zul::mono_ms())
{
    log_view_obj = new LogView(logModel, this);
    // Without this the QML engine could take the parentless-looking object for its own and collect
    // it; as a child of this object it is deleted here.
    QQmlEngine::setObjectOwnership(log_view_obj, QQmlEngine::CppOwnership);
    connect(this, &BackEnd::logScreenChanged, log_view_obj, &LogView::changed);
    cs_data.backend = this;
    if (seams.link) {
        link = seams.link;
    } else {
        link = UI_CMD_CLIENT::getInstance();
    }
    if (seams.runner) {
        runner = seams.runner;
    } else {
        // own_runner keeps the default alive while runner is the pointer in use; a runner given in
        // the seams stays with the caller. The clock and the update service follow the same
        // pattern.
        own_runner.reset(new ProcessRunner);
        runner = own_runner.get();
    }
    if (seams.clock) {
        clock = seams.clock;
    } else {
        // Under a non-empty root directory the clock is built over the offset file instead of
        // being the real one.
        if (zul::root_dir().empty())
            own_clock.reset(new RealSystemClock);
        else
            own_clock.reset(new OffsetSystemClock(gui_paths::resolve(gui_paths::SIM_CLOCK_OFFSET_FILE)));
        clock = own_clock.get();
    }
    if (seams.update) {
        update_service = seams.update;
    } else {
        own_update = make_board_update_service();
        update_service = own_update.get();
    }
    backlight_tool = seams.backlight_tool.isEmpty() ? gui_paths::resolve(gui_paths::BACKLIGHT_TOOL)
                                                    : seams.backlight_tool;
    gui_cfg_path = gui_paths::resolve(gui_paths::GUI_CFG_FILE);
    ctrl_cfg_path = gui_paths::resolve(zul::CTRL_CFG_FILE);
    passwords.load();

    for (const QString &a : args) {
        if (a == QLatin1String("--RECOVERY_MODE"))
            recovery_mode = true;
        else if (a == QLatin1String("--UNFLIP"))
            flip = false;
    }

    // Ten default rows exist before the first record arrives, so the screens can index slots 0 to
    // 9 at once.
    for (int i = 0; i < 10; ++i) {
        slot_rows[i] = module_data_t();
        module_rows[i] = slot_rows[i];
        module_data.append(QVariant::fromValue(module_rows[i]));
    }
    // cfg still holds its defaults here; the stored settings are read further down.
    selectedH2ODisplayUnitLabel = h2o_label(cfg.h2o_units);
    selectedH2OLimitUnitLabel = h2o_label(cfg.h2o_test_limit_units);
    // The log rows follow the selected display units, so a tap on an H2O row shows the next one.
    logModel.units_of = [this] { return log_units_t{int(cfg.h2o_units), int(cfg.temp_units)}; };

    read_versions();

    // Read into a separate record, so a failed read leaves the defaults in cfg untouched.
    gui_cfg_t stored;
    const int cfg_rc = TAV_CFG::read_cfg(gui_cfg_path.toStdString(), &stored);
    if (cfg_rc != 0) {
        qDebug() << "gui cfg read failed";
        // A file that does not parse is moved aside by the first write instead of blocking every write.
        gui_cfg_unreadable = cfg_rc != TAV_CFG::CFG_NO_FILE;
    } else {
        cfg = stored;
    }
    apply_settings();

    ZUL_CTRL_CFG ctrl;
    if (TAV_CFG::read_cfg(ctrl_cfg_path.toStdString(), &ctrl) != 0) {
        qDebug() << "ctrl cfg read failed";
        ctrl_cfg_failed = true;
    } else {
        m_state_cfg = ctrl.state_cfg;
    }
    update_h2o_max();
    refresh_test_limit_cfg();

    trim_saved_logs();
}

BackEnd::~BackEnd()
{
    // Destroying an instance that is not the registered one must leave the pointer alone.
    if (g_instance == this)
        g_instance = nullptr;
}

BackEnd *BackEnd::instance()
{
    // The pointer is set only after the constructor returns, so nothing the constructor runs may
    // call instance(): it would start building a second object. The application object must exist
    // by then, as the arguments come from it.
    if (!g_instance)
        g_instance = new BackEnd(QCoreApplication::arguments());
    return g_instance;
}

void BackEnd::set_instance(BackEnd *b)
{
    g_instance = b;
}

BackEnd *BackEnd::create(QQmlEngine *, QJSEngine *)
{
    BackEnd *b = instance();
    QQmlEngine::setObjectOwnership(b, QQmlEngine::CppOwnership);
    return b;
}

void BackEnd::read_versions()
{
    nlohmann::json j;
    const std::string path = zul::root_path(zul::SOFTWARE_VERSIONS_FILE);
    if (TAV_CFG::read_cfg(path, &j) != 0 || !j.is_object()) {
        syscfg.version = QStringLiteral("1.0.0");
        qDebug() << "version read failed";
        return;
    }
    // A value that is not a string counts as absent: a count written as the number 400 gives the
    // default, not "400".
    auto text = [](const nlohmann::json &o, const char *key, const char *dflt) {
        auto it = o.find(key);
        return it != o.end() && it->is_string() ? it->get<std::string>() : std::string(dflt);
    };
    auto component = [&](const char *key) {
        sw_component_t c;
        auto it = j.find(key);
        if (it != j.end() && it->is_object()) {
            c.major = text(*it, "major", "");
            c.minor = text(*it, "minor", "");
            c.hostname = text(*it, "hostname", "");
            c.count = text(*it, "count", "");
            c.commit = text(*it, "commit", "");
        }
        return c;
    };
    versions.hostname = text(j, "hostname", "?");
    versions.control_software = component("control_software");
    versions.gui = component("gui");
    versions.yocto = component("yocto");
    const auto &cs = versions.control_software;
    try {
        // With major "2" and counts "400" and "310" the version is "2.69.8", from 400 - 331 and
        // 310 - 302. An empty or non-numeric count makes stoi throw.
        const int ctrl_count = std::stoi(cs.count, nullptr, 10) - 331;
        const int gui_count = std::stoi(versions.gui.count, nullptr, 10) - 302;
        syscfg.version = QString::fromStdString(cs.major + "." + std::to_string(ctrl_count) + "." +
                                                std::to_string(gui_count));
    } catch (const std::exception &e) {
        std::cout << e.what() << std::endl;
        // The raw texts are joined instead, so an empty control count with "2" and "310" shows
        // "2..310".
        syscfg.version = QString::fromStdString(cs.major + "." + cs.count + "." + versions.gui.count);
    }
}

void BackEnd::trim_saved_logs()
{
    const QString saved = gui_paths::resolve(zul::SAVED_LOGS_DIR);
    const QString parent = gui_paths::resolve(gui_paths::LOGS_DIR);
    QDir dir(saved);
    if (!dir.exists())
        return;
    // QDir::Time sorts the newest first, so the files from index 100 on are the oldest: of 103
    // logs, the last three move to the parent folder.
    const QFileInfoList files = dir.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Time);
    for (int i = 100; i < files.size(); ++i) {
        const QString target = parent + "/" + files[i].fileName();
        // QFile::rename does not overwrite, so a file of the same name in the parent folder has to
        // go first.
        QFile::remove(target);
        if (!QFile::rename(files[i].absoluteFilePath(), target))
            qDebug() << "Failed to move old log " << files[i].fileName();
    }
}
