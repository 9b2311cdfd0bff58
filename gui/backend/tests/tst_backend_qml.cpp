// The back end as the screens see it: registrations, nested gadgets, writes from QML.
#include <QtQuickTest>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTemporaryDir>

#include "gui_test_env.h"
#include "startup.h"
#include "tav_cfg.h"
#include "zul_ctrl_cfg.h"

// Runs the QML tests against one BackEnd whose link, runner, clock and update are fakes. Qt Quick
// Test calls qmlEngineAvailable() for each QML test file, but the BackEnd and the controller file
// are made once with this object, so what one test file writes is still there for the next. QML
// acts through nativeBackEnd and checks what reached the disk or the link through fileProbe.
class Setup : public QObject {
    Q_OBJECT
public:
    Setup()
    {
        ZUL_CTRL_CFG c;
        c.state_cfg.bag.bag_fill_persistent_ms = 33000;
        TAV_CFG::write_cfg(env.path("/data/cfg/ctrl_cfg.json").toStdString(), c, true);
        BackEndSeams s;
        s.link = &link;
        s.runner = &runner;
        s.clock = &clock;
        s.update = &update;
        backend.reset(new BackEnd({QStringLiteral("zul_gui")}, s));
        BackEnd::set_instance(backend.get());
    }
    ~Setup() override { BackEnd::set_instance(nullptr); }

public slots:
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        gui_startup::register_qml_types();
        engine->rootContext()->setContextProperty(QStringLiteral("nativeBackEnd"), backend.get());
        engine->rootContext()->setContextProperty(QStringLiteral("fileProbe"), this);
    }

public:
    // The bag part as the controller file holds it now.
    Q_INVOKABLE int fileBagEnabled() const
    {
        // Reading the file afresh on each call shows what was saved, not what the back end holds
        // in memory.
        ZUL_CTRL_CFG c;
        TAV_CFG::read_cfg(env.path("/data/cfg/ctrl_cfg.json").toStdString(), &c);
        return int(c.state_cfg.bag.external_bag_enabled);
    }
    Q_INVOKABLE int fileBagFillMs() const
    {
        ZUL_CTRL_CFG c;
        TAV_CFG::read_cfg(env.path("/data/cfg/ctrl_cfg.json").toStdString(), &c);
        return int(c.state_cfg.bag.bag_fill_persistent_ms);
    }
    Q_INVOKABLE int commandsSent() const { return int(link.sent.size()); }
    Q_INVOKABLE void writeSavedLog(const QString &name, const QString &text) const
    {
        env.write(QStringLiteral("/var/opt/zor-udadezu-vezozuvi/saved/") + name, text.toUtf8());
    }

private:
    GuiTestEnv env;
    FakeUiLink link;
    FakeRunner runner;
    FakeClock clock;
    FakeUpdate update;
    // Declared last so that it is destroyed first, while the fakes whose addresses it was given
    // still exist.
    std::unique_ptr<BackEnd> backend;
};

QUICK_TEST_MAIN_WITH_SETUP(tst_backend_qml, Setup)
#include "tst_backend_qml.moc"
