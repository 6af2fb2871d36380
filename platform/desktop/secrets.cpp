/*
 * Seals and unseals text with one key per installation, held base64-encoded in the session
 * keyring. Both seal and unseal go through key(), which looks the key up and then answers from
 * key_ for the rest of the run. They differ in one point: seal may create a missing key, unseal
 * may not. An error from the keyring sets failed_, and from then on the object answers nullopt
 * without asking again.
 */
#include "platform/desktop/secrets.h"

#include <libsecret/secret.h>

#include "platform/common/seal.h"
#include "platform/desktop/gobj.h"

namespace rt::desktop {

namespace {

// The application and installation attributes together pick out one item, so changing the schema
// name or an attribute name leaves keys already stored unfindable. The entry with the null name
// ends the list.
const SecretSchema* schema() {
    static const SecretSchema s = {"org.pelmo.InstallationKey",
                                   SECRET_SCHEMA_NONE,
                                   {{"application", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                    {"installation", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                    {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                   0,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr};
    return &s;
}

void logLine(const std::string& line) {
    if (Platform::installed()) platform().debugLog(line);
}

}  // namespace

DesktopSecretStore::DesktopSecretStore(std::string application, std::string installation)
    : application_(std::move(application)), installation_(std::move(installation)) {}

const std::string* DesktopSecretStore::key(bool create) {
    if (key_) return &*key_;
    if (failed_) return nullptr;
    GError* raw = nullptr;
    gchar* found = secret_password_lookup_sync(schema(), nullptr, &raw, "application", application_.c_str(),
                                               "installation", installation_.c_str(), nullptr);
    GErrorPtr error(raw);
    if (error) {
        failed_ = true;
        logLine("secrets: no secret store answers (" + errorText(error.get()) + ")");
        return nullptr;
    }
    if (found) {
        gsize len = 0;
        guchar* bytes = g_base64_decode(found, &len);
        secret_password_free(found);
        // The explicit length matters: a key is raw bytes and may contain a zero.
        std::string k(reinterpret_cast<char*>(bytes), len);
        g_free(bytes);
        if (k.size() == common::kSealKeyBytes) {
            key_ = std::move(k);
            return &*key_;
        }
        logLine("secrets: the stored installation key is malformed; a new one replaces it");
    }
    // The lookup found nothing usable. A read stops here, since a new key could not open text
    // sealed with another one.
    if (!create) return nullptr;
    std::string fresh = common::newSealKey();
    // failed_ stays false here, so the next seal tries again.
    if (fresh.empty()) return nullptr;
    GChars encoded(g_base64_encode(reinterpret_cast<const guchar*>(fresh.data()), fresh.size()));
    std::string label = "Pelmo installation key (" + application_ + ")";
    raw = nullptr;
    gboolean stored = secret_password_store_sync(
        schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), encoded.get(), nullptr, &raw, "application",
        application_.c_str(), "installation", installation_.c_str(), nullptr);
    GErrorPtr storeError(raw);
    if (!stored || storeError) {
        failed_ = true;
        logLine("secrets: the secret store refused the installation key" +
                (storeError ? " (" + errorText(storeError.get()) + ")" : std::string()));
        return nullptr;
    }
    // Kept only after the keyring has accepted it; otherwise text could be sealed with a key that
    // is lost at exit.
    key_ = std::move(fresh);
    return &*key_;
}

std::optional<std::string> DesktopSecretStore::seal(std::string_view plain) {
    const std::string* k = key(true);
    if (!k) return std::nullopt;
    return common::seal(*k, plain);
}

std::optional<std::string> DesktopSecretStore::unseal(std::string_view sealed) {
    const std::string* k = key(false);
    if (!k) return std::nullopt;
    return common::unseal(*k, sealed);
}

}  // namespace rt::desktop
