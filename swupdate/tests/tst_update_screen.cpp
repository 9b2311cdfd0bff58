// The update display's screen, software-rendered offscreen: the ustate-2 start,
// and the turned screen with the bar at 57 %.
#include <QGuiApplication>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQmlError>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

#include "bootvar.h"
#include "custom_data.h"
#include "fake_progress_server.h"
#include "progress_worker.h"
#include "swupdate_app.h"

using swu_fake::make_msg;

namespace {

const QRgb FILL = qRgb(0x17, 0xa8, 0x1a);
const QRgb TRACK = qRgb(0xe6, 0xe6, 0xe6);

}  // namespace

class TestUpdateScreen : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<swu_fake::fake_progress_server> m_server;
    ProgressWorker *m_worker = nullptr;
    QList<QQmlError> m_warnings;
    // One engine for both screens: the worker is a singleton instance of one engine.
    std::unique_ptr<QQmlApplicationEngine> m_engine;

    QString socketPath() const { return m_dir.filePath("swupdateprog"); }

    // Loads the screen with these options; the window, or null.
    QQuickWindow *load(QStringList options)
    {
        QQmlApplicationEngine &engine = *m_engine;
        options.prepend("tav_swupdateApp");
        options << "-c" << m_dir.filePath("absent.json");
        const AppObjects o = setupEngine(engine, options);
        o.boot->setParent(&engine);
        o.data->setParent(&engine);
        engine.load(mainQmlUrl());
        if (engine.rootObjects().isEmpty()) return nullptr;
        return qobject_cast<QQuickWindow *>(engine.rootObjects().last());
    }

    template <class T>
    static T *child(QQuickWindow *w, const char *name)
    {
        T *c = w->findChild<T *>(QString::fromLatin1(name));
        if (c == nullptr) qFatal("no item %s on the screen", name);
        return c;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_server = std::make_unique<swu_fake::fake_progress_server>(socketPath().toStdString());
        QVERIFY2(m_server->ok(), m_server->error().c_str());
        m_server->script({make_msg(START, 0, 4, 0), make_msg(RUN, 3, 4, 57)}, true);
        m_server->start();
        ProgressWorker::timing t;
        t.connect_attempts = 2000;
        t.connect_interval_ms = 5;
        t.screen_pace_ms = 0;
        m_worker = new ProgressWorker(
            std::make_unique<swu::swupdate_channel>(socketPath().toStdString(), std::vector<uid_t>{getuid()}), t, this);
        registerWorker(m_worker);
        m_engine = std::make_unique<QQmlApplicationEngine>();
        connect(m_engine.get(), &QQmlEngine::warnings, this, [this](const QList<QQmlError> &w) { m_warnings << w; });
    }

    void cleanupTestCase()
    {
        m_engine.reset();
        delete m_worker;
        m_worker = nullptr;
        m_server.reset();
    }

    void init() { m_warnings.clear(); }

    // Runs first: the worker must not have been started yet.
    void ustate_2_shows_the_testing_text()
    {
        QQuickWindow *w = load({"-s", "2"});
        QVERIFY(w);
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QCOMPARE(child<QQuickItem>(w, "updateText")->property("text").toString(),
                 QString("Still testing previous update, please reboot and try update again."));
        QCOMPARE(child<QQuickItem>(w, "progressBar")->property("value").toDouble(), 0.0);
        QVERIFY(!m_worker->running());
        QTest::qWait(50);
        QCOMPARE(m_server->clients(), 0);
        QVERIFY2(m_warnings.isEmpty(), qPrintable(m_warnings.value(0).toString()));
    }

    void turned_screen_with_the_bar_at_57()
    {
        QQuickWindow *w = load({"-b", "0", "-l", "3", "-s", "0"});
        QVERIFY(w);
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QQuickItem *bar = child<QQuickItem>(w, "progressBar");
        QQuickItem *text = child<QQuickItem>(w, "updateText");
        QTRY_COMPARE(bar->property("value").toDouble(), 57.0);
        QCOMPARE(text->property("text").toString(), QString("Step 3/4 57%"));
        QTRY_VERIFY(w->isSceneGraphInitialized());

        const QImage img = w->grabWindow().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(img.size(), QSize(1024, 600));
        const QString shot = QDir(QCoreApplication::applicationDirPath()).filePath("update_display_57.png");
        QVERIFY(img.save(shot));

        // The rows of the bar: bottom margin 80 from the bottom, so, turned, 80 from the top.
        int top = -1, bottom = -1;
        for (int y = 0; y < img.height(); ++y) {
            int fills = 0;
            for (int x = 0; x < img.width(); ++x) fills += img.pixel(x, y) == FILL;
            if (fills > 0 && top < 0) top = y;
            if (fills > 0) bottom = y;
        }
        QVERIFY2(top >= 0, "no fill colour on the screen");
        QVERIFY2(top >= 80 && bottom < 100, qPrintable(QString("fill rows %1..%2").arg(top).arg(bottom)));

        // In the middle row: the track and the fill make up the inner width plus the
        // one-pixel gap of the padding on each side.
        const int y = (top + bottom) / 2;
        int fill = 0, track = 0, fill_left = img.width(), fill_right = -1;
        std::vector<int> track_xs;
        for (int x = 0; x < img.width(); ++x) {
            const QRgb p = img.pixel(x, y);
            if (p == FILL) {
                ++fill;
                fill_left = std::min(fill_left, x);
                fill_right = x;
            } else if (p == TRACK) {
                ++track;
                track_xs.push_back(x);
            }
        }
        const int inner = fill + track - 2;
        QCOMPARE(inner, 596);  // 600 wide, padding 2
        QVERIFY2(std::abs(fill - 0.57 * inner) <= 1.0, qPrintable(QString("fill %1 of %2").arg(fill).arg(inner)));
        // Turned: the fill grows from the right end of the bar; right of it only the padding's gap.
        const auto right_of_fill = std::count_if(track_xs.begin(), track_xs.end(), [&](int x) { return x > fill_right; });
        QVERIFY2(right_of_fill <= 1, "the fill is not at the right end: the screen is not turned");
        QCOMPARE(fill_right - fill_left + 1, fill);

        // Turned: the text, above the bar on the upright screen, lies below it.
        int text_above = 0, text_below = 0;
        for (int yy = 0; yy < img.height(); ++yy)
            for (int x = 312; x < 712; ++x)
                if (qGray(img.pixel(x, yy)) < 60 && (yy < top - 2 || yy > bottom + 2)) (yy < top ? text_above : text_below)++;
        QVERIFY(text_below > 0);
        QCOMPARE(text_above, 0);

        // No image path: the image area is empty and the bar keeps its place.
        QCOMPARE(child<QQuickItem>(w, "image")->property("status").toInt(), 0);  // Image.Null
        QVERIFY2(m_warnings.isEmpty(), qPrintable(m_warnings.value(0).toString()));
    }
};

int main(int argc, char **argv)
{
    applyQtEnvironment();
    QGuiApplication app(argc, argv);
    TestUpdateScreen t;
    return QTest::qExec(&t, argc, argv);
}
#include "tst_update_screen.moc"
