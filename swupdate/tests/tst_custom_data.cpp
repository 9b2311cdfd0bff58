// Display settings: built-in defaults < file < command-line options.
#include <QQmlApplicationEngine>
#include <QTemporaryDir>
#include <QtTest>

#include "bootvar.h"
#include "custom_data.h"
#include "swupdate_app.h"

// Checks the display settings on two levels: CustomData built straight on a path, and setupEngine,
// which lays command-line options over the file. The cases share one temporary folder, and write()
// reuses one file name in it, truncating first, so a case reads just the content it wrote last.
// file() runs once per row of file_data(), and a row without content points at a name that is not
// created.
class TestCustomData : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

    // f is closed, and so flushed, on return, which lets the caller read the path at once. A
    // failed open gives a null path.
    QString write(const QByteArray &content)
    {
        const QString path = m_dir.filePath("tav_update.json");
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return {};
        f.write(content);
        return path;
    }

private slots:
    void empty_path_is_empty()
    {
        // With no path given, even the built-in defaults stay out: the colour is empty and the
        // margin 0, not #17a81a and 80.
        CustomData d;
        QVERIFY(d.progressFillColor().isEmpty());
        QCOMPARE(d.progressBottomMargin(), 0.0);
    }

    void file_data()
    {
        QTest::addColumn<QByteArray>("content");  // empty: no file
        QTest::addColumn<QString>("fill");
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("bottom");
        QTest::addColumn<bool>("flip");

        QTest::newRow("missing file: defaults") << QByteArray() << "#17a81a" << "black" << 80.0 << false;
        QTest::newRow("empty object: defaults") << QByteArray("{}") << "#17a81a" << "black" << 80.0 << false;
        QTest::newRow("keys read")
            << QByteArray("{\"progressFillColor\":\"#0000ff\",\"textColor\":\"#333333\",\"progressBottomMargin\":120,\"flip\":true,\"unknown\":1}")
            << "#0000ff" << "#333333" << 120.0 << true;
        // One value of the wrong type discards the whole file, so the valid #0000ff beside it must
        // not come through.
        QTest::newRow("wrong type: all defaults")
            << QByteArray("{\"progressFillColor\":\"#0000ff\",\"progressBottomMargin\":\"high\"}") << "#17a81a" << "black"
            << 80.0 << false;
        QTest::newRow("not json: defaults") << QByteArray("{\"progressFillColor\":") << "#17a81a" << "black" << 80.0
                                            << false;
        QTest::newRow("an array: defaults") << QByteArray("[1,2]") << "#17a81a" << "black" << 80.0 << false;
    }

    void file()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, fill);
        QFETCH(QString, text);
        QFETCH(double, bottom);
        QFETCH(bool, flip);
        const QString path = content.isEmpty() ? m_dir.filePath("absent.json") : write(content);
        CustomData d(nullptr, path);
        QCOMPARE(d.progressFillColor(), fill);
        QCOMPARE(d.textColor(), text);
        QCOMPARE(d.progressBottomMargin(), bottom);
        QCOMPARE(d.flip(), flip);
        // No row's file sets these four, so they keep their defaults even where other keys are
        // read.
        QCOMPARE(d.progressBackgroundColor(), QString("#e6e6e6"));
        QCOMPARE(d.progressBorderColor(), QString("black"));
        QCOMPARE(d.backgroundColor(), QString("white"));
        QCOMPARE(d.imageTopMargin(), 0.0);
    }

    void options_override_the_file()
    {
        const QString path = write("{\"progressFillColor\":\"#0000ff\",\"backgroundColor\":\"#101010\",\"imagePath\":\"/a.png\"}");
        QQmlApplicationEngine engine;
        // Each layer shows: red beats the file's #0000ff, #101010 stays because no option replaces
        // it, and #e6e6e6 is a default that neither sets.
        const AppObjects o = setupEngine(engine, {"tav_swupdateApp", "-c", path, "-f", "red", "--image_path", "/b.png",
                                                  "--UNFLIP", "-s", "2", "-x"});
        QCOMPARE(o.data->progressFillColor(), QString("red"));
        QCOMPARE(o.data->backgroundColor(), QString("#101010"));
        QCOMPARE(o.data->imagePath(), QString("/b.png"));
        QCOMPARE(o.data->progressBackgroundColor(), QString("#e6e6e6"));
        QCOMPARE(o.boot->ustate(), 2);
        delete o.data;
        delete o.boot;
    }

    void default_path_follows_zul_root()
    {
        qputenv("ZUL_ROOT", m_dir.path().toUtf8());
        QDir().mkpath(m_dir.filePath("etc/tav"));
        QFile f(m_dir.filePath("etc/tav/tav_update.json"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("{\"textColor\":\"#123456\"}");
        // f stays in scope, so it must be closed here for its content to be on disk before
        // setupEngine reads it.
        f.close();
        QCOMPARE(defaultCustomDataPath(), m_dir.filePath("etc/tav/tav_update.json"));
        QQmlApplicationEngine engine;
        // Without -c the default path is used, so ZUL_ROOT has to be set before this call.
        const AppObjects o = setupEngine(engine, {"tav_swupdateApp", "-p", "#00ff00"});
        QCOMPARE(o.data->textColor(), QString("#123456"));
        QCOMPARE(o.data->progressBackgroundColor(), QString("#00ff00"));
        qunsetenv("ZUL_ROOT");
        delete o.data;
        delete o.boot;
    }
};

QTEST_MAIN(TestCustomData)
#include "tst_custom_data.moc"
