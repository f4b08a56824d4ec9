#include "credentials/secret_service.hpp"

#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "base/strings.hpp"
#include "credentials/libsecret_loader.hpp"

namespace quarn::credentials {
namespace {

constexpr const char* kLoginCollection = "/org/freedesktop/secrets/collection/login";

struct ObjectUnref {
  const LibSecret* lib;
  void operator()(gpointer object) const { lib->g_object_unref(object); }
};
template <class T>
using ObjectPtr = std::unique_ptr<T, ObjectUnref>;

// Cancels the operation's GCancellable when the time limit passes, so that no call into the
// library, whatever it waits for on the bus, outlives the limit.
class CallLimit {
 public:
  CallLimit(const LibSecret* lib, std::chrono::milliseconds limit)
      : lib_(lib), cancellable_(lib->g_cancellable_new()) {
    watchdog_ = std::thread([this, limit] {
      std::unique_lock lock(mutex_);
      if (!wake_.wait_for(lock, limit, [this] { return done_; })) {
        expired_ = true;
        lib_->g_cancellable_cancel(cancellable_);
      }
    });
  }
  ~CallLimit() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    wake_.notify_all();
    watchdog_.join();
    lib_->g_object_unref(cancellable_);
  }
  CallLimit(const CallLimit&) = delete;
  CallLimit& operator=(const CallLimit&) = delete;

  GCancellable* cancellable() const { return cancellable_; }
  bool expired() const { return expired_; }

 private:
  const LibSecret* lib_;
  GCancellable* cancellable_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  std::atomic<bool> expired_{false};
  std::thread watchdog_;
};

// GLib looks for the session bus in DBUS_SESSION_BUS_ADDRESS and then in the per-user socket
// of $XDG_RUNTIME_DIR; past those it would try to launch a bus through X11, which is never
// wanted here. Without either, there is no keyring to talk to.
bool sessionBusConfigured() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && *address != '\0') return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime == '\0') return false;
  struct stat st {};
  std::string socket = std::string(runtime) + "/bus";
  return ::stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// The keyring's answers travel as D-Bus strings: UTF-8 without NUL. Anything else would be
// cut short or refused by the library, addressing another item than the one meant.
bool busText(std::string_view s) {
  return base::ValidUTF8(s) && s.find('\0') == std::string_view::npos;
}

// One session with the Secret Service: the library, the time limit and the collection.
class Session {
 public:
  explicit Session(const LibSecret* lib)
      : lib_(lib), limit_(lib, kKeyringCallLimit), collection_(nullptr, ObjectUnref{lib}) {}

  output::Status open() {
    GError* error = nullptr;
    GDBusConnection* bus = lib_->g_bus_get_sync(G_BUS_TYPE_SESSION, cancellable(), &error);
    if (bus == nullptr) return Fail(take(error));
    // GLib ends the whole process when the shared bus connection closes; losing the keyring
    // must not end the command.
    lib_->g_dbus_connection_set_exit_on_close(bus, FALSE);
    lib_->g_object_unref(bus);

    ObjectPtr<SecretService> service(
        lib_->secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, cancellable(), &error),
        ObjectUnref{lib_});
    if (!service) return Fail(take(error));

    collection_.reset(lib_->secret_collection_new_for_dbus_path_sync(
        service.get(), kLoginCollection, SECRET_COLLECTION_NONE, cancellable(), &error));
    if (!collection_) {
      if (error != nullptr) lib_->g_error_free(error);
      error = nullptr;
      collection_.reset(lib_->secret_collection_for_alias_sync(
          service.get(), "default", SECRET_COLLECTION_NONE, cancellable(), &error));
      if (!collection_) {
        if (error != nullptr) return Fail(take(error));
        return Fail(output::Errorf("the keyring has no login or default collection"));
      }
    }
    if (lib_->secret_collection_get_locked(collection_.get())) {
      return Fail(output::Errorf("the keyring collection is locked"));
    }
    return {};
  }

  SecretCollection* collection() const { return collection_.get(); }
  GCancellable* cancellable() const { return limit_.cancellable(); }

  // The error's message (or the time limit, when that is what ended the call); frees it.
  output::Error take(GError* error) const {
    std::string message = error != nullptr && error->message != nullptr
                              ? std::string(error->message)
                              : std::string("unknown keyring failure");
    if (error != nullptr) lib_->g_error_free(error);
    if (limit_.expired()) {
      return output::Errorf("the keyring did not answer within {}s", kKeyringCallLimit.count());
    }
    return output::Error(std::move(message));
  }

 private:
  const LibSecret* lib_;
  CallLimit limit_;
  ObjectPtr<SecretCollection> collection_;
};

// The library, or why the keyring cannot be reached at all. The bus is looked for first:
// loading libsecret brings GLib and a dozen libraries with it, some 10 ms of every command
// that reads its token, for nothing when no bus could carry the call.
output::Result<const LibSecret*> reachable() {
  if (!sessionBusConfigured()) {
    return Fail(output::Errorf("keyring unavailable: no D-Bus session bus"));
  }
  std::string why;
  const LibSecret* lib = loadLibSecret(&why);
  if (lib == nullptr) return Fail(output::Errorf("keyring unavailable: {}", why));
  return lib;
}

// Items carry exactly the two attributes and no schema name, so that items written under the
// same attributes by other Secret Service clients are found as well. The table borrows the
// strings, which must outlive it.
GHashTable* attributesFor(const LibSecret* lib, const std::string& service,
                          const std::string& user) {
  GHashTable* attributes = lib->g_hash_table_new(lib->g_str_hash, lib->g_str_equal);
  lib->g_hash_table_insert(attributes, const_cast<char*>("username"),
                           const_cast<char*>(user.c_str()));
  lib->g_hash_table_insert(attributes, const_cast<char*>("service"),
                           const_cast<char*>(service.c_str()));
  return attributes;
}

}  // namespace

output::Result<std::string> secretServiceLookup(std::string_view service, std::string_view user) {
  if (!busText(service) || !busText(user)) {
    return Fail(output::Errorf("keyring item key is not UTF-8 text"));
  }
  QUARN_TRY(auto lib, reachable());
  Session session(lib);
  QUARN_TRY_STATUS(session.open());

  std::string serviceText(service), userText(user);
  GHashTable* attributes = attributesFor(lib, serviceText, userText);
  GError* error = nullptr;
  // Without SECRET_SEARCH_UNLOCK: a locked item is skipped rather than unlocked by a prompt.
  GList* items =
      lib->secret_collection_search_sync(session.collection(), nullptr, attributes,
                                         SECRET_SEARCH_LOAD_SECRETS, session.cancellable(), &error);
  lib->g_hash_table_unref(attributes);
  if (error != nullptr) {
    lib->g_list_free_full(items, lib->g_object_unref);
    return Fail(session.take(error));
  }
  std::optional<std::string> secret;
  for (GList* item = items; item != nullptr && !secret; item = item->next) {
    auto* found = static_cast<SecretItem*>(item->data);
    if (lib->secret_item_get_locked(found)) continue;
    SecretValue* value = lib->secret_item_get_secret(found);
    if (value == nullptr) continue;
    gsize length = 0;
    const gchar* data = lib->secret_value_get(value, &length);
    secret = std::string(data, length);
    lib->secret_value_unref(value);
  }
  lib->g_list_free_full(items, lib->g_object_unref);
  if (!secret) return Fail(output::Errorf("no keyring item for {}", base::Quote(user)));
  return std::move(*secret);
}

output::Status secretServiceReady() {
  QUARN_TRY(auto lib, reachable());
  Session session(lib);
  return session.open();
}

output::Status secretServiceStore(std::string_view service, std::string_view user,
                                  std::string_view secret) {
  if (!busText(service) || !busText(user)) {
    return Fail(output::Errorf("keyring item key is not UTF-8 text"));
  }
  QUARN_TRY(auto lib, reachable());
  Session session(lib);
  QUARN_TRY_STATUS(session.open());

  std::string serviceText(service), userText(user);
  std::string label = fmt::format("Password for '{}' on '{}'", userText, serviceText);
  GHashTable* attributes = attributesFor(lib, serviceText, userText);
  SecretValue* value = lib->secret_value_new(secret.data(), static_cast<gssize>(secret.size()),
                                             "text/plain; charset=utf8");
  GError* error = nullptr;
  SecretItem* item =
      lib->secret_item_create_sync(session.collection(), nullptr, attributes, label.c_str(), value,
                                   SECRET_ITEM_CREATE_REPLACE, session.cancellable(), &error);
  lib->secret_value_unref(value);
  lib->g_hash_table_unref(attributes);
  if (item == nullptr) return Fail(session.take(error));
  lib->g_object_unref(item);
  return {};
}

}  // namespace quarn::credentials
