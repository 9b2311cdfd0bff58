// Starts a program of this build from a Qt test: directly, or through the emulator in a
// cross build (an ARM program cannot be started by an emulated one otherwise). posix_spawn,
// not QProcess: Qt 6.4 forks with clone(CLONE_PIDFD) where the kernel offers pidfds, and
// qemu-arm before 8.0 refuses that flag, so under the emulator no QProcess starts at all.
#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "zul_signal.h"

#ifndef ZUL_TOOL_EMULATOR
#error "ZUL_TOOL_EMULATOR: the emulator's words joined by '|', empty natively (gui/CMakeLists.txt)"
#endif

extern char **environ;

namespace zul_test {

inline QStringList emulator_words()
{
    return QString::fromUtf8(ZUL_TOOL_EMULATOR).split(QLatin1Char('|'), Qt::SkipEmptyParts);
}

// The argument and environment vectors of a program of this build: the emulator's words
// first in a cross build; env adds to (or, with a null value, takes from) this process's.
struct spawn_words {
    std::vector<std::string> argv_s, env_s;
    std::vector<char *> argv, envp;

    spawn_words(const QString &program, const QStringList &args, const QMap<QString, QString> &env)
    {
        for (const QString &w : emulator_words() + QStringList{program} + args)
            argv_s.push_back(w.toStdString());
        for (char **e = environ; *e; ++e) {
            const char *eq = std::strchr(*e, '=');
            if (!eq || !env.contains(QString::fromUtf8(*e, int(eq - *e))))
                env_s.emplace_back(*e);
        }
        for (auto it = env.begin(); it != env.end(); ++it)
            if (!it.value().isNull())
                env_s.push_back((it.key() + QLatin1Char('=') + it.value()).toStdString());
        for (auto &a : argv_s)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto &e : env_s)
            envp.push_back(e.data());
        envp.push_back(nullptr);
    }
};

struct program_result {
    bool started = false;
    bool timed_out = false;  // killed at the deadline
    bool exited = false;     // ended by exit, not by a signal
    int exit_code = -1;
    QByteArray out, err;
};

// Runs a program of this build to its end with posix_spawn, which works under the emulator
// where QProcess does not: input on its standard input, env as for spawn_words, both
// outputs collected, killed when timeout_ms have passed.
inline program_result run_built_program(const QString &program, const QStringList &args,
                                        const QByteArray &input = {}, const QMap<QString, QString> &env = {},
                                        int timeout_ms = 30000)
{
    const spawn_words words(program, args, env);
    program_result r;
    // Standard input is a socket, so writing to a program that has stopped reading gives
    // EPIPE (MSG_NOSIGNAL) rather than a SIGPIPE to the test.
    int in[2], out[2], err[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0)
        return r;
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return r;
    }
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        close(out[0]);
        close(out[1]);
        return r;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[1], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, words.argv[0], &fa, nullptr, words.argv.data(), words.envp.data());
    posix_spawn_file_actions_destroy(&fa);
    close(in[1]);
    close(out[1]);
    close(err[1]);
    if (rc != 0 || pid <= 0) {
        close(in[0]);
        close(out[0]);
        close(err[0]);
        return r;
    }
    r.started = true;

    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long long deadline = now.tv_sec * 1000LL + now.tv_nsec / 1000000 + timeout_ms;
    qsizetype written = 0;
    int in_fd = in[0];
    if (input.isEmpty()) {
        close(in_fd);
        in_fd = -1;
    }
    pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {in_fd, POLLOUT, 0}};
    QByteArray *dst[2] = {&r.out, &r.err};
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        clock_gettime(CLOCK_MONOTONIC, &now);
        const long long left = deadline - (now.tv_sec * 1000LL + now.tv_nsec / 1000000);
        if (left <= 0 && !r.timed_out) {
            zul_test::signal_child(pid, SIGKILL);
            r.timed_out = true;
        }
        fds[2].fd = in_fd;
        if (poll(fds, 3, r.timed_out ? 1000 : int(left)) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buf[4096];
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                dst[i]->append(buf, int(n));
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                fds[i].fd = -1;
            }
        }
        if (in_fd >= 0 && fds[2].revents != 0) {
            const ssize_t n = send(in_fd, input.constData() + written, size_t(input.size() - written), MSG_NOSIGNAL);
            if (n > 0)
                written += n;
            if ((n < 0 && errno != EINTR && errno != EAGAIN) || written == input.size()) {
                close(in_fd);  // the program reads the end of its input
                in_fd = -1;
            }
        }
    }
    if (in_fd >= 0)
        close(in_fd);
    for (int i = 0; i < 2; ++i)
        if (fds[i].fd >= 0)
            close(fds[i].fd);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    r.exited = WIFEXITED(status);
    r.exit_code = r.exited ? WEXITSTATUS(status) : -1;
    return r;
}


// A program of this build left running while the test talks to it (posix_spawn, as above):
// its standard error is collected, its standard output dropped. Killed and reaped at the end.
class running_program
{
public:
    running_program() = default;
    running_program(const running_program &) = delete;
    running_program &operator=(const running_program &) = delete;
    ~running_program() { stop(); }

    bool start(const QString &program, const QStringList &args, const QMap<QString, QString> &env = {})
    {
        stop();
        err_.clear();
        const spawn_words words(program, args, env);
        int err[2];
        // Only the test's end reads without blocking; the program's writes block as usual.
        if (pipe2(err, O_CLOEXEC) != 0)
            return false;
        if (fcntl(err[0], F_SETFL, O_NONBLOCK) != 0) {
            close(err[0]);
            close(err[1]);
            return false;
        }
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&fa, err[1], 2);
        pid_t pid = -1;
        const int rc = posix_spawnp(&pid, words.argv[0], &fa, nullptr, words.argv.data(), words.envp.data());
        posix_spawn_file_actions_destroy(&fa);
        close(err[1]);
        if (rc != 0 || pid <= 0) {
            close(err[0]);
            return false;
        }
        pid_ = pid;
        err_fd_ = err[0];
        return true;
    }

    pid_t pid() const { return pid_; }

    // True while the program has not ended (it is reaped as soon as it has).
    bool running()
    {
        if (pid_ <= 0)
            return false;
        int status = 0;
        const pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_ || (r < 0 && errno == ECHILD)) {
            pid_ = -1;
            return false;
        }
        return true;
    }

    // A signal to the program while it runs (the emulator passes it on); false once it has ended.
    bool signal(int sig) { return zul_test::signal_child(pid_, sig); }

    // Everything it wrote to its standard error so far.
    const QByteArray &err()
    {
        if (err_fd_ >= 0) {
            char buf[4096];
            ssize_t n;
            while ((n = read(err_fd_, buf, sizeof buf)) > 0)
                err_.append(buf, int(n));
        }
        return err_;
    }

    void stop()
    {
        if (running()) {
            zul_test::signal_child(pid_, SIGKILL);
            int status = 0;
            while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
            pid_ = -1;
        }
        if (err_fd_ >= 0) {
            err();
            close(err_fd_);
            err_fd_ = -1;
        }
    }

private:
    pid_t pid_ = -1;
    int err_fd_ = -1;
    QByteArray err_;
};

}  // namespace zul_test
