// SPDX-License-Identifier: Apache-2.0
#include "fleet/status_read.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "fleet/batch_resume.h"
#include "fleet/fleet_check.h"
#include "platform/timing.h"
#include "sim_camera.h"
#include "support/temp_folder.h"
#include "upgrade/upgrade_factory.h"
#include "upgrade/upgrade_object.h"

namespace camlift {
namespace {

TEST(StatusRead, StateAfterTheReads) {
  struct Case {
    bool oem_ok, version_ok;
    const char* current;
    const char* latest;
    const char* excluded;
    const char* state;
  };
  const Case cases[] = {
      {false, false, "", "", "", "unreachable"},
      {true, false, "", "", "", "unreachable"},
      {true, true, "2.0.0.0", "", "", "no firmware"},
      {true, true, "2.0.0.0", "2.0.0.1", "", "update available"},
      {true, true, "2.0.0.1", "2.0.0.0", "", "newer than the repository"},
      {true, true, "2.0.0.10", "2.0.0.9", "2.0.0.10", "newer than the repository"},
      {true, true, "V2.0.0.1", "2.0.0.1", "", "update available"},
      {true, true, "2.0.0.1 ", "2.0.0.1", "", "up to date"},
      {true, true, "2.0.0.A", "2.0.0.a", "", "up to date"},
      {true, true, "1.2.3", "2.0.0.1", "1.2.3,1.2.4", "excluded"},
      {true, true, "2.3", "2.4.0.1", "1.2.3,1.2.4", "excluded"},  // a substring is enough
      {true, true, "2.0.0.1", "2.0.0.1", "2.0.0.1", "up to date"},
  };
  for (const Case& c : cases) {
    auto upgrader = TUpgradeFactory::CreateUpgrader(2, true);
    upgrader->SetCurrentVersion(c.current);
    EXPECT_EQ(c.state, CameraStateText(StateAfterReads(*upgrader, c.oem_ok, c.version_ok, c.latest,
                                                       c.excluded)))
        << c.current << " / " << c.latest << " / " << c.excluded;
  }
}

TEST(StatusRead, UnknownSeriesAndOddAddressesAreNotRead) {
  TCameraEntry camera;
  camera.ip = "127.0.0.2";
  camera.series = TSeries::None;
  EXPECT_EQ(TCameraState::UnknownSeries, ReadCameraStatus(camera, {}).state);
  // An address from a search reply ends up in a file name: only plain IPv4 addresses are read.
  test::TTempFolder temp;
  TStatusOptions options;
  options.work_folder = temp.path();
  camera.series = TSeries::P;
  for (const char* ip : {"../../etc/x", "127.0.0.2/../a", "", "camera.local"}) {
    camera.ip = ip;
    EXPECT_EQ(TCameraState::Unreachable, ReadCameraStatus(camera, options).state) << ip;
  }
  EXPECT_TRUE(std::filesystem::is_empty(temp.path()));
}

// Closing the window during a check waits a short while, not for a silent camera's time-out.
TEST(FleetCheck, StopsWithoutWaitingForASilentCamera) {
  SetTimeScaleForTesting(0.5);  // a page read may take 10 s, the stop waits 1 s
  sim::TCameraConfig config;
  config.series = sim::TSimSeries::P;
  config.ip = "127.0.0.1";
  config.port = 0;
  config.faults = {sim::TCameraFault::NeverAnswers};
  sim::TSimCamera silent(config, nullptr);
  silent.Start();
  TCameraEntry camera;
  camera.ip = "127.0.0.1";
  camera.port = silent.http_port();
  camera.series = TSeries::P;
  auto check = std::make_unique<TFleetCheck>();
  ASSERT_TRUE(check->Start({camera}, {}));
  EXPECT_FALSE(check->Start({camera}, {}));  // one at a time
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(check->Running());
  const auto before = std::chrono::steady_clock::now();
  check.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(5000));
  silent.Stop();
  SetTimeScaleForTesting(0.01);
}

TEST(StatusRead, CsvKeepsCameraTextsHarmless) {
  TCameraStatus row;
  row.camera.ip = "127.0.0.2";
  row.camera.port = 81;
  row.camera.series = TSeries::M;
  row.model = "=HYPERLINK(\"x\")";
  row.current = "1.2,3";
  row.state = TCameraState::UpdateAvailable;
  EXPECT_EQ(
      "\xEF\xBB\xBF"
      "IP address,Port,Series,Model,Current,Catalogue,State\r\n"
      "127.0.0.2,81,M,\"'=HYPERLINK(\"\"x\"\")\",\"1.2,3\",,update available\r\n",
      StatusCsv({row}));
  row.model = "line\nbreak";
  const std::string table = StatusTable({row});
  EXPECT_EQ(2, std::count(table.begin(), table.end(), '\n')) << table;
}

TEST(BatchResume, SkipsOnlyWhatTheSummaryCallsUpgraded) {
  const TResumeSummary summary = ReadResumeSummary(R"([
    {"camera":"127.0.0.2:81","ip":"127.0.0.2","port":81,"series":"M","oldVersion":"1.2.3.4",
     "catalogueVersion":"1.2.3.5","reportedVersion":"1.2.3.5","result":"ok","reason":"",
     "log":"/l/a.log"},
    {"camera":"127.0.0.3:81","ip":"127.0.0.3","port":81,"result":"failed"},
    {"camera":"127.0.0.2:82","ip":"127.0.0.2","port":82,"result":"would upgrade 1 \u2192 2"},
    {"ip":"127.0.0.4","port":"81","result":"ok"}
  ])");
  ASSERT_TRUE(summary.ok);
  ASSERT_EQ(1u, summary.upgraded.size());
  std::vector<TCameraEntry> cameras(4);
  const std::pair<const char*, int> where[] = {
      {"127.0.0.3", 81}, {"127.0.0.2", 81}, {"127.0.0.2", 82}, {"127.0.0.4", 81}};
  for (std::size_t i = 0; i < cameras.size(); ++i) {
    cameras[i].ip = where[i].first;
    cameras[i].port = where[i].second;
    cameras[i].series = TSeries::M;
  }
  const auto left = CamerasToResume(cameras, summary);
  ASSERT_EQ(3u, left.size());
  EXPECT_EQ("127.0.0.3", left[0].ip);
  EXPECT_EQ(82, left[1].port);
  std::vector<TBatchOutcome> ran(3);
  for (std::size_t i = 0; i < ran.size(); ++i) ran[i].camera = left[2 - i];  // any order
  const auto merged = MergeResumed(cameras, summary, ran);
  ASSERT_EQ(4u, merged.size());
  EXPECT_EQ("127.0.0.3", merged[0].camera.ip);
  EXPECT_EQ("upgraded by an earlier run", merged[1].reason);
  EXPECT_EQ("1.2.3.4", merged[1].result.old_version);
  EXPECT_EQ("/l/a.log", merged[1].log_file);
  EXPECT_EQ(82, merged[2].camera.port);
  EXPECT_EQ("127.0.0.4", merged[3].camera.ip);

  for (const char* bad : {"", "{}", "not json", "{\"a\":1}"}) {
    EXPECT_FALSE(ReadResumeSummary(bad).ok) << bad;
  }
}

// A summary that does not plainly say a camera was upgraded never makes it be skipped: another
// series at the address, a second line that says otherwise, no series, another port, an
// address written differently.
TEST(BatchResume, DoubtfulSummariesSkipNothing) {
  TCameraEntry camera;
  camera.ip = "127.0.0.2";
  camera.port = 81;
  camera.series = TSeries::M;
  const std::string ok =
      R"({"ip":"127.0.0.2","port":81,"series":"M","result":"ok","reportedVersion":"1.2.3.5"})";
  struct Case {
    std::string summary;
    std::size_t left;
  };
  for (const Case& c :
       {Case{"[" + ok + "]", 0},
        {R"([{"ip":"127.0.0.2","port":81,"series":"P","result":"ok"}])", 1},
        {R"([{"ip":"127.0.0.2","port":81,"result":"ok"}])", 1},
        {R"([{"ip":"127.0.0.2","port":81,"series":"MM","result":"ok"}])", 1},
        {"[" + ok + R"(,{"ip":"127.0.0.2","port":81,"series":"M","result":"failed"}])", 1},
        {R"([{"ip":"127.0.0.2","port":81,"series":"M","result":"cancelled"},)" + ok + "]", 1},
        {R"([{"ip":"127.0.0.2","port":80,"series":"M","result":"ok"}])", 1},
        {R"([{"ip":"127.0.0.02","port":81,"series":"M","result":"ok"}])", 1},
        {R"([{"ip":" 127.0.0.2","port":81,"series":"M","result":"ok"}])", 1},
        {R"([{"ip":"127.0.0.2","port":81,"series":"M","result":"OK"}])", 1},
        {R"([{"ip":"127.0.0.2","port":81.0,"series":"M","result":"ok"}])", 1},
        {R"([{"ip":"127.0.0.2","port":4294967377,"series":"M","result":"ok"}])", 1},
        {R"([{"ip":"127.0.0.2","port":-4294967215,"series":"M","result":"ok"}])", 1}}) {
    const TResumeSummary summary = ReadResumeSummary(c.summary);
    ASSERT_TRUE(summary.ok) << c.summary;
    EXPECT_EQ(c.left, CamerasToResume({camera}, summary).size()) << c.summary;
  }
}

// --resume skips cameras only for a run of the same firmware kind from the same source: the
// summary says both on every line, and a summary that does not (an older one), or says another,
// is refused.
TEST(BatchResume, KindAndSourceMustBeThoseOfTheEarlierRun) {
  TBatchOutcome ok;
  ok.camera.ip = "127.0.0.2";
  ok.camera.port = 81;
  ok.camera.series = TSeries::M;
  ok.result.status = TUpgradeStatus::Working;
  TBatchRunFacts ui;
  ui.system = false;
  ui.repository = "http://repo.example/FM/";
  const std::string json = BatchSummaryJson({ok}, ui);
  EXPECT_NE(std::string::npos, json.find("\"kind\": \"ui\"")) << json;
  EXPECT_NE(std::string::npos, json.find("\"repository\": \"http://repo.example/FM/\"")) << json;

  TBatchRunFacts system = ui;
  system.system = true;
  TBatchRunFacts other_repository = ui;
  other_repository.repository = "http://other.example/FM/";
  TBatchRunFacts from_file = ui;
  from_file.repository.clear();
  from_file.firmware = "/media/fw.zip";
  TBatchRunFacts with_account = ui;
  with_account.repository = "http://user:secret@repo.example/FM";
  const std::string old_line = R"([{"ip":"127.0.0.2","port":81,"series":"M","result":"ok"}])";
  const std::string failed_only =
      R"([{"ip":"127.0.0.2","port":81,"series":"M","result":"failed","kind":"system"}])";
  struct Case {
    const char* name;
    std::string summary;
    TBatchRunFacts now;
    std::string mismatch;
  };
  const Case cases[] = {
      {"the same run", json, ui, ""},
      {"the same repository, typed with an account and no final slash", json, with_account, ""},
      {"a ui summary for a system batch", json, system,
       "it is the summary of a UI firmware batch, this run upgrades system firmware"},
      {"another repository", json, other_repository,
       "its cameras were upgraded from the repository http://repo.example/FM/, this run uses "
       "the repository http://other.example/FM/"},
      {"a firmware file instead", json, from_file,
       "its cameras were upgraded from the repository http://repo.example/FM/, this run uses "
       "the firmware file /media/fw.zip"},
      {"an older summary", old_line, ui,
       "it does not say which firmware kind and repository its cameras were upgraded with "
       "(written by an older version); run the batch without --resume"},
      {"nothing to skip", failed_only, ui, ""},
  };
  for (const Case& c : cases) {
    const TResumeSummary summary = ReadResumeSummary(c.summary);
    ASSERT_TRUE(summary.ok) << c.name;
    EXPECT_EQ(c.mismatch, ResumeMismatch(summary, c.now)) << c.name;
  }
  // Two runs joined into one summary.
  const TResumeSummary mixed = ReadResumeSummary(
      R"([{"ip":"127.0.0.2","port":81,"series":"M","result":"ok","kind":"ui","repository":"r"},)"
      R"({"ip":"127.0.0.3","port":81,"series":"M","result":"ok","kind":"system","repository":"r"}])");
  EXPECT_NE("", ResumeMismatch(mixed, ui));
  EXPECT_EQ("http://repo.example/FM/", RepositoryForSummary("http://u:p@repo.example/FM"));
}

}  // namespace
}  // namespace camlift
