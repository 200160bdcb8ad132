// An X server of a test's own (Xvfb): it picks a free display itself and
// names it once it takes connections, and it lets in only the clients that
// hold its cookie, so no other test's client lands on it and ours never land
// on another's. Check() tells before each use whether it still runs and is
// still the one on its display; a client's wait asks Check() too, so a
// server that went away is reported as such at once instead of as a window
// that never came.
//
// It never resets: by default an X server resets when its last client
// leaves, and a client that connects during the reset is refused ("could not
// connect to display"). A test that polls with short-lived clients (xdotool)
// while the program under test connects met that at random, the more often
// the more loaded the machine was.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/testing/child_process.h"

namespace common::testing {

class PrivateXServer {
 public:
  PrivateXServer() = default;
  PrivateXServer(const PrivateXServer&) = delete;
  PrivateXServer& operator=(const PrivateXServer&) = delete;
  ~PrivateXServer() { Stop(); }

  // Starts Xvfb with its files in `folder` (its output in "xvfb.out", its
  // cookie in "xauthority"); waits until it names its display or ends.
  // Empty when it runs; otherwise why not.
  std::string Start(const std::filesystem::path& folder) {
    output_ = folder / "xvfb.out";
    authority_ = folder / "xauthority";
    if (!WriteCookie()) return "cannot write the X cookie " + authority_.string();
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return "no pipe for Xvfb";
    pid_ = StartChild({{"Xvfb", "-displayfd", std::to_string(fds[1]), "-auth", authority_.string(),
                        "-noreset", "-nolisten", "tcp", "-screen", "0", "1024x768x24"},
                       {},
                       folder,
                       output_,
                       fds[1]});
    ::close(fds[1]);
    // Xvfb writes the number once it answers; the pipe ends when it does.
    // The bound is only against a server that hangs without either.
    std::string number;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    pollfd named{fds[0], POLLIN, 0};
    while (pid_ > 0 && number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) {
      if (::poll(&named, 1, 200) <= 0) continue;
      char chunk[32];
      const ssize_t n = ::read(fds[0], chunk, sizeof chunk);
      if (n <= 0) break;
      number.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    if (pid_ <= 0) return "Xvfb could not be started";
    if (number.find('\n') == std::string::npos) {
      const std::string ended = Ended();
      Stop();
      return "Xvfb named no display" + (ended.empty() ? std::string(" within 120 s") : ": " + ended);
    }
    number.erase(number.find('\n'));
    display_ = ":" + number;
    return Check();
  }

  // Empty while the server runs and answers on its display to our cookie;
  // otherwise what went wrong, with the server's own words.
  std::string Check() {
    if (const std::string ended = Ended(); !ended.empty()) return ended;
    // Only a server that holds our cookie lets it in: a server that answers
    // to it on our display is ours.
    const std::string probe =
        "DISPLAY=" + display_ + " XAUTHORITY='" + authority_.string() + "' xdpyinfo >/dev/null 2>&1";
    if (std::system(probe.c_str()) != 0)
      return "the X server on " + display_ + " does not answer to our cookie: " + Output();
    return {};
  }

  // Empty while the server process runs; otherwise how it ended and what
  // it said.
  std::string Ended() {
    if (pid_ <= 0) return "no X server";
    const auto status = ChildEnded(pid_);
    if (!status) return {};
    pid_ = -1;
    return "the X server ended (status " + std::to_string(*status) + "): " + Output();
  }

  void Stop() {
    if (pid_ > 0) StopChild(pid_, SIGTERM, std::chrono::seconds(10));
    pid_ = -1;
  }

  const std::string& Display() const { return display_; }
  const std::filesystem::path& Authority() const { return authority_; }
  // What a client of this server needs in its environment.
  std::vector<std::string> ClientEnvironment() const {
    return {"DISPLAY=" + display_, "XAUTHORITY=" + authority_.string(), "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
  }
  // The same as a prefix of a shell command.
  std::string ShellPrefix() const {
    return "DISPLAY=" + display_ + " XAUTHORITY='" + authority_.string() + "' ";
  }
  std::string Output() const {
    std::ifstream in(output_, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  // One entry that fits every display of this host (family "wild", no
  // number): the server takes the cookie from it, the clients find it there.
  bool WriteCookie() {
    std::random_device seed;
    std::string cookie;
    for (int i = 0; i < 16; ++i) cookie += static_cast<char>(seed() & 0xFF);
    const auto field = [](const std::string& text) {
      return std::string{static_cast<char>(text.size() >> 8), static_cast<char>(text.size() & 0xFF)} + text;
    };
    const std::string entry =
        std::string("\xFF\xFF", 2) + field("") + field("") + field("MIT-MAGIC-COOKIE-1") + field(cookie);
    std::ofstream out(authority_, std::ios::binary | std::ios::trunc);
    out << entry;
    return static_cast<bool>(out.flush());
  }

  pid_t pid_ = -1;
  std::string display_;
  std::filesystem::path output_, authority_;
};

}  // namespace common::testing
