/*
 * Tests the PIN lockout store: each check hashes the entered PIN, compares it with the stored
 * hash, and counts wrong attempts. Repeated failures climb a ladder of lock lengths. The store
 * keeps its counts in memory and persists them to a JSON file. The fixture gives each store
 * hand-moved wall and uptime clocks and a log sink. A new store is made for each attempt, so the
 * file alone carries state between attempts, much like a restart.
 */
#include "guard/pin-lockout-store.h"

#include <filesystem>
#include <functional>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "guard/pin.h"
#include "support/temp-dir.h"

using namespace gorvan;
using gorvan::testing::TempDir;
using namespace std::chrono_literals;

namespace {

// Hex salt text shared by the fixture's stored hash and every check below.
constexpr std::string_view salt = "00112233445566778899aabbccddeeff";
// Fixed wall-clock start; the expectations only depend on offsets from it.
const Timestamp start = timestampFromUnix(1'750'000'000);

// A store with clocks the test moves by hand; checks use the quick older hash.
class LockoutTest : public ::testing::Test {
protected:
    // The stored hash uses the legacy scheme, so checks that pass no key-derivation name can match
    // it with "1234".
    LockoutTest()
        : path(dir.file("Library/Application Support/Gorvan/pin-lockout.json"))
        , hash(pinHashLegacy("1234", salt))
    {
    }

    // A store as the guard has at a start: it reads the file at its first check.
    MacPINLockoutStore store()
    {
        // The clock lambdas read the fixture's fields on every call, so advance() is seen even by
        // a store already built; log lines land in `logged`.
        return MacPINLockoutStore(path, [this] { return now; }, [this] { return uptime; },
                                  [this](std::string_view line) { logged.emplace_back(line); });
    }
    // A fresh store per attempt, so counts survive only through the file.
    MacPINCheckResult attempt(std::string_view pin) { return store().check(pin, salt, hash, std::nullopt); }
    void advance(double seconds)
    {
        // Both clocks move together here; a restart is modelled by setting `uptime` alone.
        uptime += seconds;
        now += std::chrono::duration_cast<Timestamp::duration>(std::chrono::duration<double>(seconds));
    }

    TempDir dir;
    std::string path;
    std::string hash;
    Timestamp now = start;
    double uptime = 1000;
    std::vector<std::string> logged;
};

TEST_F(LockoutTest, WrongPINsClimbTheLadder)
{
    struct Step {
        double wait;
        const char* pin;
        MacPINCheckResult expected; // relative to `now` after the wait
    };
    const auto in = [](double s) { return std::chrono::duration_cast<Timestamp::duration>(std::chrono::duration<double>(s)); };
    // Five wrong PINs lock for 60 s; once a lock has ended, a single wrong PIN locks again at the
    // next rung (300 s, then 900 s, which repeats). Attempts during a lock return locked, even
    // with the right PIN, and are not counted.
    const Step steps[] = {
        {0, "0000", MacPINCheckResult::wrong(4)},
        {1, "0000", MacPINCheckResult::wrong(3)},
        {1, "0000", MacPINCheckResult::wrong(2)},
        {1, "0000", MacPINCheckResult::wrong(1)},
        {1, "0000", MacPINCheckResult::wrongNowLocked({})},   // 60 s
        {30, "1234", MacPINCheckResult::locked({})},          // 30 s left, the right PIN too
        {30, "0000", MacPINCheckResult::wrongNowLocked({})},  // lock over: 300 s at once
        {299, "0000", MacPINCheckResult::locked({})},         // 1 s left, not counted
        {1, "0000", MacPINCheckResult::wrongNowLocked({})},   // 900 s
        {900, "0000", MacPINCheckResult::wrongNowLocked({})}, // 900 s again
    };
    // Lock length in seconds for each step, used to fill `until`; the zeros belong to plain wrong
    // results and are never read.
    const double lengths[] = {0, 0, 0, 0, 60, 30, 300, 1, 900, 900};
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        advance(steps[i].wait);
        const MacPINCheckResult got = attempt(steps[i].pin);
        MacPINCheckResult expected = steps[i].expected;
        // `until` depends on `now` after the wait, so it is filled in here rather than in the
        // table.
        if (auto* locked = std::get_if<MacPINCheckResult::Locked>(&expected.value))
            locked->until = now + in(lengths[i]);
        if (auto* locked = std::get_if<MacPINCheckResult::WrongNowLocked>(&expected.value))
            locked->until = now + in(lengths[i]);
        EXPECT_EQ(got, expected);
    }
    // Eight counted failures (steps 5 and 7 met a lock and were not counted) and four lockouts;
    // the last lock was taken at the current uptime and lasts 900 s.
    EXPECT_EQ(store().readState(), (MacPINLockoutStore::State{8, 4, uptime, 900}));
}

TEST_F(LockoutTest, TheRightPINForgetsEveryCount)
{
    for (int i = 0; i < 4; ++i)
        attempt("0000");
    EXPECT_EQ(attempt("1234"), MacPINCheckResult::ok());
    // A correct PIN removes the file instead of writing zero counts.
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(attempt("0000"), MacPINCheckResult::wrong(4));

    struct stat info{};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The recreated file is readable and writable by its owner only.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST_F(LockoutTest, ALockSurvivesARestartAndRestartsInFull)
{
    for (int i = 0; i < 5; ++i)
        attempt("0000");
    // The lock was taken at uptime 1000; uptime is now 1020.
    advance(20); // 40 s of the 60 s lock left

    // The machine restarts: uptime begins again near zero, the file stays.
    uptime = 12;
    // Uptime 12 is below the recorded 1000, so the elapsed time cannot be measured; the full 60 s
    // starts again from now, and 12 is recorded as the lock's uptime.
    EXPECT_EQ(attempt("1234"), MacPINCheckResult::locked(now + 60s));
    EXPECT_EQ(store().readState().lockedAtUptime, 12.0);

    // Uptime is now 57, so 15 s of the restarted lock remain.
    advance(45);
    EXPECT_EQ(attempt("1234"), MacPINCheckResult::locked(now + 15s));
    advance(15);
    EXPECT_EQ(attempt("1234"), MacPINCheckResult::ok());
}

TEST_F(LockoutTest, ADamagedStateFileNeverStopsACheck)
{
    // Missing or non-numeric failures count as zero. Negative lockouts start at the first rung.
    // Lockouts of 99, or even the int64 maximum, stay on the 900 s rung. A 1e300 s lock taken one
    // uptime second ago is reported as ending a hundred years after now.
    const std::pair<const char*, MacPINCheckResult> cases[] = {
        {R"({"lockouts":0,"lockDuration":0})", MacPINCheckResult::wrong(4)},
        {"not json", MacPINCheckResult::wrong(4)},
        {R"({"failures":"4","lockouts":0,"lockDuration":0})", MacPINCheckResult::wrong(4)},
        {R"({"failures":4,"lockouts":-7,"lockDuration":0})", MacPINCheckResult::wrongNowLocked(start + 60s)},
        {R"({"failures":4,"lockouts":99,"lockDuration":0,"lockedAtUptime":5})", MacPINCheckResult::wrongNowLocked(start + 900s)},
        {R"({"failures":9223372036854775807,"lockouts":9223372036854775807,"lockDuration":0})",
         MacPINCheckResult::wrongNowLocked(start + 900s)},
        {R"({"failures":1,"lockouts":0,"lockDuration":1e300,"lockedAtUptime":999})",
         MacPINCheckResult::locked(start + std::chrono::duration_cast<Timestamp::duration>(std::chrono::hours(24 * 365 * 100)))},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        dir.write("Library/Application Support/Gorvan/pin-lockout.json", text);
        // `now` never moves in this test, so it stays at `start`.
        EXPECT_EQ(attempt("0000"), expected);
    }
}

TEST_F(LockoutTest, ALockHoldsWhenTheStateFileCannotBeWritten)
{
    // Two ways the write fails: the path is a directory, or its parent folder is a regular file.
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"a directory at the path", [this] { std::filesystem::create_directories(path + "/inside"); }},
        {"its folder is a regular file", [this] { path = dir.file("plain-file/pin-lockout.json"); dir.write("plain-file", "x"); }},
    };
    for (const auto& [what, block] : cases) {
        SCOPED_TRACE(what);
        path = dir.file(std::string("case-") + what + "/pin-lockout.json");
        block();
        logged.clear();
        // One store for the whole run; a fresh store per check would re-read a file that was never
        // written and lose the counts.
        MacPINLockoutStore guardStore = store();
        const auto tryPin = [&](std::string_view pin) { return guardStore.check(pin, salt, hash, std::nullopt); };

        for (std::int64_t remaining : {4, 3, 2, 1})
            EXPECT_EQ(tryPin("0000"), MacPINCheckResult::wrong(remaining));
        EXPECT_EQ(tryPin("0000"), MacPINCheckResult::wrongNowLocked(now + 60s));
        advance(59);
        EXPECT_EQ(tryPin("1234"), MacPINCheckResult::locked(now + 1s)) << "the right PIN meets the lock too";
        advance(1);
        // Once the 60 s lock has ended, one wrong PIN goes straight to the 300 s rung.
        EXPECT_EQ(tryPin("0000"), MacPINCheckResult::wrongNowLocked(now + 300s));
        EXPECT_EQ(guardStore.state(), (MacPINLockoutStore::State{6, 2, uptime, 300}));
        // Failed writes are logged once, not at each check.
        EXPECT_EQ(logged.size(), 1u) << "one line for the whole run of failed writes";
    }
}

TEST_F(LockoutTest, MemoryDecidesWhileRunningAndTheFileCarriesTheCountsOver)
{
    MacPINLockoutStore running = store();
    for (int i = 0; i < 3; ++i)
        running.check("0000", salt, hash, std::nullopt);
    // Whatever happens to the file meanwhile, the running store keeps its count.
    std::filesystem::remove(path);
    // The fourth wrong PIN, counted from memory although the file is gone.
    EXPECT_EQ(running.check("0000", salt, hash, std::nullopt), MacPINCheckResult::wrong(1));
    // The next start reads what the last write left.
    EXPECT_EQ(attempt("0000"), MacPINCheckResult::wrongNowLocked(now + 60s));
    EXPECT_TRUE(logged.empty());
}

TEST_F(LockoutTest, TheSchemeFollowsTheRecordsKeyDerivationName)
{
    const auto record = makePINRecord("482916");
    ASSERT_TRUE(record);
    // With no name the legacy hash is computed, which cannot equal the record's PBKDF2 hash.
    EXPECT_EQ(store().check("482916", record->saltHex, record->hashHex, std::nullopt), MacPINCheckResult::wrong(4));
    // Any name present, even an arbitrary one, selects the PBKDF2 check.
    EXPECT_EQ(store().check("482916", record->saltHex, record->hashHex, "any-name"), MacPINCheckResult::ok());
    // A stored hash in upper case never matches.
    std::string upper = hash;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The hex comparison is case-sensitive, and the computed hash is lower case.
    EXPECT_EQ(store().check("1234", salt, upper, std::nullopt), MacPINCheckResult::wrong(4));
}

} // namespace
