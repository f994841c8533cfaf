// The rules a temporary file keeps, one at a time, on both targets: once
// its name has been removed (as an interrupt removes it), no writer that
// opens it again through reopenName() can bring the name back, even
// while the tool or the module still has the file open; and a placement
// that fails names the system's reason.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#endif

#include "files/output_file.h"
#include "sgi_host_kernel.h"
#include "support.h"
#include "files/temp_files.h"

using namespace testing_support;

namespace {

constexpr std::int32_t kSaveFlags = 0x0001 | HOST_O_CREAT | HOST_O_TRUNC | HOST_O_BINARY; // write only
constexpr std::int32_t kSaveMode = HOST_S_IREAD | HOST_S_IWRITE;

std::string folderOf(const std::string &path) { return path.substr(0, path.find_last_of("/\\") + 1); }

TEST(TempFile, RemovedWhileTheModuleHasItOpen) {
    sgitool::TempFile temp;
    ASSERT_TRUE(temp.create(folderOf(tempPath("x"))));
    const std::string name = temp.name();
    // The module's save opens it through the kernel, and writes.
    const std::int32_t handle = hostFileOpen(temp.reopenName().c_str(), kSaveFlags, kSaveMode);
    ASSERT_GE(handle, 0);
    EXPECT_EQ(hostFileWrite(handle, "abc", 3), 3);
    temp.remove(); // what an interrupt does
    hostFileClose(handle);
    EXPECT_FALSE(fileExists(name)) << "a file the module had open was not removed";
}

TEST(TempFile, NotMadeAgainOnceRemoved) {
    sgitool::TempFile temp;
    ASSERT_TRUE(temp.create(folderOf(tempPath("x"))));
    const std::string name = temp.name();
    const std::string again = temp.reopenName();
    // The name goes while the descriptor is still open, as when an
    // interrupt comes between create() and the module's open; on Windows
    // through the descriptor, as an interrupt removes it there.
#ifdef _WIN32
    FILE_DISPOSITION_INFO disposition{TRUE};
    ASSERT_TRUE(SetFileInformationByHandle(reinterpret_cast<HANDLE>(_get_osfhandle(temp.fd())), FileDispositionInfo,
                                           &disposition, sizeof disposition));
#else
    std::filesystem::remove(name);
#endif
    const std::int32_t handle = hostFileOpen(again.c_str(), kSaveFlags, kSaveMode);
    if (handle >= 0) {
        hostFileWrite(handle, "abc", 3);
        hostFileClose(handle);
    }
    temp.close();
    EXPECT_FALSE(fileExists(name)) << "the writer's open made " << name << " again";
}

TEST(OutputFile, FailedPlacementGivesTheSystemsReason) {
    const std::string out = tempPath("placed.pam");
    sgitool::OutputFile file;
    std::string error;
    ASSERT_TRUE(file.create(out, &error)) << error;
    ASSERT_TRUE(file.write("P7", 2));
    // A folder takes OUT's name before the file is put in place.
    std::filesystem::create_directory(out);
    errno = 0;
    EXPECT_FALSE(file.commit(&error));
    EXPECT_EQ(error.rfind("cannot put the file in place: ", 0), 0u) << error;
    EXPECT_EQ(error.find(std::strerror(0)), std::string::npos) << error;
    EXPECT_TRUE(std::filesystem::is_empty(out));
    std::filesystem::remove(out);
}

} // namespace
