// SPDX-License-Identifier: Apache-2.0
#include "fleet/history.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <set>
#include <thread>

#include "support/process.h"
#include "support/temp_folder.h"
#include "upgrade/upgrade_factory.h"
#include "upgrade/upgrade_object.h"
#include "upgrade/upgrade_thread.h"

namespace camlift {
namespace {

THistoryEntry Entry(const std::string& time, const std::string& ip) {
  THistoryEntry e;
  e.time = time;
  e.source = "batch";
  e.ip = ip;
  e.port = 8081;
  e.series = "P";
  e.model = "P100";
  e.version_before = "2.0.0.0";
  e.version_after = "2.0.0.1";
  e.firmware_file = "fw_P_sys_2.0.0.1.zip";
  e.archive_md5 = "0123456789abcdef0123456789abcdef";
  e.result = "ok";
  e.reason = "The camera now runs the version:2.0.0.1";
  e.log_file = "/data/logs/127.0.0.5-20261210.log";
  return e;
}

TEST(History, LineRoundTrip) {
  const THistoryEntry e = Entry("2026-12-10T13:21:28Z", "127.0.0.5");
  const std::string line = HistoryJsonLine(e);
  EXPECT_EQ(
      R"({"time":"2026-12-10T13:21:28Z","source":"batch","ip":"127.0.0.5","port":8081,)"
      R"("series":"P","model":"P100","versionBefore":"2.0.0.0","versionAfter":"2.0.0.1",)"
      R"("firmwareFile":"fw_P_sys_2.0.0.1.zip","archiveMd5":"0123456789abcdef0123456789abcdef",)"
      R"("result":"ok","reason":"The camera now runs the version:2.0.0.1",)"
      R"("log":"/data/logs/127.0.0.5-20261210.log"})"
      "\n",
      line);
  const auto back = ParseHistoryLine(line);
  ASSERT_TRUE(back);
  EXPECT_EQ(line, HistoryJsonLine(*back));
  // A name with a line break stays on its line.
  THistoryEntry odd = e;
  odd.model = "P100\n{\"ip\":\"x\"}";
  const std::string odd_line = HistoryJsonLine(odd);
  EXPECT_EQ(1, std::count(odd_line.begin(), odd_line.end(), '\n'));
  for (const char* bad :
       {"", "not json", "[1,2]", R"({"time":"2026-12-10T13:21:28Z"})", R"({"ip":"127.0.0.5"})"}) {
    EXPECT_FALSE(ParseHistoryLine(bad)) << bad;
  }
  // A port that is no port reads as none, never wrapped onto another camera's (2^32 + 81).
  const auto wrapped =
      ParseHistoryLine(R"({"time":"2026-12-10T13:21:28Z","ip":"127.0.0.5","port":4294967377})");
  ASSERT_TRUE(wrapped);
  EXPECT_EQ(0, wrapped->port);
}

TEST(History, DatesAndFilter) {
  struct DateCase {
    const char* text;
    bool ok;
  };
  for (const DateCase& c : {DateCase{"2026-12-10", true},
                            {"2026-12-10T13:21", true},
                            {"2026-12-10T13:21:28", true},
                            {"2026-12-1", false},
                            {"10.12.2026", false},
                            {"2026-12-10 13:21", false},
                            {"2026-12-10T13:21:2", false},
                            {"yesterday", false},
                            {"", false}}) {
    EXPECT_EQ(c.ok, IsHistoryDate(c.text)) << c.text;
  }
  const std::vector<THistoryEntry> all = {Entry("2026-12-09T23:59:59Z", "127.0.0.5"),
                                          Entry("2026-12-10T00:00:00Z", "127.0.0.6"),
                                          Entry("2026-12-10T13:21:28Z", "127.0.0.5")};
  struct FilterCase {
    const char* ip;
    const char* since;
    std::size_t count;
  };
  for (const FilterCase& c : {FilterCase{"", "", 3},
                              {"127.0.0.5", "", 2},
                              {"127.0.0.55", "", 0},
                              {"", "2026-12-10", 2},
                              {"", "2026-12-10T13:21", 1},
                              {"", "2026-12-10T13:21:29", 0},
                              {"127.0.0.6", "2026-12-10", 1}}) {
    EXPECT_EQ(c.count, FilterHistory(all, c.ip, c.since).size()) << c.ip << " " << c.since;
  }
}

// Threads of one program and two programs append at once: every line arrives whole.
TEST(History, ParallelAppendsNeverMix) {
  test::TTempFolder temp;
  const std::string path = temp.path() + "state/history.jsonl";
  THistoryEntry big = Entry("2026-12-10T13:21:28Z", "127.0.0.5");
  big.reason = std::string(6000, 'r');  // more than a pipe buffer's atomic size
  constexpr int kThreads = 4, kPerThread = 25;
  auto append_many = [&](const std::string& ip) {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        THistoryEntry e = big;
        e.ip = ip;
        for (int i = 0; i < kPerThread; ++i) {
          e.port = t * 1000 + i;
          AppendHistory(e, path);
        }
      });
    }
    for (auto& t : threads) t.join();
  };
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    append_many("127.0.0.7");
    ::_exit(0);
  }
  append_many("127.0.0.5");
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));

  const std::string text = test::ReadFile(path);
  std::set<std::pair<std::string, int>> seen;
  for (const std::string& line : test::Lines(text)) {
    const auto e = ParseHistoryLine(line);
    ASSERT_TRUE(e) << line.substr(0, 200);
    EXPECT_EQ(big.reason, e->reason);
    seen.insert({e->ip, e->port});
  }
  EXPECT_EQ(2u * kThreads * kPerThread, seen.size());
  EXPECT_EQ(2u * kThreads * kPerThread, ReadHistory(path).size());
}

// The reader of the record meets whatever lies at its place: a line that is not JSON, a line of
// a megabyte, a link, a pipe, a file of a gigabyte. It takes the records and never hangs.
TEST(History, ReadingOddFilesNeitherHangsNorCrashes) {
  test::TTempFolder temp;
  const std::string good = HistoryJsonLine(Entry("2026-12-10T13:21:28Z", "127.0.0.5"));
  const std::string mixed = temp.path() + "mixed.jsonl";
  {
    std::ofstream out(mixed, std::ios::binary);
    out << "not json\n{\"time\":1}\n"
        << std::string(1 << 20, '{') << "\n"
        << good << std::string("\0\0\0\n", 4) << good << "{\"time\":\"2026";  // cut off mid-line
  }
  EXPECT_EQ(2u, ReadHistory(mixed).size());

  const std::string link = temp.path() + "link.jsonl";
  ASSERT_EQ(0, ::symlink(mixed.c_str(), link.c_str()));
  EXPECT_TRUE(ReadHistory(link).empty());
  const std::string to_zero = temp.path() + "zero.jsonl";
  ASSERT_EQ(0, ::symlink("/dev/zero", to_zero.c_str()));
  EXPECT_TRUE(ReadHistory(to_zero).empty());
  EXPECT_FALSE(AppendHistory(Entry("2026-12-10T13:21:28Z", "127.0.0.5"), to_zero));
  const std::string fifo = temp.path() + "fifo.jsonl";
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
  EXPECT_TRUE(ReadHistory(fifo).empty());

  // A gigabyte (sparse) with one record at its end: only the end is read.
  const std::string huge = temp.path() + "huge.jsonl";
  {
    std::ofstream out(huge, std::ios::binary);
    out << good;
  }
  ASSERT_EQ(0, ::truncate(huge.c_str(), 1LL << 30));
  {
    std::ofstream out(huge, std::ios::binary | std::ios::app);
    out << "\n" << HistoryJsonLine(Entry("2026-12-11T08:00:00Z", "127.0.0.6"));
  }
  bool cut = false;
  const auto start = std::chrono::steady_clock::now();
  const std::vector<THistoryEntry> newest = ReadHistory(huge, kHistoryReadBytes, &cut);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_TRUE(cut);
  ASSERT_EQ(1u, newest.size());
  EXPECT_EQ("127.0.0.6", newest[0].ip);
  EXPECT_EQ(2u, ReadHistory(mixed, kHistoryReadBytes, &cut).size());
  EXPECT_FALSE(cut);
}

// An edited record cannot steer the terminal: control characters of any field, also the C1
// ones, become blanks in the table.
TEST(History, TableKeepsControlCharactersOffTheTerminal) {
  THistoryEntry e = Entry("2026-12-10T13:21:28Z\x1b]0;owned\x07", "127.0.0.5\x1b[2J");
  e.result =
      "ok\xC2\x9B"
      "31m";
  e.series = "\x7F";
  const std::string table = HistoryTable({e});
  EXPECT_EQ(std::string::npos, table.find('\x1b')) << table;
  EXPECT_EQ(std::string::npos, table.find('\x07'));
  EXPECT_EQ(std::string::npos, table.find('\x7F'));
  EXPECT_EQ(std::string::npos, table.find("\xC2\x9B"));
  EXPECT_NE(std::string::npos, table.find("ok 31m"));
}

// The reason and file names come from messages that may quote a URL with an account, or the
// camera's query with its password: the record keeps neither.
TEST(History, EntryNeverHoldsTheAccount) {
  auto upgrader = TUpgradeFactory::CreateUpgrader(3, true);
  ASSERT_TRUE(upgrader);
  upgrader->SetUserName("installer");
  upgrader->SetPassword("Marker-Pw-7");
  upgrader->SetIPAddress("127.0.0.5");
  upgrader->SetPort(81);
  struct Case {
    const char* log;
    const char* expected;
  };
  for (const Case& c :
       {Case{"Catalogue signature missing: https://bob:pw0rd@repo.example/FM/p/firmware.txt.sig",
             "Catalogue signature missing: https://***@repo.example/FM/p/firmware.txt.sig"},
        {"GET http://127.0.0.5:81/oem.txt?user=installer&pwd=Marker-Pw-7 failed",
         "GET http://127.0.0.5:81/oem.txt?user=installer&pwd=*** failed"},
        {"the camera said: Marker-Pw-7 is wrong", "the camera said: *** is wrong"},
        {"mail me@example.com, 2 of 3 done", "mail me@example.com, 2 of 3 done"}}) {
    TUpgradeResult result;
    result.status = TUpgradeStatus::Failed;
    result.last_log = c.log;
    const THistoryEntry e =
        HistoryEntryOf("batch", TSeries::R, *upgrader, result, "", "/logs/a.log");
    EXPECT_EQ(c.expected, e.reason);
    const std::string line = HistoryJsonLine(e);
    EXPECT_EQ(std::string::npos, line.find("Marker-Pw-7")) << line;
    EXPECT_EQ(std::string::npos, line.find("pw0rd")) << line;
  }
}

}  // namespace
}  // namespace camlift
