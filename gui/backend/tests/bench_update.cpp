// The touch interface's costs, each beside its goal (figures only, no assertion):
//   the C++ main-page update of one poll with nine modules;
//   the same poll through the real App.qml in an offscreen window (the bindings too);
//   when the first record shows after the shell starts;
//   allocations of one results-screen poll with a small and a large log;
//   memory (VmHWM) after one sample test and after twenty.
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickWindow>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bootvar.h"
#include "fixture_logs.h"
#include "gui_test_env.h"
#include "startup.h"

// Allocations of this thread, counted where the C library hands out memory (not in a
// sanitizer build, whose allocator must stay its own).
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZUL_NO_MALLOC_COUNT 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ZUL_NO_MALLOC_COUNT 1
#endif

namespace {
thread_local long t_allocs = 0;
thread_local long t_bytes = 0;
}  // namespace

#ifndef ZUL_NO_MALLOC_COUNT
extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void *malloc(size_t n)
{
    ++t_allocs;
    t_bytes += long(n);
    return __libc_malloc(n);
}
void *calloc(size_t a, size_t b)
{
    ++t_allocs;
    t_bytes += long(a * b);
    return __libc_calloc(a, b);
}
void *realloc(void *p, size_t n)
{
    ++t_allocs;
    t_bytes += long(n);
    return __libc_realloc(p, n);
}
}
constexpr bool counting = true;
#else
constexpr bool counting = false;
#endif

namespace {

// A /proc/self/status figure in MB.
double status_mb(const char *key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(int(std::strlen(key))).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

struct stats_t {
    double median, p99, max;
};
stats_t stats(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v[v.size() * 99 / 100], v.back()};
}

UI_DATA nine_modules()
{
    UI_DATA d = Rig::record();
    d.cur_state = RUN_SAMPLES;
    d.state_max_runtime_ms = 300000;
    const int types[9] = {MODULE_COMMON::H2O, MODULE_COMMON::SF6, MODULE_COMMON::SO2, MODULE_COMMON::O2,
                          MODULE_COMMON::H2O, MODULE_COMMON::SF6, MODULE_COMMON::SO2, MODULE_COMMON::O2,
                          MODULE_COMMON::SF6};
    for (int j = 0; j < 9; ++j) {
        auto &b = d.modules[j];
        b.connected = true;
        b.type = types[j];
        b.reading = 10.0 + j;
        b.sample_state = 2;
        set_text(b.caldate, sizeof b.caldate, "250601");
        set_text(b.version, sizeof b.version, "1.4.2");
    }
    return d;
}

// What the program's event loop does between polls, deferred deletes included (a
// processEvents outside exec() leaves those waiting).
void settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Runs the event loop for ms, waiting for events rather than spinning.
void pump(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void cpp_update()
{
    Rig rig;
    UI_DATA d = nine_modules();
    const int rounds = 2000;
    std::vector<double> us;
    us.reserve(rounds);
    QElapsedTimer t;
    for (int i = 0; i < rounds; ++i) {
        d.state_elapsed_ms = uint32_t(i * 250);
        rig.link.push(d);
        t.start();
        rig.be->update(ZUL_ENUMS::MainScreen);
        us.push_back(double(t.nsecsElapsed()) / 1000.0);
    }
    const stats_t s = stats(us);
    std::printf("main-page update in C++, 9 modules, %d polls: median %.1f us, p99 %.1f us, max %.1f us "
                "(goal: under 5000 us)\n",
                rounds, s.median, s.p99, s.max);
}

}  // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    qputenv("QT_QUICK_CONTROLS_STYLE", "Basic");
    gui_startup::set_qt_environment();
    QGuiApplication app(argc, argv);
    const int tests = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;

    cpp_update();

    // The real shell over a fake link, as zul_gui runs it.
    Rig rig({QStringLiteral("zul_gui"), QStringLiteral("--UNFLIP")});
    BackEnd::set_instance(rig.be.get());
    gui_startup::register_qml_types();
    BootVar boot({QStringLiteral("zul_gui"), "-b", "0", "-l", "3", "-s", "0"});
    QQmlApplicationEngine engine;
    gui_startup::add_import_paths(engine);
    engine.rootContext()->setContextProperty(QStringLiteral("BootVariables"), &boot);
    UI_DATA d = nine_modules();
    d.cur_state = IDLE;
    rig.link.push(d);
    engine.load(gui_startup::app_url);
    auto *window = engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    if (!window) {
        std::fprintf(stderr, "zul_gui_bench: App.qml did not load\n");
        return 1;
    }
    // The first poll ran while the shell was built: the record waiting is shown on the first frame.
    std::printf("first record at start-up: %s (goal: shown on the first frame)\n",
                rig.link.waiting.empty() ? "read while the shell started, before the first frame"
                                         : "still waiting after the shell started");
    window->property("pollTimer").value<QObject *>()->setProperty("running", false);
    pump(200);

    auto poll = [&] { QMetaObject::invokeMethod(window, "updateScreenData"); };
    {
        const int rounds = 1000;
        std::vector<double> us;
        d.cur_state = RUN_SAMPLES;
        QElapsedTimer t;
        for (int i = 0; i < rounds; ++i) {
            d.state_elapsed_ms = uint32_t(i * 250);
            for (int j = 0; j < 9; ++j)
                d.modules[j].reading = 10.0 + j + (i % 10) * 0.1;
            rig.link.push(d);
            t.start();
            poll();
            us.push_back(double(t.nsecsElapsed()) / 1000.0);
            if (i % 50 == 0)
                settle();
        }
        const stats_t s = stats(us);
        std::printf("main-page update with its QML bindings (App.qml, offscreen), 9 modules, %d polls: "
                    "median %.1f us, p99 %.1f us, max %.1f us (goal: under 5000 us)\n",
                    rounds, s.median, s.p99, s.max);
        d.cur_state = IDLE;
        rig.link.push(d);
        poll();
    }

    // Sample tests to their results screen: allocations per poll and memory.
    const QString saved = QStringLiteral("/var/opt/zor-udadezu-vezozuvi/saved/");
    auto run_test = [&](int n, const std::string &notes, int polls, long *allocs, long *bytes) {
        const QString name = QStringLiteral("bench_%1.log").arg(n);
        rig.env.write(saved + name, QByteArray::fromStdString(fixture_logs::sample_run_log(
                                        std::time_t(1767225600 + n * 600), "J. Smith", "bay 4", notes)));
        rig.be->do_sample_clicked(1);
        UI_DATA c = d;
        c.test_complete = true;
        set_text(c.log_path, sizeof c.log_path, name.toUtf8().constData());
        rig.link.push(c);
        poll();  // the main screen takes the record and the shell shows the results
        settle();
        long a = 0, b = 0;
        for (int i = 0; i < polls; ++i) {
            rig.link.push(c);
            const long a0 = t_allocs, b0 = t_bytes;
            poll();
            a += t_allocs - a0;
            b += t_bytes - b0;
            if (i % 20 == 0)
                settle();
        }
        if (allocs)
            *allocs = polls > 0 ? a / polls : 0;
        if (bytes)
            *bytes = polls > 0 ? b / polls : 0;
        QObject *results = window->property("resultsScreen").value<QObject *>();
        QMetaObject::invokeMethod(results, "endScreen", Q_ARG(QVariant, false));
        rig.link.push(d);
        poll();
        settle();
    };
    // Twenty tests, each a minute on its results screen (240 polls), as an operator runs them.
    const double before = status_mb("VmHWM:");
    double after_first = 0, halfway = 0;
    for (int n = 0; n < tests; ++n) {
        run_test(n, "", 240, nullptr, nullptr);
        if (n == 0)
            after_first = status_mb("VmHWM:");
        if (n == tests / 2 - 1)
            halfway = status_mb("VmHWM:");
    }
    std::printf("memory (VmHWM): %.1f MB before a test, %.1f MB after one sample test, %.1f MB after %d, "
                "%.1f MB after %d (goal: at most 80 MB, flat over the tests)\n",
                before, after_first, halfway, tests / 2, status_mb("VmHWM:"), tests);
    // Then the allocations of one poll (the large log's notes stretch the screen's text field).
    const std::string big_notes(300000, 'n');
    long small_a = 0, small_b = 0, big_a = 0, big_b = 0;
    run_test(1000, "", 40, &small_a, &small_b);
    run_test(1001, big_notes, 40, &big_a, &big_b);
    if (counting)
        std::printf("one results-screen poll: %ld allocations, %ld bytes with a 3 KB log; %ld allocations, %ld bytes "
                    "with a 300 KB log (goal: the same, nothing grows with the log)\n",
                    small_a, small_b, big_a, big_b);
    else
        std::printf("one results-screen poll: allocations not counted in a sanitizer build\n");

    BackEnd::set_instance(nullptr);
    return 0;
}
