// The cost of one poll of the main page with nine connected modules (figures only).
#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "gui_test_env.h"

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Rig rig;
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
    std::sort(us.begin(), us.end());
    double sum = 0;
    for (double v : us)
        sum += v;
    std::printf("main-page update, 9 modules, %d polls: mean %.1f us, median %.1f us, p99 %.1f us, max %.1f us "
                "(goal: under 5000 us)\n",
                rounds, sum / rounds, us[rounds / 2], us[rounds * 99 / 100], us.back());
    return 0;
}
