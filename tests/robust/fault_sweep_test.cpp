// A fault at every vendor call of every scenario on every board: calls that
// fail once, from then on or with other statuses, short transfers, lost,
// stale, late and split answers, jitter on the USB link, the cable pulled or
// the power lost before the call, faults rising at a test clock cycle inside
// a transfer, the probe unplugged between calls or inside a write. Each
// fault meets a host that stops at its first failure and one that carries
// on; then the fault is cleared and the probe recovered. No run may report
// success with a wrong answer.
//
// The fast part sweeps every call of the scenarios' own steps and, for one
// scenario per board, every call of creation, connect, disconnect and
// deletion, with one strike point per in-transfer fault; of a run of queue
// polls that find the same it takes the first and the last. The long part
// sweeps every call of every scenario at the first, a seeded and the last
// cycle or byte; it runs a sample of its cases (one in LP3_SWEEP_STRIDE,
// default 4, chosen by LP3_SWEEP_SEED) unless LP3_SWEEP_FULL=1
// (scripts/sweep-full), which also takes every poll. Each case quotes
// LP3_SWEEP_EXAMPLES findings of each sort (default 6).
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "tests/robust/scenario.h"
#include "tests/robust/sweep_faults.h"
#include "tests/robust/sweep_run.h"

namespace lp3::test {
namespace {

struct Figures {
    uint64_t runs = 0;
    uint64_t failedRuns = 0;
    uint64_t sameHandle = 0;
    uint64_t newHandle = 0;
    // Vendor calls faulted, each as board/scenario and index in its run.
    std::set<std::string> positions;
    std::set<std::string> kinds;
    std::set<std::string> scenarios;
    std::array<uint64_t, kFindingKinds> findings{};
    std::array<std::vector<std::string>, kFindingKinds> examples;
    // By fault kind: runs, runs that failed at some step, runs with a wrong
    // answer and JSC_OK.
    struct PerKind {
        uint64_t runs = 0;
        uint64_t failed = 0;
        uint64_t wrong = 0;
    };
    std::map<std::string, PerKind> byKind;

    void Add(const Figures& o) {
        runs += o.runs;
        failedRuns += o.failedRuns;
        sameHandle += o.sameHandle;
        newHandle += o.newHandle;
        positions.insert(o.positions.begin(), o.positions.end());
        kinds.insert(o.kinds.begin(), o.kinds.end());
        scenarios.insert(o.scenarios.begin(), o.scenarios.end());
        for (size_t i = 0; i < kFindingKinds; ++i) {
            findings[i] += o.findings[i];
        }
        for (const auto& [kind, k] : o.byKind) {
            byKind[kind].runs += k.runs;
            byKind[kind].failed += k.failed;
            byKind[kind].wrong += k.wrong;
        }
    }
};

// Totals of the sweep cases this process ran, by part (the test suite),
// printed at its end.
std::map<std::string, Figures>& ProcessTotals() {
    static std::map<std::string, Figures> totals;
    return totals;
}

std::string Summary(const char* name, const Figures& f) {
    std::string text =
        std::string("fault sweep ") + name + ": runs " + std::to_string(f.runs) + ", kinds " +
        std::to_string(f.kinds.size()) + ", positions " + std::to_string(f.positions.size()) +
        ", scenarios " + std::to_string(f.scenarios.size()) + ", failed at some step " +
        std::to_string(f.failedRuns) + ", recovered on the same handle " +
        std::to_string(f.sameHandle) + ", on a new handle " + std::to_string(f.newHandle);
    for (size_t i = 0; i < kFindingKinds; ++i) {
        text += std::string(", ") + FindingName(static_cast<Finding>(i)) + " " +
                std::to_string(f.findings[i]);
    }
    return text;
}

class SweepTotals : public ::testing::Environment {
public:
    void TearDown() override {
        for (const auto& [part, figures] : ProcessTotals()) {
            std::printf("%s\n", Summary((part + " total").c_str(), figures).c_str());
            for (const auto& [kind, k] : figures.byKind) {
                std::printf("  %s: runs %llu, failed at some step %llu, wrong with JSC_OK %llu\n",
                            kind.c_str(), static_cast<unsigned long long>(k.runs),
                            static_cast<unsigned long long>(k.failed),
                            static_cast<unsigned long long>(k.wrong));
            }
        }
    }
};
[[maybe_unused]] ::testing::Environment* const kTotals =
    ::testing::AddGlobalTestEnvironment(new SweepTotals);

uint64_t EnvNumber(const char* name, uint64_t fallback) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') {
        return fallback;
    }
    return std::strtoull(text, nullptr, 0);
}

uint64_t Mix(uint64_t x) {
    x ^= x >> 33;
    x *= 0xFF51AFD7ED558CCDull;
    x ^= x >> 33;
    x *= 0xC4CEB9FE1A85EC53ull;
    return x ^ (x >> 33);
}

bool IsLifecycleStep(const std::string& step) {
    return step == "create" || step == "connect" || step == "disconnect" || step == "delete";
}

// A queue poll that finds what the polls either side of it found: a fault
// there meets the component in the same state as at the first and the last
// poll of the run, which are swept.
bool InsideAPollRun(const std::vector<CallInfo>& calls, size_t k) {
    auto samePoll = [&](size_t j) {
        return calls[j].record.call == sim::Call::GetQueueStatus &&
               calls[j].record.args == calls[k].record.args &&
               calls[j].record.status == calls[k].record.status;
    };
    return k > 0 && k + 1 < calls.size() && samePoll(k - 1) && samePoll(k + 1) &&
           calls[k].record.call == sim::Call::GetQueueStatus;
}

struct Selection {
    bool steps = true;       // calls of the scenario's own steps
    bool lifecycle = true;   // calls of create, connect, disconnect, delete
    bool everyPoll = false;  // the polls inside a run of like polls too
    bool everyStrike = false;
    uint64_t stride = 1;  // one case in stride
    uint64_t seed = 0;
};

uint64_t EnvNumber(const char* name, uint64_t fallback);

// How many findings of each sort a case quotes (LP3_SWEEP_EXAMPLES).
size_t Examples() {
    static const size_t n = static_cast<size_t>(EnvNumber("LP3_SWEEP_EXAMPLES", 6));
    return n;
}

void Tally(const FaultKind& kind, const RunOutcome& outcome, Figures* f) {
    f->runs += 1;
    f->failedRuns += outcome.failedAtSomeStep ? 1 : 0;
    (outcome.recoveredSameHandle ? f->sameHandle : f->newHandle) += 1;
    Figures::PerKind& perKind = f->byKind[kind.name];
    perKind.runs += 1;
    perKind.failed += outcome.failedAtSomeStep ? 1 : 0;
    bool wrong = false;
    for (const auto& [finding, what] : outcome.findings) {
        const auto i = static_cast<size_t>(finding);
        f->findings[i] += 1;
        if (f->examples[i].size() < Examples()) {
            f->examples[i].push_back(what);
        }
        wrong = wrong || finding == Finding::kWrongCaptureWithOk ||
                finding == Finding::kWrongAnswerWithOk;
    }
    perKind.wrong += wrong ? 1 : 0;
}

Figures Sweep(const SweepBoard& board, const Scenario& scenario, const Selection& sel) {
    Figures f;
    f.scenarios.insert(std::string(board.name) + "/" + scenario.name);
    RunOutcome clean;
    const std::vector<CallInfo> calls = RecordCleanRun(board, scenario, &clean);
    for (const auto& [finding, what] : clean.findings) {
        const auto i = static_cast<size_t>(finding);
        f.findings[i] += 1;
        f.examples[i].push_back(what);
    }
    const std::vector<FaultKind>& kinds = FaultKinds();
    const uint64_t salt0 = Mix(sel.seed ^ std::hash<std::string>{}(*f.scenarios.begin()));
    for (size_t k = 0; k < calls.size(); ++k) {
        const bool lifecycle = IsLifecycleStep(calls[k].step);
        if ((lifecycle ? !sel.lifecycle : !sel.steps) ||
            (!sel.everyPoll && InsideAPollRun(calls, k))) {
            continue;
        }
        for (size_t i = 0; i < kinds.size(); ++i) {
            const FaultKind& kind = kinds[i];
            if (!kind.applies(calls[k])) {
                continue;
            }
            if (sel.stride > 1 && Mix(salt0 + k * kinds.size() + i) % sel.stride != 0) {
                continue;
            }
            f.kinds.insert(kind.name);
            std::vector<Inside> cycles = {Inside::kSeeded};
            if (kind.inTransfer && sel.everyStrike) {
                cycles = {Inside::kFirst, Inside::kSeeded, Inside::kLast};
            }
            for (const Inside at : cycles) {
                FaultPlan plan;
                plan.kind = &kind;
                plan.position = k;
                plan.target = calls[k];
                plan.salt = static_cast<uint32_t>(Mix(k * 131 + i));
                plan.at = at;
                for (const HostBehaviour behaviour :
                     {HostBehaviour::kStop, HostBehaviour::kCarryOn}) {
                    Tally(kind, RunWithFault(board, scenario, plan, behaviour), &f);
                    f.positions.insert(*f.scenarios.begin() + "#" + std::to_string(k));
                }
            }
        }
    }
    return f;
}

// Reports the figures and fails on every finding, with examples.
void Report(const Figures& f) {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    ProcessTotals()[test->test_suite_name()].Add(f);
    const std::string name = test->name();
    std::printf("%s\n", Summary(name.c_str(), f).c_str());
    using ::testing::Test;
    Test::RecordProperty("runs", std::to_string(f.runs));
    Test::RecordProperty("kinds", std::to_string(f.kinds.size()));
    Test::RecordProperty("positions", std::to_string(f.positions.size()));
    Test::RecordProperty("scenarios", std::to_string(f.scenarios.size()));
    Test::RecordProperty("failed_runs", std::to_string(f.failedRuns));
    Test::RecordProperty(
        "wrong_captures_with_ok",
        std::to_string(f.findings[static_cast<size_t>(Finding::kWrongCaptureWithOk)]));
    Test::RecordProperty(
        "other_wrong_answers_with_ok",
        std::to_string(f.findings[static_cast<size_t>(Finding::kWrongAnswerWithOk)]));
    EXPECT_GT(f.runs, 0u);
    for (size_t i = 0; i < kFindingKinds; ++i) {
        if (f.findings[i] == 0) {
            continue;
        }
        std::string text;
        for (const std::string& e : f.examples[i]) {
            text += "\n  " + e;
        }
        if (static_cast<Finding>(i) == Finding::kWrongCaptureWithOk ||
            static_cast<Finding>(i) == Finding::kWrongAnswerWithOk) {
            text += "\n  runs with one, by fault kind:";
            for (const auto& [kind, k] : f.byKind) {
                if (k.wrong > 0) {
                    text += " " + kind + " " + std::to_string(k.wrong) + ";";
                }
            }
        }
        ADD_FAILURE() << f.findings[i] << " " << FindingName(static_cast<Finding>(i)) << text;
    }
    // A sweep whose faults never bite tests nothing.
    EXPECT_GT(f.failedRuns, f.runs / 4) << "the faults rarely made a step fail";
}

using BoardScenario = std::tuple<size_t, size_t>;

std::string CaseName(const ::testing::TestParamInfo<BoardScenario>& param) {
    return std::string(SweepBoards()[std::get<0>(param.param)].name) + "_" +
           Scenarios()[std::get<1>(param.param)].name;
}

auto AllBoardsAndScenarios() {
    return ::testing::Combine(::testing::Range<size_t>(0, SweepBoards().size()),
                              ::testing::Range<size_t>(0, Scenarios().size()));
}

class FaultSweep : public ::testing::TestWithParam<BoardScenario> {
protected:
    const SweepBoard& Board() const { return SweepBoards()[std::get<0>(GetParam())]; }
    const Scenario& Scene() const { return Scenarios()[std::get<1>(GetParam())]; }
};

// Every call of the scenario's steps, every fault, both hosts.
TEST_P(FaultSweep, EveryStepCallEveryFault) {
    Selection sel;
    sel.lifecycle = false;
    Report(Sweep(Board(), Scene(), sel));
}

INSTANTIATE_TEST_SUITE_P(Boards, FaultSweep, AllBoardsAndScenarios(), CaseName);

class FaultSweepBringUp : public ::testing::TestWithParam<size_t> {};

const Scenario& ScenarioNamed(const std::string& name) {
    for (const Scenario& s : Scenarios()) {
        if (name == s.name) {
            return s;
        }
    }
    throw std::invalid_argument("no scenario " + name);
}

// Creation, the bring-up, the shutdown and deletion are the same in every
// scenario; one scenario with fault reads covers them per board.
TEST_P(FaultSweepBringUp, EveryLifecycleCallEveryFault) {
    Selection sel;
    sel.steps = false;
    Report(Sweep(SweepBoards()[GetParam()], ScenarioNamed("out"), sel));
}

std::string BoardName(const ::testing::TestParamInfo<size_t>& param) {
    return SweepBoards()[param.param].name;
}

INSTANTIATE_TEST_SUITE_P(Boards, FaultSweepBringUp,
                         ::testing::Range<size_t>(0, SweepBoards().size()), BoardName);

class FaultSweepLong : public FaultSweep {};

// Every call of the whole use, every fault at every cycle, both hosts; a
// seeded sample unless the full sweep is asked for.
TEST_P(FaultSweepLong, EveryCallEveryFaultEveryCycle) {
    Selection sel;
    sel.everyStrike = true;
    const bool full = EnvNumber("LP3_SWEEP_FULL", 0) != 0;
    sel.everyPoll = full;
    sel.stride = full ? 1 : EnvNumber("LP3_SWEEP_STRIDE", 4);
    sel.seed = EnvNumber("LP3_SWEEP_SEED", 0x5EED);
    RecordProperty("stride", std::to_string(sel.stride));
    RecordProperty("seed", std::to_string(sel.seed));
    Report(Sweep(Board(), Scene(), sel));
}

INSTANTIATE_TEST_SUITE_P(Boards, FaultSweepLong, AllBoardsAndScenarios(), CaseName);

}  // namespace
}  // namespace lp3::test
