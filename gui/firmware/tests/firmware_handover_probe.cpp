// Hands over while a progress listener is blocked in its read and a line waits
// in stdout's buffer: the process must still end with 255, the line arrive, and
// no exit handler or static destructor run.
// Usage: firmware_handover_probe SOCKET_PATH
#include <QCoreApplication>
#include <QThread>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "fake_progress_server.h"
#include "firmware_update.h"

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: firmware_handover_probe SOCKET_PATH\n");
        return 2;
    }
    swu_fake::fake_progress_server server(argv[1]);
    if (!server.ok()) {
        std::fprintf(stderr, "%s\n", server.error().c_str());
        return 3;
    }
    server.script({}, true);  // connects, then nothing: the listener blocks
    server.start();

    firmwareUpdate_t::seams s;
    s.channel = std::make_unique<swu::swupdate_channel>(argv[1], std::vector<uid_t>{0, getuid()});
    s.times = {200, 5};
    // A heap object never freed, as the back end's singleton is at exit.
    auto *fw = new firmwareUpdate_t(std::move(s));
    fw->start_firmware_progress();
    for (int i = 0; i < 1000 && server.clients() < 1; ++i) QThread::msleep(5);
    QThread::msleep(20);

    // Stands for the static destructors (singletons, the thread pool) that must not run.
    std::atexit([] { std::printf(" then exit handlers"); });
    std::printf("handing over");  // no newline: stays in the buffer of a pipe
    fw->start_firmware_update();
    return 4;  // not reached
}
