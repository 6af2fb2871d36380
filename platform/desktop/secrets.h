// The desktop's secret store: the installation key lives in the session's Secret Service (a keyring,
// through libsecret), never in Pelmo's own files; sealing is AES-256-GCM with that key.
#pragma once

#include <optional>
#include <string>

#include "runtime/platform/platform.h"

namespace rt::desktop {

class DesktopSecretStore : public SecretStore {
public:
    // `installation` tells installations apart in the keyring (the data folder of the run).
    DesktopSecretStore(std::string application, std::string installation);
    std::optional<std::string> seal(std::string_view plain) override;
    std::optional<std::string> unseal(std::string_view sealed) override;

private:
    // Looked up once; made and stored on first need. nullopt for the run when no keyring answers.
    const std::string* key(bool create);

    std::string application_, installation_;
    std::optional<std::string> key_;
    bool failed_ = false;
};

}  // namespace rt::desktop
