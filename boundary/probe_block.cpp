#include <cstring>

#include "boundary/share.h"
#include "transport/probe.h"

namespace lp3 {

void InitProbeBlock(ProbeBlock* block) {
    block->openCount = 0;
    block->connectCount = 0;
    block->bridge.reset();
    // New memory may be where a block that went stood.
    ForgetHeldDevices(block);
    block->tclkFrequency = 6000000;
    block->tclkDivisor = 0;
    block->clockBaseCommand = 0;
    block->baseClock = 6e6;
    block->tclkRunning = 6e6;
    block->tapState = JSC_TAP_UNKNOWN;
    block->powerLossSeen = 0;
    block->linkDelayAdjust = 0;
    block->linkDelayBase = 0;
    block->adaptiveClock = 0;
    block->dot7Bypass = 0;
    block->latchClockFailEnable = 0;
    block->latchLoopback = 0;
    block->latchIsolate = 0;
    block->outOfStep = 0;
    block->linesDriven = 0;
    block->holdWrites = 0;
    block->pendingSamples = 0;
    EmptyCommandQueue(block->queue);
    block->pinValue = 0;
    block->pinDirection = 0;
}

}  // namespace lp3
