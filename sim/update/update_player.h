// Plays a software update on the update service's progress socket, so the update
// display and the touch interface can be followed without the update service.
#pragma once

#include <atomic>
#include <cstdio>
#include <string>

namespace zul_sim {

struct update_play_options {
    std::string socket_path;  // the progress socket to serve
    bool success = true;      // a successful update, or one that fails in its third step
    int gap_ms = 400;         // between two messages
};

// Serves the socket until one client has had the update (or left), or until stop.
// 0 when played, 1 when the socket could not be served, 2 when stopped first.
int play_update(const update_play_options& opts, const std::atomic<bool>& stop, std::FILE* out);

}  // namespace zul_sim
