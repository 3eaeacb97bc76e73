#include "platform/event_pump.h"

#include <QCoreApplication>

namespace velkaro {

void PumpEvents() {
  if (QCoreApplication::instance() != nullptr) QCoreApplication::processEvents();
}

}  // namespace velkaro
