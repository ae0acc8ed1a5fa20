// The bus as each USB library sees it, for `jsc-host probes` and for the
// tool's word on a probe that was not found. The tool loads the libraries
// itself (the component tells nothing of them through its six exports) and
// searches them as the component does, in the order of the backends'
// published table; LP3_USB_BACKEND=<a backend's name> forces one.
#pragma once

#include <string>
#include <vector>

#include "protocol/backends.h"
#include "tools/probe_choice.h"

namespace lp3::tool {

// One library's look at the bus.
struct BusLook {
    std::string backend;  // "d2xx" or "libftdi"
    std::string library;  // what was loaded
    bool loaded = false;
    std::string problem;  // why it could not look: "not found", ...
    std::vector<BusInterface> interfaces;
};

// d2xxLibrary: the name or path the D2XX library is loaded by.
[[nodiscard]] BusLook LookThroughD2xx(const std::string& d2xxLibrary);
// tryChannels: open each channel for a moment to say whether it can be had
// (else its state is "not tried").
[[nodiscard]] BusLook LookThroughLibftdi(const std::string& libftdiLibrary,
                                         bool tryChannels = true);

// The backend the component would use, as its search goes: "d2xx",
// "libftdi", or empty when none loads; *tried says what was tried, in the
// words of "no USB driver library: tried ...".
[[nodiscard]] std::string ComponentBackend(const std::string& d2xxLibrary,
                                           const std::string& libftdiLibrary, std::string* tried);

}  // namespace lp3::tool
