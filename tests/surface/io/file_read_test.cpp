#include "surface/io/file_read.h"

#include "rtl/exceptions.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace {

class FileRead : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("file_read_test_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string at(const std::string &name) const { return (dir_ / name).string(); }
    std::string write(const std::string &name, std::size_t size) const {
        std::ofstream out(at(name), std::ios::binary);
        for (std::size_t i = 0; i < size; ++i) {
            out.put(static_cast<char>(i));
        }
        return at(name);
    }

private:
    std::filesystem::path dir_;
};

TEST_F(FileRead, OnlyARegularFileOpensAndEveryOtherFailsWithTheSystemsText) {
    const std::string fifo = at("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::vector<std::pair<std::string, int>> cases = {
        {at("missing"), ENOENT}, {at(""), EISDIR}, {fifo, EINVAL}};
    for (const auto &[path, error] : cases) {
        SCOPED_TRACE(path);
        try {
            const OpenedFile file(path);
            ADD_FAILURE() << "opened";
        } catch (const EFOpenError &e) {
            EXPECT_EQ(std::string(e.what()),
                      "Cannot open file \"" + path + "\". " + rtl::systemErrorText(error));
        }
    }
    const OpenedFile file(write("plain", 10));
    EXPECT_EQ(file.size(), 10U);
}

TEST_F(FileRead, ReadsAsFarAsTheFormatSaysAndNoFurtherThanTheLengthAtOpening) {
    const std::string path = write("data", 100);
    const OpenedFile file(path);
    {
        std::ofstream grow(path, std::ios::binary | std::ios::app);
        grow << std::string(50, 'x');
    }
    std::vector<std::size_t> asked;
    const auto upTo40 =
        readFileBytes(file, [&](std::span<const std::uint8_t> head, std::uint64_t fileLength) {
            EXPECT_EQ(fileLength, 100U);
            asked.push_back(head.size());
            return head.size() < 10 ? std::uint64_t{10} : std::uint64_t{40};
        });
    EXPECT_EQ(asked, (std::vector<std::size_t>{0, 10, 40}));
    ASSERT_EQ(upTo40.size(), 40U);
    EXPECT_EQ(upTo40[39], 39);
    const auto all =
        readFileBytes(file, [](std::span<const std::uint8_t>, std::uint64_t) { return ~std::uint64_t{0}; });
    EXPECT_EQ(all.size(), 100U);
}

TEST_F(FileRead, TheByteSourceReadsInPlaceAndEndsWhereTheFileEnded) {
    const OpenedFile file(write("data", 20));
    FileByteSource source(file);
    std::uint8_t buffer[8] = {};
    EXPECT_EQ(source.readAt(16, buffer, sizeof buffer), 4U);
    EXPECT_EQ(buffer[3], 19);
    EXPECT_EQ(source.readAt(20, buffer, sizeof buffer), 0U);
}

} // namespace
