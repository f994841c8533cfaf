/*
 * Writes one small verbatim file and probes it through the module.
 */
#include "support.h"

using namespace testing_support;

TEST(Smoke, ModuleLoads) {
    ImageFileInfo info{};
    std::string path = tempPath("smoke.sgi");
    writeFile(path, makeVerbatimFile(makePlanes(5, 3, 3)));
    EXPECT_EQ(toolkit::probeFile(module(), path.c_str(), &info), STATUS_OK);
    // Each row's 5 * 3 = 15 bytes pad to 16, times 3 rows.
    EXPECT_EQ(info.sizeBytes, 48);
    EXPECT_NOTHING_LEFT();
}
