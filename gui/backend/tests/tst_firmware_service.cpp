// The back end's firmware update reaches firmwareUpdate_t: the stick, the update
// request and the hand-over with its status.
#include <QtTest>

#include <unistd.h>

#include <optional>
#include <vector>

#include "firmware_service.h"

class TestFirmwareService : public QObject
{
    Q_OBJECT

private slots:
    void forwards_to_the_update_class()
    {
        struct Devices : block_device_lister {
            std::optional<QStringList> names;
            std::optional<QStringList> sysnames() override { return names; }
        };
        QTemporaryDir dir;
        auto devices = std::make_unique<Devices>();
        Devices *seen = devices.get();
        std::vector<int> exits;
        firmwareUpdate_t::seams fs;
        fs.devices = std::move(devices);
        fs.channel = std::make_unique<swu::swupdate_channel>(dir.filePath("prog").toStdString(),
                                                             std::vector<uid_t>{getuid()});
        fs.update_ready_path = dir.filePath("update_ready");
        fs.watch_dir = dir.path();
        fs.times = {1, 1};
        fs.hand_over = [&exits](int status) { exits.push_back(status); };
        FirmwareUpdateService service(std::move(fs));
        UpdateService &update = service;

        seen->names = QStringList{QStringLiteral("mmcblk0p1")};
        QVERIFY(!update.device_connected());
        seen->names = QStringList{QStringLiteral("mmcblk0p1"), QStringLiteral("sdb"), QStringLiteral("sdb1")};
        QVERIFY(update.device_connected());

        QVERIFY(!update.detect_firmware());
        QFile ready(dir.filePath("update_ready"));
        QVERIFY(ready.open(QIODevice::WriteOnly));
        ready.write("/media/usb/dorn-2.1.swu\n");
        ready.close();
        QVERIFY(update.detect_firmware());

        // No update service is listening: the progress says it failed.
        QVERIFY(update.start_progress());
        QVERIFY(QTest::qWaitFor([&] { return !service.update().progress_running(); }, 5000));
        QCOMPARE(update.progress().value(0).toString(), QStringLiteral("fail"));

        // The test's hand-over returns; on the board it ends the process, so a return is a failure.
        QVERIFY(!update.hand_over());
        QCOMPARE(exits, std::vector<int>{255});
    }
};

QTEST_GUILESS_MAIN(TestFirmwareService)
#include "tst_firmware_service.moc"
