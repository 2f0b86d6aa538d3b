// SPDX-License-Identifier: Apache-2.0
// The Options dialog's repository test: what counts as an address, and the fetch of the system
// catalogue against the simulated repository.
#include "repository/repository_check.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "i18n/str_res.h"
#include "i18n/str_resource.h"
#include "repository/repository_trust.h"
#include "sim_repository.h"
#include "sim_signing.h"
#include "support/temp_folder.h"

namespace camlift {
namespace {

TEST(RepositoryCheck, WhatTheFieldMayHold) {
  struct Case {
    const char* text;
    TRepositoryInput expected;
  } cases[] = {
      {"", TRepositoryInput::Empty},
      {"   ", TRepositoryInput::Empty},
      {"http://firmware.example.com/FM/", TRepositoryInput::Valid},
      {" https://10.0.0.5:8080/FM ", TRepositoryInput::Valid},
      {"http://h", TRepositoryInput::Valid},
      {"ftp://firmware.example.com/FM/", TRepositoryInput::Invalid},
      {"firmware.example.com/FM/", TRepositoryInput::Invalid},
      {"file:///etc/", TRepositoryInput::Invalid},
      {"http://", TRepositoryInput::Invalid},
      {"http:///FM/", TRepositoryInput::Invalid},
      {"http://:80/FM/", TRepositoryInput::Invalid},
      {"http://a b/FM/", TRepositoryInput::Invalid},
      {"HTTP://upper.example/", TRepositoryInput::Invalid},
      {"http://user:secret@firmware.example.com/FM/", TRepositoryInput::Credentials},
      {"https://firmware.example.com@203.0.113.9/FM/", TRepositoryInput::Credentials},
      {"http://firmware.example.com/FM/a@b/", TRepositoryInput::Valid},  // "@" in the path
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, CheckRepositoryInput(c.text)) << c.text;
  // The options file keeps 2047 bytes of a value: 28 + 2019 fit, 28 + 2020 do not.
  const std::string base = "http://firmware.example.com/";
  EXPECT_EQ(TRepositoryInput::Valid, CheckRepositoryInput(base + std::string(2019, 'a')));
  EXPECT_EQ(TRepositoryInput::Invalid, CheckRepositoryInput(base + std::string(2020, 'a')));
}

const TRepositoryTrust kNoKeys = MakeRepositoryTrust("", "");

class RepositoryCheckServer : public ::testing::Test {
 protected:
  std::unique_ptr<sim::TSimRepository> Serve(std::set<sim::TRepoFault> faults = {}) {
    sim::TRepoConfig config;
    config.root = temp_.path();
    config.faults = std::move(faults);
    auto repo = std::make_unique<sim::TSimRepository>(config, recorder_);
    repo->Start();
    return repo;
  }
  test::TTempFolder temp_;
  std::shared_ptr<sim::TSimRecorder> recorder_ = std::make_shared<sim::TSimRecorder>();
};

TEST_F(RepositoryCheckServer, CountsTheSectionsOfTheSystemCatalogue) {
  std::filesystem::create_directories(temp_.path() + "system");
  test::WriteFile(temp_.path() + "system/firmware.txt",
                  "[P100]\r\nSysVer=2.0.0.1\r\n[M200]\r\nSysVer=3.0\r\n[K1]\r\nSysVer=1\r\n");
  auto repo = Serve();
  TRepositoryCheck check = CheckRepository(repo->BaseUrl(), nullptr, kNoKeys);
  EXPECT_TRUE(check.ok) << check.error;
  EXPECT_EQ(3, check.sections);
  EXPECT_EQ(repo->BaseUrl() + "system/firmware.txt", check.url);
  // Without the final "/" the same catalogue is asked.
  std::string base = repo->BaseUrl();
  base.pop_back();
  EXPECT_EQ(3, CheckRepository(base, nullptr, kNoKeys).sections);
}

TEST_F(RepositoryCheckServer, SaysWhyItFailed) {
  {
    auto repo = Serve();  // no catalogue at all
    const TRepositoryCheck check = CheckRepository(repo->BaseUrl(), nullptr, kNoKeys);
    EXPECT_FALSE(check.ok);
    EXPECT_EQ("HTTP 404", check.error);
  }
  std::filesystem::create_directories(temp_.path() + "system");
  test::WriteFile(temp_.path() + "system/firmware.txt", "[P100]\r\nSysVer=2.0.0.1\r\n");
  {
    auto repo = Serve({sim::TRepoFault::Catalog500});
    EXPECT_EQ("HTTP 500", CheckRepository(repo->BaseUrl(), nullptr, kNoKeys).error);
  }
  {
    auto repo = Serve();
    const std::string url = repo->BaseUrl();
    repo->Stop();
    const TRepositoryCheck check = CheckRepository(url, nullptr, kNoKeys);
    EXPECT_FALSE(check.ok);
    EXPECT_FALSE(check.error.empty());
  }
  EXPECT_EQ("not an http or https address", CheckRepository("ftp://x/", nullptr, kNoKeys).error);
}

// With keys configured the test asks for the signature as every upgrade does: an unsigned
// catalogue that every upgrade refuses never reads as a working repository.
TEST_F(RepositoryCheckServer, AsksForTheSignatureTheSiteAsksFor) {
  const TfrmStrRes language;  // unpacks the language files
  SetLanguage("en");
  std::filesystem::create_directories(temp_.path() + "system");
  const std::string catalogue = temp_.path() + "system/firmware.txt";
  test::WriteFile(catalogue, "[P100]\r\nSysVer=2.0.0.1\r\n");
  std::string public_key, error;
  ASSERT_TRUE(sim::RepoKeygen(temp_.path() + "key.pem", public_key, error)) << error;
  const TRepositoryTrust keys = MakeRepositoryTrust(public_key, "");
  auto repo = Serve();
  const TRepositoryCheck unsigned_check = CheckRepository(repo->BaseUrl(), nullptr, keys);
  EXPECT_FALSE(unsigned_check.ok);
  EXPECT_NE(std::string::npos,
            unsigned_check.error.find("The firmware catalogue is refused: repository keys are "
                                      "configured, but the catalogue has no signature"))
      << unsigned_check.error;
  ASSERT_TRUE(sim::RepoSign(temp_.path() + "key.pem", {catalogue}, error)) << error;
  const TRepositoryCheck signed_check = CheckRepository(repo->BaseUrl(), nullptr, keys);
  EXPECT_TRUE(signed_check.ok) << signed_check.error;
  EXPECT_EQ(1, signed_check.sections);
}

}  // namespace
}  // namespace camlift
