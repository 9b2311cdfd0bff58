// End to end: a log the real controller wrote on the simulated instrument, read,
// labelled, renamed and exported to the simulated stick by the touch interface's models.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

#include <memory>
#include <string>

#include "file_models.h"
#include "instrument.h"
#include "usb_stick.h"
#include "zul_paths.h"
#include "zul_test_env.h"

namespace {

// A file that cannot be opened gives a null string, which split turns into one empty piece, so a
// missing CSV fails the count of 3 below.
QString text_of(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

}  // namespace

TEST(E2ELogs, ControllerLogIsLabelledRenamedAndExported) {
  zul_test::test_env env;
  auto inst = std::make_unique<zul_e2e::instrument>(env, zul_e2e::shipped_scenario("healthy").dump(2));
  ASSERT_TRUE(inst->start({0, 1, 2}));
  // 0x7 sets bits 0, 1 and 2, the three modules started above, hence the three rows expected from
  // the log.
  ASSERT_TRUE(inst->sample_run(0x7));
  const auto logs = inst->test_logs();
  ASSERT_EQ(logs.size(), 1u);
  const QString name = QFileInfo(QString::fromStdString(logs.back())).fileName();
  // Released before the models run, while env stays in scope because the log lies under its root.
  inst.reset();

  logModel_t m;
  ASSERT_TRUE(m.get_log_file(name, QString()));
  ASSERT_EQ(m.log_module_data.size(), 3);
  for (const QVariant &v : m.log_module_data)
    EXPECT_EQ(v.value<log_module_data_t>().runstate.toStdString(), "pass");
  EXPECT_NE(m.logTime.toStdString(), "Invalid Time");
  // Copied out, since the later get_log_file loads into the same model again.
  const std::time_t started = m.record.start_time;

  // The comma in the location is what makes the CSV export quote that field.
  ASSERT_TRUE(m.save_metadata(name, "ann", "bay 4, north", "after repair"));
  // The new name is given without its extension; later calls need the returned one, which ends in
  // .log.
  const QString renamed = m.rename(name, "bay4 check");
  ASSERT_EQ(renamed.toStdString(), "bay4 check.log");
  ASSERT_TRUE(m.get_log_file(renamed, QString()));
  EXPECT_EQ(m.username.toStdString(), "ann");
  EXPECT_EQ(m.record.start_time, started);  // the label save kept the start time

  std::string err;
  ASSERT_EQ(zul_sim::usb_plug(&err), 0) << err;
  ASSERT_TRUE(m.export_log_json(renamed));
  ASSERT_TRUE(m.export_log_csv(renamed));
  const QString stick = QString::fromStdString(zul::root_path(zul_sim::SIM_USB_MOUNT_DIR)) + "/";
  EXPECT_EQ(text_of(stick + renamed), text_of(m.folder + "/" + renamed));
  const QStringList csv = text_of(stick + "bay4 check.csv").split('\n');
  // split keeps the empty piece after a final newline, so a header and one row count as 3.
  ASSERT_EQ(csv.size(), 3);
  EXPECT_TRUE(csv[0].startsWith("Test Name,DORN SN,Date,Time,User,Location,Notes,")) << csv[0].toStdString();
  EXPECT_TRUE(csv[1].contains(",ann,\"bay 4, north\",after repair,")) << csv[1].toStdString();
  ASSERT_EQ(zul_sim::usb_unplug(&err), 0) << err;
  // The same call succeeded while the stick was plugged in.
  EXPECT_FALSE(m.export_log_json(renamed));
}
