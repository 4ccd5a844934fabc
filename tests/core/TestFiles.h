/*
 * Gives tests a scratch folder and a whole-file reader. A TempDir makes a fresh folder from a
 * mkdtemp pattern under the system temporary directory, hands out paths inside it, writes files
 * there, and deletes the whole tree when it goes out of scope. ReadAll reads any file back in
 * binary, so a test can compare what was written byte for byte.
 */
#pragma once

// Std
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

// GoogleTest
#include <gtest/gtest.h>

namespace orvane::test {

// A private folder under the system's temporary directory, removed with the
// object.
class TempDir {
public:
    TempDir()
    {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "orvane-test-XXXXXX").string();
        // mkdtemp fills in the trailing XXXXXX in place, which is why the pattern is a mutable
        // string; on failure the test is marked failed and construction carries on.
        if (mkdtemp(pattern.data()) == nullptr) {
            ADD_FAILURE() << "cannot make a temporary folder";
        }
        path_ = pattern;
    }
    ~TempDir()
    {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    [[nodiscard]] std::string File(std::string_view name) const { return (path_ / name).string(); }

    std::string Write(std::string_view name, std::string_view content) const
    {
        const std::string path = File(name);
        std::FILE *file = std::fopen(path.c_str(), "wb");
        EXPECT_NE(file, nullptr) << path;
        if (file != nullptr) {
            std::fwrite(content.data(), 1, content.size(), file);
            std::fclose(file);
        }
        return path;
    }

    [[nodiscard]] const std::filesystem::path &Path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline std::string ReadAll(const std::string &path)
{
    std::string text;
    std::FILE *file = std::fopen(path.c_str(), "rb");
    // A file that cannot be opened reads as empty, just like an empty file.
    if (file == nullptr) {
        return text;
    }
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        text.append(buffer, n);
    }
    std::fclose(file);
    return text;
}

} // namespace orvane::test
