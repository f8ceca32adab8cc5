#include "platform/busy_check.h"

// Placeholder until the lease-based check lands: nothing is ever busy.
namespace harrowdale {

struct BusyCheck::State {};

BusyCheck::BusyCheck() : state_(new State) {}
BusyCheck::~BusyCheck() {
    delete state_;
}
bool BusyCheck::IsBusy(const std::string&) {
    return false;
}

}  // namespace harrowdale
