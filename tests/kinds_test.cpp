// The table of file kinds (tools/formats/kinds.h) against what the tool
// does with it: each signature tells its kind, each extension names it,
// and `sgitool load -o DIR --to X` takes exactly the kinds the table says
// load writes, each file beginning with its kind's signature and read back
// as a picture of the input's size.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <set>

#include "formats/image_rows.h"
#include "formats/kinds.h"
#include "formats/sniff.h"
#include "sgitool/command.h"
#include "support.h"

using namespace testing_support;
using namespace sgitool;

namespace {

// Runs the command in the scratch folder, where `in.sgi` lies.
int loadCommand(const std::vector<std::string> &args) {
    const std::filesystem::path was = std::filesystem::current_path();
    std::filesystem::current_path(std::filesystem::path(tempPath("in.sgi")).parent_path());
    const int status = commandLoad(args, SGI_MODULE_PATH);
    std::filesystem::current_path(was);
    return status;
}

void writeInput(std::int32_t channels) {
    writeFile(tempPath("in.sgi"), makeVerbatimFile(makePlanes(7, 5, channels)));
}

} // namespace

TEST(Kinds, EveryKindHasOneRow) {
    std::set<FileKind> seen;
    for (const KindInfo &row : kinds()) {
        EXPECT_NE(row.kind, FileKind::Unknown);
        EXPECT_TRUE(seen.insert(row.kind).second) << row.name << " has two rows";
        EXPECT_EQ(kindInfo(row.kind), &row);
        EXPECT_TRUE(std::strcmp(row.article, "a") == 0 || std::strcmp(row.article, "an") == 0) << row.name;
        EXPECT_EQ(row.to != nullptr, row.loadHelp != nullptr) << row.name;
        EXPECT_EQ(row.to != nullptr, row.writer != nullptr) << row.name;
        EXPECT_EQ(row.to != nullptr, loadWrites(row.kind)) << row.name;
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(FileKind::Avif));
    EXPECT_EQ(kindInfo(FileKind::Unknown), nullptr);
    EXPECT_STREQ(kindName(FileKind::Unknown), "unknown");
    EXPECT_EQ(aKind(FileKind::Sgi), "an SGI");
}

TEST(Kinds, EachSignatureTellsItsKind) {
    for (const KindInfo &row : kinds()) {
        if (row.signature.bytes == nullptr) continue;
        std::uint8_t start[16] = {};
        ASSERT_LE(row.signature.size, sizeof start) << row.name;
        std::memcpy(start, row.signature.bytes, row.signature.size);
        EXPECT_EQ(sniffKind(start, sizeof start), row.kind) << row.name;
    }
}

TEST(Kinds, EachExtensionNamesItsKind) {
    for (const KindInfo &row : kinds()) {
        const bool named = row.saveReads || row.to != nullptr;
        EXPECT_EQ(named, std::strlen(row.extensions) != 0) << row.name;
        if (!named) continue;
        EXPECT_EQ(fileKind("a/b." + extensionOf(row.kind)), row.kind) << row.name;
        std::string upper = "B." + extensionOf(row.kind);
        for (char &c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(fileKind(upper), row.kind) << row.name;
    }
    EXPECT_EQ(fileKind("x.jpeg"), FileKind::Jpg);
    EXPECT_EQ(fileKind("x.inta"), FileKind::Sgi);
    EXPECT_EQ(fileKind("x.gif"), FileKind::Unknown);
    EXPECT_EQ(fileKind("x.png/y"), FileKind::Unknown);
}

TEST(Kinds, ToTakesExactlyTheKindsLoadWrites) {
    // Every extension of every kind, and a few other words, as --to: the
    // kinds load writes are taken, the others are a wrong command line.
    std::vector<std::string> names = {"", "x", "PNG", "pnm"};
    for (const KindInfo &row : kinds()) names.push_back(extensionOf(row.kind));
    std::vector<std::string> taken;
    writeInput(3);
    for (const std::string &name : names) {
        testing::internal::CaptureStderr();
        const int status = loadCommand({"-o", "out", "--to", name, "in.sgi"});
        const std::string said = testing::internal::GetCapturedStderr();
        if (status == 0) {
            taken.push_back(name);
        } else {
            EXPECT_EQ(status, 2) << name;
            EXPECT_NE(said.find("--to takes " + wordList(loadToNames()) + ", not " + name), std::string::npos)
                << said;
        }
    }
    std::vector<std::string> table;
    for (const KindInfo &row : kinds())
        if (row.to != nullptr && std::find(table.begin(), table.end(), row.to) == table.end()) table.push_back(row.to);
    EXPECT_EQ(taken, table);
    EXPECT_EQ(loadToNames(), table);
}

TEST(Kinds, LoadWritesEachKindItsTableNames) {
    for (const std::int32_t channels : {1, 3, 4}) {
        writeInput(channels);
        for (const KindInfo &row : kinds()) {
            if (row.to == nullptr) continue;
            const std::string dir = "out-" + std::to_string(channels) + "-" + row.to;
            testing::internal::CaptureStderr(); // alpha dropped
            ASSERT_EQ(loadCommand({"-o", dir, "--to", row.to, "in.sgi"}), 0) << row.name;
            testing::internal::GetCapturedStderr();
            const std::string out = tempPath(dir + "/in." + extensionOf(row.kind));
            const Bytes bytes = readFile(out);
            if (row.signature.bytes != nullptr) {
                ASSERT_GE(bytes.size(), row.signature.size) << out;
                EXPECT_EQ(std::memcmp(bytes.data(), row.signature.bytes, row.signature.size), 0) << out;
            } else {
                // Told by its name alone: nothing else may claim it.
                EXPECT_EQ(sniffKind(bytes.data(), std::min<std::size_t>(bytes.size(), 16)), FileKind::Unknown);
            }
            toolkit::Bitmap picture;
            std::string error;
            ASSERT_TRUE(readImage(out, row.kind, picture, &error)) << out << ": " << error;
            EXPECT_EQ(picture.desc.width, 7);
            EXPECT_EQ(picture.desc.height, 5);
        }
    }
}
