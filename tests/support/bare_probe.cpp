#include "tests/support/bare_probe.h"

#include <cstdlib>

#include "boundary/share.h"
#include "config/loaders.h"

namespace lp3::test {

namespace {

CFT* NoDriver(void*, const char*, const char*) {
    return nullptr;
}

}  // namespace

BareProbe::BareProbe(uint32_t deviceClass)
    : handle_(static_cast<JSC_Handle*>(std::calloc(1, sizeof(JSC_Handle)))),
      block_(static_cast<ProbeBlock*>(std::calloc(1, sizeof(ProbeBlock)))) {
    platform_ = Platform{&NoDriver, nullptr, time_.Source()};
    InitProbeBlock(block_);
    block_->driver = new ScriptedDriver();
    block_->ftHandle = reinterpret_cast<FT_HANDLE>(0x1000);
    block_->deviceClass = deviceClass;
    // As a bring-up leaves it: open, with its lines driven.
    block_->broughtUp = 1;

    JSC_Handle* h = handle_;
    h->block = block_;
    h->created = 1;
    h->platform = &platform_;
    const uint8_t presets[6] = {1, 1, 0, 1, 1, 0};
    for (int i = 0; i < 6; ++i) {
        h->emuPresets[i] = presets[i];
    }
    InitPortSettings(&h->port);
    InitScanOptionSettings(&h->scanOptions);
    InitTclkSettings(&h->tclk);
    InitPodLogSettings(&h->podLog);
    InitDot7Settings(&h->dot7);
    InitPinMapSettings(&h->pinMap);
}

BareProbe::~BareProbe() {
    delete block_->driver;
    std::free(block_);
    std::free(handle_);
}

void BareProbe::CloseUnderHandle() {
    delete block_->driver;
    block_->driver = nullptr;
    block_->ftHandle = nullptr;
}

}  // namespace lp3::test
