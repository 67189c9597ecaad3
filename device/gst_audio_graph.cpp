// The audio path on GStreamer: the tuner's capture device, found by "KELVO Radio" in its name,
// through the optional "ac3filter", a queue, a valve (closed while paused), a converter, a
// resampler and a volume element, into the default output.
//
// Clocking: the capture device and the output run on clocks of their own. The pipeline runs on the
// system's monotonic clock, which both sound devices follow closely; each side is slaved to it
// with skew correction, the output only once it has drifted far (a correction is heard), so the
// delay stays fixed. The pipeline keeps
// 60 ms of latency, so that capture periods that come in a little late are still played, not
// dropped; a queue lets the capture thread hand a period over at once; the output holds up to
// 150 ms so that a late wake-up of the sound server does not underrun it. (Playing whatever
// arrives, without synchronisation, looks simpler but lets every underrun add to the delay for
// good; letting the capture device's clock drive makes the output drop and insert audio.)

#include "device/audio_graph.h"

#include <gst/gst.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

namespace kv {
namespace {

constexpr const char* kDeviceName = "KELVO Radio";
constexpr const char* kSourceName = "KELVO Radio";
constexpr const char* kRendererName = "Default DirectSound Device";
constexpr const char* kExtraFilterFactory = "ac3filter";
constexpr const char* kExtraFilterName = "AC3Filter";
// The capture buffer asked of the device: 9600 bytes, 50 ms of 48 kHz 16-bit stereo, read in
// periods of 10 ms so that the buffer's size adds no delay of its own.
constexpr gint64 kCaptureBufferUs = 50000;
constexpr gint64 kCapturePeriodUs = 10000;
constexpr GstClockTime kPipelineLatency = 60 * GST_MSECOND;
// How long a run waits for the output to start.
constexpr GstClockTime kStartTimeout = 2 * GST_SECOND;
// The output's buffer and the size it is written in, in microseconds.
constexpr gint64 kOutputBufferUs = 150000;
constexpr gint64 kOutputPeriodUs = 10000;
// How far the output may drift from the pipeline's clock before it corrects itself.
constexpr gint64 kOutputDriftUs = 200000;

void ensure_gstreamer() {
    static std::once_flag once;
    std::call_once(once, [] { gst_init(nullptr, nullptr); });
}

bool has_property(GstElement* e, const char* name) {
    return g_object_class_find_property(G_OBJECT_GET_CLASS(e), name) != nullptr;
}

class GstAudioGraph final : public AudioGraph {
  public:
    GstAudioGraph() { ensure_gstreamer(); }
    ~GstAudioGraph() override { teardown(); }

    AudioBuild build(bool with_extra_filter) override {
        stop_bus_watch(); // a watch that ended on an error is collected here
        std::lock_guard lock(mutex_);
        AudioBuild result;
        pipeline_ = gst_pipeline_new("kelvo-radio");
        if (!pipeline_) return result;

        GstElement* extra = nullptr;
        if (with_extra_filter) {
            extra = gst_element_factory_make(kExtraFilterFactory, kExtraFilterName);
            if (!extra) {
                result.extra_filter_unusable = true; // not installed: go on without it
            } else if (!gst_bin_add(GST_BIN(pipeline_), extra)) {
                gst_object_unref(extra);
                result.extra_filter_unusable = true;
                return result;
            }
        }

        GstElement* renderer = make_renderer();
        if (!renderer || !gst_bin_add(GST_BIN(pipeline_), renderer)) {
            if (renderer) gst_object_unref(renderer);
            return result;
        }

        GstDeviceMonitor* monitor = gst_device_monitor_new();
        gst_device_monitor_add_filter(monitor, "Audio/Source", nullptr);
        GList* devices = gst_device_monitor_get_devices(monitor);
        bool found = false;
        bool failed = devices == nullptr;
        for (GList* d = devices; d && !found && !failed; d = d->next) {
            GstDevice* device = GST_DEVICE(d->data);
            gchar* name = gst_device_get_display_name(device);
            if (!name) {
                failed = true; // a device whose name cannot be read fails the whole build
                break;
            }
            bool match = std::strstr(name, kDeviceName) != nullptr;
            g_free(name);
            if (!match) continue;
            found = true;
            if (!connect(device, extra, renderer, result)) failed = true;
        }
        g_list_free_full(devices, gst_object_unref);
        gst_object_unref(monitor);
        result.built = found && !failed;
        // The delay the output keeps behind the capture: enough for the capture device's periods
        // to arrive in time, so that none is dropped as late.
        if (result.built) {
            gst_pipeline_set_latency(GST_PIPELINE(pipeline_), kPipelineLatency);
            GstClock* system = gst_system_clock_obtain();
            gst_pipeline_use_clock(GST_PIPELINE(pipeline_), system);
            gst_object_unref(system);
        }
        if (result.built) start_bus_watch();
        return result;
    }

    void teardown() override {
        stop_bus_watch();
        std::lock_guard lock(mutex_);
        teardown_locked();
    }

    bool exists() const override {
        std::lock_guard lock(mutex_);
        return volume_ != nullptr;
    }

    // Pausing stops the audio flow at a valve behind the capture device while the pipeline and its
    // clock keep running: a live pipeline that was itself paused would, played on, hand the output
    // audio stamped for the time before the pause, which the output drops as late.
    bool run() override {
        std::lock_guard lock(mutex_);
        if (!volume_) return false;
        g_object_set(valve_, "drop", FALSE, nullptr);
        if (gst_element_set_state(pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
            return false;
        // The output starts once its first audio has come; a valve closed before that would keep
        // it from ever starting, so a pause right after a run waits for it.
        return gst_element_get_state(pipeline_, nullptr, nullptr, kStartTimeout) !=
               GST_STATE_CHANGE_FAILURE;
    }
    bool pause() override {
        std::lock_guard lock(mutex_);
        if (!volume_) return false;
        g_object_set(valve_, "drop", TRUE, nullptr);
        return true;
    }

    bool set_level(std::int32_t level) override {
        std::lock_guard lock(mutex_);
        if (!volume_) return false;
        double factor = level <= -10000 ? 0.0 : std::pow(10.0, level / 2000.0);
        g_object_set(volume_, "volume", factor, nullptr);
        return true;
    }

  private:
    GstElement* make_renderer() {
        const char* factory = "autoaudiosink";
        if (GstElementFactory* f = gst_element_factory_find("pulsesink")) {
            factory = "pulsesink";
            gst_object_unref(f);
        }
        GstElement* sink = gst_element_factory_make(factory, kRendererName);
        if (!sink) return nullptr;
        if (has_property(sink, "buffer-time"))
            g_object_set(sink, "buffer-time", kOutputBufferUs, "latency-time", kOutputPeriodUs,
                         nullptr);
        if (has_property(sink, "drift-tolerance"))
            g_object_set(sink, "drift-tolerance", kOutputDriftUs, nullptr);
        return sink;
    }

    // Adds the capture element of `device` and links it, through `extra` when there is one, to a
    // converter, a resampler, the volume and the renderer.
    bool connect(GstDevice* device, GstElement* extra, GstElement* renderer, AudioBuild& result) {
        GstElement* source = gst_device_create_element(device, kSourceName);
        if (!source) return false;
        if (!gst_bin_add(GST_BIN(pipeline_), source)) {
            gst_object_unref(source);
            return false;
        }
        if (has_property(source, "buffer-time"))
            g_object_set(source, "buffer-time", kCaptureBufferUs, "latency-time", kCapturePeriodUs,
                         nullptr);
        // The output's clock drives the pipeline; the capture side follows it.
        if (has_property(source, "provide-clock"))
            g_object_set(source, "provide-clock", FALSE, nullptr);
        if (has_property(source, "device") && has_property(source, "current-device")) {
            gchar* name = nullptr;
            g_object_get(source, "device", &name, nullptr);
            if (name) device_name_ = name;
            g_free(name);
            source_ = source;
        }
        if (has_property(source, "client-name"))
            g_object_set(source, "client-name", "Roadelle Radio", nullptr);

        GstElement* queue = gst_element_factory_make("queue", nullptr);
        GstElement* valve = gst_element_factory_make("valve", nullptr);
        GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
        GstElement* resample = gst_element_factory_make("audioresample", nullptr);
        GstElement* volume = gst_element_factory_make("volume", "volume");
        for (GstElement* e : {queue, valve, convert, resample, volume}) {
            if (!e || !gst_bin_add(GST_BIN(pipeline_), e)) {
                if (e) gst_object_unref(e);
                return false;
            }
        }
        if (!gst_element_link_many(queue, valve, convert, nullptr)) return false;
        if (extra) {
            if (!gst_element_link(source, extra) || !gst_element_link(extra, queue)) {
                result.extra_filter_unusable = true; // the next build goes without it
                return false;
            }
        } else if (!gst_element_link(source, queue)) {
            return false;
        }
        if (!gst_element_link_many(convert, resample, volume, renderer, nullptr)) return false;
        volume_ = volume;
        valve_ = valve;
        return true;
    }

    void teardown_locked() {
        if (!pipeline_) return;
        gst_element_set_state(pipeline_, GST_STATE_NULL);
        gst_element_abort_state(pipeline_);
        gst_object_unref(pipeline_);
        pipeline_ = nullptr;
        volume_ = nullptr;
        valve_ = nullptr;
        source_ = nullptr;
        device_name_.clear();
        seen_on_device_ = false;
    }

    // The sound server moves a stream whose device went away to another one (the microphone,
    // say). The tuner's sound is gone then, and the graph ends as if the device had failed.
    // Until the stream is connected the element may name another device, so only a change after
    // it was seen on the tuner's own device counts.
    bool source_moved_locked() {
        if (!source_ || device_name_.empty()) return false;
        gchar* current = nullptr;
        g_object_get(source_, "current-device", &current, nullptr);
        bool on_ours = current && device_name_ == current;
        bool moved = current && !on_ours && seen_on_device_;
        if (on_ours) seen_on_device_ = true;
        g_free(current);
        return moved;
    }

    // An error on the pipeline's bus, or the capture device gone, ends the graph cleanly; the
    // driver notices through the tuner and rebuilds or closes.
    void start_bus_watch() {
        GstBus* bus = gst_element_get_bus(pipeline_);
        watch_stop_ = false;
        bus_thread_ = std::thread([this, bus] {
            while (!watch_stop_) {
                GstMessage* msg =
                    gst_bus_timed_pop_filtered(bus, 50 * GST_MSECOND, GST_MESSAGE_ERROR);
                if (msg) gst_message_unref(msg);
                std::lock_guard lock(mutex_);
                if (watch_stop_) break;
                if (msg || source_moved_locked()) {
                    teardown_locked();
                    break;
                }
            }
            gst_object_unref(bus);
        });
    }

    void stop_bus_watch() {
        watch_stop_ = true;
        if (bus_thread_.joinable()) bus_thread_.join();
    }

    mutable std::mutex mutex_;
    GstElement* pipeline_ = nullptr; // owned
    GstElement* volume_ = nullptr;   // in the pipeline; set once the graph is linked
    GstElement* valve_ = nullptr;    // in the pipeline; closed while paused
    GstElement* source_ = nullptr;   // in the pipeline, when it can tell which device it reads
    std::string device_name_;
    bool seen_on_device_ = false;
    std::thread bus_thread_;
    std::atomic<bool> watch_stop_{false};
};

} // namespace

std::unique_ptr<AudioGraph> make_gstreamer_audio_graph() {
    return std::make_unique<GstAudioGraph>();
}

} // namespace kv
