// Starts a program of this build from a Qt test: directly, or through the emulator in a
// cross build (an ARM program cannot be started by an emulated one otherwise).
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#ifndef ZUL_TOOL_EMULATOR
#error "ZUL_TOOL_EMULATOR: the emulator's words joined by '|', empty natively (gui/CMakeLists.txt)"
#endif

namespace zul_test {

// Qt 6.4 starts programs with clone(CLONE_PIDFD) where the kernel offers pidfds; qemu-arm
// before 8.0 refuses that flag (EINVAL), so under the emulator no QProcess starts at all.
// Natively this is always true.
inline bool programs_start()
{
    if (QString::fromUtf8(ZUL_TOOL_EMULATOR).isEmpty())
        return true;
    static const bool started = [] {
        QProcess p;
        p.start(QStringLiteral("/bin/true"), {});
        const bool ok = p.waitForStarted();
        p.waitForFinished();
        return ok;
    }();
    return started;
}

inline void start_built_program(QProcess &p, const QString &program, const QStringList &args)
{
    QStringList argv = QString::fromUtf8(ZUL_TOOL_EMULATOR).split(QLatin1Char('|'), Qt::SkipEmptyParts);
    if (argv.isEmpty()) {
        p.start(program, args);
        return;
    }
    const QString emulator = argv.takeFirst();
    p.start(emulator, argv + QStringList{program} + args);
}

}  // namespace zul_test

// For a test that starts a program: skipped (with the reason) where QProcess cannot start one.
#define ZUL_SKIP_UNLESS_PROGRAMS_START()                                                       \
    do {                                                                                       \
        if (!zul_test::programs_start())                                                       \
            QSKIP("QProcess cannot start a program under this emulator (no clone(CLONE_PIDFD))"); \
    } while (false)
