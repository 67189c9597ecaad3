// SPDX-License-Identifier: MIT
// The audio path on GStreamer: the tuner's capture device, found by "KELVO Radio" in its name
// (the one of the tuner that was opened, see capture_owner.h) or named by the user's setting,
// through the optional "ac3filter", a queue, a valve (closed while paused), a converter, a
// resampler and a volume element, into the default output. On the sound server, its sources and
// its output; on ALSA (no sound server), the sound cards' capture devices, GStreamer's "alsasrc",
// and "alsasink" on ALSA's "default" PCM.
//
// Clocking on the sound server: the capture device and the output run on clocks of their own. The
// pipeline runs on the system's monotonic clock, which both sound devices follow closely; each side
// is slaved to it with skew correction, the output only once it has drifted far (a correction is
// heard), so the delay stays fixed. The pipeline keeps 60 ms of latency, so that capture periods
// that come in a little late are still played, not dropped; a queue lets the capture thread hand a
// period over at once; the output holds up to 150 ms so that a late wake-up of the sound server
// does not underrun it. (Playing whatever arrives, without synchronisation, looks simpler but lets
// every underrun add to the delay for good; letting the capture device's clock drive makes the
// output drop and insert audio.)

#include "device/alsa_cards.h"
#include "device/audio_graph.h"

#include <gst/controller/gstdirectcontrolbinding.h>
#include <gst/controller/gstinterpolationcontrolsource.h>
#include <gst/gst.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kv {
namespace {

constexpr const char* kSourceName = "KELVO Radio";
constexpr const char* kRendererName = "Default DirectSound Device";
constexpr const char* kExtraFilterFactory = "ac3filter";
constexpr const char* kExtraFilterName = "AC3Filter";
// The capture buffer asked of the device: 9600 bytes, 50 ms of 48 kHz 16-bit stereo, read in
// periods of 10 ms so that the buffer's size adds no delay of its own.
constexpr gint64 kCaptureBufferUs = 50000;
constexpr gint64 kCapturePeriodUs = 10000;
constexpr GstClockTime kPipelineLatency = 60 * GST_MSECOND;
// On ALSA: the output card's buffer (150 ms, below) and what an ALSA device may hold unreported
// beyond it (one of ALSA's "file" PCMs holds a whole buffer): what plays later than this is
// dropped.
constexpr GstClockTime kAlsaLatency = 300 * GST_MSECOND;
// How long a run waits for the output to start.
constexpr GstClockTime kStartTimeout = 2 * GST_SECOND;
// The output's buffer and the size it is written in, in microseconds.
constexpr gint64 kOutputBufferUs = 150000;
constexpr gint64 kOutputPeriodUs = 10000;
// How far the output may drift from the pipeline's clock before it corrects itself.
constexpr gint64 kOutputDriftUs = 200000;
// A new level is reached over this much of the stream, from the level the stream had at the time
// it was asked for: five milliseconds, less than a step of the fade-in, so that a ramp's steps join
// up.
constexpr GstClockTime kLevelGlide = 5 * GST_MSECOND;
// How much of the stream's past the levels are kept for: the sound still on its way to the volume
// element after a stall of the streaming thread is at most the capture buffer and the latency.
constexpr GstClockTime kLevelHistory = GST_SECOND;

void ensure_gstreamer() {
    static std::once_flag once;
    std::call_once(once, [] { gst_init(nullptr, nullptr); });
}

// Owners for GStreamer and GLib objects: each drops the one reference it holds when it goes.
struct GstObjectUnref {
    void operator()(gpointer object) const { gst_object_unref(object); }
};
template <class T> using GstObjectPtr = std::unique_ptr<T, GstObjectUnref>;
struct GstMessageUnref {
    void operator()(GstMessage* message) const { gst_message_unref(message); }
};
using GstMessagePtr = std::unique_ptr<GstMessage, GstMessageUnref>;
struct GFree {
    void operator()(gpointer memory) const { g_free(memory); }
};
using GCharPtr = std::unique_ptr<gchar, GFree>;
struct GstObjectListFree {
    void operator()(GList* list) const { g_list_free_full(list, gst_object_unref); }
};
using GstObjectListPtr = std::unique_ptr<GList, GstObjectListFree>;

// Takes a newly made object into an owner; a floating reference becomes the owner's own.
template <class T> GstObjectPtr<T> adopt(T* object) {
    if (object && g_object_is_floating(object)) gst_object_ref_sink(object);
    return GstObjectPtr<T>(object);
}

// Makes an element by its factory's name, called `name` in the pipeline (GStreamer picks a name
// when null). Null, with `failure` naming the factory when one is given, when none can be made.
GstObjectPtr<GstElement> make_element(const char* factory, const char* name, std::string* failure) {
    auto element = adopt(gst_element_factory_make(factory, name));
    if (!element && failure)
        *failure = std::string("the GStreamer element \"") + factory + "\" could not be made";
    return element;
}

// The sound server's capture devices there are now, in its order. Its device provider alone is
// asked: ALSA's would list the very cards that the server plays from. The provider is started only
// for the look: GStreamer 1.22's PulseAudio provider answers a provider that is not started with a
// connection of its own that it never releases (one pa_context and its memfd a look, or when no
// server answers, the context and its main loop), while a started provider closes its connection
// when stopped. Each look connects anew, so a sound server that restarted in between is found. A
// provider that cannot start (no sound server to connect to) has no device to offer: the list is
// empty, and `no_server` says why.
GstObjectListPtr capture_devices(bool* no_server) {
    GstObjectPtr<GstDeviceProvider> provider(
        gst_device_provider_factory_get_by_name("pulsedeviceprovider"));
    if (!provider) return GstObjectListPtr();
    if (!gst_device_provider_start(provider.get())) {
        *no_server = true;
        return GstObjectListPtr();
    }
    GList* all = gst_device_provider_get_devices(provider.get());
    gst_device_provider_stop(provider.get());
    GList* sources = nullptr;
    for (GList* d = all; d; d = d->next) {
        if (gst_device_has_classes(GST_DEVICE(d->data), "Audio/Source"))
            sources = g_list_append(sources, gst_object_ref(d->data));
    }
    g_list_free_full(all, gst_object_unref);
    return GstObjectListPtr(sources);
}

bool has_property(GstElement* e, const char* name) {
    return g_object_class_find_property(G_OBJECT_GET_CLASS(e), name) != nullptr;
}

// How far ahead of the pipeline's running time the stream reaches when it meets the volume element:
// the end of each buffer there against the moment it passes, the most of it over the last second
// or two, which the buffers that pass promptly show (PulseAudio's capture element stamps its
// buffers so that they end up to some 40 ms after the moment they pass; a held-up buffer passes
// late and shows less).
class StreamLead {
  public:
    void note(GstClockTime buffer_end, GstClockTime now) {
        std::lock_guard lock(mutex_);
        if (now >= window_start_ + kWindow || now < window_start_) {
            previous_ = current_;
            current_ = kUnknown;
            window_start_ = now;
        }
        current_ = std::max(current_, GST_CLOCK_DIFF(now, buffer_end));
    }
    // A new pipeline's buffers are noted afresh.
    void reset() {
        std::lock_guard lock(mutex_);
        window_start_ = 0;
        current_ = previous_ = kUnknown;
    }
    // Nothing until a buffer has passed.
    GstClockTimeDiff get() const {
        std::lock_guard lock(mutex_);
        const GstClockTimeDiff lead = std::max(current_, previous_);
        return lead == kUnknown ? 0 : lead;
    }

  private:
    static constexpr GstClockTime kWindow = GST_SECOND;
    static constexpr GstClockTimeDiff kUnknown = G_MININT64;
    mutable std::mutex mutex_;
    GstClockTime window_start_ = 0;
    GstClockTimeDiff current_ = kUnknown, previous_ = kUnknown;
};

// The pipeline's running time now, on the system clock it runs on.
// The running time of `element` now, on the clock its pipeline runs on; 0 before it has one.
GstClockTimeDiff running_time(GstElement* element) {
    GstObjectPtr<GstClock> clock(gst_element_get_clock(element));
    if (!clock) return 0;
    return GST_CLOCK_DIFF(gst_element_get_base_time(element), gst_clock_get_time(clock.get()));
}

class GstAudioGraph final : public AudioGraph {
  public:
    explicit GstAudioGraph(AudioOutput output) : output_(output) { ensure_gstreamer(); }
    ~GstAudioGraph() override { teardown(); }

    AudioBuild build(const AudioRequest& request) override {
        stop_bus_watch(); // a watch that ended on an error is collected here
        std::lock_guard lock(mutex_);
        AudioBuild result;
        pipeline_ = adopt(gst_pipeline_new("kelvo-radio"));
        if (!pipeline_) {
            result.failure = "the pipeline could not be made";
            return result;
        }

        GstObjectPtr<GstElement> extra;
        if (request.with_extra_filter) {
            extra = make_element(kExtraFilterFactory, kExtraFilterName, nullptr);
            if (!extra) {
                result.extra_filter_unusable = true; // not installed: go on without it
            } else if (!add(extra.get(), result)) {
                result.extra_filter_unusable = true;
                return result;
            }
        }

        auto renderer = make_renderer(result.failure);
        if (!renderer || !add(renderer.get(), result)) return result;

        auto source = make_source(request, result);
        if (!source) return result;
        GstElement* capture = source.get();
        if (!connect(std::move(source), extra.get(), renderer.get(), result)) return result;
        // The devices are opened now, so that one that cannot be (a PCM that ALSA does not know, a
        // card another program holds) fails the build and says why.
        if (gst_element_set_state(pipeline_.get(), GST_STATE_READY) == GST_STATE_CHANGE_FAILURE) {
            result.failure = why_not_ready(capture);
            return result;
        }
        result.built = true;
        // The delay the output keeps behind the capture: enough for the capture device's periods
        // to arrive in time, so that none is dropped as late.
        gst_pipeline_set_latency(GST_PIPELINE(pipeline_.get()), output_ == AudioOutput::SoundServer
                                                                    ? kPipelineLatency
                                                                    : kAlsaLatency);
        // On ALSA the output card's own clock drives the pipeline, as in any ALSA player, and the
        // capture card follows it; the sound server's output is not a card's, and the system's
        // clock serves there (see the top of this file).
        if (output_ == AudioOutput::SoundServer) {
            GstObjectPtr<GstClock> system(gst_system_clock_obtain());
            gst_pipeline_use_clock(GST_PIPELINE(pipeline_.get()), system.get());
        }
        start_bus_watch();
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
        if (gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
            return false;
        // The output starts once its first audio has come; a valve closed before that would keep
        // it from ever starting, so a pause right after a run waits for it.
        return gst_element_get_state(pipeline_.get(), nullptr, nullptr, kStartTimeout) !=
               GST_STATE_CHANGE_FAILURE;
    }
    bool pause() override {
        std::lock_guard lock(mutex_);
        if (!volume_) return false;
        g_object_set(valve_, "drop", TRUE, nullptr);
        return true;
    }

    // A level is set at the point of the stream that the call's moment reaches, not on whichever
    // buffer the volume element happens to meet next: the capture device hands its sound over in
    // bursts (two 21 ms buffers every 50 ms on PulseAudio), and a busy machine holds the streaming
    // thread up now and then; a ramp stepped every 5 ms would otherwise be heard as one or two
    // jumps (a click). Sound already past the volume element keeps the level it had.
    bool set_level(std::int32_t level) override {
        std::lock_guard lock(mutex_);
        if (!volume_) return false;
        const double factor = level <= -10000 ? 0.0 : std::pow(10.0, level / 2000.0);
        auto* points = GST_TIMED_VALUE_CONTROL_SOURCE(levels_.get());
        if (GST_STATE(pipeline_.get()) != GST_STATE_PLAYING) {
            // Nothing has been captured yet: the stream starts at this level.
            gst_timed_value_control_source_unset_all(points);
            gst_timed_value_control_source_set(points, 0, factor);
            return true;
        }
        const GstClockTimeDiff reach = running_time(pipeline_.get()) + lead_.get();
        const GstClockTime at = reach > 0 ? GstClockTime(reach) : 0;
        gdouble from = factor;
        gst_control_source_get_value(levels_.get(), at, &from);
        // What was still to come of an earlier glide gives way to this one; what lies in the past
        // beyond the history goes, all but the latest point, which still holds its level.
        std::vector<GstClockTime> stale;
        GList* all = gst_timed_value_control_source_get_all(points);
        GstClockTime latest_old = GST_CLOCK_TIME_NONE;
        for (GList* l = all; l; l = l->next) {
            const GstClockTime t = static_cast<const GstTimedValue*>(l->data)->timestamp;
            if (t > at) {
                stale.push_back(t);
            } else if (at - t > kLevelHistory) {
                if (GST_CLOCK_TIME_IS_VALID(latest_old)) stale.push_back(latest_old);
                latest_old = t;
            }
        }
        g_list_free(all);
        for (GstClockTime t : stale) gst_timed_value_control_source_unset(points, t);
        gst_timed_value_control_source_set(points, at, from);
        gst_timed_value_control_source_set(points, at + kLevelGlide, factor);
        return true;
    }

  private:
    // Why the pipeline could not be readied, from the error its bus holds.
    std::string why_not_ready(GstElement* capture) {
        GstObjectPtr<GstBus> bus(gst_element_get_bus(pipeline_.get()));
        GstMessagePtr msg(gst_bus_pop_filtered(bus.get(), GST_MESSAGE_ERROR));
        std::string what = "the pipeline could not be started";
        if (msg && GST_MESSAGE_SRC(msg.get()) == GST_OBJECT(capture)) {
            gchar* device = nullptr;
            if (has_property(capture, "device")) g_object_get(capture, "device", &device, nullptr);
            GCharPtr owned(device);
            what = std::string("the capture device \"") + (owned ? owned.get() : "") +
                   "\" could not be opened";
        } else if (msg) {
            what = std::string("\"") + GST_OBJECT_NAME(GST_MESSAGE_SRC(msg.get())) +
                   "\" could not be started";
        }
        if (!msg) return what;
        GError* error = nullptr;
        gst_message_parse_error(msg.get(), &error, nullptr);
        if (error) {
            what += std::string(": ") + error->message;
            g_error_free(error);
        }
        return what;
    }

    // Adds `element` to the pipeline, which then holds a reference of its own.
    bool add(GstElement* element, AudioBuild& result) {
        if (gst_bin_add(GST_BIN(pipeline_.get()), element)) return true;
        result.failure =
            std::string("\"") + GST_ELEMENT_NAME(element) + "\" could not be added to the pipeline";
        return false;
    }

    static bool link(GstElement* from, GstElement* to, AudioBuild& result) {
        if (gst_element_link(from, to)) return true;
        result.failure = std::string("\"") + GST_ELEMENT_NAME(from) +
                         "\" could not be linked to \"" + GST_ELEMENT_NAME(to) + "\"";
        return false;
    }

    // The default output: the sound server's, or ALSA's "default" PCM.
    GstObjectPtr<GstElement> make_renderer(std::string& failure) {
        const char* factory = "autoaudiosink";
        if (output_ == AudioOutput::Alsa)
            factory = "alsasink";
        else if (GstObjectPtr<GstElementFactory> f{gst_element_factory_find("pulsesink")})
            factory = "pulsesink";
        auto sink = make_element(factory, kRendererName, &failure);
        if (!sink) return sink;
        if (output_ == AudioOutput::Alsa) {
            g_object_set(sink.get(), "device", "default", nullptr);
            // The card's clock drives the pipeline (see build): the output has nothing to follow.
            gst_util_set_object_arg(G_OBJECT(sink.get()), "slave-method", "none");
        }
        if (has_property(sink.get(), "buffer-time"))
            g_object_set(sink.get(), "buffer-time", kOutputBufferUs, "latency-time",
                         kOutputPeriodUs, nullptr);
        if (has_property(sink.get(), "drift-tolerance"))
            g_object_set(sink.get(), "drift-tolerance", kOutputDriftUs, nullptr);
        return sink;
    }

    // The capture element: of the device the request names, else of the tuner's own device.
    // Null, with the failure, when there is none.
    GstObjectPtr<GstElement> make_source(const AudioRequest& request, AudioBuild& result) {
        const char* factory = output_ == AudioOutput::Alsa ? "alsasrc" : "pulsesrc";
        std::string device = request.capture_device;
        if (device.empty() && output_ == AudioOutput::Alsa) {
            const auto candidates = alsa_capture_candidates();
            const CaptureChoice choice = choose_capture_device(candidates, request.tuner);
            if (!choice.index) {
                result.failure = choice.failure;
                return nullptr;
            }
            device = candidates[*choice.index].where;
        }
        if (!device.empty()) {
            auto source = make_element(factory, kSourceName, &result.failure);
            if (source) g_object_set(source.get(), "device", device.c_str(), nullptr);
            return source;
        }

        GstObjectListPtr devices = capture_devices(&result.no_sound_server);
        std::vector<CaptureCandidate> candidates;
        std::vector<GstDevice*> listed;
        for (GList* d = devices.get(); d; d = d->next) {
            GstDevice* dev = GST_DEVICE(d->data);
            GCharPtr name(gst_device_get_display_name(dev));
            // A device whose name cannot be read fails the whole build.
            if (!name) {
                result.failure = "the name of a capture device could not be read";
                return nullptr;
            }
            auto props =
                std::shared_ptr<GstStructure>(gst_device_get_properties(dev), [](GstStructure* p) {
                    if (p) gst_structure_free(p);
                });
            candidates.push_back(
                {name.get(), {}, [props](const char* key) -> std::optional<std::string> {
                     const gchar* value =
                         props ? gst_structure_get_string(props.get(), key) : nullptr;
                     if (!value) return std::nullopt;
                     return std::string(value);
                 }});
            listed.push_back(dev);
        }
        const CaptureChoice choice = choose_capture_device(candidates, request.tuner);
        if (!choice.index) {
            result.failure = choice.failure;
            return nullptr;
        }
        auto source = adopt(gst_device_create_element(listed[*choice.index], kSourceName));
        if (!source)
            result.failure = "the capture element of \"" + candidates[*choice.index].name +
                             "\" could not be made";
        return source;
    }

    // Adds the capture element `source` and links it, through `extra` when there is one, to a
    // queue, a valve, a converter, a resampler, the volume and the renderer.
    bool connect(GstObjectPtr<GstElement> source, GstElement* extra, GstElement* renderer,
                 AudioBuild& result) {
        if (!add(source.get(), result)) return false;
        if (has_property(source.get(), "buffer-time"))
            g_object_set(source.get(), "buffer-time", kCaptureBufferUs, "latency-time",
                         kCapturePeriodUs, nullptr);
        // The output's clock drives the pipeline; the capture side follows it.
        if (has_property(source.get(), "provide-clock"))
            g_object_set(source.get(), "provide-clock", FALSE, nullptr);
        // ALSA's capture stamps its buffers with the times its device reports, on a clock of the
        // device's own (the wall clock for some of ALSA's plugins), which the levels on the
        // stream's time line (see set_level) would not meet; stamped by the count of samples, as
        // on the sound server, they follow the pipeline's clock.
        if (has_property(source.get(), "use-driver-timestamps"))
            g_object_set(source.get(), "use-driver-timestamps", FALSE, nullptr);
        if (has_property(source.get(), "device") && has_property(source.get(), "current-device")) {
            gchar* name = nullptr;
            g_object_get(source.get(), "device", &name, nullptr);
            GCharPtr owned(name);
            if (owned) device_name_ = owned.get();
            source_ = source.get();
        }
        if (has_property(source.get(), "client-name"))
            g_object_set(source.get(), "client-name", "Roadelle Radio", nullptr);

        GstObjectPtr<GstElement> chain[] = {
            make_element("queue", "queue", &result.failure),
            make_element("valve", "valve", &result.failure),
            make_element("audioconvert", "audioconvert", &result.failure),
            make_element("audioresample", "audioresample", &result.failure),
            make_element("volume", "volume", &result.failure),
        };
        for (auto& e : chain)
            if (!e) return false;
        for (auto& e : chain)
            if (!add(e.get(), result)) return false;
        GstElement* queue = chain[0].get();
        GstElement* valve = chain[1].get();
        GstElement* convert = chain[2].get();
        GstElement* resample = chain[3].get();
        GstElement* volume = chain[4].get();
        if (!link(queue, valve, result) || !link(valve, convert, result)) return false;
        if (extra) {
            if (!link(source.get(), extra, result) || !link(extra, queue, result)) {
                result.extra_filter_unusable = true; // the next build goes without it
                return false;
            }
        } else if (!link(source.get(), queue, result)) {
            return false;
        }
        if (!link(convert, resample, result) || !link(resample, volume, result) ||
            !link(volume, renderer, result))
            return false;
        // The volume follows the levels set on the stream's time line (see set_level), linearly
        // between them; the stream starts at full level, as the element does.
        levels_ = adopt(gst_interpolation_control_source_new());
        g_object_set(levels_.get(), "mode", GST_INTERPOLATION_MODE_LINEAR, nullptr);
        gst_timed_value_control_source_set(GST_TIMED_VALUE_CONTROL_SOURCE(levels_.get()), 0, 1.0);
        if (!gst_object_add_control_binding(GST_OBJECT(volume),
                                            gst_direct_control_binding_new_absolute(
                                                GST_OBJECT(volume), "volume", levels_.get()))) {
            result.failure = "the volume element's level could not be bound to the stream's time";
            return false;
        }
        lead_.reset();
        GstObjectPtr<GstPad> pad(gst_element_get_static_pad(volume, "sink"));
        gst_pad_add_probe(pad.get(), GST_PAD_PROBE_TYPE_BUFFER, note_lead, &lead_, nullptr);
        volume_ = volume;
        valve_ = valve;
        return true;
    }

    // On the streaming thread, for each buffer that reaches the volume element.
    static GstPadProbeReturn note_lead(GstPad* pad, GstPadProbeInfo* info, gpointer lead) {
        GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        GstObjectPtr<GstElement> volume(gst_pad_get_parent_element(pad));
        if (buffer && volume && GST_BUFFER_PTS_IS_VALID(buffer) &&
            GST_BUFFER_DURATION_IS_VALID(buffer)) {
            const GstClockTimeDiff now = running_time(volume.get());
            if (now > 0)
                static_cast<StreamLead*>(lead)->note(
                    GST_BUFFER_PTS(buffer) + GST_BUFFER_DURATION(buffer), GstClockTime(now));
        }
        return GST_PAD_PROBE_OK;
    }

    void teardown_locked() {
        if (!pipeline_) return;
        gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
        gst_element_abort_state(pipeline_.get());
        volume_ = nullptr;
        valve_ = nullptr;
        source_ = nullptr;
        pipeline_.reset();
        levels_.reset();
        device_name_.clear();
        seen_on_device_ = false;
    }

    // The sound server moves a stream whose device went away to another one (the microphone,
    // say). The tuner's sound is gone then, and the graph ends as if the device had failed.
    // Until the stream is connected the element may name another device, so only a change after
    // it was seen on the tuner's own device counts.
    bool source_moved_locked() {
        if (!source_ || device_name_.empty()) return false;
        gchar* name = nullptr;
        g_object_get(source_, "current-device", &name, nullptr);
        GCharPtr current(name);
        bool on_ours = current && device_name_ == current.get();
        bool moved = current && !on_ours && seen_on_device_;
        if (on_ours) seen_on_device_ = true;
        return moved;
    }

    // An error on the pipeline's bus, or the capture device gone, ends the graph cleanly; the
    // driver notices through the tuner and rebuilds or closes.
    void start_bus_watch() {
        GstObjectPtr<GstBus> bus(gst_element_get_bus(pipeline_.get()));
        watch_stop_ = false;
        bus_thread_ = std::thread([this, bus = std::move(bus)] {
            while (!watch_stop_) {
                GstMessagePtr msg(
                    gst_bus_timed_pop_filtered(bus.get(), 50 * GST_MSECOND, GST_MESSAGE_ERROR));
                std::lock_guard lock(mutex_);
                if (watch_stop_) break;
                if (msg || source_moved_locked()) {
                    teardown_locked();
                    break;
                }
            }
        });
    }

    void stop_bus_watch() {
        watch_stop_ = true;
        if (bus_thread_.joinable()) bus_thread_.join();
    }

    const AudioOutput output_;
    mutable std::mutex mutex_;
    GstObjectPtr<GstElement> pipeline_;
    // In the pipeline, which owns them:
    GstElement* volume_ = nullptr;          // set once the graph is linked
    GstElement* valve_ = nullptr;           // closed while paused
    GstElement* source_ = nullptr;          // when it can tell which device it reads
    GstObjectPtr<GstControlSource> levels_; // the volume's levels on the stream's time line
    StreamLead lead_;                       // noted by the streaming thread
    std::string device_name_;
    bool seen_on_device_ = false;
    std::thread bus_thread_;
    std::atomic<bool> watch_stop_{false};
};

} // namespace

bool extra_filter_installed() {
    ensure_gstreamer();
    GstObjectPtr<GstElementFactory> f{gst_element_factory_find(kExtraFilterFactory)};
    return f != nullptr;
}

std::unique_ptr<AudioGraph> make_gstreamer_audio_graph(AudioOutput output) {
    return std::make_unique<GstAudioGraph>(output);
}

} // namespace kv
