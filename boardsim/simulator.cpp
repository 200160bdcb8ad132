#include "boardsim/simulator.h"

namespace boardsim {

class Board {};

Simulator::Simulator(Options options) : options_(std::move(options)) {}
Simulator::~Simulator() { Stop(); }
bool Simulator::Start() {
  error_ = "not implemented yet";
  return false;
}
void Simulator::Stop() {}
std::string Simulator::Error() const { return error_; }
std::string Simulator::PortPath() const { return slavePath_; }
Chip& Simulator::chip() { return *chip_; }
std::unique_lock<std::mutex> Simulator::Lock() { return std::unique_lock<std::mutex>(mutex_); }
std::vector<uint8_t> Simulator::HostBytes() const { return {}; }
std::vector<uint8_t> Simulator::BoardBytes() const { return {}; }
void Simulator::ClearHostBytes() {}
std::vector<WireByte> Simulator::Trace() const { return {}; }
int Simulator::BaudRate() const { return 19200; }
std::vector<int> Simulator::BaudHistory() const { return {}; }
int Simulator::NoiseBytes() const { return 0; }
bool Simulator::LoaderRunning() const { return options_.loader; }
std::string Simulator::Version() const { return options_.version; }
std::vector<uint8_t> Simulator::ReceivedImage() const { return {}; }
int Simulator::HostCloses() const { return 0; }
bool Simulator::SetFault(const std::string&) { return true; }

}  // namespace boardsim
