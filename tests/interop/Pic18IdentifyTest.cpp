// Identify on small PIC18 programs of our own, assembled by gpasm here:
// each carries one piece of evidence that tells its part from the smaller
// parts the memory map alone would put first.

// lib
#include "InteropSupport.h"

// Std
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Testing
#include <gtest/gtest.h>

namespace orvane::interop {
namespace {

struct IdentifyCase {
    std::string name;
    std::string processor; // for LIST P= and the include
    bool extended = false; // gpasm -y
    std::string source;
    std::string firstLineNames; // a part the first candidate line names
    std::string firstLineLacks; // text the first candidate line must not hold
};

std::vector<IdentifyCase> IdentifyCases()
{
    const std::string code = "    org 0\n    GOTO start\nstart:\n    RETURN\n";
    return {
        // CONFIG1L set: the 0x800-word parts without a word at 0x300000
        // (18F1220, 18F2220, ...) would otherwise come first.
        {"ConfigByteWhereThePartHasNoWord", "18F4550", false, "    CONFIG PLLDIV=5\n" + code,
         "PIC18F4550", "PIC18F1220"},
        // OSCS=OFF sets bit 5 of CONFIG1H, which no setting of the 18F2220
        // family clears: it does not have that bit.
        {"ConfigBitThePartLacks", "18F452", false, "    CONFIG OSC=HS, OSCS=OFF\n" + code,
         "PIC18F452", "PIC18F1220"},
        // ADDFSR and SUBFSR run only where the part has the extended set;
        // the 18F1220 family has no XINST bit.
        {"ExtendedWordsOnAPartWithoutTheSet", "18F4550", true,
         "    org 0\n    GOTO start\nstart:\n    ADDFSR 0, 1\n    SUBFSR 1, 2\n    RETURN\n", "",
         "PIC18F1220"},
    };
}

class Pic18Identify : public ::testing::TestWithParam<IdentifyCase> {};

TEST_P(Pic18Identify, RanksThePartTheEvidencePoints)
{
    if (!ToolAvailable("gpasm")) {
        GTEST_SKIP() << "gpasm is not installed (scripts/install-deps installs gputils)";
    }
    const IdentifyCase &c = GetParam();
    TempDir dir;
    std::string lower = c.processor;
    for (char &ch : lower) {
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    }
    std::ofstream(dir.Path() / "in.asm")
        << "    LIST P=" << c.processor << "\n    #include <p" << lower << ".inc>\n"
        << c.source << "    END\n";
    const CommandResult built =
        RunIn(dir.Path(), std::string("gpasm ") + (c.extended ? "-y " : "") + "-o in.hex in.asm");
    ASSERT_EQ(built.exitCode, 0) << built.out << built.err;
    const CommandResult identified =
        RunIn(dir.Path(), std::string(ORVANE_CLI_PATH) + " identify in.hex");
    ASSERT_EQ(identified.exitCode, 0) << identified.out << identified.err;
    if (identified.out.find("PIC18F4550") == std::string::npos) {
        GTEST_SKIP() << "no PIC18 processor data:\n" << identified.out;
    }
    std::istringstream lines(identified.out);
    std::string line;
    while (std::getline(lines, line) && !line.starts_with("processors")) {
    }
    ASSERT_TRUE(std::getline(lines, line)) << identified.out;
    if (!c.firstLineNames.empty()) {
        EXPECT_NE(line.find(c.firstLineNames), std::string::npos) << identified.out;
    }
    EXPECT_EQ(line.find(c.firstLineLacks), std::string::npos) << identified.out;
}

INSTANTIATE_TEST_SUITE_P(Pic18, Pic18Identify, ::testing::ValuesIn(IdentifyCases()),
                         [](const ::testing::TestParamInfo<IdentifyCase> &info) {
                             return info.param.name;
                         });

} // namespace
} // namespace orvane::interop
