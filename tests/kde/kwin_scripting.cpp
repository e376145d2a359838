/*
 * RunKWinScript opens its own bus connection, claims a name, serves one object under it, and has
 * KWin run a temporary file made of a generated answer() function and the caller's JavaScript.
 * KWin's callDBus comes back as a method call; OnAnswer stores its text in an optional on
 * RunKWinScript's stack, and a loop pumps the connection until that is filled or time runs out.
 * The name and the object must be in place before the script runs, or its answer would have no
 * receiver. The stacking and minimizing functions prepend a shared helper script and parse the
 * text returned.
 */
#include "kde/kwin_scripting.h"

#include <systemd/sd-bus.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>

#include "support/subprocess.h"

namespace quorvane::testing {
namespace {

struct BusCloser {
  void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct MessageUnref {
  void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
struct SlotUnref {
  void operator()(sd_bus_slot* slot) const { sd_bus_slot_unref(slot); }
};
// Text expects the negative errno an sd-bus call returned, and falls back on it when the error
// carries no message.
struct ScopedError {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  ~ScopedError() { sd_bus_error_free(&error); }
  std::string Text(int code) const {
    return error.message ? error.message : std::string(std::strerror(-code));
  }
};

constexpr const char* kAnswerInterface = "org.quorvane.KWinAnswer";
constexpr const char* kAnswerPath = "/answer";

// Returning 0 leaves a message that is not Answer to sd-bus's further handling. The text read
// points into the message, so storing it in the optional copies it before the message is freed.
int OnAnswer(sd_bus_message* message, void* data, sd_bus_error*) {
  if (!sd_bus_message_is_method_call(message, kAnswerInterface, "Answer")) return 0;
  const char* text = nullptr;
  if (sd_bus_message_read(message, "s", &text) < 0) return -EINVAL;
  *static_cast<std::optional<std::string>*>(data) = text;
  return sd_bus_reply_method_return(message, "");
}

// Text as a JavaScript string literal.
std::string JavaScriptString(const std::string& text) {
  std::string literal = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      literal += '\\';
      literal += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      literal += escape;
    } else {
      literal += c;
    }
  }
  return literal + "\"";
}

// Empty text gives no parts, so an answer about no windows becomes an empty list. Otherwise empty
// parts are kept: a window with an empty caption still has three fields.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  if (text.empty()) return parts;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find(separator, start)) != std::string::npos; start = end + 1) {
    parts.push_back(text.substr(start, end - start));
  }
  parts.push_back(text.substr(start));
  return parts;
}

// Every window KWin manages: windowList() on KWin 6, clientList() on 5.27.
const std::string kWindowList = R"(
  function allWindows() {
    return workspace.windowList ? workspace.windowList() : workspace.clientList();
  }
)";

}  // namespace

std::string RunKWinScript(const std::string& bus_address, const std::string& script,
                          double timeout_seconds) {
  sd_bus* raw_bus = nullptr;
  if (sd_bus_new(&raw_bus) < 0) throw std::runtime_error("sd_bus_new failed");
  std::unique_ptr<sd_bus, BusCloser> bus(raw_bus);
  // As a bus client the connection says Hello when started, which a message bus requires before it
  // grants a name.
  if (sd_bus_set_address(bus.get(), bus_address.c_str()) < 0 ||
      sd_bus_set_bus_client(bus.get(), 1) < 0 || sd_bus_start(bus.get()) < 0) {
    throw std::runtime_error("cannot connect to the session bus " + bus_address);
  }
  // Process id and counter keep the names of parallel runs and repeated calls apart, as p4711s2
  // for the second call in process 4711. The p matters because no part of a bus name may start
  // with a digit.
  static int scripts = 0;
  const std::string name = "org.quorvane.KWinAnswer.p" + std::to_string(::getpid()) + "s" +
                           std::to_string(++scripts);
  if (sd_bus_request_name(bus.get(), name.c_str(), 0) < 0) {
    throw std::runtime_error("cannot own " + name);
  }
  std::optional<std::string> answer;
  sd_bus_slot* raw_slot = nullptr;
  // The slot keeps the address of answer. It is declared after answer and so destroyed first,
  // which leaves no callback pointing at a dead object.
  if (sd_bus_add_object(bus.get(), &raw_slot, kAnswerPath, OnAnswer, &answer) < 0) {
    throw std::runtime_error("cannot serve " + std::string(kAnswerPath));
  }
  std::unique_ptr<sd_bus_slot, SlotUnref> slot(raw_slot);

  const std::string directory = MakeTempDir();
  const std::string path = directory + "/script.js";
  FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) throw std::runtime_error("cannot write " + path);
  std::fprintf(file, "function answer(text) { callDBus(%s, %s, %s, \"Answer\", text); }\n%s\n",
               JavaScriptString(name).c_str(), JavaScriptString(kAnswerPath).c_str(),
               JavaScriptString(kAnswerInterface).c_str(), script.c_str());
  std::fclose(file);

  ScopedError error;
  sd_bus_message* raw_reply = nullptr;
  int result = sd_bus_call_method(bus.get(), "org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting",
                                  "loadScript", &error.error, &raw_reply, "ss", path.c_str(),
                                  name.c_str());
  std::unique_ptr<sd_bus_message, MessageUnref> reply(raw_reply);
  std::int32_t id = -1;
  if (result < 0 || sd_bus_message_read(reply.get(), "i", &id) < 0 || id < 0) {
    RemoveTree(directory);
    throw std::runtime_error("KWin did not load the script: " + error.Text(result));
  }
  // KWin 6 serves a loaded script at /Scripting/Script<id>, KWin 5.27 at /<id>.
  std::string run_failure;
  bool ran = false;
  // For id 3 this tries /Scripting/Script3, then /3. A failure is kept for the message and matters
  // only when both paths fail.
  for (const std::string& script_path : {"/Scripting/Script" + std::to_string(id),
                                         "/" + std::to_string(id)}) {
    ScopedError run_error;
    result = sd_bus_call_method(bus.get(), "org.kde.KWin", script_path.c_str(),
                                "org.kde.kwin.Script", "run", &run_error.error, nullptr, "");
    if (result >= 0) {
      ran = true;
      break;
    }
    run_failure += " " + script_path + ": " + run_error.Text(result) + ";";
  }
  if (!ran) {
    RemoveTree(directory);
    throw std::runtime_error("KWin did not run the script:" + run_failure);
  }

  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(timeout_seconds));
  // An answer that arrived during the blocking run call waits in sd-bus's queue, so processing
  // comes before waiting. A positive result means there may be more to process; at 0 the loop
  // sleeps for at most the time left.
  while (!answer) {
    const int processed = sd_bus_process(bus.get(), nullptr);
    if (processed < 0) break;
    if (processed > 0) continue;
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) break;
    sd_bus_wait(bus.get(),
                std::chrono::duration_cast<std::chrono::microseconds>(left).count());
  }
  // The script is unloaded after a timeout too, and a failure to unload does not hide the answer.
  ScopedError unload_error;
  sd_bus_call_method(bus.get(), "org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting",
                     "unloadScript", &unload_error.error, nullptr, "s", name.c_str());
  RemoveTree(directory);
  if (!answer) throw std::runtime_error("KWin's script did not answer");
  return *answer;
}

// The sort puts the larger stackingOrder first, so places 0, 1 and 2 arrive as 2, 1, 0.
std::vector<KWinWindow> KWinStackingOrder(const std::string& bus_address) {
  // Fields separated by U+001F, windows by U+001E: no caption holds either.
  // KWin's scripts have no list in stacking order, but every window has its
  // place in it (0 at the bottom).
  const std::string text = RunKWinScript(bus_address, kWindowList + R"(
    var windows = allWindows();
    windows.sort(function (a, b) { return b.stackingOrder - a.stackingOrder; });
    var lines = [];
    for (var i = 0; i < windows.length; ++i) {
      var w = windows[i];
      lines.push([w.internalId.toString(), w.caption, w.minimized ? "1" : "0"].join("\u001f"));
    }
    answer(lines.join("\u001e"));
  )");
  std::vector<KWinWindow> windows;
  for (const std::string& line : Split(text, '\x1e')) {
    const std::vector<std::string> fields = Split(line, '\x1f');
    if (fields.size() != 3) throw std::runtime_error("KWin's answer is malformed: " + text);
    windows.push_back({fields[0], fields[1], fields[2] == "1"});
  }
  return windows;
}

// The count includes windows that were minimized already, and is turned into text because OnAnswer
// reads a string. The caption goes in as an escaped literal, so a quote in it cannot end the
// script's string.
int MinimizeKWinWindow(const std::string& bus_address, const std::string& caption) {
  const std::string text = RunKWinScript(bus_address, kWindowList + R"(
    var windows = allWindows();
    var count = 0;
    for (var i = 0; i < windows.length; ++i) {
      if (windows[i].caption == )" + JavaScriptString(caption) + R"() {
        windows[i].minimized = true;
        ++count;
      }
    }
    answer("" + count);
  )");
  return std::stoi(text);
}

}  // namespace quorvane::testing
