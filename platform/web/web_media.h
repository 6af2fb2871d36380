// Sound on audio elements and HTTP on fetch.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "runtime/platform/platform.h"

namespace rt::web {

class WebAudio : public Audio {
public:
    // `resolve` turns a sound's address (relative ones are below the install folder) into one the browser
    // loads.
    explicit WebAudio(std::function<String(const String&)> resolve) : resolve_(std::move(resolve)) {}
    std::shared_ptr<Sound> createSound() override;
    void setAudioPlaybackMode(const String& mode) override { mode_ = mode; }
    String audioPlaybackMode() const override { return mode_; }

    // What the audio elements report (the bindings call these). kind: 0 open, 1 complete, 2 error.
    static void soundNotice(int id, int kind, double lengthMs);
    static void channelEnded(int id);

private:
    std::function<String(const String&)> resolve_;
    String mode_ = u"ambient";
};

class WebHttp : public Http {
public:
    HttpId send(const HttpRequest& req, std::function<void(const HttpResult&)> done) override;
    void cancel(HttpId id) override;
    static void fetched(int id, int outcome, int status, const std::string& body, const std::string& error);

private:
    struct Pending {
        std::function<void(const HttpResult&)> done;
        std::string limitText, limitLogLine;
    };
    static std::map<HttpId, Pending>& pending();
};

}  // namespace rt::web
