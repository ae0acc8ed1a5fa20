// The six settings records of a controller handle. Filled once when the
// handle is created and read-only afterwards. Each starts with `configured`,
// the host's answer whether a configuration exists; most fields carry a
// present flag that records whether their key was found.
#pragma once

#include <cstdint>

#include "protocol/clock.h"

namespace lp3 {

inline constexpr uint32_t kSettingTextMax = 256;  // characters, without terminator
inline constexpr uint32_t kPinCount = 24;         // pin map keys

struct PortSettings {
    uint8_t configured;
    char ecomDriver[kSettingTextMax + 1];
    uint8_t ecomDriverPresent;
    uint32_t ecomPort;
    uint8_t ecomPortPresent;
    char ecomSerial[kSettingTextMax + 1];
    uint8_t ecomSerialPresent;
    uint32_t ecomPortLegacy;
    uint8_t ecomPortLegacyPresent;
    char podDriver[kSettingTextMax + 1];
    uint8_t podDriverPresent;
    uint32_t podPort;
    uint8_t podPortPresent;
    char podSerial[kSettingTextMax + 1];
    uint8_t podSerialPresent;
    uint32_t activeKind;         // 0 no port, 1 pod port, 2 ecom port
    const char* activeDriver;    // points into this record
    const uint32_t* activePort;  // points into this record
    uint8_t supplyPresent;
    uint8_t supply;
    uint8_t voltageSelectionPresent;
    uint8_t voltageSelection;
    uint8_t voltagePresent;
    uint32_t voltageMillivolts;
    uint8_t csDap;
    uint8_t uartThresholdPresent;
    int32_t uartThreshold;
    uint8_t dualUartPresent;
    uint8_t dualUart;
};

struct PinDriveSetting {
    uint32_t mode;
    uint32_t value;
    uint8_t modePresent;
    uint8_t valuePresent;
};

struct ScanOptionSettings {
    uint8_t configured;
    uint8_t noAmble, noAmblePresent;
    uint8_t noCheck, noCheckPresent;
    uint8_t okStall, okStallPresent;
    uint8_t fastClk;
    uint8_t slowClk;
    uint32_t slowFrq;
    uint8_t fastClkPresent, slowClkPresent, slowFrqPresent;
    uint8_t tdoEdgeFall;
    uint8_t tdiEdgeFall;
    uint8_t tdoEdgePresent, tdiEdgePresent;
    uint8_t linkDelayAutomatic;
    int32_t linkDelaySigned;
    uint32_t linkDelayUnsigned;
    uint8_t linkDelaySignedGiven, linkDelayUnsignedGiven;
    uint32_t endDelayOnce, endDelayMany;
    uint8_t endDelayOncePresent, endDelayManyPresent;
    uint32_t dlyTdiPod2Emu, dlyTdiTgt2Pod, dlyTckEmu2Pod, dlyTckPod2Emu;
    uint8_t dlyTdiPod2EmuPresent, dlyTdiTgt2PodPresent, dlyTckEmu2PodPresent, dlyTckPod2EmuPresent;
    uint8_t extraResetJtag, extraResetSystem;
    uint8_t extraResetJtagPresent, extraResetSystemPresent;
    PinDriveSetting jtagBoot;
    PinDriveSetting powerBoot;
    PinDriveSetting emuOutput;
    PinDriveSetting loopback;
    uint32_t bootPinmap;
    uint8_t bootPinmapPresent;
    uint32_t jtagIsolate;
    uint8_t jtagIsolatePresent;
    uint32_t resetOnConnect;
    uint8_t resetOnConnectPresent;
};

struct TclkSettings {
    uint8_t configured;
    uint32_t program;  // 0..12
    PackedFrequency beginning;
    PackedFrequency frequency;
    uint32_t advance;
    uint32_t retreat;
    uint32_t testMode;
    uint32_t overflow;
    PackedFrequency reference;
    uint8_t initial;
    uint8_t terminal;
    uint8_t programPresent, beginningPresent, frequencyPresent, advancePresent, retreatPresent,
        testModePresent, overflowPresent, referencePresent, initialPresent, terminalPresent;
    uint8_t scanBitsGiven;
    uint32_t scanBits;
    uint8_t scanBitsPresent;
    uint8_t irSizeGiven;
    uint8_t drSizeGiven;
    uint32_t irSize;
    uint32_t drSize;
    uint8_t irSizePresent, drSizePresent;
};

struct PodLogSettings {
    uint8_t configured;
    const char* rmtHost;  // host-owned, not copied
    uint64_t rmtHostLength;
    uint8_t rmtHostPresent;
    uint32_t rmtPort;
    uint8_t rmtPortPresent;
    uint8_t noZebCable, noZebCablePresent;
    uint8_t noZebFpga, noZebFpgaPresent;
    uint8_t logMode, logModePresent;
    uint8_t logVerbose, logTypePresent;
    const char* logFile;  // host-owned, or the constant default name
    uint64_t logFileLength;
    uint8_t logFilePresent;
};

struct PinMapSettings {
    uint8_t configured;
    char pinName[kPinCount][kSettingTextMax + 1];
    uint8_t pinActiveLow[kPinCount];
    uint32_t usbVid;
    uint32_t usbPid;
};

struct Dot7LinkDelay {
    int32_t signedValue;
    uint32_t unsignedValue;
    uint8_t signedGiven;
    uint8_t unsignedGiven;
    uint8_t predict;
};

struct Dot7Settings {
    uint8_t configured;
    uint32_t dtsUsage;
    uint8_t dtsUsagePresent;
    uint32_t dtsType;
    uint8_t dtsTypePresent;
    uint32_t dtsFlush;
    uint8_t dtsFlushPresent;
    uint32_t dtsProgram;
    uint8_t dtsProgramPresent;
    PackedFrequency dtsFrequency;
    uint8_t dtsFrequencyPresent;
    Dot7LinkDelay dtsLinkDelay;
    uint8_t dtsEdgeInFall, dtsEdgeInPresent;
    uint8_t dtsEdgeOutFall, dtsEdgeOutPresent;
    uint32_t dtsEndOnce, dtsEndMany;
    uint8_t dtsEndOncePresent, dtsEndManyPresent;
    uint32_t tsTopology;
    uint8_t tsTopologyPresent;
    uint32_t tsFlush;
    uint8_t tsFlushPresent;
    uint32_t tsPinWidth;
    uint8_t tsPinWidthPresent;
    Dot7LinkDelay tsLinkDelay;
    uint32_t tsFormat;
    uint8_t tsFormatPresent;
    uint8_t tsCid, tsCidPresent;
    uint8_t tsReady, tsReadyPresent;
    uint8_t tsDelay, tsDelayPresent;
    uint32_t tsClkWidth;
    uint8_t tsClkWidthPresent;
    uint8_t tsEdgeFall, tsEdgePresent;
};

}  // namespace lp3
