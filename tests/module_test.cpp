// The module as a host binds it: entry points by name and by ordinal, and
// the module entry point. What the export and import tables hold is read
// from the built file by check_module.cmake.
#include <cstring>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

#include "support.h"

using namespace testing_support;
using toolkit::FilterModule;

namespace {

// One row per exported function, pairing the name with the ordinal it must also answer to, so the
// name test and the ordinal test walk the same table.
struct Entry {
    const char *name;
    int ordinal;
};
const Entry kEntries[] = {{"DllMain", 1}, {"fltInfo", 100}, {"fltLoad", 101}, {"fltSave", 102}};

// Opens a fresh handle on the module instead of the shared module(). A failed open is recorded
// with its error text but does not stop the test, and the null pointer is returned, so callers
// assert on the result before dereferencing it.
std::unique_ptr<FilterModule> openModule(FilterModule::Binding binding) {
    std::string error;
    auto m = FilterModule::open(toolkit::defaultModulePath(), binding, &error);
    EXPECT_TRUE(m) << error;
    return m;
}

#ifdef _WIN32
// A constant rather than a preprocessor switch around the tests: each test is compiled on both
// platforms and skips itself at run time.
constexpr bool kOrdinals = true;
using DllMainFn = BOOL(WINAPI *)(HINSTANCE, DWORD, LPVOID);
const int kNotifications[] = {DLL_PROCESS_ATTACH, DLL_THREAD_ATTACH, DLL_THREAD_DETACH, DLL_PROCESS_DETACH};
#else
constexpr bool kOrdinals = false;
using DllMainFn = int (*)(void *, unsigned long, void *);
// The same numbers as on Windows: process detach 0, attach 1, thread
// attach 2, detach 3.
const int kNotifications[] = {1, 2, 3, 0};
#endif

TEST(Module, BindsEveryEntryByName) {
    auto m = openModule(FilterModule::Binding::ByName);
    ASSERT_TRUE(m);
    for (const Entry &e : kEntries) EXPECT_NE(m->entryByName(e.name), nullptr) << e.name;
    // The members that callers use must hold the very addresses the lookup gives, so a mix-up
    // between, say, load and save shows here.
    EXPECT_EQ(reinterpret_cast<void *>(m->info), m->entryByName("fltInfo"));
    EXPECT_EQ(reinterpret_cast<void *>(m->load), m->entryByName("fltLoad"));
    EXPECT_EQ(reinterpret_cast<void *>(m->save), m->entryByName("fltSave"));
    EXPECT_EQ(m->entryByName("validateSgiHeader"), nullptr) << "only the four names are exported";
}

TEST(Module, OrdinalsReachTheNamedFunctions) {
    if (!kOrdinals) GTEST_SKIP() << "a shared object has no ordinals; Linux hosts bind by name";
    auto byName = openModule(FilterModule::Binding::ByName);
    auto byOrdinal = openModule(FilterModule::Binding::ByOrdinal);
    ASSERT_TRUE(byName && byOrdinal);
    // Addresses from two handles can be compared only because both refer to one mapping of the
    // module in this process.
    for (const Entry &e : kEntries)
        EXPECT_EQ(byOrdinal->entryByOrdinal(e.ordinal), byName->entryByName(e.name)) << e.name;
    EXPECT_EQ(byOrdinal->info, byName->info);
    EXPECT_EQ(byOrdinal->load, byName->load);
    EXPECT_EQ(byOrdinal->save, byName->save);
    // Ordinals 2 to 99 are empty slots, and there is none past 102.
    for (int ordinal : {2, 3, 50, 99, 103, 104})
        EXPECT_EQ(byOrdinal->entryByOrdinal(ordinal), nullptr) << "ordinal " << ordinal;
}

TEST(Module, OrdinalBindingNeedsADll) {
    if (kOrdinals) GTEST_SKIP() << "Windows binds by ordinal";
    std::string error;
    // Where there are no ordinals the open must yield null and an error that mentions them, not
    // fall back to names.
    EXPECT_FALSE(FilterModule::open(toolkit::defaultModulePath(), FilterModule::Binding::ByOrdinal, &error));
    EXPECT_NE(error.find("ordinal"), std::string::npos) << error;
}

TEST(Module, ProbesAlikeByOrdinal) {
    if (!kOrdinals) GTEST_SKIP() << "a shared object has no ordinals; Linux hosts bind by name";
    auto byOrdinal = openModule(FilterModule::Binding::ByOrdinal);
    ASSERT_TRUE(byOrdinal);
    std::string path = tempPath("by-ordinal.sgi");
    writeFile(path, makeRleFileFromPlanes(makePlanes(4, 2, 4)));
    // Both start zeroed, so bytes a probe leaves unwritten, padding included, compare equal in the
    // memcmp below.
    ImageFileInfo viaOrdinal{}, viaName{};
    EXPECT_EQ(toolkit::probeFile(*byOrdinal, path.c_str(), &viaOrdinal), STATUS_OK);
    EXPECT_EQ(toolkit::probeFile(module(), path.c_str(), &viaName), STATUS_OK);
    EXPECT_EQ(std::memcmp(&viaOrdinal, &viaName, sizeof viaName), 0);
    EXPECT_EQ(viaOrdinal.format, SGI_RLE_FORMAT_ID);
    // Four channels of 8 bits each give 32.
    EXPECT_EQ(viaOrdinal.bitsPerPixel, 32);
    EXPECT_NOTHING_LEFT();
}

TEST(Module, DllMainAnswersSuccessToEveryNotification) {
    auto m = openModule(FilterModule::Binding::ByName);
    ASSERT_TRUE(m);
    auto dllMain = reinterpret_cast<DllMainFn>(m->entryByName("DllMain"));
    ASSERT_NE(dllMain, nullptr);
    if (kOrdinals) {
        EXPECT_EQ(reinterpret_cast<void *>(dllMain), m->entryByOrdinal(1));
    }
    // Process attach comes first and process detach last, as in a real module's life.
    for (int reason : kNotifications) {
        // Clears the call counters, so the zeros expected below cover this one notification.
        hostTestReset();
        EXPECT_EQ(dllMain(nullptr, reason, nullptr), 1) << "notification " << reason;
        for (int k = 0; k < HOST_CALL_KINDS; ++k)
            EXPECT_EQ(hostTestCalls(static_cast<HostCall>(k)), 0) << "DllMain calls no host service";
    }
    // The module still works afterwards: there was nothing to tear down.
    std::string path = tempPath("after-dllmain.sgi");
    writeFile(path, makeVerbatimFile(makePlanes(2, 2, 1)));
    ImageFileInfo info{};
    // Probes through m, the handle whose entry point has just been told of process detach.
    EXPECT_EQ(toolkit::probeFile(*m, path.c_str(), &info), STATUS_OK);
    EXPECT_NOTHING_LEFT();
}

TEST(Module, MissingModuleIsAnError) {
    std::string error;
    auto m = FilterModule::open(tempPath("no-such-module"), FilterModule::Binding::ByName, &error);
    EXPECT_FALSE(m);
    // The string started empty, so any text in it came from the failed open.
    EXPECT_FALSE(error.empty());
}

} // namespace
