/*
 * Checks how much a package may write and under which names. The limit comes from the package's
 * size or from an environment variable; an ExtractionBudget then holds it, counts the bytes
 * written and asks a probe for the free disk space. checkRoom only asks and answers with an empty
 * text or the problem, while record does the counting. Names are claimed separately from bytes,
 * and a reserved name stays refused until it is released.
 */
#include <gtest/gtest.h>

#include "package/ExtractionBudget.h"
#include "tests/package/PackageBuilder.h"

using namespace packagetest;
using zip_util::ExtractionBudget;

namespace {

constexpr std::uint64_t GiB = std::uint64_t{1} << 30;
constexpr std::uint64_t MB = 1000 * 1000;

TEST(ExtractionLimit, TheDefaultIsFiftyTimesThePackageAndNeverUnderOneGibibyte) {
    // Fifty times 2 MB is 100 MB, below the floor. GiB / 50 rounds down to 21474836, and fifty
    // times that is 24 bytes short of 1 GiB; one byte more of package gives 1073741850, just past
    // it. Fifty times UINT64_MAX / 10 does not fit in 64 bits, so the limit stops at UINT64_MAX.
    const std::vector<std::pair<std::uint64_t, std::uint64_t>> cases = {
        {0, GiB},
        {2 * MB, GiB},    // the 2 MB bomb: 1 GiB, not 100 MB
        {GiB / 50, GiB},  // just under the turning point
        {GiB / 50 + 1, (GiB / 50 + 1) * 50},
        {100 * MB, 5000 * MB},
        {UINT64_MAX / 10, UINT64_MAX},  // no wrap-around
    };
    for (const auto& [packageSize, limit] : cases)
        EXPECT_EQ(zip_util::defaultExtractionLimit(packageSize), limit) << packageSize;
}

TEST(ExtractionLimit, TheVariableSetsTheLimitInBytesAndAnythingElseIsRefusedByName) {
    struct Case {
        const char* value;  // null: unset
        bool valid;
        std::uint64_t limit;
    };
    // An empty value counts as unset, while 0 is a limit like any other. 18446744073709551616 is
    // one more than 64 bits hold. The minus sign and the leading blank are refused although
    // strtoull would accept both.
    const std::vector<Case> cases = {
        {nullptr, true, GiB},
        {"", true, GiB},
        {"1048576", true, 1048576},
        {"0", true, 0},
        {"21474836480", true, 21474836480ull},
        {"18446744073709551615", true, UINT64_MAX},
        {"18446744073709551616", false, 0},
        {"1G", false, 0},
        {"-5", false, 0},
        {" 100", false, 0},
        {"12.5", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value != nullptr ? c.value : "(unset)");
        const std::string value = c.value != nullptr ? c.value : "";
        ScopedEnv env(zip_util::extractLimitVariable, c.value != nullptr ? &value : nullptr);
        // No case expects 7, so a valid value that fails to set the limit shows up.
        std::uint64_t limit = 7;
        const std::string problem = zip_util::extractionLimit(2 * MB, limit);
        EXPECT_EQ(problem.empty(), c.valid) << problem;
        if (c.valid) {
            EXPECT_EQ(limit, c.limit);
        } else {
            EXPECT_NE(problem.find("QX_REPLAY_EXTRACT_LIMIT"), std::string::npos) << problem;
            EXPECT_NE(problem.find("\"" + value + "\""), std::string::npos) << problem;
        }
    }
}

TEST(ExtractionBudget, CountsUpToTheLimitAndNotBeyond) {
    ExtractionBudget budget(100, nullptr);
    // Asking for room uses none up: after this answer the full 100 bytes are still there to
    // record. The bound itself is allowed, so with 60 written 40 more fit and 41 do not.
    EXPECT_TRUE(budget.checkRoom("/", 100).empty());
    EXPECT_TRUE(budget.record(60));
    EXPECT_TRUE(budget.checkRoom("/", 40).empty());
    const std::string problem = budget.checkRoom("/", 41);
    EXPECT_NE(problem.find("limit of 100 bytes"), std::string::npos) << problem;
    EXPECT_NE(problem.find("60 written"), std::string::npos) << problem;
    EXPECT_FALSE(budget.record(41));
    EXPECT_EQ(budget.written(), 60u) << "a refused count is not counted";
    EXPECT_TRUE(budget.record(40));
    EXPECT_FALSE(budget.record(1));
    EXPECT_EQ(budget.written(), 100u);
}

TEST(ExtractionBudget, RefusesWhatTheDiskCannotHold) {
    std::string probed;
    // The limit of 1 GiB is far above the sizes asked for, so only the probe's 5000 free bytes can
    // refuse anything. Exactly 5000 still fit.
    ExtractionBudget budget(GiB, [&](const std::string& directory, std::uint64_t& bytes) {
        probed = directory;
        bytes = 5000;
        return true;
    });
    EXPECT_TRUE(budget.checkRoom("/work/", 5000).empty());
    const std::string problem = budget.checkRoom("/work/", 5001);
    EXPECT_EQ(probed, "/work/");
    EXPECT_NE(problem.find("5000 bytes free"), std::string::npos) << problem;
    EXPECT_NE(problem.find("\"/work/\""), std::string::npos) << problem;

    ExtractionBudget unknown(GiB, [](const std::string&, std::uint64_t&) { return false; });
    EXPECT_TRUE(unknown.checkRoom("/work/", 1000000).empty())
        << "an unknown figure refuses nothing";
    std::uint64_t free = 0;
    // This asks the real file system, so the test needs some free space on the root folder's disk.
    EXPECT_TRUE(zip_util::freeSpaceOf("/", free));
    EXPECT_GT(free, 0u);
}

TEST(ExtractionBudget, ANameIsClaimedOnceWhateverItsSpelling) {
    using Claim = ExtractionBudget::Claim;
    ExtractionBudget budget(GiB, nullptr);
    EXPECT_EQ(budget.claim("tmp.rpl"), Claim::claimed);
    // Names are compared after "." parts and doubled slashes are dropped, so each of these is the
    // name claimed above.
    for (const char* same : {"tmp.rpl", "./tmp.rpl", ".//tmp.rpl", "././tmp.rpl"})
        EXPECT_EQ(budget.claim(same), Claim::taken) << same;
    EXPECT_EQ(budget.claim("sub/tmp.rpl"), Claim::claimed);
    EXPECT_EQ(budget.claim("sub//./tmp.rpl"), Claim::taken);
    EXPECT_EQ(budget.claim("TMP.RPL"), Claim::claimed) << "case-sensitive, as the file system is";
}

TEST(ExtractionBudget, AReservedNameIsRefusedUntilReleased) {
    using Claim = ExtractionBudget::Claim;
    ExtractionBudget budget(GiB, nullptr);
    budget.reserve("basedados.zip");
    EXPECT_EQ(budget.claim("./basedados.zip"), Claim::reserved);
    EXPECT_EQ(budget.claim("basedados.zip"), Claim::reserved);
    // The two refused claims did not take the name, so the first claim after the release gets it
    // and only the second finds it taken.
    budget.release("basedados.zip");
    EXPECT_EQ(budget.claim("basedados.zip"), Claim::claimed);
    EXPECT_EQ(budget.claim("basedados.zip"), Claim::taken);
}

}  // namespace
