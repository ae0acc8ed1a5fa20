// The process-wide lists: records keep the order they were put in, a
// removal takes every record it names and only those, an owning list frees
// what is left on it and a borrowing one leaves it to its owner; a library
// is bound once per name, and one that does not bind is not kept.
#include "transport/guarded_list.h"

#include <gtest/gtest.h>

#include <vector>

#include "transport/bound_libraries.h"

namespace lp3 {
namespace {

struct Record {
    int value;
    int* freed;
    Record* next = nullptr;
    ~Record() { ++*freed; }
};

template <typename List>
std::vector<int> Values(List& list) {
    return list.Locked([](auto& view) {
        std::vector<int> values;
        static_cast<void>(view.Find([&](const Record& r) {
            values.push_back(r.value);
            return false;
        }));
        return values;
    });
}

TEST(GuardedList, KeepsOrderRemovesWhatIsNamedAndFreesOnlyWhatItOwns) {
    int freed = 0;
    std::vector<Record*> unlinked;
    {
        GuardedList<Record> owned;
        owned.Locked([&](auto& view) {
            for (int v : {2, 3, 2, 4}) {
                view.PushBack(new Record{v, &freed});
            }
            view.PushFront(new Record{1, &freed});
        });
        EXPECT_EQ(Values(owned), (std::vector<int>{1, 2, 3, 2, 4}));
        owned.Locked([&](auto& view) {
            view.Unlink([](const Record& r) { return r.value == 2; },
                        [&](Record* r) { unlinked.push_back(r); });
        });
        EXPECT_EQ(unlinked.size(), 2u);
        EXPECT_EQ(Values(owned), (std::vector<int>{1, 3, 4}));
        EXPECT_EQ(owned.Locked([](auto& view) { return view.Count(); }), 3u);
        EXPECT_EQ(owned.Locked([](auto& view) {
            return view.Find([](const Record& r) { return r.value > 2; })->value;
        }),
                  3);
        EXPECT_EQ(freed, 0);
    }
    EXPECT_EQ(freed, 3);
    for (Record* r : unlinked) {
        delete r;
    }
    freed = 0;
    Record kept{7, &freed};
    {
        GuardedList<Record, Listed::kBorrowed> borrowed;
        borrowed.Locked([&](auto& view) { view.PushFront(&kept); });
    }
    EXPECT_EQ(freed, 0);
}

struct Entries {
    void* symbol;
};

int binds = 0;

bool BindFirstSymbol(LibraryHandle library, Entries* entries) {
    ++binds;
    entries->symbol = FindSymbol(library, "FT_GetDeviceInfoList");
    return entries->symbol != nullptr;
}

bool BindNothing(LibraryHandle, Entries*) {
    ++binds;
    return false;
}

#if defined(LP3SIM_LIBRARY_PATH)
TEST(BoundLibraries, BindsEachLibraryOnceAndKeepsNoneThatFails) {
    binds = 0;
    BoundLibraries<Entries> libraries;
    const Entries* first = libraries.Bind(LP3SIM_LIBRARY_PATH, BindFirstSymbol);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first->symbol, nullptr);
    EXPECT_EQ(libraries.Bind(LP3SIM_LIBRARY_PATH, BindFirstSymbol), first);
    EXPECT_EQ(binds, 1);
    EXPECT_EQ(libraries.Bind("/nonexistent/libusb-backend.so", BindFirstSymbol), nullptr);
    EXPECT_EQ(binds, 1);

    BoundLibraries<Entries> refusing;
    EXPECT_EQ(refusing.Bind(LP3SIM_LIBRARY_PATH, BindNothing), nullptr);
    EXPECT_EQ(refusing.Bind(LP3SIM_LIBRARY_PATH, BindNothing), nullptr);
    EXPECT_EQ(binds, 3);
}
#endif

}  // namespace
}  // namespace lp3
