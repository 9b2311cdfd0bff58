// A module line for tests: records every command and answers each read from a
// queue of forced outcomes first, then from a responder keyed by the last command.
#pragma once

#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "mux_control.h"
#include "tav_err.h"

namespace zul_test {

struct link_outcome {
  int rc = 0;          // 0: reply with text; else the code the read answers
  std::string text;
};

class scripted_link : public ZUL_MODULE_LINK {
 public:
  int write(std::string text, unsigned char channel) override {
    writes.emplace_back(channel, text);
    last_command = text;
    last_channel = channel;
    return 0;
  }

  int read(char* buffer, int size, int* length) override {
    ++reads;
    link_outcome o;
    if (!forced.empty()) {
      o = forced.front();
      forced.pop_front();
    } else if (responder) {
      o = responder(last_channel, last_command);
    } else {
      o.rc = ERR_TIMEOUT;
    }
    if (o.rc != 0) return o.rc;
    const size_t n = o.text.size() < static_cast<size_t>(size) ? o.text.size() : static_cast<size_t>(size);
    std::memcpy(buffer, o.text.data(), n);
    buffer[n] = '\0';
    *length = static_cast<int>(n);
    return 0;
  }
  void reply_refused() override { ++refused; }

  // Commands sent on one channel, in order.
  std::vector<std::string> commands(int channel) const {
    std::vector<std::string> out;
    for (const auto& [ch, text] : writes)
      if (ch == channel) out.push_back(text);
    return out;
  }
  void clear() {
    writes.clear();
    reads = 0;
    refused = 0;
  }

  std::vector<std::pair<int, std::string>> writes;
  std::deque<link_outcome> forced;
  std::function<link_outcome(int channel, const std::string& command)> responder;
  std::string last_command;
  int last_channel = -1;
  int reads = 0;
  int refused = 0;  // replies the module found unusable
};

// A module of one type on one channel: "ID?" gives the type, "<KEY>=<v>" echoes
// v, listed keys answer their text, other queries "1". Other channels are silent.
struct fake_module {
  int channel = 0;
  std::string type = "H2O";
  std::map<std::string, std::string> values;  // key -> reply text
  bool present = true;

  link_outcome operator()(int ch, const std::string& command) {
    if (!present || ch != channel) return {ERR_TIMEOUT, ""};
    if (command == "ID?") return {0, type};
    const auto eq = command.find('=');
    if (eq != std::string::npos) {
      const std::string key = command.substr(0, eq), value = command.substr(eq + 1);
      if (key == "ID") type = value;
      else if (key.rfind("PIN", 0) != 0) values[key] = value;
      return {0, value};
    }
    if (!command.empty() && command.back() == '?') {
      const std::string key = command.substr(0, command.size() - 1);
      auto it = values.find(key);
      if (it != values.end()) return {0, it->second};
      if (key == "SN") return {0, "blank"};
      if (key.size() > 6 && key.compare(key.size() - 6, 6, ".reset") == 0) return {0, "OK"};
      return {0, "1"};
    }
    return {0, "PT:" + command};
  }
};

}  // namespace zul_test
