#include "tools/probes_command.h"

#include <vector>

#include "linkport3.h"
#include "tools/bus_listing.h"
#include "tools/platform.h"
#include "tools/trace_shim.h"

namespace lp3::tool {

namespace {

// Where the tool finds the D2XX library to list with: the virtual probe's
// with --sim, the one given with --real-d2xx, else the loader's by name.
std::string D2xxLibraryOf(const Options& options) {
    if (options.sim) {
        return options.simLibPath.empty() ? InFolder(ExecutableFolder(), VirtualProbeFile())
                                          : options.simLibPath;
    }
    return options.realD2xxPath.empty() ? protocol::kD2xxLibrary : options.realD2xxPath;
}

std::string LibraryLine(const BusLook& look) {
    return look.backend + " " + look.library + " (" + (look.loaded ? "loads" : look.problem) + ")";
}

// The first interface the component would take, in its backend's order.
const BusInterface* Chosen(const std::vector<BusLook>& looks, const std::string& backend,
                           const WantedProbe& wanted) {
    for (const BusLook& look : looks) {
        if (look.backend != backend) {
            continue;
        }
        for (const BusInterface& found : look.interfaces) {
            if (WhyNotChosen(found, wanted).empty()) {
                return &found;
            }
        }
    }
    return nullptr;
}

std::string Verdict(const BusInterface& found, const BusInterface* chosen,
                    const std::string& backend, const WantedProbe& wanted) {
    if (&found == chosen) {
        return "chosen";
    }
    const std::string why = WhyNotChosen(found, wanted);
    if (!why.empty()) {
        return "not chosen: " + why;
    }
    if (found.backend != backend) {
        return "would match, but the component uses " +
               (backend.empty() ? std::string("no library") : backend);
    }
    return "matches too, but an earlier one is taken";
}

// "no USB driver library: tried ...", or what the variable got wrong.
std::string NoLibrary(const std::string& tried) {
    return tried.rfind(protocol::kBackendVariable, 0) == 0
               ? tried
               : "no USB driver library: tried " + tried;
}

}  // namespace

int ProbesCommand(const Options& options, const Board& board, std::ostream& out,
                  std::ostream& err) {
    if (!options.args.empty()) {
        err << "jsc-host: probes takes no arguments\n";
        return 2;
    }
    WantedProbe wanted;
    std::string error;
    const bool withBoard = !options.boardPath.empty();
    if (withBoard && !WantedFromBoard(board, &wanted, &error)) {
        err << "jsc-host: " << error << "\n";
        return 1;
    }
    const std::vector<BusLook> looks = {LookThroughD2xx(D2xxLibraryOf(options)),
                                        LookThroughLibftdi(protocol::kLibftdiLibrary)};
    std::string tried;
    const std::string backend =
        ComponentBackend(protocol::kD2xxLibrary, protocol::kLibftdiLibrary, &tried);
    out << "USB libraries: " << LibraryLine(looks[0]) << ", " << LibraryLine(looks[1]) << "\n";
    out << "the component uses: " << (backend.empty() ? "none (" + NoLibrary(tried) + ")" : backend)
        << "\n";
    const BusInterface* chosen = withBoard ? Chosen(looks, backend, wanted) : nullptr;
    for (const BusLook& look : looks) {
        if (!look.problem.empty()) {
            out << look.backend << ": cannot look (" << look.problem << ")\n";
        } else if (look.interfaces.empty()) {
            out << look.backend << ": no interface of the maker (vendor 0403) on the bus\n";
        }
        for (const BusInterface& found : look.interfaces) {
            out << look.backend << " " << DescribeInterface(found) << "\n";
            if (withBoard) {
                out << "    " << Verdict(found, chosen, backend, wanted) << "\n";
            }
        }
    }
    if (!withBoard) {
        return looks[0].loaded || looks[1].loaded ? 0 : 1;
    }
    out << "board " << options.boardPath << " looks for: " << DescribeWanted(wanted) << "\n";
    if (chosen == nullptr) {
        out << "the board's probe is not on the bus\n";
        return 1;
    }
    out << "the board's probe: " << chosen->backend << " " << DescribeInterface(*chosen) << "\n";
    return 0;
}

uint32_t ListedBridgeType(const Options& options, const Board& board) {
    std::string tried;
    const std::string backend =
        ComponentBackend(protocol::kD2xxLibrary, protocol::kLibftdiLibrary, &tried);
    WantedProbe wanted;
    std::string error;
    if (backend.empty() || !WantedFromBoard(board, &wanted, &error)) {
        return 0;
    }
    std::string d2xx = D2xxLibraryOf(options);
    if (!options.tracePath.empty() && options.realD2xxPath.empty()) {
        d2xx = kDefaultVendorLibrary;
    }
    const std::vector<BusLook> looks = {backend == protocol::kD2xx.name
                                            ? LookThroughD2xx(d2xx)
                                            : LookThroughLibftdi(protocol::kLibftdiLibrary, false)};
    const BusInterface* chosen = Chosen(looks, backend, wanted);
    return chosen == nullptr ? 0 : chosen->bridgeType;
}

std::string ExplainOpenFailure(int32_t status, const Options& options, const Board& board) {
    std::string tried;
    const std::string backend =
        ComponentBackend(protocol::kD2xxLibrary, protocol::kLibftdiLibrary, &tried);
    if (status == JSC_ERR_NO_DRIVER) {
        return backend.empty() ? "jsc-host: " + NoLibrary(tried) + "\n"
                               : "jsc-host: " + backend + " loads here; tried " + tried + "\n";
    }
    if (status != JSC_ERR_PROBE_NOT_FOUND) {
        return "";
    }
    WantedProbe wanted;
    std::string error;
    if (!WantedFromBoard(board, &wanted, &error)) {
        return "jsc-host: " + error + "\n";
    }
    std::string text = "jsc-host: looked for " + DescribeWanted(wanted) + "\n";
    if (backend.empty()) {
        return text + "jsc-host: " + NoLibrary(tried) + "\n";
    }
    const BusLook look = backend == protocol::kD2xx.name
                             ? LookThroughD2xx(D2xxLibraryOf(options))
                             : LookThroughLibftdi(protocol::kLibftdiLibrary);
    if (!look.problem.empty()) {
        return text + "jsc-host: " + backend + " cannot look at the bus (" + look.problem + ")\n";
    }
    if (look.interfaces.empty()) {
        return text + "jsc-host: seen through " + backend +
               ": no interface of the maker (vendor 0403)\n";
    }
    text += "jsc-host: seen through " + backend + ":\n";
    for (const BusInterface& found : look.interfaces) {
        const std::string why = WhyNotChosen(found, wanted);
        text += "jsc-host:   " + DescribeInterface(found) + ": " +
                (why.empty() ? std::string("matches, but opening it failed") : why) + "\n";
    }
    return text + "jsc-host: `jsc-host --board FILE probes` lists the bus through both libraries\n";
}

}  // namespace lp3::tool
