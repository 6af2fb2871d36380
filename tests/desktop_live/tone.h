// A short sound file made by GStreamer itself: a tone of `buffers` × 1024 samples at 44.1 kHz (43 buffers
// ≈ 1 s), as WAV or, with `ogg`, as Ogg Vorbis (what games ship). Shared by the sound tests and the bench.
#pragma once

#include <gst/gst.h>

#include <filesystem>
#include <string>

namespace tone {

// True when the file was written.
inline bool write(const std::filesystem::path& file, int buffers, int hz = 440, bool ogg = false) {
    std::filesystem::create_directories(file.parent_path());
    std::string launch =
        "audiotestsrc num-buffers=" + std::to_string(buffers) + " freq=" + std::to_string(hz) +
        " samplesperbuffer=1024 ! audio/x-raw,rate=44100 ! " +
        (ogg ? "audioconvert ! vorbisenc ! oggmux" : "wavenc") + " ! filesink location=" + file.string();
    GstElement* gen = gst_parse_launch(launch.c_str(), nullptr);
    if (!gen) return false;
    gst_element_set_state(gen, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(gen);
    GstMessage* m =
        gst_bus_timed_pop_filtered(bus, 10 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    bool ok = m && GST_MESSAGE_TYPE(m) == GST_MESSAGE_EOS;
    if (m) gst_message_unref(m);
    gst_object_unref(bus);
    gst_element_set_state(gen, GST_STATE_NULL);
    gst_object_unref(gen);
    return ok;
}

}  // namespace tone
