#include <QtTest>

#include "bootvar.h"

class TestBootVar : public QObject
{
    Q_OBJECT

private slots:
    void parses_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("bootcount");
        QTest::addColumn<int>("bootlimit");
        QTest::addColumn<int>("ustate");

        QTest::newRow("short options") << QStringList{"zul_gui", "-b", "2", "-l", "3", "-s", "1"} << 2 << 3 << 1;
        QTest::newRow("long options")
            << QStringList{"zul_gui", "--bootcount", "2", "--bootlimit", "3", "--ustate", "1"} << 2 << 3 << 1;
        QTest::newRow("long with =") << QStringList{"zul_gui", "--bootcount=4", "--ustate=2"} << 4 << 0 << 2;
        QTest::newRow("none: zeros, not the value names") << QStringList{"zul_gui"} << 0 << 0 << 0;
        QTest::newRow("letters give 0") << QStringList{"zul_gui", "-b", "abc", "-l", "5"} << 0 << 5 << 0;
        QTest::newRow("unknown options ignored")
            << QStringList{"zul_gui", "--UNFLIP", "--RECOVERY_MODE", "-b", "1", "-l", "3", "-s", "0"} << 1 << 3 << 0;
        QTest::newRow("unknown after known")
            << QStringList{"zul_gui", "-b", "1", "-l", "3", "-s", "2", "--UNFLIP"} << 1 << 3 << 2;
        QTest::newRow("negative") << QStringList{"zul_gui", "-s", "-1"} << 0 << 0 << -1;
    }

    void parses()
    {
        QFETCH(QStringList, args);
        QFETCH(int, bootcount);
        QFETCH(int, bootlimit);
        QFETCH(int, ustate);
        const BootVar v(args);
        QCOMPARE(v.bootcount(), bootcount);
        QCOMPARE(v.bootlimit(), bootlimit);
        QCOMPARE(v.ustate(), ustate);
        QCOMPARE(v.property("bootcount").toInt(), bootcount);
        QCOMPARE(v.property("ustate").toInt(), ustate);
    }
};

QTEST_APPLESS_MAIN(TestBootVar)
#include "tst_bootvar.moc"
