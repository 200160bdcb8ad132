// A simulated board in this process, reached over a real pseudo-terminal,
// for the tests and the benchmarks, with a link and a board protocol of its
// own to reach it: what it changes in the process (the waits, the COM port's
// path) it gives back as it was. Header-only; needs boardsim_lib.
#pragma once

#include <memory>
#include <string>

#include "boardsim/simulator.h"
#include "volmar/core/delay.h"
#include "volmar/link/board_protocol.h"
#include "volmar/link/port_names.h"
#include "volmar/link/serial_link.h"

namespace volmar::testing {

class SimulatedBoard {
 public:
  // No COM port is mapped: the caller names the board's terminal itself (a
  // profile, a program started on it).
  static constexpr int kNoPort = 0;

  // Nothing changes in the process before Install() and Start(). Only the
  // address of `delay` is kept.
  SimulatedBoard(Delay& delay, int port) : boardDelay_(delay), boardPort_(port) {}
  SimulatedBoard(const SimulatedBoard&) = delete;
  SimulatedBoard& operator=(const SimulatedBoard&) = delete;
  ~SimulatedBoard() { Restore(); }

  // Puts the waits in place of the process's.
  void Install() {
    if (!installed_) delayBefore_ = SetCurrentDelay(&boardDelay_);
    installed_ = true;
    inUse_ = true;
  }

  // Starts a board with `options` (a board already there is replaced) and
  // maps the COM port to its terminal; false with `error` set when it cannot
  // start.
  bool Start(const boardsim::Options& options, std::string* error) {
    inUse_ = true;
    sim = std::make_unique<boardsim::Simulator>(options);
    if (!sim->Start()) {
      *error = sim->Error();
      return false;
    }
    if (boardPort_ != kNoPort) SetPortPathOverride(boardPort_, sim->PortPath());
    return true;
  }

  // Closes the link, stops the board, and gives the port paths and the waits
  // back. Once is enough (again it does nothing until
  // the next Install or Start); the end of the object does it too.
  void Restore() {
    if (!inUse_) return;
    inUse_ = false;
    link.Close();
    if (sim) sim->Stop();
    ClearPortPathOverrides();
    if (installed_) SetCurrentDelay(delayBefore_);
    installed_ = false;
  }

  std::unique_ptr<boardsim::Simulator> sim;
  SerialLink link;
  BoardProtocol board{link};

 private:
  Delay& boardDelay_;
  int boardPort_;
  Delay* delayBefore_ = nullptr;
  bool installed_ = false;
  bool inUse_ = false;
};

}  // namespace volmar::testing
