#include "tests/backends/shipped.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

#include "tests/support/routes.h"

namespace lp3::backends {

namespace {

// What the process has loaded; the libraries stay until it ends, as a
// host's would.
struct Process {
    bool tried = false;
    Readiness readiness = Readiness::kFail;
    std::string why;
    Shipped shipped;
    std::string boardOnBus;  // the board the face read at its first call
};

Process& TheProcess() {
    static Process process;
    return process;
}

template <typename Fn>
bool Bind(void* library, const char* name, Fn* fn) {
    *fn = reinterpret_cast<Fn>(dlsym(library, name));
    return *fn != nullptr;
}

std::string LoaderMessage() {
    const char* text = dlerror();
    return text == nullptr ? "" : text;
}

// The D2XX face, loaded by its SONAME as the component loads the vendor's
// library; it must be the virtual probe, never a real vendor library.
Readiness LoadD2xxFace(FaceControls* face, std::string* why) {
    void* library = dlopen("libftd2xx.so", RTLD_NOW | RTLD_GLOBAL);
    if (library == nullptr) {
        *why = "libftd2xx.so does not load (LD_LIBRARY_PATH names the virtual probe's folder): " +
               LoaderMessage();
        return Readiness::kFail;
    }
    if (!Bind(library, "lp3sim_LoadBoardFile", &face->loadBoardFile) ||
        !Bind(library, "lp3sim_SetPresent", &face->setPresent) ||
        !Bind(library, "lp3sim_UnplugAfterBytes", &face->unplugAfterBytes) ||
        !Bind(library, "lp3sim_ScheduleFault", &face->scheduleFault) ||
        !Bind(library, "lp3sim_ClearFault", &face->clearFault)) {
        *why = "the libftd2xx.so found is not the virtual probe's";
        return Readiness::kFail;
    }
    return Readiness::kReady;
}

// The real libftdi1, whose libusb must be the virtual USB bus.
Readiness LoadUsbFace(FaceControls* face, std::string* why) {
    if (dlopen("libftdi1.so.2", RTLD_NOW | RTLD_GLOBAL) == nullptr) {
        *why = "libftdi1 is not installed (scripts/install-deps installs it): " + LoaderMessage();
        return Readiness::kSkip;
    }
    void* usb = dlopen("libusb-1.0.so.0", RTLD_NOW | RTLD_NOLOAD);
    if (usb == nullptr || !Bind(usb, "lp3usb_SetPresent", &face->setPresent) ||
        !Bind(usb, "lp3usb_UnplugAfterBytes", &face->unplugAfterBytes) ||
        !Bind(usb, "lp3usb_ScheduleFault", &face->scheduleFault) ||
        !Bind(usb, "lp3usb_ClearFault", &face->clearFault)) {
        *why =
            "libftdi1 loaded a libusb that is not the virtual USB bus (LD_LIBRARY_PATH names "
            "its folder)";
        return Readiness::kFail;
    }
    return Readiness::kReady;
}

Readiness LoadOnce(Process& p) {
    const char* named = std::getenv("LP3_USB_BACKEND");
    if (named != nullptr && std::strcmp(named, "d2xx") == 0) {
        p.shipped.backend = Backend::kD2xx;
        p.readiness = LoadD2xxFace(&p.shipped.face, &p.why);
    } else if (named != nullptr && std::strcmp(named, "libftdi") == 0) {
        p.shipped.backend = Backend::kLibftdi;
        p.readiness = LoadUsbFace(&p.shipped.face, &p.why);
    } else {
        p.why = "LP3_USB_BACKEND must be d2xx or libftdi";
        p.readiness = Readiness::kFail;
    }
    if (p.readiness == Readiness::kReady &&
        !tool::LoadComponent(LP3_COMPONENT_PATH, &p.shipped.component, &p.why)) {
        p.readiness = Readiness::kFail;
    }
    return p.readiness;
}

}  // namespace

Readiness Prepare(const std::string& boardPath, Shipped** out, std::string* why) {
    Process& p = TheProcess();
    if (!p.tried) {
        p.tried = true;
        // Read by the face at its first call, which comes after this.
        setenv("LP3SIM_BOARD", boardPath.c_str(), 1);
        p.boardOnBus = boardPath;
        LoadOnce(p);
    }
    if (p.readiness != Readiness::kReady) {
        *why = p.why;
        return p.readiness;
    }
    if (boardPath != p.boardOnBus) {
        if (p.shipped.face.loadBoardFile == nullptr) {
            *why = "the virtual USB bus holds " + p.boardOnBus +
                   " for this process; run each case in a process of its own (ctest does)";
            return Readiness::kFail;
        }
        if (p.shipped.face.loadBoardFile(boardPath.c_str()) != 0) {
            *why = "the virtual probe refused " + boardPath;
            return Readiness::kFail;
        }
        p.boardOnBus = boardPath;
    }
    if (!tool::ReadBoardFile(boardPath, &p.shipped.board, why)) {
        return Readiness::kFail;
    }
    p.shipped.boardPath = boardPath;
    *out = &p.shipped;
    return Readiness::kReady;
}

std::string BoardPath(const std::string& name) {
    return std::string(LP3_BACKEND_BOARDS_DIR) + "/" + name;
}

Host::~Host() {
    Close();
}

int32_t Host::Open() {
    failure_ = tool::Failure{};
    return tool::OpenSession(shipped_.component, shipped_.board, 0, &session_, &failure_);
}

int32_t Host::Close() {
    tool::Failure failure;
    const int32_t status = tool::CloseSession(&session_, &failure);
    session_.component = nullptr;
    return status;
}

int32_t Host::MoveTo(uint32_t state) {
    const JSC_ScanRoute route = test::MoveTo(state);
    return Slot<JSC_MoveTapStateFn>(JSC_SLOT_MOVE_TAP_STATE)(handle(), &route, 0, 1);
}

namespace {

JSC_ScanRoute ScanRoute(uint32_t reg, bool ambles) {
    JSC_ScanRoute route = test::Route(reg, JSC_TAP_RUN_TEST_IDLE);
    route.ambleMode = ambles ? JSC_AMBLE_BOTH : JSC_AMBLE_NONE;
    return route;
}

}  // namespace

int32_t Host::ScanOut(uint32_t reg, uint32_t bitCount, const uint32_t* out, bool ambles) {
    const JSC_ScanRoute route = ScanRoute(reg, ambles);
    const JSC_ScanRequest request = test::OneRepetition(bitCount, out);
    return Slot<JSC_ScanFn>(JSC_SLOT_SCAN_OUT)(handle(), &route, &request);
}

int32_t Host::ScanInOut(uint32_t reg, uint32_t bitCount, const uint32_t* out, uint32_t* in,
                        bool ambles) {
    const JSC_ScanRoute route = ScanRoute(reg, ambles);
    const JSC_ScanRequest request = test::OneRepetition(bitCount, out, in);
    return Slot<JSC_ScanFn>(JSC_SLOT_SCAN_IN_OUT)(handle(), &route, &request);
}

int32_t Host::SetAmbles(uint32_t irPre, uint32_t irPost, uint32_t drPre, uint32_t drPost) {
    JSC_ScanParameters parameters{};
    parameters.amblesSelected = 1;
    parameters.ambles[0] = irPre;
    parameters.ambles[1] = irPost;
    parameters.ambles[2] = drPre;
    parameters.ambles[3] = drPost;
    return Slot<JSC_SetScanParametersFn>(JSC_SLOT_SET_SCAN_PARAMETERS)(handle(), &parameters);
}

size_t WordsFor(uint64_t bits) {
    return static_cast<size_t>((bits + 31) / 32);
}

std::vector<uint32_t> RandomWords(size_t count, uint32_t seed) {
    std::vector<uint32_t> words(count);
    uint32_t x = seed * 2654435761u + 1u;
    for (uint32_t& w : words) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        w = x;
    }
    return words;
}

bool BitOf(const std::vector<uint32_t>& words, uint64_t bit) {
    return ((words[bit / 32] >> (bit % 32)) & 1u) != 0;
}

uint64_t FirstDifference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b,
                         uint64_t bitCount) {
    for (uint64_t i = 0; i < bitCount; ++i) {
        if (BitOf(a, i) != BitOf(b, i)) {
            return i;
        }
    }
    return bitCount;
}

}  // namespace lp3::backends
