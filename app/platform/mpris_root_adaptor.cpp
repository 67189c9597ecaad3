// SPDX-License-Identifier: MIT
#include "app/platform/mpris_root_adaptor.h"

#include "app/platform/mpris_service.h"

namespace kv::app::platform {

// Hands the desktop's Raise and Quit calls to the callbacks in the service's controls; a callback
// that is not set makes the call do nothing.
MprisRootAdaptor::MprisRootAdaptor(MprisService& service)
    : QDBusAbstractAdaptor(&service), service_(service) {}

void MprisRootAdaptor::Raise() {
    if (service_.controls().raise) service_.controls().raise();
}

void MprisRootAdaptor::Quit() {
    if (service_.controls().quit) service_.controls().quit();
}

} // namespace kv::app::platform
