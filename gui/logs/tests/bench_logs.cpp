// The time to list and to load 10,000 saved logs, as the log screen does (figures only).
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>

#include <cstdio>

#include "file_models.h"
#include "tav_cfg.h"
#include "test_log.h"
#include "zul_test_env.h"

// Fills the saved-log folder of a test environment with many copies of one serialized log, then
// times a newest-first listing and a load of each file listed. The two times are only printed, so
// a slow run still returns 0; the exit code is 1 when the number of logs loaded is not the number
// asked for.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    zul_test::test_env env;
    const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
    ZUL_LOG_FILE::test_results_t t;
    MODULE_COMMON::set_text(t.sn, "SN123456");
    t.start_time = 1683195072;
    for (unsigned i = 0; i < 4; ++i) {
        auto &m = t.results[i];
        m.selected = true;
        m.module_type = MODULE_COMMON::module_t(i + 1);
        m.state = SAMPLE_PASSED;
        m.reading = 10.0 + i;
    }
    const std::string doc = TAV_CFG::dump(ZUL_LOG_FILE::test_log_json(t));
    logModel_t m;
    QDir().mkpath(m.folder);
    for (int i = 0; i < count; ++i) {
        // Only the file name follows this step: doc was dumped before the loop, so all files hold
        // the same text. Two equal names would be one file, and loaded would fall short of count.
        t.start_time += 60;
        const std::string name = ZUL_LOG_FILE::log_file_name(t, 0);
        env.write_file(std::string("/var/opt/zor-udadezu-vezozuvi/saved/") + name, doc);
    }

    QElapsedTimer timer;
    timer.start();
    const QStringList names =
        QDir(m.folder).entryList({QStringLiteral("*.log")}, QDir::Files, QDir::Time);
    const double list_ms = double(timer.nsecsElapsed()) / 1e6;

    timer.start();
    int loaded = 0;
    // The empty folder argument selects the model's own folder. The time covers reading, parsing
    // and building the display rows.
    for (const QString &n : names)
        loaded += m.get_log_file(n, QString()) ? 1 : 0;
    const double load_ms = double(timer.nsecsElapsed()) / 1e6;

    std::printf("list %d saved logs: %.1f ms (goal: under 1000 ms)\n", int(names.size()), list_ms);
    std::printf("load each of them: %.1f ms in all, %.3f ms per log (%d loaded)\n", load_ms,
                names.isEmpty() ? 0.0 : load_ms / names.size(), loaded);
    return loaded == count ? 0 : 1;
}
