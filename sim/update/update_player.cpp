#include "update_player.h"

#include "fake_progress_server.h"

namespace zul_sim {

int play_update(const update_play_options& opts, const std::atomic<bool>& stop, std::FILE* out) {
  swu_fake::fake_progress_server server(opts.socket_path);
  if (!server.ok()) {
    if (out) std::fprintf(out, "zul_sim: %s\n", server.error().c_str());
    return 1;
  }
  const auto msgs = swu_fake::played_update(opts.success);
  server.script(msgs, false, opts.gap_ms);
  server.start();
  if (out) {
    std::fprintf(out, "zul_sim: playing a %s update on %s\n", opts.success ? "successful" : "failing",
                 opts.socket_path.c_str());
    std::fflush(out);
  }
  // A display stops reading at the outcome, so the client may leave before the last message.
  while (!stop.load()) {
    if (server.wait_served(1, 200)) {
      server.stop();
      if (out) std::fprintf(out, "zul_sim: update played (%d of %zu messages taken)\n", server.sent(), msgs.size());
      return 0;
    }
  }
  return 2;
}

}  // namespace zul_sim
