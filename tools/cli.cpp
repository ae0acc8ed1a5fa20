#include "tools/cli.h"

#include <algorithm>

namespace lp3::tool {

namespace {

bool Contains(const std::vector<std::string>& list, const std::string& word) {
    return std::find(list.begin(), list.end(), word) != list.end();
}

// The option's string field, or null when the word is no value option.
std::string* ValueField(Options* options, const std::string& word) {
    if (word == "--board") {
        return &options->boardPath;
    }
    if (word == "--trace") {
        return &options->tracePath;
    }
    if (word == "--vcd") {
        return &options->vcdPath;
    }
    if (word == "--lib") {
        return &options->libPath;
    }
    if (word == "--sim-lib") {
        return &options->simLibPath;
    }
    if (word == "--real-d2xx") {
        return &options->realD2xxPath;
    }
    return nullptr;
}

}  // namespace

bool ParseCommandLine(int argc, const char* const* argv, Options* out, std::string* error) {
    if (out == nullptr || error == nullptr) {
        return false;
    }
    Options options;
    int i = 1;
    for (; i < argc; ++i) {
        const std::string word = argv[i];
        if (word.rfind("--", 0) != 0 && word != "-h") {
            break;
        }
        if (word == "--sim") {
            options.sim = true;
            continue;
        }
        // Either answers without a command; the rest of the line is not read.
        if (word == "--help" || word == "-h") {
            options.help = true;
            *out = std::move(options);
            return true;
        }
        if (word == "--version") {
            options.version = true;
            *out = std::move(options);
            return true;
        }
        std::string* field = ValueField(&options, word);
        if (field == nullptr) {
            *error = "unknown option " + word;
            return false;
        }
        if (i + 1 >= argc) {
            *error = word + " needs a value";
            return false;
        }
        *field = argv[++i];
    }
    if (i >= argc) {
        *error = "no command given";
        return false;
    }
    options.command = argv[i];
    options.args.assign(argv + i + 1, argv + argc);
    *out = std::move(options);
    return true;
}

bool SplitCommandArgs(const std::vector<std::string>& args,
                      const std::vector<std::string>& valueOptions,
                      const std::vector<std::string>& flagOptions, CommandArgs* out,
                      std::string* error) {
    if (out == nullptr || error == nullptr) {
        return false;
    }
    CommandArgs split;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& word = args[i];
        if (word.rfind("--", 0) != 0) {
            split.words.push_back(word);
            split.wordAt.push_back(i);
        } else if (Contains(flagOptions, word)) {
            split.flags.push_back(word);
        } else if (!Contains(valueOptions, word)) {
            *error = "unknown option " + word;
            out->errorAt = i;
            return false;
        } else if (i + 1 >= args.size()) {
            *error = word + " needs a value";
            out->errorAt = i;
            return false;
        } else {
            split.named.emplace_back(word, args[i + 1]);
            split.namedAt.push_back(i);
            ++i;
        }
    }
    *out = std::move(split);
    return true;
}

const std::string* NamedValue(const CommandArgs& args, const std::string& name) {
    const std::string* found = nullptr;
    for (const auto& [key, value] : args.named) {
        if (key == name) {
            found = &value;
        }
    }
    return found;
}

size_t NamedValueAt(const CommandArgs& args, const std::string& name) {
    size_t found = kNoWord;
    for (size_t k = 0; k < args.named.size(); ++k) {
        if (args.named[k].first == name) {
            found = args.namedAt[k] + 1;
        }
    }
    return found;
}

size_t WordAt(const CommandArgs& args, size_t k) {
    return k < args.wordAt.size() ? args.wordAt[k] : kNoWord;
}

bool HasFlag(const CommandArgs& args, const std::string& name) {
    return Contains(args.flags, name);
}

namespace {

struct CommandHelp {
    const char* name;
    const char* synopsis;  // its lines of the usage
    const char* details;   // what COMMAND --help adds
};

constexpr CommandHelp kCommandHelp[] = {
    {"info", "  info                          the component's identity record\n",
     "Loads the component and prints its identity record; no probe is opened.\n"},
    {"probes",
     "  probes                        the FTDI interfaces on the bus through both USB\n"
     "                                libraries and, with --board, which one the board\n"
     "                                picks and why the others are passed by\n",
     "Lists the bus without the component; a board is optional.\n"},
    {"chain",
     "  chain                         detect the scan chain: devices, IDCODEs, IR lengths\n"
     "  chain --json | --format openocd   the same as JSON, or as jtag newtap lines\n"
     "                                (nearest the probe's TDO first)\n",
     "Resets the TAPs, reads the IDCODEs and measures the instruction registers.\n"
     "Device 0 is nearest the probe's TDI. Exits 1 when the chain cannot be read.\n"
     "--json prints the devices, their IDCODE fields and IR lengths as JSON;\n"
     "--format openocd prints jtag newtap lines, nearest the probe's TDO first.\n"
     "ir, dr and info take --json too.\n"},
    {"ir",
     "  ir BITS HEX [--pre N] [--post N]   instruction scan with capture\n"
     "  ir BITS HEX --device N        the same into device N, BYPASS into the others\n",
     "Shifts BITS bits of HEX through the instruction registers and prints the\n"
     "capture. --pre/--post add bits before and after (other devices' registers);\n"
     "--device reads the chain first and cannot go with --pre/--post.\n"},
    {"dr",
     "  dr BITS HEX [--pre N] [--post N]   data scan with capture\n"
     "  dr BITS HEX --device N [--ir HEX]  the same through device N's data register\n"
     "                                (after loading --ir into it, BYPASS into the others)\n"
     "                                --device reads the chain first (device 0 is nearest\n"
     "                                the probe's TDI) and cannot go with --pre/--post\n",
     "Shifts BITS bits of HEX through the data registers and prints the capture.\n"},
    {"clock", "  clock FREQ [--program NAME]   program the test clock (10MHz, 500kHz, 2.5)\n",
     "FREQ is in MHz without a unit. The bridge runs the fastest clock at or\n"
     "below FREQ that its divisor can make (30 MHz / (1 + d) or 6 MHz / (1 + d));\n"
     "the clock printed is that one. --program: nothing, external, default,\n"
     "reference, specific (the default), automatic, adaptive, inverter, superlow,\n"
     "minimum, legacy, exchange, maximum, or a number from 0 to 12.\n"},
    {"reset", "  reset [--pulse]               assert and release TRSTn (or pulse the scan path)\n",
     "Resets the TAPs; the chain is read again by the next command that needs it.\n"},
    {"faults", "  faults                        read the fault inputs\n",
     "Prints the fault inputs the board wires.\n"},
    {"feature",
     "  feature loopback on|off|query [--settle]\n"
     "  feature emu PIN0 PIN1|query [--settle]\n"
     "  feature sysreset assert|release|pulse|query [--settle]\n",
     "Drives or queries a probe feature; a feature the board does not wire\n"
     "answers \"not available\".\n"},
    {"run",
     "  run FILE [--check-each]       the commands of FILE (- for standard input), one per\n"
     "                                line, in one connection: chain, ir, dr (with\n"
     "                                --expect HEX [--mask HEX]), clock, reset, faults,\n"
     "                                feature, sleep DURATION, expect HEX [mask HEX]\n",
     "The whole file is checked before the probe is opened: a refused line\n"
     "exits 2. A failed command or a capture unlike its expectation exits 1.\n"
     "Scans with an expectation are sent in batches and printed and checked when\n"
     "the batch comes back, so the scans after a failing one in its batch have\n"
     "reached the target; --check-each checks each capture before the next line.\n"},
    {"svf",
     "  svf FILE [--keep-going] [--check-each] [--quiet]  play a Serial Vector\n"
     "                                Format file; a TDO mismatch stops it\n"
     "                                (--keep-going counts them), exit 1; a file\n"
     "                                refused before anything is sent exits 2\n",
     "--quiet leaves out the progress lines. Checked scans are sent in batches\n"
     "and compared when the batch comes back, so the commands after a mismatch\n"
     "in its batch have reached the target; --check-each compares each capture\n"
     "before the next command is sent.\n"},
    {"decode",
     "  decode TRACE                  a --trace file with each write's MPSSE commands,\n"
     "                                the TAP states and the scan bits decoded\n",
     "Reads TRACE (- for standard input); needs no board, probe or component.\n"
     "Each line is printed as written, then what it holds: a Write's commands, the\n"
     "TAP state after each TMS move (unknown until five TMS ones reset it), a Read's\n"
     "bytes paired in order with the commands that asked for them, and each scan's\n"
     "TDI and TDO bits in hexadecimal (the first bit shifted least significant).\n"
     "Bits written 0b... read as a binary number, the first clocked rightmost.\n"
     "An unreadable file exits 1; a line it cannot read is kept with a note.\n"},
};

constexpr const char* kExitCodesText =
    "exit status: 0 done, 1 an operation failed, 2 a usage mistake (nothing sent)\n";

}  // namespace

std::string UsageText() {
    std::string text =
        "usage: jsc-host [--board FILE] [--sim] [--trace FILE] [--vcd FILE] [--lib PATH]\n"
        "                [--sim-lib PATH] [--real-d2xx PATH] COMMAND ...\n"
        "       jsc-host --help | --version | COMMAND --help\n"
        "options:\n"
        "  --board FILE      the board file (--sim without it: the example board)\n"
        "  --sim             the virtual probe instead of a real one\n"
        "  --trace FILE      every USB library call with the bytes moved\n"
        "  --vcd FILE        the virtual probe's lines as a waveform (with --sim)\n"
        "  --lib PATH        the component (default: the one beside the tool)\n"
        "  --sim-lib PATH    the virtual probe library\n"
        "  --real-d2xx PATH  the vendor library behind the tracing shim\n"
        "commands:\n";
    for (const CommandHelp& command : kCommandHelp) {
        text += command.synopsis;
    }
    return text + kExitCodesText;
}

std::string CommandHelpText(const std::string& command) {
    for (const CommandHelp& entry : kCommandHelp) {
        if (command == entry.name) {
            return std::string("usage: jsc-host [OPTIONS]\n") + entry.synopsis + "\n" +
                   entry.details + kExitCodesText;
        }
    }
    return "";
}

bool AsksForHelp(const std::vector<std::string>& args) {
    return Contains(args, "--help") || Contains(args, "-h");
}

}  // namespace lp3::tool
