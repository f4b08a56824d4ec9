/*
 * Runs CALocationsFromEnvironment against real files, links and FIFOs in a temporary directory.
 * The fixture builds the tree before the test and afterwards clears both variables and deletes it.
 * A single table drives the test: each row sets the variables, then expects either the same values
 * back or an exact error message.
 */
#include "client/ca_locations.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace quarn::client {
namespace {

namespace fs = std::filesystem;

struct CALocationsTest : ::testing::Test {
  fs::path dir;
  void SetUp() override {
    // The process ID keeps test processes running at once apart; remove_all clears what an earlier
    // run with the same ID left behind.
    dir = fs::temp_directory_path() / ("ca-locations-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "certs");
    std::ofstream(dir / "ca.pem") << "-----BEGIN CERTIFICATE-----\n";
    std::ofstream(dir / "certs" / "ca.pem") << "-----BEGIN CERTIFICATE-----\n";
    // A link to a regular file, which has to be accepted because links are followed.
    fs::create_symlink(dir / "certs" / "ca.pem", dir / "certs" / "0123abcd.0");
    fs::create_directories(dir / "fifos");
    mkfifo((dir / "fifos" / "0123abcd.0").c_str(), 0600);
    mkfifo((dir / "ca.fifo").c_str(), 0600);
  }
  void TearDown() override {
    ::unsetenv("SSL_CERT_FILE");
    ::unsetenv("SSL_CERT_DIR");
    fs::remove_all(dir);
  }
  // An empty value unsets the variable, so a row never inherits a setting from the row before.
  void set(const char* name, const std::string& value) {
    if (value.empty()) {
      ::unsetenv(name);
    } else {
      ::setenv(name, value.c_str(), 1);
    }
  }
};

TEST_F(CALocationsTest, RegularFilesAndDirectoriesPassAndWhatCouldStallTLSIsRefused) {
  std::string d = dir.string();
  struct Case {
    std::string file, certDir;
    std::string error;  // empty: accepted as given
  };
  // The third row mixes a missing directory with a good one: the missing name is skipped, the
  // other is still checked, and both come back. In the last row certs passes and the FIFO inside
  // fifos is refused, which shows that checking goes on past the first directory.
  const Case cases[] = {
      {"", "", ""},
      {d + "/ca.pem", d + "/certs", ""},
      {d + "/missing.pem", d + "/missing:" + d + "/certs", ""},
      {d + "/ca.fifo", "",
       "SSL_CERT_FILE \"" + d + "/ca.fifo\": not a regular file — TLS set-up would wait on it"},
      {"/dev/zero", "",
       "SSL_CERT_FILE \"/dev/zero\": not a regular file — TLS set-up would wait on it"},
      {d + "/certs", "",
       "SSL_CERT_FILE \"" + d + "/certs\": not a regular file — TLS set-up would wait on it"},
      {"", d + "/ca.fifo",
       "SSL_CERT_DIR \"" + d + "/ca.fifo\": not a directory — TLS set-up would wait on it"},
      {"", d + "/certs:" + d + "/fifos",
       "SSL_CERT_DIR entry \"" + d +
           "/fifos/0123abcd.0\": not a regular file — TLS set-up would wait on it"},
  };
  for (const auto& c : cases) {
    set("SSL_CERT_FILE", c.file);
    set("SSL_CERT_DIR", c.certDir);
    auto got = CALocationsFromEnvironment();
    if (c.error.empty()) {
      // ASSERT rather than EXPECT, since got holds no value to read after a failure.
      ASSERT_TRUE(got) << got.error().message();
      EXPECT_EQ(got->file, c.file);
      EXPECT_EQ(got->dir, c.certDir);
    } else {
      ASSERT_FALSE(got) << c.error;
      EXPECT_EQ(got.error().message(), c.error);
    }
  }
}

}  // namespace
}  // namespace quarn::client
