// Runs against a real gnome-keyring on a private session bus (see keyring_test_env.sh).
#include "credentials/keyring.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/strings.hpp"
#include "credentials/env.hpp"
#include "credentials/file.hpp"
#include "credentials/test_support.hpp"
#include "fsutil/test_support.hpp"

namespace quarn::credentials {
namespace {

using fsutil::testing::TempDir;
using testing::ChainStderrCapture;
using testing::ScopedEnv;

// Runs a shell command and returns its standard output and error together.
std::string run(const std::string& command) {
  // The pointer closes the pipe with pclose, which also waits for the command to end. If popen
  // fails, the pointer is null, the loop does not run and the result is empty. In a pipeline the
  // added redirection applies to the last command only.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen((command + " 2>&1").c_str(), "r"), pclose);
  std::string out;
  // A line longer than 511 characters comes in several pieces, which the appending joins again.
  char buf[512];
  while (pipe && fgets(buf, sizeof buf, pipe.get()) != nullptr) out += buf;
  return out;
}

// A single quote cannot be escaped inside single quotes, so each one closes the string, adds an
// escaped quote and opens it again: it's becomes 'it'\''s'.
std::string shellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The items secret-tool finds for the item key, one block of "name = value" lines each.
std::vector<std::vector<std::string>> itemsFor(const std::string& itemKey) {
  std::string out = run("secret-tool search --all service quarn username " + shellQuote(itemKey));
  std::vector<std::vector<std::string>> items;
  for (const auto& line : base::Split(out, '\n')) {
    // secret-tool starts each item with its object path in brackets, so "[/" opens a new block.
    // Lines before the first such header belong to no item and are dropped.
    if (base::HasPrefix(line, "[/")) {
      items.emplace_back();
    } else if (!items.empty() && !line.empty()) {
      items.back().push_back(line);
    }
  }
  return items;
}

size_t countPrefixed(const std::vector<std::string>& lines, std::string_view prefix) {
  size_t n = 0;
  for (const auto& line : lines) n += base::HasPrefix(line, prefix) ? 1 : 0;
  return n;
}

bool has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(Keyring, StoredTokenReadsBack) {
  KeyringBackend keyring;
  // Non-ASCII letters, both kinds of quote and spaces must all come back unchanged.
  const std::string token = "tök en with 'quotes' \"and\" spaces";
  ASSERT_TRUE(keyring.Set("https://kv.example", "bot-read", token));
  auto got = keyring.Get("https://kv.example", "bot-read");
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(*got, token);
}

TEST(Keyring, ItemCarriesTheTwoAttributesAndTheLabel) {
  KeyringBackend keyring;
  ASSERT_TRUE(keyring.Set("https://kv.example:8443", "bot-item", "tok-item"));
  auto items = itemsFor("https://kv.example:8443::bot-item");
  // Asserted before items[0] is used, which would not exist if the search found nothing.
  ASSERT_EQ(items.size(), 1u);
  const auto& item = items[0];
  EXPECT_TRUE(has(item, "label = Password for 'https://kv.example:8443::bot-item' on 'quarn'"));
  EXPECT_TRUE(has(item, "secret = tok-item"));
  EXPECT_TRUE(has(item, "attribute.service = quarn"));
  EXPECT_TRUE(has(item, "attribute.username = https://kv.example:8443::bot-item"));
  // The two attributes checked above must be the only ones; a third would raise this count.
  EXPECT_EQ(countPrefixed(item, "attribute."), 2u);
  // No schema-name attribute either: secret-tool lists that one apart, so look it up by it.
  EXPECT_EQ(run("timeout 10 secret-tool search --all xdg:schema quarn").find("[/"),
            std::string::npos);
}

TEST(Keyring, SettingAgainReplacesTheItem) {
  KeyringBackend keyring;
  ASSERT_TRUE(keyring.Set("https://kv.example", "bot-replace", "first"));
  ASSERT_TRUE(keyring.Set("https://kv.example", "bot-replace", "second"));
  auto items = itemsFor("https://kv.example::bot-replace");
  // One item, not two: the second Set has to find the first item by its attributes and overwrite
  // it.
  ASSERT_EQ(items.size(), 1u);
  EXPECT_TRUE(has(items[0], "secret = second"));
  EXPECT_EQ(*keyring.Get("https://kv.example", "bot-replace"), "second");
}

TEST(Keyring, ReadsAnItemWrittenByAnotherClient) {
  // printf %s sends the token without a newline, which would otherwise become part of the secret.
  // The label differs from the one Set gives, so the lookup has to go by the service and username
  // attributes alone.
  run("printf %s other-client-token | timeout 10 secret-tool store --label=elsewhere service quarn "
      "username 'http://127.0.0.1:3456::bot-other'");
  auto got = KeyringBackend().Get("http://127.0.0.1:3456", "bot-other");
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, "other-client-token");
}

TEST(Keyring, AbsentItemAndOtherServerStringsAreNotFound) {
  KeyringBackend keyring;
  ASSERT_TRUE(keyring.Set("https://kv.example", "bot-slash", "tok"));
  // The server string is part of the item key, so a trailing slash asks for a different item.
  EXPECT_TRUE(keyring.Get("https://kv.example/", "bot-slash").error().Is(ErrNotFound));
  EXPECT_TRUE(keyring.Get("https://kv.example", "nobody").error().Is(ErrNotFound));
}

TEST(Keyring, DefaultOrderPrefersTheKeyringOverTheEnvironment) {
  TempDir dir;
  ChainStderrCapture warnings;
  // The order of this list is the order in which the chain asks its stores.
  Chain chain({std::make_shared<KeyringBackend>(), std::make_shared<EnvBackend>(),
               std::make_shared<FileBackend>(NewFileBackend(dir / "credentials.yml"))});
  ScopedEnv token("QUARN_TOKEN", "from-env");
  ASSERT_TRUE(chain.Set("https://kv.example", "bot-chain", "from-keyring"));
  EXPECT_EQ(*chain.Get("https://kv.example", "bot-chain"), "from-keyring");
  // The environment's token is not tied to a server or account, so it answers for a pair that the
  // keyring does not hold. It would have answered for bot-chain too, had it been asked first.
  EXPECT_EQ(*chain.Get("https://kv.example", "unknown-bot"), "from-env");
  // The keyring took the token: no file, no warning.
  EXPECT_TRUE(fsutil::testing::Names(dir.path()).empty());
  EXPECT_EQ(warnings.text(), "");
}

// A locked collection is neither unlocked nor prompted for: reads miss, writes fail, and the
// chain falls back to the file.
TEST(KeyringLocked, LockedItemIsNotFoundAndWritesFallBackToTheFile) {
  KeyringBackend keyring;
  // Stored while the collection is still open, so the miss further down is due to the lock and not
  // to an absent item.
  ASSERT_TRUE(keyring.Set("https://kv.example", "bot-locked", "secret"));
  // Locks the login collection through the service's own D-Bus method. This test does not unlock
  // it again, so a test that needs an open collection cannot follow it on the same bus.
  run("timeout 10 dbus-send --session --print-reply --dest=org.freedesktop.secrets "
      "/org/freedesktop/secrets org.freedesktop.Secret.Service.Lock "
      "array:objpath:/org/freedesktop/secrets/collection/login");
  // Makes sure that the lock took effect; without it, the checks below could be running against an
  // open collection.
  ASSERT_NE(
      run("timeout 10 secret-tool search service quarn username 'https://kv.example::bot-locked'")
          .find("locked"),
      std::string::npos);

  EXPECT_TRUE(keyring.Get("https://kv.example", "bot-locked").error().Is(ErrNotFound));
  auto stored = keyring.Set("https://kv.example", "bot-locked", "new");
  ASSERT_FALSE(stored);
  // Get hides why it missed, but Set passes on the keyring's reason, which the chain then quotes
  // in its warning.
  EXPECT_EQ(stored.error().message(), "the keyring collection is locked");

  TempDir dir;
  ChainStderrCapture warnings;
  Chain chain({std::make_shared<KeyringBackend>(), std::make_shared<EnvBackend>(),
               std::make_shared<FileBackend>(NewFileBackend(dir / "credentials.yml"))});
  ASSERT_TRUE(chain.Set("https://kv.example", "bot-locked", "new"));
  EXPECT_EQ(warnings.text(),
            "quarn: credential store: keyring rejected write (the keyring collection is "
            "locked); falling back to file\n");
  // The keyring still holds "secret" under this key, but locked, so the read goes on to the file.
  // This needs QUARN_TOKEN to be unset, since the environment is asked before the file.
  EXPECT_EQ(*chain.Get("https://kv.example", "bot-locked"), "new");
}

// For tests in which the keyring cannot be used. QUARN_TOKEN is unset for each test, so that a
// value from the developer's shell cannot answer before the file does.
class KeyringWithoutBus : public ::testing::Test {
 protected:
  Chain defaultOrder() {
    return Chain({std::make_shared<KeyringBackend>(), std::make_shared<EnvBackend>(),
                  std::make_shared<FileBackend>(NewFileBackend(path()))});
  }
  // The quarn directory does not exist yet, so the first write through the file backend has to
  // create it.
  std::string path() const { return dir_ / "quarn/credentials.yml"; }

  TempDir dir_;
  ScopedEnv token_{"QUARN_TOKEN", std::nullopt};
};

TEST_F(KeyringWithoutBus, UnsetBusAddressIsNoKeyring) {
  ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
  KeyringBackend keyring;
  EXPECT_TRUE(keyring.Get("https://kv.example", "bot").error().Is(ErrNotFound));
  auto stored = keyring.Set("https://kv.example", "bot", "tok");
  ASSERT_FALSE(stored);
  EXPECT_EQ(stored.error().message(), "keyring unavailable: no D-Bus session bus");
}

TEST_F(KeyringWithoutBus, DeadBusIsNoKeyring) {
  // Nothing listens at this path, so connecting fails at once, unlike the silent bus below.
  ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir_ / "no-bus-here"));
  KeyringBackend keyring;
  EXPECT_TRUE(keyring.Get("https://kv.example", "bot").error().Is(ErrNotFound));
  EXPECT_FALSE(keyring.Set("https://kv.example", "bot", "tok"));
}

// A bus that takes the connection and then never says a word: every call is abandoned at the
// time limit instead of waiting forever.
TEST_F(KeyringWithoutBus, SilentBusIsGivenUpOn) {
  const std::string socketPath = dir_ / "silent-bus";
  int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path is a small array of fixed size. The length must be strictly below it to leave room
  // for the terminating NUL, which the copy takes along as the + 1.
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // The kernel completes connections to a listening socket by itself, up to the backlog. As accept
  // is never called, a client connects, sends its greeting and gets no reply.
  ASSERT_EQ(::listen(listener, 8), 0);
  ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + socketPath);

  KeyringBackend keyring;
  // The timeout, like any other keyring failure, reads as a miss.
  EXPECT_TRUE(keyring.Get("https://kv.example", "bot").error().Is(ErrNotFound));
  auto stored = keyring.Set("https://kv.example", "bot", "tok");
  ASSERT_FALSE(stored);
  EXPECT_EQ(stored.error().message(), "the keyring did not answer within 5s");
  ::close(listener);
}

TEST_F(KeyringWithoutBus, WriteFallsBackToTheFileWithOneWarningLine) {
  ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
  ChainStderrCapture warnings;
  auto chain = defaultOrder();
  ASSERT_TRUE(chain.Set("https://kv.example", "bot", "tok"));
  // The whole captured text is compared, so a second warning would fail the test. The environment
  // store lies between the two, but the warning names only the file.
  EXPECT_EQ(warnings.text(),
            "quarn: credential store: keyring rejected write (keyring unavailable: no D-Bus "
            "session bus); falling back to file\n");
  // Read through a separate file backend, which shows that the token is in the file itself.
  EXPECT_EQ(*NewFileBackend(path()).Get("https://kv.example", "bot"), "tok");
}

TEST_F(KeyringWithoutBus, ReadsComeFromTheEnvironmentThenTheFileSilently) {
  ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
  ChainStderrCapture warnings;
  auto chain = defaultOrder();
  {
    // Overrides the fixture's unset variable for this block only.
    ScopedEnv token("QUARN_TOKEN", "env-token");
    EXPECT_EQ(*chain.Get("https://any.example", "any-bot"), "env-token");
  }
  // With the variable gone again and no file written yet, all three stores miss.
  EXPECT_TRUE(chain.Get("https://kv.example", "bot").error().Is(ErrNotFound));
  // Written straight to the file, because a Set through the chain would print the fallback warning
  // and spoil the last check.
  ASSERT_TRUE(NewFileBackend(path()).Set("https://kv.example", "bot", "file-token"));
  EXPECT_EQ(*chain.Get("https://kv.example", "bot"), "file-token");
  EXPECT_EQ(warnings.text(), "");
}

}  // namespace
}  // namespace quarn::credentials
