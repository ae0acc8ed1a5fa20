#include "tools/commands.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <new>
#include <optional>

#include "protocol/clock.h"
#include "tools/bits.h"
#include "tools/chain_formats.h"
#include "tools/chain_position.h"
#include "tools/example_board.h"
#include "tools/frequency.h"
#include "tools/platform.h"
#include "tools/probes_command.h"
#include "tools/run_file.h"
#include "tools/scan_ops.h"
#include "tools/status_text.h"
#include "tools/svf_command.h"
#include "tools/trace_decode.h"
#include "tools/trace_shim.h"
#include "tools/virtual_probe.h"

namespace lp3::tool {

namespace {

// The upper bound for BITS and also for --pre and --post, each taken alone. It is checked before
// the hexadecimal digits are converted, so an absurd length is refused early.
constexpr uint32_t kMaxScanBits = 65536;

// What a command gets: the session, what it knows of the chain, its words
// and where to write. With checkOnly a command checks its words and
// returns before it sends anything.
struct CommandContext {
    // In the check that RunTool makes first, this is a session that was never opened, so a command
    // must not use it before its checkOnly return.
    Session& session;
    // Outlives the single command: scans and resets update it, and a later --device scan takes its
    // ambles from it.
    ChainView& chain;
    const std::vector<std::string>& args;
    std::ostream& out;
    // Null when RunTool only checks the words. Commands hand it on together with a status from the
    // component, which a check does not reach in that case.
    Failure* failure;
    bool checkOnly = false;
    // May be null. What a command learns about itself (that it is a scan, its length, that it
    // needs the chain) is stored before the checkOnly return, so a check fills it in too; the
    // capture follows after a real scan.
    CommandNote* note = nullptr;
    // Set by ScanCommand from its own --json flag, not by whoever builds the context.
    bool json = false;  // a scan prints its capture as a JSON object
};

using CommandFn = std::function<int32_t(CommandContext&)>;

// A usage mistake of the command's own words; not a component status. word
// is the place of the word it is about.
struct UsageError {
    // An empty message means the command has already printed what is wrong; RunSessionCommand then
    // prints nothing and still answers 1.
    std::string message;
    // Counts among all of the command's words, options included, and stays kNoWord when the
    // mistake belongs to no single word.
    size_t word = kNoWord;
};

// Pads with zeros up to the given number of digits but does not cut a larger value: Hex(0x11, 4)
// gives 0x0011, and Hex(0x12345, 4) gives 0x12345.
std::string Hex(uint32_t value, int digits) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

// The data words of a scan: BITS and HEX.
Bits ScanData(const CommandArgs& args) {
    // The caller must have made sure that there are two words; ScanCommand does so before it
    // calls.
    const std::string& bitsText = args.words[0];
    uint32_t bits = 0;
    // Zero is refused as well as text that is no number, so a scan has at least one bit.
    if (!ParseU32Text(bitsText, &bits) || bits == 0 || bits > kMaxScanBits) {
        throw UsageError{"BITS must be 1 to " + std::to_string(kMaxScanBits), WordAt(args, 0)};
    }
    Bits out;
    // The digits are judged against BITS, which is why the length has to be known to be good
    // first. A refusal here points at HEX, one above at BITS.
    if (!BitsFromHex(args.words[1], bits, &out)) {
        throw UsageError{"HEX must be hexadecimal digits that fit in " + bitsText + " bits",
                         WordAt(args, 1)};
    }
    return out;
}

// Returns the error instead of throwing it, so that it can serve both as a direct throw and as the
// callback that AmblesOfDevice takes.
UsageError UnknownIrLength(size_t device, size_t word) {
    return UsageError{"the chain report cannot tell the instruction-register length of device " +
                          std::to_string(device) + "; give --pre/--post instead of --device",
                      word};
}

// The ambles given as --pre and --post; none without either.
std::optional<Ambles> GivenAmbles(const CommandArgs& args) {
    // One option is enough to get a result; the one left out keeps the value a fresh Ambles starts
    // with.
    Ambles ambles;
    const std::string* preText = NamedValue(args, "--pre");
    const std::string* postText = NamedValue(args, "--post");
    // ParseU32Text runs first, so the range test reads a value that was really parsed. Each option
    // has its own test so that the error can point at its own value.
    if (preText != nullptr && (!ParseU32Text(*preText, &ambles.pre) || ambles.pre > kMaxScanBits)) {
        throw UsageError{"--pre and --post take a number of bits", NamedValueAt(args, "--pre")};
    }
    if (postText != nullptr &&
        (!ParseU32Text(*postText, &ambles.post) || ambles.post > kMaxScanBits)) {
        throw UsageError{"--pre and --post take a number of bits", NamedValueAt(args, "--post")};
    }
    // No ambles is a different answer from ambles of zero: with nullopt PrintedScan leaves the
    // ambles unset and scans without them, while --pre 0 makes it set them.
    if (preText == nullptr && postText == nullptr) {
        return std::nullopt;
    }
    return ambles;
}

// The caller takes the scan's capture later, and the session's batch
// defers captures.
bool LeavesCaptureToBatch(const CommandContext& c) {
    return c.note != nullptr && c.note->late && c.session.batch != nullptr &&
           c.session.batch->Defers();
}

// The line a scan prints of its capture.
std::string CaptureText(Register reg, const std::string& outHex, const Bits& in, bool json) {
    const std::string name = reg == Register::kInstruction ? "ir" : "dr";
    if (json) {
        return "{\"register\": \"" + name + "\", \"bits\": " + std::to_string(in.size()) +
               ", \"out\": \"0x" + outHex + "\", \"captured\": \"0x" + HexFromBits(in) + "\"}\n";
    }
    return name + " captured " + std::to_string(in.size()) + " bits: " + HexFromBits(in) + "\n";
}

// A scan of the addressed register, between the ambles when there are any;
// prints the capture, or queues it when the caller takes it later.
int32_t PrintedScan(CommandContext& c, Register reg, const Bits& out,
                    const std::optional<Ambles>& ambles) {
    if (ambles) {
        const int32_t status = SetAmbles(c.session, reg, ambles->pre, ambles->post, c.failure);
        if (status != JSC_OK) {
            return status;
        }
    }
    const std::string outHex = c.json ? HexFromBits(out) : std::string();
    const bool json = c.json;
    if (LeavesCaptureToBatch(c)) {
        std::shared_ptr<const LateCapture> late = c.note->late;
        const auto use = [late, reg, outHex, json](const Bits& in) {
            return late->arrived(in, CaptureText(reg, outHex, in, json));
        };
        const int32_t status =
            QueueCaptureScan(c.session, reg, out, ambles.has_value(), late->place, use, c.failure);
        c.note->queued = status == JSC_OK;
        return status;
    }
    Bits in;
    const int32_t status = CaptureScan(c.session, reg, out, ambles.has_value(), &in, c.failure);
    if (status == JSC_OK) {
        c.out << CaptureText(reg, outHex, in, json);
        if (c.note != nullptr) {
            c.note->capture = std::move(in);
        }
    }
    return status;
}

// The text gives the valid range, for example "3 devices (0 to 2)". An empty chain has its own
// wording because count - 1 would wrap around for a count of zero.
UsageError NoSuchDevice(const ChainReport& report, uint32_t device, size_t word) {
    const size_t count = report.devices.size();
    return UsageError{"--device " + std::to_string(device) + " is out of range: the chain has " +
                          (count == 0 ? std::string("no devices")
                                      : std::to_string(count) + " devices (0 to " +
                                            std::to_string(count - 1) + ")"),
                      word};
}

// The ambles that address device `device` through the given registers.
Ambles AmblesOfDevice(const ChainReport& report, const RegisterLengths& lengths, uint32_t device,
                      size_t word, const std::function<UsageError(size_t)>& unknownLength) {
    // The lengths passed in decide which register is meant: instruction-register lengths for an ir
    // scan, the current data path for a dr scan. The unknownLength callback lets each caller
    // explain a missing length in its own words.
    Ambles ambles;
    size_t unknown = 0;
    switch (AmblesAround(lengths, device, &ambles, &unknown)) {
        case AmbleResult::kOk:
            return ambles;
        // Leaves the switch for the throw below it.
        case AmbleResult::kNoSuchDevice:
            break;
        case AmbleResult::kUnknownLength:
            // The device named here is the one whose length is missing, which need not be the
            // addressed one: a device before or after it in the chain is enough to leave an amble
            // unknown.
            throw unknownLength(unknown);
    }
    throw NoSuchDevice(report, device, word);
}

// The instruction `hex` in device's own instruction-register length.
Bits InstructionBits(const ChainReport& report, uint32_t device, const std::string& hex,
                     size_t deviceWord, size_t hexWord) {
    // Indexes without a check, so device must be below the number of devices; DeviceScan tests
    // that before it calls.
    const std::optional<uint32_t> length = report.devices[device].irLength;
    if (!length) {
        throw UnknownIrLength(device, deviceWord);
    }
    Bits instruction;
    // The user gives no length for --ir, it comes from the chain report. With a 4-bit register, F
    // fits and 1F does not.
    if (!BitsFromHex(hex, *length, &instruction)) {
        throw UsageError{"--ir must be hexadecimal digits that fit in device " +
                             std::to_string(device) + "'s " + std::to_string(*length) +
                             "-bit instruction register",
                         hexWord};
    }
    return instruction;
}

// Loads the instruction into the device's register, BYPASS into the others.
int32_t LoadInstruction(CommandContext& c, const Ambles& ambles, uint32_t device,
                        const Bits& instruction) {
    InstructionLoaded(&c.chain, device);
    int32_t status =
        SetAmbles(c.session, Register::kInstruction, ambles.pre, ambles.post, c.failure);
    if (status != JSC_OK) {
        return status;
    }
    // Its capture is not looked at: it may come with the batch of the scan
    // that follows.
    if (LeavesCaptureToBatch(c)) {
        return QueueCaptureScan(
            c.session, Register::kInstruction, instruction, true, c.note->late->place,
            [](const Bits&) { return true; }, c.failure);
    }
    Bits ignored;
    return CaptureScan(c.session, Register::kInstruction, instruction, true, &ignored, c.failure);
}

// A scan of one device's register, found from the chain as this session
// read it and the instructions loaded since.
int32_t DeviceScan(CommandContext& c, Register reg, const Bits& out, const CommandArgs& args) {
    // Works in a fixed order: check the words, get the chain, find the instruction ambles, load
    // the instruction when there is one, and only then find the data ambles. ScanCommand calls it
    // only with --device present, so the value it dereferences exists.
    const size_t deviceWord = NamedValueAt(args, "--device");
    const std::string* irHex = NamedValue(args, "--ir");
    uint32_t device = 0;
    if (!ParseU32Text(*NamedValue(args, "--device"), &device)) {
        throw UsageError{"--device takes a device number (0 is nearest the probe's TDI)",
                         deviceWord};
    }
    // Noted before the first return, so that whoever checks the command learns that it needs the
    // chain even though the chain is not read yet.
    if (c.note != nullptr) {
        c.note->needsChain = true;
    }
    // Without a report a check can go no further. With one, it goes on to test the device number
    // and the --ir digits as well.
    if (c.checkOnly && !c.chain.report) {
        return JSC_OK;  // the rest is checked against the chain
    }
    const ChainReport* report = nullptr;
    const int32_t status = KnownChain(c.session, &c.chain, &report, c.failure);
    if (status != JSC_OK) {
        return status;
    }
    // A chain that could not be read gives no lengths to count ambles from. The user can still
    // scan by stating the ambles, hence the advice; no word is at fault, so no place is given.
    if (!report->problem.empty()) {
        throw UsageError{"the chain cannot be read (" + report->problem +
                         "); give --pre/--post instead of --device"};
    }
    // Has to come before the first use of report->devices[device] in InstructionBits.
    if (device >= report->devices.size()) {
        throw NoSuchDevice(*report, device, deviceWord);
    }
    const auto unknownIr = [deviceWord](size_t k) { return UnknownIrLength(k, deviceWord); };
    // An instruction goes in first: into the device, BYPASS into the others.
    std::optional<Ambles> irAmbles;
    // Stays empty without --ir and is then not used.
    Bits instruction;
    // Filled for an ir scan and for a dr scan with --ir, the two cases that dereference it below.
    // A plain dr scan does without it, so an unknown instruction-register length does not stop
    // that scan here.
    if (irHex != nullptr || reg == Register::kInstruction) {
        irAmbles = AmblesOfDevice(*report, LengthsOf(*report, ChainRegister::kInstruction), device,
                                  deviceWord, unknownIr);
    }
    // Converted before anything is sent, so wrong digits are refused while the devices still hold
    // their old instructions.
    if (irHex != nullptr) {
        instruction =
            InstructionBits(*report, device, *irHex, deviceWord, NamedValueAt(args, "--ir"));
    }
    if (c.checkOnly) {
        return JSC_OK;  // the data path depends on the lines before
    }
    // The ir command does not accept --ir; its BITS and HEX are the instruction. As in
    // LoadInstruction, the view is updated before the scan goes out.
    if (reg == Register::kInstruction) {
        InstructionLoaded(&c.chain, device);
        return PrintedScan(c, reg, out, irAmbles);
    }
    if (irHex != nullptr) {
        // Must precede the data ambles below: loading tells the chain view about the new
        // instructions, and the data path read from that view is what the ambles are counted from.
        const int32_t loaded = LoadInstruction(c, *irAmbles, device, instruction);
        if (loaded != JSC_OK) {
            return loaded;
        }
    }
    // A missing data length has a cure that a missing instruction-register length has not, namely
    // loading a known instruction with --ir, so it gets a message of its own.
    const auto unknownData = [](size_t k) {
        return UsageError{"the length of device " + std::to_string(k) +
                          "'s data register is not known since an instruction scan put an "
                          "instruction into it; load one with --ir or give --pre/--post "
                          "instead of --device"};
    };
    const Ambles ambles =
        AmblesOfDevice(*report, c.chain.dataPath, device, deviceWord, unknownData);
    return PrintedScan(c, reg, out, ambles);
}

// Serves both ir and dr. The words are checked completely before the work is split into a scan by
// device number and a scan with ambles given by hand or none.
int32_t ScanCommand(CommandContext& c, Register reg) {
    std::vector<std::string> options = {"--pre", "--post", "--device"};
    if (reg == Register::kData) {
        // Left out for ir, where SplitCommandArgs then refuses --ir as an option it does not know.
        options.push_back("--ir");
    }
    CommandArgs args;
    std::string error;
    if (!SplitCommandArgs(c.args, options, {"--json"}, &args, &error)) {
        throw UsageError{error, args.errorAt};
    }
    c.json = HasFlag(args, "--json");
    if (args.words.size() != 2) {
        // With three or more words this points at the first one too many; with fewer there is no
        // third word and WordAt answers kNoWord.
        throw UsageError{"expected BITS HEX", WordAt(args, 2)};
    }
    const Bits out = ScanData(args);
    // Recorded as soon as the length is known to be good, so that a check reports it too.
    if (c.note != nullptr) {
        c.note->scan = true;
        c.note->bits = static_cast<uint32_t>(out.size());
    }
    // The ambles are parsed before the conflict is tested, so a --pre that is no number is
    // reported as such even beside --device.
    const bool device = NamedValue(args, "--device") != nullptr;
    const std::optional<Ambles> given = GivenAmbles(args);
    if (device && given) {
        // NamedValueAt gives the place of the value, and the option stands one word before it. In
        // "8 FF --device 1 --pre 2" the value 1 is at place 3, so the error points at --device,
        // place 2.
        throw UsageError{"--device finds the ambles itself: give either --device or --pre/--post",
                         NamedValueAt(args, "--device") - 1};
    }
    if (!device && NamedValue(args, "--ir") != nullptr) {
        throw UsageError{"--ir needs --device", NamedValueAt(args, "--ir") - 1};
    }
    if (device) {
        return DeviceScan(c, reg, out, args);
    }
    if (c.checkOnly) {
        return JSC_OK;
    }
    // With hand-given ambles or none, the tool cannot tell which device received which
    // instruction, so the view gives up what it knew. Later dr scans with --device then need --ir
    // where a data length is missing.
    if (reg == Register::kInstruction) {
        InstructionsUnknown(&c.chain);
    }
    return PrintedScan(c, reg, out, given);
}

// The link delay that would make the instruction captures begin ...01: the
// board's own plus the bits they came late by.
std::string LinkDelayHint(uint32_t late, const Board* board) {
    // A null board is treated like a board without the entry.
    const BoardEntry* entry = board == nullptr ? nullptr : FindBoardEntry(*board, "ORBEX.LINKDLY");
    uint32_t configured = 0;
    // The parsed value counts only when this is true; an entry that is no number adds nothing to
    // the suggestion. A configured delay of 1 with captures 2 bits late suggests 3, and with no
    // entry the suggestion is 2.
    const bool numeric = entry != nullptr && ParseU32Text(entry->value, &configured);
    return "hint: the instruction registers would capture ...01 " + std::to_string(late) + " bit" +
           (late == 1 ? "" : "s") +
           (entry != nullptr ? " later: the board's link delay is likely longer than configured"
                             : " later: the board's link delay is likely not configured") +
           "; try ORBEX.LINKDLY = " + std::to_string((numeric ? configured : 0) + late) +
           (entry != nullptr ? " (the board file gives " + entry->value + " on line " +
                                   std::to_string(entry->line) + ")"
                             : std::string()) +
           "\n";
}

enum class ChainFormat { kText, kJson, kOpenocd };

// --json, or --format text|json|openocd.
ChainFormat ChainFormatOf(const std::vector<std::string>& words) {
    // Runs before ChainCommand's checkOnly return, so a wrong format is refused before a board is
    // opened.
    CommandArgs args;
    std::string error;
    if (!SplitCommandArgs(words, {"--format"}, {"--json"}, &args, &error)) {
        throw UsageError{error, args.errorAt};
    }
    if (!args.words.empty()) {
        throw UsageError{"chain takes no arguments but --json or --format text|json|openocd",
                         WordAt(args, 0)};
    }
    const std::string* format = NamedValue(args, "--format");
    if (format == nullptr) {
        // Without --format the flag alone decides, and text is the default.
        return HasFlag(args, "--json") ? ChainFormat::kJson : ChainFormat::kText;
    }
    static constexpr std::pair<const char*, ChainFormat> kFormats[] = {
        {"text", ChainFormat::kText},
        {"json", ChainFormat::kJson},
        {"openocd", ChainFormat::kOpenocd}};
    for (const auto& [word, value] : kFormats) {
        // --json beside --format is accepted only when both say json. "--json --format text"
        // matches the first row, is turned down by the second half of the test, finds no other row
        // and ends in the error below.
        if (*format == word && !(HasFlag(args, "--json") && value != ChainFormat::kJson)) {
            return value;
        }
    }
    throw UsageError{"--format takes text, json or openocd (and --json only json)",
                     NamedValueAt(args, "--format")};
}

int32_t ChainCommand(CommandContext& c) {
    const ChainFormat format = ChainFormatOf(c.args);
    if (c.note != nullptr) {
        c.note->needsChain = true;
    }
    // The format has been checked by now; what is left needs a chain to read.
    if (c.checkOnly) {
        return JSC_OK;
    }
    const ChainReport* report = nullptr;
    const int32_t status = KnownChain(c.session, &c.chain, &report, c.failure);
    if (status != JSC_OK) {
        return status;
    }
    if (format == ChainFormat::kJson) {
        c.out << ChainJson(*report);
    } else if (format == ChainFormat::kOpenocd) {
        c.out << ChainOpenocd(*report);
    } else {
        c.out << FormatChain(*report);
    }
    // Kept out of the JSON output, which would otherwise stop being valid JSON.
    if (report->lateBits && format != ChainFormat::kJson) {
        c.out << LinkDelayHint(*report->lateBits, c.session.context.board);
    }
    // Tested after the printing, so the user gets the report of a faulty chain as well as the
    // failure code.
    if (!report->problem.empty()) {
        throw UsageError{""};  // printed already; the exit code still says it failed
    }
    return JSC_OK;
}

int32_t ClockCommand(CommandContext& c) {
    CommandArgs args;
    std::string error;
    if (!SplitCommandArgs(c.args, {"--program"}, {}, &args, &error)) {
        throw UsageError{error, args.errorAt};
    }
    if (args.words.size() != 1) {
        throw UsageError{"expected FREQ", WordAt(args, 1)};
    }
    double hertz = 0.0;
    uint32_t packed = 0;
    // Never a divisor faster than asked.
    if (!ParseFrequencyText(args.words[0], &hertz) || !PackClockAtOrBelow(hertz, &packed)) {
        throw UsageError{"FREQ must be a frequency such as 10MHz, 500kHz or 2.5", WordAt(args, 0)};
    }
    uint32_t program = 4;  // "specific": the frequency asked, no adaptive clocking
    const std::string* programText = NamedValue(args, "--program");
    if (programText != nullptr && !ParseClockProgram(*programText, &program)) {
        throw UsageError{"--program takes a program keyword or a number from 0 to 12",
                         NamedValueAt(args, "--program")};
    }
    if (c.checkOnly) {
        return JSC_OK;
    }
    const int32_t status = SlotOf<JSC_SetTestClockFn>(c.session, JSC_SLOT_SET_TEST_CLOCK)(
        c.session.handle, 0, program, packed);
    if (status != JSC_OK) {
        return Fail(c.failure, "SetTestClock", status);
    }
    // What the divisor sent gives, not the request.
    c.out << "test clock " << Hex(packed, 4) << " = " << FormatHertz(ClockHertzAtOrBelow(packed))
          << " (program " << program << ")\n";
    return JSC_OK;
}

// Has two ways to reset: --pulse initialises the scan path and sends clocks, while the plain form
// drives TRSTn itself and reads it back. Both forget the chain before the first call, so a reset
// that fails half way also leaves no stale view behind.
int32_t ResetCommand(CommandContext& c) {
    CommandArgs args;
    std::string error;
    if (!SplitCommandArgs(c.args, {}, {"--pulse"}, &args, &error)) {
        throw UsageError{error, args.errorAt};
    }
    if (!args.words.empty()) {
        throw UsageError{"reset takes only --pulse", WordAt(args, 0)};
    }
    if (c.checkOnly) {
        return JSC_OK;
    }
    // Whatever the reset reached, the instructions loaded before are gone.
    ForgetChain(&c.chain);
    Session& s = c.session;
    if (HasFlag(args, "--pulse")) {
        const JSC_ScanPathRequest request{1, 1, 0, 1, 1, 0};
        // Status is checked after each call so that the failure names the step that went wrong,
        // and the clocks are not sent after a failed initialisation.
        int32_t status =
            SlotOf<JSC_InitialiseScanPathFn>(s, JSC_SLOT_INITIALISE_SCAN_PATH)(s.handle, &request);
        if (status != JSC_OK) {
            return Fail(c.failure, "InitialiseScanPath", status);
        }
        // The move to Test-Logic-Reset is staged; a few clocks send it.
        status = SlotOf<JSC_RunTestClocksFn>(s, JSC_SLOT_RUN_TEST_CLOCKS)(s.handle, 8);
        if (status != JSC_OK) {
            return Fail(c.failure, "RunTestClocks", status);
        }
        c.out << "scan path initialised: TRSTn pulsed, TAPs in Test-Logic-Reset\n";
        return JSC_OK;
    }
    // The same slot is used twice, with 0 as the last argument to assert and 1 to release. The
    // release is sent only when the assertion succeeded.
    const auto drive = SlotOf<JSC_DriveTestResetFn>(s, JSC_SLOT_DRIVE_TEST_RESET);
    int32_t status = drive(s.handle, 1, 0);
    if (status == JSC_OK) {
        status = drive(s.handle, 1, 1);
    }
    if (status != JSC_OK) {
        return Fail(c.failure, "DriveTestReset", status);
    }
    // Read back from the probe after the release, so the message tells the actual state of the
    // line and not the one asked for. Nonzero means released.
    uint8_t level = 0;
    status = SlotOf<JSC_ReadTestResetLevelFn>(s, JSC_SLOT_READ_TEST_RESET_LEVEL)(s.handle, &level);
    if (status != JSC_OK) {
        return Fail(c.failure, "ReadTestResetLevel", status);
    }
    c.out << "TRSTn asserted and released; it now reads " << (level ? "released" : "asserted")
          << "\n";
    return JSC_OK;
}

int32_t FaultsCommand(CommandContext& c) {
    // Takes no options either, so the words are tested directly and the first one is blamed,
    // whatever it is.
    if (!c.args.empty()) {
        throw UsageError{"faults takes no arguments", 0};
    }
    if (c.checkOnly) {
        return JSC_OK;
    }
    uint32_t faults = 0;
    const int32_t status = SlotOf<JSC_ReadFaultInputsFn>(c.session, JSC_SLOT_READ_FAULT_INPUTS)(
        c.session.handle, &faults);
    if (status != JSC_OK) {
        return Fail(c.failure, "ReadFaultInputs", status);
    }
    // Each fault input occupies one byte of the word. Were the word 0x00000200, a shift of 8 would
    // give 2.
    const auto byte = [faults](int shift) { return (faults >> shift) & 0xFF; };
    c.out << "fault inputs " << Hex(faults, 8) << ": cable disconnect "
          << byte(JSC_FAULT_CABLE_DISCONNECT_SHIFT) << ", power loss "
          << byte(JSC_FAULT_POWER_LOSS_SHIFT) << ", clock fail " << byte(JSC_FAULT_CLOCK_FAIL_SHIFT)
          << "\n";
    return JSC_OK;
}

// Feature number and command word of "feature NAME WORDS...".
void FeatureCommandWord(const std::vector<std::string>& words, uint32_t* feature, uint32_t* command,
                        bool* query) {
    *query = words.size() == 2 && words[1] == "query";
    *command = 0;
    // With no words there is no name to look at, so this test must come before words[0] is read.
    // The error carries no place; FeatureCommand adds it.
    if (words.empty()) {
        throw UsageError{"feature needs loopback, emu or sysreset"};
    }
    const std::string& name = words[0];
    // A wrong number of words does not enter this branch and ends at the general message at the
    // bottom.
    if (name == "loopback" && words.size() == 2) {
        *feature = 0;
        if (!*query && words[1] != "on" && words[1] != "off") {
            throw UsageError{"feature loopback on|off|query"};
        }
        *command = words[1] == "on" ? 0x11 : 0x10;
        return;
    }
    if (name == "emu") {
        *feature = 1;
        uint32_t pin0 = 0;
        uint32_t pin1 = 0;
        // A query needs no levels, so it returns with the command still 0.
        if (*query) {
            return;
        }
        // Both levels go into one command word, pin 0 at bit 8 and pin 1 at bit 9: "emu 1 0" gives
        // 0x1100, "emu 0 1" gives 0x1200 and "emu 1 1" gives 0x1300. A level above 1 would spill
        // into the neighbouring bits, so it is refused.
        if (words.size() != 3 || !ParseU32Text(words[1], &pin0) || !ParseU32Text(words[2], &pin1) ||
            pin0 > 1 || pin1 > 1) {
            throw UsageError{"feature emu PIN0 PIN1 (each 0 or 1) or feature emu query"};
        }
        // Store the after-reset levels and drive them now.
        *command = 0x1000 | pin0 << 8 | pin1 << 9;
        return;
    }
    if (name == "sysreset" && words.size() == 2) {
        *feature = 2;
        static constexpr std::pair<const char*, uint32_t> kModes[] = {
            {"assert", 0x11}, {"release", 0x12}, {"pulse", 0x13}};
        // The modes are looked up before the query test; "query" is none of them, so it passes
        // through the loop and leaves the command at 0.
        for (const auto& [word, value] : kModes) {
            if (words[1] == word) {
                *command = value;
                return;
            }
        }
        if (*query) {
            return;
        }
    }
    // Reached by an unknown name, by loopback or sysreset with the wrong number of words, and by a
    // sysreset mode that is not in the table.
    throw UsageError{
        "feature loopback on|off|query, emu PIN0 PIN1|query, sysreset "
        "assert|release|pulse|query"};
}

int32_t FeatureCommand(CommandContext& c) {
    CommandArgs args;
    std::string error;
    if (!SplitCommandArgs(c.args, {}, {"--settle"}, &args, &error)) {
        throw UsageError{error, args.errorAt};
    }
    uint32_t feature = 0;
    uint32_t command = 0;
    bool query = false;
    // FeatureCommandWord sees the words without --settle and so cannot know their real places.
    // They are filled in here, where the split arguments are at hand.
    try {
        FeatureCommandWord(args.words, &feature, &command, &query);
    } catch (UsageError& usage) {
        // A known feature's words are wrong after its name, else the name.
        const bool known =
            !args.words.empty() &&
            (args.words[0] == "loopback" || args.words[0] == "emu" || args.words[0] == "sysreset");
        // In "--settle loopback maybe" the feature is known, so word 1 is blamed, which WordAt
        // maps to place 2. In "feature foo" the name itself is blamed. With no words at all the
        // place stays kNoWord.
        usage.word = WordAt(args, known && args.words.size() > 1 ? 1 : 0);
        // Rethrows the same object, which was caught by non-const reference, so the place just
        // stored travels on with it.
        throw;
    }
    if (c.checkOnly) {
        return JSC_OK;
    }
    // The answer to a query, but filled in for a command as well: a feature the probe lacks is
    // reported as not available, with the exit code still 0.
    uint8_t available = 0;
    const int32_t status =
        SlotOf<JSC_ControlProbeFeatureFn>(c.session, JSC_SLOT_CONTROL_PROBE_FEATURE)(
            c.session.handle, feature, query ? 1 : 0, &available, command,
            HasFlag(args, "--settle") ? 1 : 0);
    if (status != JSC_OK) {
        return Fail(c.failure, "ControlProbeFeature", status);
    }
    c.out << "feature " << args.words[0] << ": " << (available ? "available" : "not available");
    if (!query && available) {
        c.out << ", command " << Hex(command, 4) << " applied";
    }
    c.out << "\n";
    return JSC_OK;
}

// Holds the commands that run in a session through CommandContext. The names decode, svf, run,
// info and probes are not in it and RunTool deals with them. The table is static, so the returned
// pointer stays valid after the call.
const CommandFn* FindCommand(const std::string& name) {
    static const std::pair<const char*, CommandFn> kCommands[] = {
        {"chain", ChainCommand},
        {"ir", [](CommandContext& c) { return ScanCommand(c, Register::kInstruction); }},
        {"dr", [](CommandContext& c) { return ScanCommand(c, Register::kData); }},
        {"clock", ClockCommand},
        {"reset", ResetCommand},
        {"faults", FaultsCommand},
        {"feature", FeatureCommand},
    };
    for (const auto& [word, fn] : kCommands) {
        if (name == word) {
            return &fn;
        }
    }
    return nullptr;
}

// The array of labels must have JSC_PROPERTY_TEXT_COUNT entries, as it is read with the same index
// as the texts. A text may be null: it is shown as (none) in plain output and as null in JSON,
// which keeps it apart from an empty string.
void PrintIdentity(const JSC_Property& property, const char* const* labels, bool json,
                   std::ostream& out) {
    if (!json) {
        out << "identity record version " << property.recordVersion << ", revision "
            << property.recordRevision << "\n";
        for (size_t i = 0; i < JSC_PROPERTY_TEXT_COUNT; ++i) {
            const char* text = property.texts[i];
            out << "  " << labels[i] << ": " << (text == nullptr ? "(none)" : text) << "\n";
        }
        return;
    }
    out << "{\"record_version\": " << property.recordVersion
        << ", \"record_revision\": " << property.recordRevision << ", \"texts\": {";
    for (size_t i = 0; i < JSC_PROPERTY_TEXT_COUNT; ++i) {
        const char* text = property.texts[i];
        // The separator goes before each entry, so no comma is left after the last one.
        out << (i == 0 ? "\n  " : ",\n  ") << JsonString(labels[i]) << ": "
            << (text == nullptr ? std::string("null") : JsonString(text));
    }
    out << "\n}}\n";
}

// Reads the component's identity record, hands it to `use` and gives it
// back; 0, or 1 when the component refused to make or take back the record.
int WithIdentityRecord(const Component& component, std::ostream& err,
                       const std::function<void(const JSC_Property&)>& use) {
    // The record belongs to the component, so it goes back through deleteProperty on both ways
    // out. The reference given to use is valid only during that call; a caller that wants to keep
    // a text must copy it.
    JSC_Property* property = nullptr;
    const int32_t status = component.createProperty(&property);
    if (status != JSC_OK || property == nullptr) {
        err << "jsc-host: JSC_CreateProperty: " << DescribeStatus(status) << "\n";
        return kExitFailed;
    }
    // If use throws, the record is still given back before the exception moves on. The status of
    // that deletion is dropped, because the exception is the failure to report.
    try {
        use(*property);
    } catch (...) {
        (void)component.deleteProperty(&property);
        throw;
    }
    // A refusal here makes the command fail even though the record has already been printed.
    const int32_t deleted = component.deleteProperty(&property);
    if (deleted != JSC_OK) {
        err << "jsc-host: JSC_DeleteProperty: " << DescribeStatus(deleted) << "\n";
        return kExitFailed;
    }
    return kExitDone;
}

int InfoCommand(const Component& component, bool json, std::ostream& out, std::ostream& err) {
    // Labels go by position: each one names the text at the same index of the record, so the order
    // must not be changed on its own.
    static constexpr const char* kLabels[JSC_PROPERTY_TEXT_COUNT] = {
        "legal notice",     "company",          "organisation",       "product",
        "product major",    "product minor",    "product revision",   "product build",
        "file description", "file major",       "file minor",         "file revision",
        "file build",       "build date",       "build time",         "short description",
        "long description", "family code",      "family description", "file name",
        "host family code", "host description", "host file name"};
    return WithIdentityRecord(component, err, [&](const JSC_Property& property) {
        PrintIdentity(property, kLabels, json, out);
    });
}

// The component named by --lib, else the one beside the tool.
std::string ComponentPath(const Options& options) {
    return options.libPath.empty() ? InFolder(ExecutableFolder(), ComponentFile())
                                   : options.libPath;
}

// The tool's version, then the component's from its identity record; the
// component's cannot be read without loading it.
int VersionCommand(const Options& options, std::ostream& out, std::ostream& err) {
    // Printed before the component is loaded, so the user learns the tool's version even when the
    // component is missing.
    out << "jsc-host " << LP3_PROJECT_VERSION << "\n";
    const std::string libPath = ComponentPath(options);
    Component component;
    std::string error;
    if (!LoadComponent(libPath, &component, &error)) {
        err << "jsc-host: " << error << "\n";
        return kExitFailed;
    }
    const int code = WithIdentityRecord(component, err, [&](const JSC_Property& property) {
        // A missing part becomes "?", which keeps the dotted number at four places; building a
        // std::string from a null pointer is not allowed.
        const auto text = [&property](int index) {
            const char* t = property.texts[index];
            return std::string(t == nullptr ? "?" : t);
        };
        out << "component " << libPath << ": product version "
            << text(JSC_TEXT_PRODUCT_VERSION_MAJOR) << "." << text(JSC_TEXT_PRODUCT_VERSION_MINOR)
            << "." << text(JSC_TEXT_PRODUCT_VERSION_REVISION) << "."
            << text(JSC_TEXT_PRODUCT_VERSION_BUILD) << ", file version "
            << text(JSC_TEXT_FILE_VERSION_MAJOR) << "." << text(JSC_TEXT_FILE_VERSION_MINOR) << "."
            << text(JSC_TEXT_FILE_VERSION_REVISION) << "." << text(JSC_TEXT_FILE_VERSION_BUILD)
            << "\n";
    });
    // Runs after WithIdentityRecord has given the record back, whether that succeeded or not,
    // since the deletion is a call into the component.
    UnloadComponent(&component);
    return code;
}

// `decode TRACE` (- for standard input): a trace file read back with its
// commands, TAP states and scan bits; no board, probe or component.
int DecodeTraceCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    // The rfind test asks whether the word begins with a dash. A word such as --json is thus
    // refused instead of being taken for a file name, while a lone dash passes as standard input.
    if (args.size() != 1 || (args[0].rfind("-", 0) == 0 && args[0] != "-")) {
        err << "jsc-host: decode takes one trace file (- for standard input)\n" << UsageText();
        return kExitUsage;
    }
    if (args[0] == "-") {
        DecodeTrace(std::cin, out);
        return kExitDone;
    }
    std::error_code error;
    std::ifstream in;
    // On some platforms a directory can be opened as a file and fails only when read, so it is
    // ruled out first. With the error code argument a missing path gives false instead of an
    // exception, and the open then fails and is reported below.
    if (!std::filesystem::is_directory(args[0], error)) {
        in.open(args[0], std::ios::binary);
    }
    if (!in.is_open()) {
        err << "jsc-host: decode: cannot read the trace file " << args[0] << "\n";
        return kExitFailed;
    }
    DecodeTrace(in, out);
    // Tells a read error from the normal end of the file. What was decoded up to that point has
    // already been printed.
    if (in.bad()) {
        err << "jsc-host: decode: reading " << args[0] << " failed part way\n";
        return kExitFailed;
    }
    return kExitDone;
}

// The board a session command runs on: the one named, the example board on
// the virtual probe, and without either a usage mistake that says how to
// name one. Answers 0 or the exit code.
int ChooseBoardPath(const Options& options, std::string* path, std::ostream& err) {
    *path = options.boardPath;
    // A board that was named wins, with or without --sim.
    if (!path->empty()) {
        return kExitDone;
    }
    if (!options.sim) {
        err << "jsc-host: " << options.command
            << " needs a board file that names the probe and its wiring: give one with "
               "--board FILE (boards/example.board shows every key), or try the virtual "
               "probe with --sim\n";
        return kExitUsage;
    }
    *path = FindExampleBoard(ExecutableFolder());
    // The message lists the places that were searched, so the user can see where the example board
    // was expected.
    if (path->empty()) {
        err << "jsc-host: --sim without --board takes the example board, which is in none of:";
        for (const std::string& candidate : ExampleBoardCandidates(ExecutableFolder())) {
            err << " " << candidate;
        }
        err << "; give one with --board FILE\n";
        return kExitFailed;
    }
    return kExitDone;
}

int RunSessionCommand(const CommandFn& command, const Options& options, const Component& component,
                      const Board& board, std::ostream& out, std::ostream& err) {
    // RunInSession supplies the session, the chain view and the failure record; the lambda only
    // turns the command's result into an exit code.
    return RunInSession(
        component, board, options, err, [&](Session& session, ChainView& chain, Failure* failure) {
            // The remaining members keep their defaults, so this is a real run that keeps no note.
            CommandContext context{session, chain, options.args, out, failure};
            try {
                return command(context) == JSC_OK ? 0 : 1;
            } catch (const UsageError& usage) {
                if (!usage.message.empty()) {
                    err << "jsc-host: " << options.command << ": " << usage.message << "\n";
                }
                // Answers 1 and not the usage code 2: RunTool has already refused the words that
                // are wrong by themselves, so what arrives here depends on the chain that was
                // read.
                return 1;
            }
        });
}

// Brings in the libraries the component will find instead of the vendor's:
// the virtual probe, or the tracing shim in front of the vendor's library.
bool PrepareDriver(const Options& options, const Board& board, VirtualProbe* probe, TraceShim* shim,
                   std::ostream& err) {
    // Has to run before LoadComponent, because the component finds the library that is brought in
    // here. On false, RunTool stops the shim and opens nothing further.
    const std::string folder = ExecutableFolder();
    std::string error;
    if (options.sim) {
        const std::string path =
            options.simLibPath.empty() ? InFolder(folder, VirtualProbeFile()) : options.simLibPath;
        if (!LoadVirtualProbe(path, probe, &error)) {
            err << "jsc-host: " << error << "\n";
            return false;
        }
        // The virtual probe gets the text of the same board the tool has read, so both work from
        // one description. Its own reason for a refusal is added when it gives one.
        if (probe->loadBoardText(board.text.c_str()) != 0) {
            const std::string why = BoardRefusal(*probe);
            err << "jsc-host: the virtual probe refused the board file"
                << (why.empty() ? "" : ": " + why) << "\n";
            return false;
        }
        if (!options.tracePath.empty() && probe->setTraceFile(options.tracePath.c_str()) != 0) {
            err << "jsc-host: cannot write the trace to " << options.tracePath << "\n";
            return false;
        }
        if (!options.vcdPath.empty()) {
            // This entry point may be absent from a virtual probe, so it is tested before use, and
            // only when a waveform was asked for; without --vcd such a probe works as usual.
            if (probe->setVcdFile == nullptr) {
                err << "jsc-host: this virtual probe offers no waveform dump "
                       "(lp3sim_SetVcdFile)\n";
                return false;
            }
            if (probe->setVcdFile(options.vcdPath.c_str()) != 0) {
                err << "jsc-host: cannot write the waveform to " << options.vcdPath << "\n";
                return false;
            }
        }
        return true;
    }
    // Reached only without --sim. Refusing is better than running on with no waveform written.
    if (!options.vcdPath.empty()) {
        err << "jsc-host: --vcd needs --sim\n";
        return false;
    }
    // The vendor's library by path goes behind the shim, which the
    // component finds by name; without --trace the shim only forwards.
    if (options.tracePath.empty() && options.realD2xxPath.empty()) {
        return true;
    }
    const std::string path = InFolder(folder, TraceShimFile());
    // Covers --trace without --real-d2xx. The shim needs to know which library to pass the calls
    // to, since it takes that library's place.
    const std::string real =
        options.realD2xxPath.empty() ? kDefaultVendorLibrary : options.realD2xxPath;
    if (!LoadTraceShim(path, real, options.tracePath, shim, &error)) {
        err << "jsc-host: " << error << "\n";
        return false;
    }
    return true;
}

// Tests the same options as PrepareDriver, so only outputs that were asked for are ended. Without
// --sim the probe was not loaded and its pointers are not used. StopTraceShim is called in both
// cases, also for a shim that was never loaded.
void StopTracing(const Options& options, VirtualProbe* probe, TraceShim* shim) {
    if (options.sim && probe->setTraceFile != nullptr && !options.tracePath.empty()) {
        (void)probe->setTraceFile("");
    }
    if (options.sim && probe->setVcdFile != nullptr && !options.vcdPath.empty()) {
        (void)probe->setVcdFile("");
    }
    StopTraceShim(shim);
}

}  // namespace

// False also for valid commands that are no session commands, such as svf, run or info.
bool IsSessionCommand(const std::string& name) {
    return FindCommand(name) != nullptr;
}

// Runs or checks one command in a session the caller holds, and separates three outcomes: done,
// failed in the component, and refused for its words. Unlike RunSessionCommand it prints no error;
// the message and the place go to refusal, which may be null, as may note.
CommandOutcome RunSessionCommandWords(const std::string& name, const std::vector<std::string>& args,
                                      Session& session, ChainView& chain, bool checkOnly,
                                      std::ostream& out, Failure* failure, CommandNote* note,
                                      CommandRefusal* refusal) {
    const CommandFn* command = FindCommand(name);
    if (command == nullptr) {
        if (refusal != nullptr) {
            *refusal = CommandRefusal{"no such command", kNoWord};
        }
        return CommandOutcome::kRefused;
    }
    // The chain view is the caller's, so what this command does to the instructions is seen by the
    // next one run with the same view.
    CommandContext context{session, chain, args, out, failure, checkOnly, note};
    try {
        return (*command)(context) == JSC_OK ? CommandOutcome::kDone : CommandOutcome::kFailed;
    } catch (const UsageError& usage) {
        if (refusal != nullptr) {
            *refusal = CommandRefusal{usage.message, usage.word};
        }
        return CommandOutcome::kRefused;
    }
}

// The order matters: whatever can be refused from the words alone is answered before files are
// read, and files are checked before a library is loaded. Help comes first, so it needs neither a
// board nor valid arguments.
int RunTool(const Options& options, std::ostream& out, std::ostream& err) {
    if (AsksForHelp(options.args)) {
        const std::string help = CommandHelpText(options.command);
        if (help.empty()) {
            err << "jsc-host: unknown command " << options.command << "\n" << UsageText();
            return kExitUsage;
        }
        out << help;
        return kExitDone;
    }
    // Answered here because it needs no board, driver or component.
    if (options.command == "decode") {
        return DecodeTraceCommand(options.args, out, err);
    }
    const CommandFn* command = FindCommand(options.command);
    // An SVF file is read and checked whole before the probe is touched.
    SvfJob svfJob;
    // Holds references to svfJob and err, both of which live until this function returns, and the
    // job is filled in before the command is run.
    const CommandFn svfCommand = [&svfJob, &err](CommandContext& c) {
        return RunSvf(c.session, svfJob, c.out, err, c.failure);
    };
    if (options.command == "svf") {
        if (const int code = PrepareSvf(options.args, &svfJob, err); code != 0) {
            return code;
        }
        // From here on svf runs like a command from the table. Its address also marks it, so that
        // the word check below passes over it: PrepareSvf has already done that work.
        command = &svfCommand;
    }
    const bool probes = options.command == "probes";
    const bool run = options.command == "run";
    const bool info = options.command == "info";
    if (command == nullptr && !info && !probes && !run) {
        err << "jsc-host: unknown command " << options.command << "\n" << UsageText();
        return kExitUsage;
    }
    // A command's words it refuses by themselves are a usage mistake,
    // answered before a board is asked for or anything opened.
    if (command != nullptr && command != &svfCommand) {
        // These stand in for a real session during the check. The empty chain view makes a
        // --device scan stop once its own words are checked, and the null failure is not needed
        // because nothing is sent.
        Session unopened;
        ChainView unread;
        std::ostream nowhere(nullptr);
        CommandRefusal refusal;
        if (RunSessionCommandWords(options.command, options.args, unopened, unread, true, nowhere,
                                   nullptr, nullptr, &refusal) == CommandOutcome::kRefused) {
            err << "jsc-host: " << options.command << ": " << refusal.message << "\n";
            return kExitUsage;
        }
    }
    // The board is chosen before anything is read or opened; info and
    // probes need none.
    std::string boardPath = options.boardPath;
    if (!info && !probes) {
        if (const int code = ChooseBoardPath(options, &boardPath, err); code != kExitDone) {
            return code;
        }
    }
    const bool infoJson =
        options.command == "info" && options.args.size() == 1 && options.args[0] == "--json";
    if (options.command == "info" && !options.args.empty() && !infoJson) {
        err << "jsc-host: info takes only --json\n" << UsageText();
        return kExitUsage;
    }
    // A command file is read and checked before anything is opened.
    CommandFile file;
    if (run) {
        // Takes standard input as well, so the commands of a run are read from there before the
        // board file is opened.
        if (const int code = LoadCommandFile(options.args, std::cin, &file, err); code != 0) {
            return code;
        }
    }
    Board board;
    std::string error;
    // The path can be empty only for info and probes; the board then stays as constructed.
    if (!boardPath.empty() && !ReadBoardFile(boardPath, &board, &error)) {
        err << "jsc-host: " << error << "\n";
        return 1;
    }
    VirtualProbe probe;
    TraceShim shim;
    if (!PrepareDriver(options, board, &probe, &shim, err)) {
        // The shim may have been loaded before the failure, so it is stopped here too.
        StopTraceShim(&shim);
        return 1;
    }
    if (probes) {
        // The bus is listed by the tool itself; the component is not needed.
        const int code = ProbesCommand(options, board, out, err);
        StopTracing(options, &probe, &shim);
        return code;
    }
    Component component;
    const std::string libPath = ComponentPath(options);
    if (!LoadComponent(libPath, &component, &error)) {
        err << "jsc-host: " << error << "\n";
        StopTracing(options, &probe, &shim);
        return 1;
    }
    int code = 1;
    try {
        // Null on real hardware. LetTimePass gets it so that a wait in a command file can be told
        // apart for the virtual probe and for a real one.
        const VirtualProbe* clock = options.sim ? &probe : nullptr;
        if (run) {
            code = RunCommandFile(
                file, component, board, options,
                [clock](uint64_t micros) { LetTimePass(clock, micros); }, out, err);
        } else {
            // A null command can only mean info here: unknown names were refused above, probes has
            // returned and run took the other branch.
            code = command == nullptr
                       ? InfoCommand(component, infoJson, out, err)
                       : RunSessionCommand(*command, options, component, board, out, err);
        }
    } catch (...) {
        // The component goes first, because it is the user of the library that StopTracing deals
        // with next. The normal way out below keeps the same order.
        UnloadComponent(&component);
        StopTracing(options, &probe, &shim);
        throw;
    }
    UnloadComponent(&component);
    StopTracing(options, &probe, &shim);
    return code;
}

int RunCommandLine(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    // Nothing thrown below may end the process without a word: a message and
    // the failure code instead.
    try {
        Options options;
        std::string error;
        if (!ParseCommandLine(argc, argv, &options, &error)) {
            err << "jsc-host: " << error << "\n" << UsageText();
            return kExitUsage;
        }
        // Help is tested before the version, so --help wins when both are given.
        if (options.help) {
            out << UsageText();
            return kExitDone;
        }
        if (options.version) {
            return VersionCommand(options, out, err);
        }
        return RunTool(options, out, err);
    } catch (const std::bad_alloc&) {
        // std::bad_alloc derives from std::exception, so its handler has to stand before the
        // general one to be reached.
        err << "jsc-host: out of memory\n";
    } catch (const std::exception& e) {
        err << "jsc-host: " << e.what() << "\n";
    } catch (...) {
        err << "jsc-host: an unexpected failure\n";
    }
    // The three handlers above end here, so an exception gives the failure code 1 and not the
    // usage code.
    return 1;
}

}  // namespace lp3::tool
