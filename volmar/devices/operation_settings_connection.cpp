#include "volmar/devices/operation_settings.h"
#include "volmar/link/board_protocol.h"

namespace volmar {

ConnectionSettings ConnectionOf(const OperationSettings& settings) {
  ConnectionSettings connection;
  connection.port = settings.port;
  connection.baudCode = settings.baudCode;
  connection.spiPeriod = settings.spiPeriod;
  connection.resetStrobeLength = settings.resetStrobeLength;
  connection.polling = settings.polling;
  connection.noSynchronization = settings.noSynchronization;
  return connection;
}

}  // namespace volmar
