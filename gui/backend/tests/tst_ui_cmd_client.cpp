// The link client over real queues under a private prefix; the test plays the controller.
#include <QtTest>

#include <cstdio>
#include <unistd.h>

#include "gui_test_env.h"
#include "zul_paths.h"

// Each test that opens queues declares env first and the controller last. Locals are destroyed in
// reverse order, so both ends are gone before env is.
class TestUiCmdClient : public QObject {
    Q_OBJECT

    struct Controller {
        // The last argument mirrors the client's: 1 at the end that writes a queue, 0 at the end
        // that reads it.
        TAV_QUEUE data{zul::UI_DATA_QUEUE, zul::UI_DATA_MSG, zul::UI_DATA_DEPTH, 1};
        TAV_QUEUE cmds{zul::UI_COMMAND_QUEUE, zul::UI_COMMAND_MSG, zul::UI_COMMAND_DEPTH, 0};
        int publish(UI_DATA d) { return data.write_queue(&d, sizeof d); }
        // Every command waiting, oldest first.
        std::vector<UI_CMD> commands()
        {
            std::vector<UI_CMD> out;
            UI_CMD c;
            // Reading empties the queue, so a second call returns just what was sent since. The
            // loop relies on a read of an empty queue failing instead of waiting.
            while (cmds.read_queue(&c, sizeof c) == 0)
                out.push_back(c);
            return out;
        }
    };

private slots:
    void drains_every_record_and_keeps_each_error()
    {
        GuiTestEnv env;
        UI_CMD_CLIENT client;
        Controller ctrl;
        QCOMPARE(client.status(), 0);
        QCOMPARE(ctrl.data.status, 0);
        // The middle record has no error and must add none, and the reading of the last, 3.0, must
        // win over the 2.0 before it.
        UI_DATA d[3] = {};
        d[0].error.code = 48;
        d[0].error.value = 1;
        d[1].vessel_psi = 2.0;  // no error
        d[2].error.code = 55;
        d[2].error.value = 3;
        d[2].vessel_psi = 3.0;
        for (auto &r : d)
            QCOMPARE(ctrl.publish(r), 0);
        UI_DATA newest{};
        std::deque<_tav_err_t> errors;
        QCOMPARE(client.read_ui_data(&newest, &errors), 0);
        QCOMPARE(newest.vessel_psi, 3.0);
        QCOMPARE(errors.size(), size_t(2));
        QCOMPARE(errors[0].code, 48);
        QCOMPARE(errors[1].code, 55);
        QCOMPARE(errors[1].value, 3);
        // Nothing left: 30 and the caller's record untouched.
        newest.vessel_psi = 9.0;
        QCOMPARE(client.read_ui_data(&newest, &errors), int(ERR_NOTHING_WAITING));
        QCOMPARE(newest.vessel_psi, 9.0);
        // A record has to be waiting here: the client looks at the queue before it looks at
        // errors, and would otherwise answer ERR_NOTHING_WAITING again.
        QCOMPARE(ctrl.publish(d[0]), 0);
        QCOMPARE(client.read_ui_data(&newest, nullptr), int(ERR_BAD_ARG));
    }

    void clamps_readings_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<double>("in");
        QTest::addColumn<double>("out");
        QTest::newRow("SF6 above 100") << int(MODULE_COMMON::SF6) << 100.7 << 100.0;
        QTest::newRow("SF6 below 0") << int(MODULE_COMMON::SF6) << -1.0 << 0.0;
        QTest::newRow("SO2 below 0") << int(MODULE_COMMON::SO2) << -0.3 << 0.0;
        // SO2 has no upper bound and an H2O value may be negative, so the last two rows must come
        // through unchanged.
        QTest::newRow("SO2 large") << int(MODULE_COMMON::SO2) << 250.0 << 250.0;
        QTest::newRow("H2O unchanged") << int(MODULE_COMMON::H2O) << -45.0 << -45.0;
    }

    void clamps_readings()
    {
        QFETCH(int, type);
        QFETCH(double, in);
        GuiTestEnv env;
        UI_CMD_CLIENT client;
        Controller ctrl;
        UI_DATA d{};
        // A block well past the first, so that a clamp limited to block 0 would fail.
        d.modules[8].type = type;
        d.modules[8].sens_data.sf6.sf6_raw = in;
        QCOMPARE(ctrl.publish(d), 0);
        UI_DATA newest{};
        std::deque<_tav_err_t> errors;
        QCOMPARE(client.read_ui_data(&newest, &errors), 0);
        QTEST(newest.modules[8].sens_data.sf6.sf6_raw, "out");
    }

    void sends_exact_records()
    {
        GuiTestEnv env;
        UI_CMD_CLIENT client;
        Controller ctrl;
        // An empty mask counts as success without a record, so the queue must still be empty
        // afterwards.
        QCOMPARE(client.send_run_samples(0, 1, 1, 1, 1), 0);
        QCOMPARE(ctrl.commands().size(), size_t(0));
        QCOMPARE(client.send_run_samples(0x105, 1, 0, 2, 3), 0);
        QCOMPARE(client.send_zero_sf6_cmd(), 0);
        QCOMPARE(client.send_simple_cmd(9), 0);
        const auto got = ctrl.commands();
        QCOMPARE(got.size(), size_t(3));
        UI_CMD want[3];
        // The memcmp below looks at padding bytes too; clearing the whole array matches what
        // init_ui_cmd does on the sending side.
        std::memset(want, 0, sizeof want);
        want[0].id = 4;
        want[0].h2o_units = 0;
        want[0].temp_units = 2;
        want[0].press_units = 3;
        want[0].arg = 0x105;
        want[0].sf6_carrier = 1;
        want[1].id = 8;
        want[1].arg = 1;
        want[2].id = 9;
        for (int i = 0; i < 3; ++i)
            QVERIFY2(std::memcmp(&got[i], &want[i], sizeof(UI_CMD)) == 0, qPrintable(QString::number(i)));
    }

    void full_queue_reports_its_code()
    {
        GuiTestEnv env;
        UI_CMD_CLIENT client;
        Controller ctrl;
        for (unsigned i = 0; i < zul::UI_COMMAND_DEPTH; ++i)
            QCOMPARE(client.send_simple_cmd(5), 0);
        // One write beyond the depth is refused with a code; the records already queued stay, as
        // the count below shows.
        QCOMPARE(client.send_simple_cmd(5), int(ERR_QUEUE_SOFT_FAIL));
        QCOMPARE(ctrl.commands().size(), size_t(zul::UI_COMMAND_DEPTH));
    }
};

QTEST_GUILESS_MAIN(TestUiCmdClient)
#include "tst_ui_cmd_client.moc"
