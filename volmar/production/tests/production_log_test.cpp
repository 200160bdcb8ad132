/*
 * Checks that a production record survives ToJsonLine and FromJsonLine field for field, that older
 * lines without newer keys still read and bad lines throw ProductionError, and that ProductionLog
 * appends in order, reads back the last records, skips a damaged line with one note, leaves only
 * whole lines when appends are killed and names its file when the state folder takes no writes.
 * Every test builds on the ProductionTest fixture's project file and state folder.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "common/checksums.h"
#include "volmar/production/production_files.h"
#include "volmar/production/production_log.h"
#include "volmar/production/production_record.h"
#include "volmar/production/tests/production_test_support.h"

namespace volmar::testing {
namespace {

using ::testing::HasSubstr;

class ProductionLogTest : public ProductionTest {
 protected:
  // A record of a good run with every field set.
  ProductionRecord Sample(std::uint64_t serial) {
    // Begin reads the fixture's project file, so projectSha256 is set.
    ProductionRecord record = ProductionRecord::Begin(project_);
    const std::vector<std::uint8_t> flash{0x0C, 0x94, 0x34, 0x00, 0xFF};
    // A space and quotes in the file name exercise JSON escaping.
    record.AddImage("flash", "nav \"main\".hex", flash);
    record.serial = serial;
    record.chip = "ATmega128";
    record.signature = {0x1E, 0x97, 0x02};
    record.port = 3;
    record.portDevice = "/dev/pts/7";
    record.boardVersion = "10c";
    record.AddStep("Erase", StepResult::Passed);
    record.AddStep("Program Flash", StepResult::Passed);
    record.station["ip"] = "10.0.0.1";
    record.Finish(RunOutcome::Good);
    return record;
  }
};

TEST_F(ProductionLogTest, ARecordReadsBackAsItWasWritten) {
  ProductionRecord record = Sample(41);
  // Turned into a failed run after Finish so the error field and its rendering are covered.
  record.outcome = RunOutcome::Failed;
  // A line break and quotes inside a value must be escaped for the record to stay on one line.
  record.error = "Connection error\nline two, \"quoted\"";
  const std::string line = ToJsonLine(record);
  EXPECT_EQ(line.find('\n'), std::string::npos) << "one record, one line";
  EXPECT_EQ(FromJsonLine(line), record);
  // The bytes programmed are known by zlib's CRC-32 and the project by its
  // SHA-256, so that anyone can check them with crc32 and sha256sum.
  EXPECT_EQ(record.images.at(0).crc32, common::Crc32(std::string_view("\x0C\x94\x34\x00\xFF", 5)));
  EXPECT_EQ(record.projectSha256, common::FileSha256Hex(project_).value());
  EXPECT_THAT(RenderRecord(record), HasSubstr("41"));
  EXPECT_THAT(RenderRecord(record), HasSubstr("Connection error"));
}

TEST_F(ProductionLogTest, AnOlderLineWithoutTheNewerKeysStillReads) {
  const ProductionRecord record = FromJsonLine(R"({"start":"2026-12-01T08:00:00.000Z","outcome":"good"})");
  EXPECT_EQ(record.outcome, RunOutcome::Good);
  EXPECT_FALSE(record.serial);
  EXPECT_TRUE(record.images.empty());
}

TEST_F(ProductionLogTest, BadLinesAreErrorsThatSayWhy) {
  // Empty, not JSON, an array rather than an object, an unknown outcome, and a serial given as a
  // string.
  for (const char* line : {"", "not json", "[1,2]", R"({"outcome":"maybe"})", R"({"serial":"x"})"}) {
    EXPECT_THROW(FromJsonLine(line), ProductionError) << line;
  }
}

TEST_F(ProductionLogTest, AppendsInOrderAndSkipsADamagedLineWithANote) {
  ProductionLog log;
  EXPECT_EQ(log.Path(), StateFolder() / "production.jsonl");
  // Before Prepare and before any append the log file may not exist; reading it then gives no
  // records rather than an error.
  EXPECT_TRUE(log.ReadLast(10).records.empty()) << "a log not yet written holds none";
  log.Prepare();
  log.Append(Sample(1));
  // A disk that filled up mid-line: the next record still starts a line.
  {
    std::ofstream out(log.Path(), std::ios::app | std::ios::binary);
    // Half a record without a line end, as a full disk would leave it.
    out << R"({"serial":2,"outc)";
  }
  log.Append(Sample(3));
  log.Append(Sample(4));
  // The last two in file order, oldest first.
  const ProductionLog::Reading last = log.ReadLast(2);
  ASSERT_EQ(last.records.size(), 2u);
  EXPECT_EQ(last.records[0].serial, 3u);
  EXPECT_EQ(last.records[1].serial, 4u);
  const ProductionLog::Reading all = log.ReadLast(10);
  ASSERT_EQ(all.records.size(), 3u);
  EXPECT_EQ(all.records[0].serial, 1u);
  // The half line is the only one skipped, and it gives exactly one note.
  EXPECT_EQ(all.notes.size(), 1u);
}

// Appends killed at random moments never leave half a record: every line
// of the log reads.
TEST_F(ProductionLogTest, KilledAppendsLeaveOnlyWholeLines) {
  ProductionLog log;
  log.Prepare();
  const ProductionRecord record = Sample(7);
  for (int round = 0; round < 40; ++round) {
    int started[2];
    // The pipe tells the parent the child has finished one whole append, so the log is never
    // empty.
    ASSERT_EQ(::pipe(started), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(started[0]);
      log.Append(record);
      const char one = '1';
      if (::write(started[1], &one, 1) != 1) ::_exit(1);
      // Appends until the kill arrives.
      for (;;) log.Append(record);
    }
    ::close(started[1]);
    // The kill falls anywhere in the appends that follow the first.
    char one = 0;
    ASSERT_EQ(::read(started[0], &one, 1), 1);
    ::close(started[0]);
    ::usleep(static_cast<useconds_t>(round * 97 % 2000));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
  }
  const std::string text = ReadFile(log.Path());
  ASSERT_FALSE(text.empty());
  // The log ends with a line end, so no append was cut off by the kill.
  EXPECT_EQ(text.back(), '\n');
  // 1 << 20 is far more than the rounds can write, so every line is read.
  const ProductionLog::Reading reading = log.ReadLast(1u << 20);
  EXPECT_TRUE(reading.notes.empty()) << reading.notes.front();
  EXPECT_GT(reading.records.size(), 0u);
}

TEST_F(ProductionLogTest, AStateFolderThatTakesNoWritesIsReported) {
  fs::create_directories(StateFolder());
  GiveToPlainUser(dir_);
  // Read and search only, no write, for the plain user who now owns the folder.
  fs::permissions(StateFolder(), fs::perms::owner_read | fs::perms::owner_exec);
  // Run as a plain user because root's writes are not stopped by a missing write bit.
  const std::string report = RunAsPlainUser([] {
    try {
      ProductionLog().Prepare();
      return std::string("prepared");
    } catch (const ProductionError& error) {
      return std::string(error.what());
    }
  });
  // The error names the log's file so the operator knows what failed.
  EXPECT_THAT(report, HasSubstr("production.jsonl"));
  EXPECT_THAT(report, ::testing::Not(HasSubstr("prepared")));
}

}  // namespace
}  // namespace volmar::testing
