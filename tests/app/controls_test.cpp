// SPDX-License-Identifier: MIT
// Station buttons (press, hold, store), seek and steps, volume with its repeat schedule, mute, and
// what each hot-key message does. Time is the test's: holds are measured on the window's clock and
// timer ticks are called by the test.

#include "proto/si47xx.h"
#include "tests/app/window_fixture.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <fstream>

namespace kv::test {
namespace {

using namespace std::chrono_literals;

// These tests drive the window's handlers directly, or through simulated mouse events, and then
// check the effects in the window, the device and the reports the tuner model received. The usual
// path is to make the window, open the radio, take `mark()`, act, and count only the commands that
// arrived after the mark. The two hold helpers stand in for the event loop: they call the tick
// handlers themselves, so a hold lasting seconds costs no real time. Two tests clear the
// platform's clock and pump the event loop instead, to cover the timers as they really fire.
class Controls : public WindowFixture {
  protected:
    // Frequencies of the tune commands the tuner received since report `index`.
    std::vector<int> tunes_since(std::size_t index) const {
        // The frequency travels high byte first in bytes 4 and 5, in units of 10 kHz: 0x28 and
        // 0x82 give 0x2882, which is 10370, or 103.7 MHz. The order of arrival is kept, so
        // comparing with a one-element vector also proves that no second tune was sent.
        std::vector<int> out;
        for (const auto& r : received_since(index))
            if (r[1] == proto::SI47_PASSTHROUGH && r[2] == si47::FM_TUNE_FREQ)
                out.push_back(r[4] << 8 | r[5]);
        return out;
    }
    // Counts seek starts in either direction; the direction itself is not looked at, so an up and
    // a down seek both count as 1.
    int seeks_since(std::size_t index) const {
        int n = 0;
        for (const auto& r : received_since(index))
            n += r[1] == proto::SI47_PASSTHROUGH && r[2] == si47::FM_SEEK_START;
        return n;
    }
    // The number of reports received so far, which is also the index of the next one. Take it
    // after opening and tuning, or the commands from the set-up are counted as results of the
    // action under test.
    std::size_t mark() const { return model.received().size(); }

    // A press on station button `num` held for `held`, with the hold timer ticking every 100 ms.
    void hold_station_button(std::int32_t num, std::chrono::milliseconds held) {
        // `num` is the button's number from 1, while the preset arrays count from 0: button 5
        // belongs to `radio_stations[4]`.
        form->station_button_MouseDown(num);
        EXPECT_TRUE(form->stations_butons_timer->isActive());
        std::chrono::milliseconds t{0};
        // The timer is checked again before each tick because the store stops it. A hold of 1400
        // ms gives 14 ticks; one of 1700 ms on an open radio gives 15, the last at 1500 ms storing
        // the preset.
        while (t + 100ms <= held && form->stations_butons_timer->isActive()) {
            clock.advance(100ms);
            t += 100ms;
            form->stations_butons_timer_Tick();
        }
        // The rest of the hold passes without ticks, so the release sees the full time: 200 ms
        // remain of 1700 ms when the store came at 1500 ms.
        clock.advance(held - t);
        form->station_button_MouseUp(num);
    }

    // Holds "+" (or "-") for `held`, ticking its timer at the periods it sets itself. Returns
    // the moments of the changes after the press.
    std::vector<int> hold_volume_button(bool up, std::chrono::milliseconds held) {
        QTimer* timer = up ? form->volume_up_timer : form->volume_down_timer;
        up ? form->volume_up_button_MouseDown() : form->volume_down_button_MouseDown();
        std::vector<int> changes;
        int t = 0;
        // The interval is read afresh on each round because a tick may shorten it. A tick that
        // would fall after `held` is not given: with 1000 ms the ticks come at 333, 666 and 916,
        // and the next, due at 1166, is left out.
        while (timer->isActive() && t + timer->interval() <= held.count()) {
            t += timer->interval();
            up ? form->volume_up_timer_Tick() : form->volume_down_timer_Tick();
            changes.push_back(t);
        }
        up ? form->volume_up_button_MouseUp() : form->volume_down_button_MouseUp();
        // The release must stop the timer, or the volume would go on changing with the button up.
        EXPECT_FALSE(timer->isActive());
        return changes;
    }

    // Returns once the device reports the frequency, since steps and stores start from
    // `radio_data.freq`. The function is void because ASSERT_TRUE returns without a value when it
    // fails.
    void open_on(int freq) {
        open_by_tick();
        device->tune(static_cast<std::uint32_t>(freq));
        ASSERT_TRUE(poll_until([&] { return device->radio_data.freq == freq; }));
    }
};

// ---- Station buttons ----

TEST_F(Controls, AShortPressTunesItsPresetAndMakesItCurrent) {
    make_window();
    radio_stations[4] = 10150;
    open_by_tick();
    const auto before = mark();
    // The deque and the index get non-initial values so that the checks below show the press
    // clearing them, not merely finding them empty.
    radio_stat_deque.push_back({20, 100});
    form->rt_curr_index = 7;
    // 1400 ms is one tick short of the 1500 ms that would store the preset.
    hold_station_button(5, 1400ms);
    EXPECT_EQ(tunes_since(before), std::vector<int>{10150});
    EXPECT_EQ(form->curr_radio_station_index, 4);
    EXPECT_EQ(form->rt_curr_index, 0);
    EXPECT_TRUE(radio_stat_deque.empty());
    EXPECT_FALSE(form->station_button_saved);
    EXPECT_TRUE(sounds.empty());
    // The next-preset key then tunes preset 6.
    form->WndProc({app::WM_HOTKEY, 107});
    EXPECT_EQ(form->curr_radio_station_index, 5);
}

TEST_F(Controls, AHoldStoresTheTunedFrequencyPlaysTheSoundAndDoesNotTune) {
    std::ofstream(settings_dir.file("added.wav")) << "RIFF";
    make_window();
    open_on(10370);
    const auto before = mark();
    // The store comes with the first tick at or after 1.5 s.
    form->station_button_MouseDown(3);
    // Fourteen ticks reach 1400 ms, where the preset must still hold its old 9030; the single tick
    // after the loop reaches 1500 ms and stores 10370.
    for (int k = 0; k < 14; ++k) {
        clock.advance(100ms);
        form->stations_butons_timer_Tick();
    }
    EXPECT_EQ(radio_stations[2], 9030u);
    EXPECT_TRUE(form->stations_butons_timer->isActive());
    clock.advance(100ms);
    form->stations_butons_timer_Tick();
    EXPECT_EQ(radio_stations[2], 10370u);
    EXPECT_FALSE(form->stations_butons_timer->isActive());
    EXPECT_EQ(sounds, std::vector<std::string>{settings_dir.file("added.wav")});
    clock.advance(200ms);
    // The release after a store must neither tune nor leave the saved flag set, otherwise the next
    // short press could be taken for the end of a hold.
    form->station_button_MouseUp(3);
    EXPECT_TRUE(tunes_since(before).empty());
    EXPECT_EQ(form->curr_radio_station_index, 2);
    EXPECT_FALSE(form->station_button_saved);
    // The button shows it at the next refresh, and the file gets it at close.
    form->radio_data_timer_Tick();
    // The label is in MHz: 10370 divided by 100, without a trailing zero.
    EXPECT_EQ(form->station_buttons[2]->text(), "103.7");
}

TEST_F(Controls, AHoldOf1700msWithoutTheSoundFileStoresSilently) {
    make_window();
    open_on(9520);
    const auto before = mark();
    hold_station_button(10, 1700ms);
    EXPECT_EQ(radio_stations[9], 9520u);
    EXPECT_TRUE(sounds.empty());
    EXPECT_TRUE(tunes_since(before).empty());
}

TEST_F(Controls, AHoldWhileClosedDoesNothingAtAll) {
    std::ofstream(settings_dir.file("added.wav")) << "RIFF";
    make_window();
    // The helper still expects the timer to start on this press, so it is the ticks and the
    // release that must do nothing with the radio closed. 2000 ms is well past the store time.
    hold_station_button(2, 2000ms);
    for (std::uint32_t p : radio_stations) EXPECT_EQ(p, 9030u);
    // -1 means that no preset is current.
    EXPECT_EQ(form->curr_radio_station_index, -1);
    EXPECT_TRUE(sounds.empty());
    EXPECT_FALSE(form->station_button_saved);
    EXPECT_EQ(backend->opens, 0);
}

TEST_F(Controls, TheHoldTimerTicksEvery100msOfRealTime) {
    auto p = test_platform();
    p.clock = nullptr; // the steady clock, as in use
    make_window(p);
    open_on(9520);
    int ticks = 0;
    int ticks_at_store = 0;
    // Remembers the number of the first tick at which the preset is seen stored; 0 stands for not
    // yet, and is what the wait below watches.
    QObject::connect(form->stations_butons_timer, &QTimer::timeout, [&] {
        ++ticks;
        if (radio_stations[1] == 9520u && ticks_at_store == 0) ticks_at_store = ticks;
    });
    // Taken before the press, and `held` after the store is seen, so the measured time cannot come
    // out shorter than the hold the window timed.
    const auto pressed = std::chrono::steady_clock::now();
    QTest::mousePress(form->station_buttons[1], Qt::LeftButton);
    ASSERT_TRUE(pump_until([&] { return ticks_at_store != 0; }));
    const auto held = std::chrono::steady_clock::now() - pressed;
    QTest::mouseRelease(form->station_buttons[1], Qt::LeftButton);
    // Stored at the first tick at or after 1.5 s: the 15th when every tick is on time (the 16th
    // when one comes a hair early, fewer when some come late on a busy machine).
    EXPECT_GE(held, 1500ms);
    EXPECT_GE(ticks_at_store, 12);
    EXPECT_LE(ticks_at_store, 16);
    EXPECT_FALSE(form->stations_butons_timer->isActive());
}

TEST_F(Controls, MouseButtonsOnTheStationButtonReachTheHandlers) {
    make_window();
    radio_stations[0] = 8800;
    open_by_tick();
    const auto before = mark();
    // The right button works like the left one. No time passes on the test's clock between press
    // and release, so this is a short press and tunes.
    QTest::mousePress(form->station_buttons[0], Qt::RightButton);
    EXPECT_TRUE(form->stations_butons_timer->isActive());
    QTest::mouseRelease(form->station_buttons[0], Qt::RightButton);
    EXPECT_EQ(tunes_since(before), std::vector<int>{8800});
}

// ---- Presets made current by hot keys ----

TEST_F(Controls, NextAndPreviousPresetWrap) {
    make_window();
    radio_stations = {8800, 8900, 9000, 9100, 9200, 9300, 9400, 9500, 9600, 9700};
    open_by_tick();
    struct Step {
        std::int32_t current;
        std::uintptr_t id;
        std::int32_t becomes;
    };
    // With no preset current, "next" (107) starts at the first and "previous" (108) at the last.
    // From 9 "next" wraps to 0, and from 0 "previous" wraps to 9; 4 to 5 is the plain case.
    const Step steps[] = {{-1, 107, 0}, {-1, 108, 9}, {9, 107, 0}, {0, 108, 9}, {4, 107, 5}};
    for (const auto& s : steps) {
        form->curr_radio_station_index = s.current;
        const auto before = mark();
        form->WndProc({app::WM_HOTKEY, s.id});
        EXPECT_EQ(form->curr_radio_station_index, s.becomes) << s.current << " " << s.id;
        EXPECT_EQ(tunes_since(before), std::vector<int>{static_cast<int>(
                                           radio_stations[static_cast<std::size_t>(s.becomes)])});
        // The focus has to follow the current preset, so that the window shows which one the key
        // chose.
        EXPECT_EQ(form->focusWidget(), form->station_buttons[static_cast<std::size_t>(s.becomes)]);
    }
}

TEST_F(Controls, PresetKeysMoveTheCurrentPresetAlsoWhileClosed) {
    make_window();
    form->WndProc({app::WM_HOTKEY, 111}); // station_3
    EXPECT_EQ(form->curr_radio_station_index, 2);
    EXPECT_EQ(form->focusWidget(), form->station_buttons[2]);
    EXPECT_EQ(backend->opens, 0);
}

TEST_F(Controls, HotKeyMessagesReachTheirActions) {
    make_window();
    open_on(9030);
    struct Case {
        std::uintptr_t id;
        std::vector<int> tunes;
        int seeks;
    };
    // Seeks, steps, and one key per preset; identifiers 100 and 119 do nothing.
    radio_stations[9] = 10570;
    const Case cases[] = {{101, {}, 1},      {102, {}, 1}, {103, {9040}, 0}, {104, {9020}, 0},
                          {118, {10570}, 0}, {100, {}, 0}, {119, {}, 0}};
    for (const auto& c : cases) {
        // Put back for every case, so that a step is always computed from 9030 whatever the case
        // before it tuned.
        device->radio_data.freq = 9030;
        form->curr_radio_station_index = 3;
        const auto before = mark();
        form->WndProc({app::WM_HOTKEY, c.id});
        EXPECT_EQ(tunes_since(before), c.tunes) << c.id;
        EXPECT_EQ(seeks_since(before), c.seeks) << c.id;
        // Preset 3 is set beforehand as a marker: key 118 replaces it with 9, the unassigned
        // identifiers leave it alone, and seeks and steps clear it to -1.
        const std::int32_t want = c.id == 118 ? 9 : (c.id == 100 || c.id == 119 ? 3 : -1);
        EXPECT_EQ(form->curr_radio_station_index, want) << c.id;
    }
}

// ---- Seek and step ----

TEST_F(Controls, SeeksAndStepsLeaveNoPresetCurrent) {
    make_window();
    open_on(9030);
    struct Case {
        void (app::Form1::*action)();
        int from;
        std::vector<int> tunes;
        int seeks;
    };
    // The expected steps match adding or subtracting 10 and then dropping the last digit: 9035
    // goes up to 9045, so 9040, and down to 9025, so 9020. The wrap is judged on the result: 10795
    // gives 10805, so 10800, which is still in the band, while 10800 gives 10810 and wraps to
    // 6400.
    const Case cases[] = {
        {&app::Form1::tune_top_button_Click, 9030, {9040}, 0},
        {&app::Form1::tune_down_button_Click, 9035, {9020}, 0},
        {&app::Form1::tune_top_button_Click, 9035, {9040}, 0},
        {&app::Form1::tune_top_button_Click, 10800, {6400}, 0},
        {&app::Form1::tune_down_button_Click, 6400, {10800}, 0},
        // Landing exactly on a band edge is no wrap.
        {&app::Form1::tune_top_button_Click, 10790, {10800}, 0},
        {&app::Form1::tune_down_button_Click, 6410, {6400}, 0},
        {&app::Form1::tune_top_button_Click, 10795, {10800}, 0},
        {&app::Form1::seek_up_button_Click, 9030, {}, 1},
        {&app::Form1::seek_down_button_Click, 9030, {}, 1},
    };
    for (const auto& c : cases) {
        device->radio_data.freq = c.from;
        form->curr_radio_station_index = 4;
        form->rt_curr_index = 9;
        radio_stat_deque.push_back({10, 0});
        const auto before = mark();
        (form.get()->*c.action)();
        EXPECT_EQ(tunes_since(before), c.tunes) << c.from;
        EXPECT_EQ(seeks_since(before), c.seeks) << c.from;
        EXPECT_EQ(form->curr_radio_station_index, -1);
        EXPECT_EQ(form->rt_curr_index, 0);
        EXPECT_TRUE(radio_stat_deque.empty());
    }
}

TEST_F(Controls, TheTuningButtonsAreWired) {
    make_window();
    open_on(9030);
    const auto before = mark();
    QTest::mouseClick(form->tune_up_button, Qt::LeftButton);
    EXPECT_EQ(tunes_since(before), std::vector<int>{9040});
    // A second mark, so that the seek is counted apart from the step before it.
    const auto before_seek = mark();
    QTest::mouseClick(form->seek_up_button, Qt::LeftButton);
    EXPECT_EQ(seeks_since(before_seek), 1);
}

// ---- Volume ----

TEST_F(Controls, ClicksChangeTheVolumeByOneWithinItsLimits) {
    make_window();
    // The double clicks are sent to `windowHandle()`, which is null until the widget has a native
    // window; showing the form creates it.
    form->show();
    struct Case {
        bool up;
        std::int32_t from;
        std::int32_t to;
        bool double_click = false; // through the window system, as a mouse gives it
    };
    // A double click must count as two changes, 50 to 52, and still stop at the limits: 99 goes to
    // 100 and 1 to 0.
    const Case cases[] = {{true, 50, 51},        {false, 0, 0},        {true, 100, 100},
                          {false, 50, 49},       {true, 50, 52, true}, {false, 50, 48, true},
                          {true, 99, 100, true}, {false, 1, 0, true}};
    for (const auto& c : cases) {
        device->target_volume = c.from;
        if (c.double_click) {
            QWidget* button = c.up ? form->volume_up_button : form->volume_down_button;
            // The event goes to the window and not to the button, so the button's centre is mapped
            // into the form's coordinates.
            QTest::mouseDClick(form->windowHandle(), Qt::LeftButton, {},
                               button->mapTo(form.get(), button->rect().center()));
            EXPECT_FALSE((c.up ? form->volume_up_timer : form->volume_down_timer)->isActive());
        } else {
            // 100 ms is shorter than the first interval of 333 ms, so only the press itself
            // changes the volume.
            hold_volume_button(c.up, 100ms);
        }
        EXPECT_EQ(device->target_volume, c.to) << c.from << (c.double_click ? " double" : "");
    }
}

TEST_F(Controls, HoldingSpeedsUpOnItsSchedule) {
    make_window();
    device->target_volume = 20;
    const auto changes = hold_volume_button(true, 1000ms);
    EXPECT_EQ(changes, (std::vector<int>{333, 666, 916}));
    // One change from the press and three from the ticks: 20 + 1 + 3.
    EXPECT_EQ(device->target_volume, 24);

    device->target_volume = 0;
    const auto all = hold_volume_button(true, 4416ms);
    EXPECT_EQ(device->target_volume, 100);
    // Guards the reads of `all[98]` and of the first 17 entries below.
    ASSERT_GE(all.size(), 99u);
    EXPECT_EQ(all[98], 4416); // the 99th change after the press
    std::vector<int> gaps;
    for (std::size_t k = 0; k < 17; ++k) gaps.push_back(all[k] - (k ? all[k - 1] : 0));
    // These 17 gaps add up to 2366 ms. The remaining 82 changes at 25 ms take 2050 ms, which gives
    // the 4416 ms above; with the press that makes 100 changes, from 0 to 100.
    EXPECT_EQ(gaps, (std::vector<int>{333, 333, 250, 250, 200, 200, 150, 150, 100, 100, 50, 50, 50,
                                      50, 50, 25, 25}));

    // "-" has its own timer and counter, and a new press starts the schedule afresh.
    device->target_volume = 50;
    EXPECT_EQ(hold_volume_button(false, 700ms), (std::vector<int>{333, 666}));
    EXPECT_EQ(device->target_volume, 47);
}

TEST_F(Controls, TheVolumeKeysUseTheStepFromTheFile) {
    struct Case {
        const char* file;
        std::int32_t from;
        std::int32_t up;
        std::int32_t down;
    };
    // Without a setting the step is 5, and a negative step swaps the two keys. The last two rows
    // are the ends of the 32-bit range: 50 + 2147483647 does not fit, nor does negating
    // -2147483648, so the limits 0 and 100 must be applied without overflow on the way.
    const Case cases[] = {{"", 50, 55, 45},
                          {"[options]\nvolume_change_step = 10\n", 50, 60, 40},
                          {"[options]\nvolume_change_step = -5\n", 50, 45, 55},
                          {"[options]\nvolume_change_step = 2147483647\n", 50, 100, 0},
                          {"[options]\nvolume_change_step = -2147483648\n", 50, 0, 100}};
    for (const auto& c : cases) {
        std::ofstream(config_path(), std::ios::trunc) << c.file;
        // The settings are reset after the file is written and before the window is made, so that
        // values from the previous case do not carry over.
        ini_file.Reset();
        make_window();
        device->target_volume = c.from;
        form->WndProc({app::WM_HOTKEY, 105});
        EXPECT_EQ(device->target_volume, c.up) << c.file;
        device->target_volume = c.from;
        form->WndProc({app::WM_HOTKEY, 106});
        EXPECT_EQ(device->target_volume, c.down) << c.file;
        // The window goes before the next case rewrites the file, so that nothing it saves while
        // closing can replace that case's step.
        form.reset();
    }
}

TEST_F(Controls, TheVolumeFieldFollowsAtTheNextRefresh) {
    make_window();
    device->target_volume = 30;
    QTest::mousePress(form->volume_down_button, Qt::LeftButton);
    QTest::mouseRelease(form->volume_down_button, Qt::LeftButton);
    // The click changes only the target volume; the text is brought up to date by this tick.
    form->radio_data_timer_Tick();
    EXPECT_EQ(form->volume_textBox->text(), "29%");
}

// ---- Mute ----

TEST_F(Controls, MuteTogglesWhileOpenAndIsOfferedAgainAfterAReopen) {
    make_window();
    form->mute_button_Click(); // closed: ignored
    EXPECT_EQ(form->mute_button->text(), "Mute");
    EXPECT_FALSE(device->muted);
    open_by_tick();
    QTest::mouseClick(form->mute_button, Qt::LeftButton);
    EXPECT_EQ(form->mute_button->text(), "Unmute");
    EXPECT_TRUE(device->muted);
    form->mute_button_Click();
    EXPECT_EQ(form->mute_button->text(), "Mute");
    EXPECT_FALSE(device->muted);
    form->mute_button_Click();
    ASSERT_TRUE(device->muted);
    // Closed while muted: the refresh must put the label back to "Mute", and the reopened radio
    // must not bring "Unmute" back.
    device->CloseFMRadio();
    form->radio_data_timer_Tick();
    EXPECT_EQ(form->mute_button->text(), "Mute");
    open_by_tick();
    form->radio_data_timer_Tick();
    EXPECT_EQ(form->mute_button->text(), "Mute");
}

TEST_F(Controls, AfterARebuildOrAReplugTheMuteButtonTellsTheTruth) {
    auto p = test_platform();
    p.start_timers = true;
    p.clock = nullptr;
    // Losing the audio and reconnecting are handled by the running timers and the status thread,
    // so this test runs in real time and waits for states instead of calling ticks.
    device->run_status_thread = true;
    make_window(p);
    ASSERT_TRUE(pump_until([&] { return device->opened.load(); }));
    QTest::mouseClick(form->mute_button, Qt::LeftButton);
    ASSERT_TRUE(device->muted);
    ASSERT_EQ(form->mute_button->text(), "Unmute");

    // The audio path is lost and rebuilt: the new graph stays paused, as the button says, and
    // the first press of "Unmute" plays it.
    const int builds = audio->builds;
    // Counters are compared with their values from before the loss, because opening the radio has
    // already moved them.
    const int runs = audio->runs;
    const int levels = audio->levels_set;
    model.inject_audio_loss();
    // Built, and the fade-in under way: whatever starts the new graph has had its turn.
    ASSERT_TRUE(
        pump_until([&] { return audio->builds > builds && audio->levels_set > levels + 2; }));
    // The graph was built again but not run: starting it here would play sound while the button
    // still says "Unmute".
    EXPECT_EQ(audio->runs, runs);
    EXPECT_TRUE(device->muted);
    EXPECT_EQ(form->mute_button->text(), "Unmute");
    QTest::mouseClick(form->mute_button, Qt::LeftButton);
    EXPECT_EQ(audio->runs, runs + 1);
    EXPECT_FALSE(device->muted);
    EXPECT_EQ(form->mute_button->text(), "Mute");

    // Muted, unplugged and plugged back in: the reconnect timer reopens a playing radio, and
    // the first press of "Mute" mutes it.
    QTest::mouseClick(form->mute_button, Qt::LeftButton);
    ASSERT_TRUE(device->muted);
    model.set_plugged(false);
    ASSERT_TRUE(pump_until([&] { return !device->opened; }));
    // The label must have changed before the tuner is plugged back in; otherwise the reopening
    // could hide a label that was never reset.
    ASSERT_TRUE(pump_until([&] { return form->mute_button->text() == "Mute"; }));
    model.set_plugged(true);
    ASSERT_TRUE(pump_until([&] { return device->opened.load(); }));
    EXPECT_FALSE(device->muted);
    const int pauses = audio->pauses;
    QTest::mouseClick(form->mute_button, Qt::LeftButton);
    // One more pause shows that this press really muted the reopened radio, instead of undoing a
    // mute left from before the unplug.
    EXPECT_EQ(audio->pauses, pauses + 1);
    EXPECT_TRUE(device->muted);
    EXPECT_EQ(form->mute_button->text(), "Unmute");
}

} // namespace
} // namespace kv::test
