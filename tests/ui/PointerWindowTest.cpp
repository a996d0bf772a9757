// Pointer and keyboard input in the real editor window: the CLAP module in our own host under
// Xvfb, input sent through XTest, and what the editor sends read back from the host's side (the
// gestures and values of processed blocks, the states as the plug-in saves them, the window
// size). Every test runs with a private "APPDATA" folder, and the editor's states are left as
// screenshots in the build tree.

#include "tests/ui/WindowTestSupport.h"
#include "tests/hosts/TerminalCapture.h"

#include "presets/FactoryPreset.h"
#include "presets/UserPresetFiles.h"

#include <X11/keysym.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kQuellor = kParamQuellor;
constexpr uint32_t kInput = kParamInput;
constexpr uint32_t kCeiling = kParamCeiling;

bool isAmber(Rgb c) {
    return c.r > 150 && c.r > c.b + 80 && c.g > c.b + 40;
}

bool isRed(Rgb c) {
    return c.r > 150 && c.r > c.g + 70 && c.r > c.b + 70;
}

// The editor draws its veils over the whole window: the browser's black at 35 %, the dialog's
// at 50 %. The background's top-left corner tells which, if any, is up.
enum class Overlay { kNone, kBrowser, kDialog };

Overlay overlayAt(const Image& image) {
    const Rgb c = image.at(5, 5);
    if (near(c, kBgTop, 2)) return Overlay::kNone;
    if (near(c, mix(kBgTop, {0, 0, 0}, 0.35f), 2)) return Overlay::kBrowser;
    if (near(c, mix(kBgTop, {0, 0, 0}, 0.5f), 2)) return Overlay::kDialog;
    return Overlay::kNone;
}

// One character a key press, as a keyboard sends it.
struct TypedKey {
    unsigned long keysym;
    bool shift;
};

std::vector<TypedKey> keysFor(const std::string& text) {
    std::vector<TypedKey> keys;
    for (char c : text) {
        if (c >= 'a' && c <= 'z') keys.push_back({XK_a + unsigned(c - 'a'), false});
        if (c >= 'A' && c <= 'Z') keys.push_back({XK_a + unsigned(c - 'A'), true});
        if (c >= '0' && c <= '9') keys.push_back({XK_0 + unsigned(c - '0'), false});
        if (c == ' ') keys.push_back({XK_space, false});
    }
    return keys;
}

class PointerWindow : public ClapEditorWindowTest {
protected:
    void SetUp() override {
        // The editor lists the preset folder when it opens: it must see our folder, never the
        // user's own.
        const fs::path base = fs::temp_directory_path();
        for (int attempt = 0; attempt < 100 && appData.empty(); ++attempt) {
            const fs::path candidate = base / ("quellor-pointer-" + std::to_string(::getpid()) + "-" +
                                               std::to_string(attempt));
            std::error_code ec;
            if (fs::create_directory(candidate, ec)) appData = candidate;
        }
        ASSERT_FALSE(appData.empty()) << "no temporary folder";
        ::setenv("APPDATA", appData.c_str(), 1);
        prepareFolder();
        if (HasFatalFailure()) return;

        ASSERT_NO_FATAL_FAILURE(openAndDraw(0.1));
        // Keys reach the editor only once the pointer is inside its window.
        host.movePointer(480, 400);
        host.pump(0.05);
        host.clearSentEvents();
    }

    void TearDown() override {
        host.closeEditor();
        if (!appData.empty()) {
            std::error_code ec;
            fs::remove_all(appData, ec);
        }
    }

    // Runs before the editor opens, with "APPDATA" already pointing at the test's folder.
    virtual void prepareFolder() {}

    fs::path presetFile(const std::string& name) const {
        return fs::path(userPresetFolder()) / (name + kPresetFileExtension);
    }

    // What the editor sent for one parameter, as a string of B (begin), V (value) and E (end).
    std::string gestureFor(uint32_t id) const {
        std::string text;
        for (const ParamEvent& e : host.sentEvents())
            if (e.id == id) text += e.kind == ParamEvent::kBegin ? 'B' : e.kind == ParamEvent::kValue ? 'V' : 'E';
        return text;
    }

    std::vector<double> valuesFor(uint32_t id) const {
        std::vector<double> out;
        for (const ParamEvent& e : host.sentEvents())
            if (e.id == id && e.kind == ParamEvent::kValue) out.push_back(e.value);
        return out;
    }

    // The edits of the 34 input parameters, in the order the editor sent them.
    std::vector<ParamEvent> inputEdits() const {
        std::vector<ParamEvent> out;
        for (const ParamEvent& e : host.sentEvents())
            if (e.id < kInputParameterCount) out.push_back(e);
        return out;
    }

    // Lets the host run a few whole cycles, so that the editor has taken the last input and its
    // edits have come out of a processed block: on a busy machine one cycle can take long.
    void settle() {
        for (int i = 0; i < 6; ++i) host.pump(0.02);
    }

    // Runs the host until the condition holds (then a few cycles more, for anything that would
    // follow), or for at most three seconds.
    bool waitFor(const std::function<bool()>& condition) {
        const bool met = host.pumpUntil(condition, 3.0);
        settle();
        return met;
    }

    bool waitForGesture(uint32_t id, size_t length) {
        return waitFor([&] { return gestureFor(id).size() >= length; });
    }

    void typeText(const std::string& text) {
        for (const TypedKey& k : keysFor(text)) host.pressKey(k.keysym, k.shift);
    }

    // Expects one begin, value and end for every input parameter in order, with the entry's values.
    void expectPresetApplied(const float (&values)[kInputParameterCount]) {
        const std::vector<ParamEvent> edits = inputEdits();
        ASSERT_EQ(edits.size(), 3u * kInputParameterCount);
        for (uint32_t k = 0; k < kInputParameterCount; ++k) {
            SCOPED_TRACE(k);
            EXPECT_EQ(edits[3 * k].kind, ParamEvent::kBegin);
            EXPECT_EQ(edits[3 * k + 1].kind, ParamEvent::kValue);
            EXPECT_EQ(edits[3 * k + 2].kind, ParamEvent::kEnd);
            for (int j = 0; j < 3; ++j) EXPECT_EQ(edits[3 * k + j].id, k);
            EXPECT_NEAR(edits[3 * k + 1].value, values[k], 1e-4);
        }
    }

    fs::path appData;
};

// ---- Knobs ----

TEST_F(PointerWindow, DragOnCeilingMovesItByTheTravelInOneGesture) {
    snapshot("default");
    host.movePointer(864, 146);
    host.pump(0.05);
    host.pressButton(1);
    host.pump(0.05);
    // 22 units up of the 220 that cover the range: a tenth of -3..0 above the default of -1.
    for (int y = 144; y >= 124; y -= 2) {
        host.movePointer(864, y);
        host.pump(0.02);
    }
    waitFor([&] { return std::fabs(host.parameterValue(kCeiling) + 0.7) < 1e-4; });
    EXPECT_NEAR(host.parameterValue(kCeiling), -0.7, 1e-4);

    // Shift is read afresh against the same start: 23 units now cover 23 / 1000 of the range.
    host.setKeyDown(XK_Shift_L, true);
    host.movePointer(864, 123);
    host.pump(0.05);
    host.releaseButton(1);
    host.setKeyDown(XK_Shift_L, false);
    waitFor([&] { return !gestureFor(kCeiling).empty() && gestureFor(kCeiling).back() == 'E'; });
    EXPECT_NEAR(host.parameterValue(kCeiling), -1.0 + 3.0 * 23.0 / 1000.0, 1e-4);

    const std::string gesture = gestureFor(kCeiling);
    ASSERT_GE(gesture.size(), 4u);
    EXPECT_EQ(gesture.front(), 'B');
    EXPECT_EQ(gesture.back(), 'E');
    EXPECT_EQ(gesture.find_first_not_of('V', 1), gesture.size() - 1) << gesture;
    EXPECT_GE(gesture.size() - 2, 5u) << "a value for every move that changed it";
    // No other parameter moved.
    EXPECT_EQ(inputEdits().size(), gesture.size());
    snapshot("dragged");
}

TEST_F(PointerWindow, ClosingTheWindowInTheMiddleOfADragEndsTheGesture) {
    host.movePointer(735, 146);
    host.pump(0.05);
    host.pressButton(1);
    host.pump(0.05);
    host.movePointer(735, 130);
    waitForGesture(kInput, 2);
    host.closeEditor();
    host.pump(0.1);
    host.releaseButton(1);
    host.pump(0.1);
    const std::string gesture = gestureFor(kInput);
    ASSERT_GE(gesture.size(), 2u);
    EXPECT_EQ(gesture.front(), 'B');
    EXPECT_EQ(gesture.back(), 'E') << gesture;
}

TEST_F(PointerWindow, RepeatedPressOrCtrlResetsTheKnobToItsDefault) {
    host.setParameter(kCeiling, -2.5);
    waitFor([&] { return host.parameterValue(kCeiling) == -2.5; });
    host.clearSentEvents();

    // Press, release, press within 349 ms: a drag that moved nothing, then the reset; the
    // second release sends nothing.
    host.movePointer(864, 146);
    host.pump(0.05);
    host.pressButton(1);
    host.releaseButton(1);
    host.pressButton(1);
    host.releaseButton(1);
    waitForGesture(kCeiling, 5);
    EXPECT_EQ(gestureFor(kCeiling), "BEBVE");
    ASSERT_EQ(valuesFor(kCeiling).size(), 1u);
    EXPECT_NEAR(valuesFor(kCeiling)[0], -1.0, 1e-6);
    EXPECT_NEAR(host.parameterValue(kCeiling), -1.0, 1e-6);

    // Ctrl held: the reset at once, no drag, and the release sends nothing.
    host.setParameter(kCeiling, -2.5);
    waitFor([&] { return host.parameterValue(kCeiling) == -2.5; });
    host.clearSentEvents();
    host.setKeyDown(XK_Control_L, true);
    host.pressButton(1);
    host.pump(0.05);
    host.movePointer(864, 120);
    host.pump(0.05);
    host.releaseButton(1);
    host.setKeyDown(XK_Control_L, false);
    waitForGesture(kCeiling, 3);
    EXPECT_EQ(gestureFor(kCeiling), "BVE");
    EXPECT_NEAR(host.parameterValue(kCeiling), -1.0, 1e-6);

    // Presses further apart than the window are two plain drags.
    host.movePointer(864, 146);
    host.pump(0.05);
    host.clearSentEvents();
    host.pressButton(1);
    host.releaseButton(1);
    host.pump(0.5);
    host.pressButton(1);
    host.releaseButton(1);
    waitForGesture(kCeiling, 4);
    EXPECT_EQ(gestureFor(kCeiling), "BEBE");
}

TEST_F(PointerWindow, WheelStepsAKnobAndSendsAGestureEvenAtItsLimit) {
    host.setParameter(kCeiling, 0.0);
    waitFor([&] { return host.parameterValue(kCeiling) == 0.0; });
    host.clearSentEvents();
    host.scroll(864, 146, 1);
    waitForGesture(kCeiling, 3);
    EXPECT_EQ(gestureFor(kCeiling), "BVE");
    ASSERT_EQ(valuesFor(kCeiling).size(), 1u);
    EXPECT_NEAR(valuesFor(kCeiling)[0], 0.0, 1e-6);

    host.clearSentEvents();
    host.scroll(864, 146, -2);
    waitForGesture(kCeiling, 6);
    EXPECT_EQ(gestureFor(kCeiling), "BVEBVE");
    EXPECT_NEAR(host.parameterValue(kCeiling), -2.0 * 0.025 * 3.0, 1e-4);

    // The wheel over the macro knob's outer ring, and over no knob at all.
    host.clearSentEvents();
    host.scroll(480 + 70, 156, 1);
    host.scroll(300, 420, 1);
    waitForGesture(kQuellor, 3);
    EXPECT_EQ(gestureFor(kQuellor), "BVE");
    EXPECT_NEAR(host.parameterValue(kQuellor), 0.025 * 200.0, 1e-3);
    EXPECT_EQ(inputEdits().size(), 3u);
}

// ---- Buttons ----

TEST_F(PointerWindow, ButtonsToggleTheirParameters) {
    struct Button {
        const char* name;
        int x, y;
        uint32_t param;
        double after;
    };
    const Button buttons[] = {
        {"DELTA", 794, 31, 9, 1.0},
        {"EQUAL LOUD", 684, 31, 8, 1.0},
        {"mid SOLO", 336 + 230, 574, 24, 1.0},
        {"low BYPASS", 24 + 258, 574, 17, 1.0},
        {"high AUTO", 648 + 236, 740, 29, 0.0},
        {"final AUTO", 501, 514, 6, 0.0},
    };
    for (const Button& b : buttons) {
        SCOPED_TRACE(b.name);
        host.clearSentEvents();
        host.click(b.x, b.y);
        waitForGesture(b.param, 3);
        EXPECT_EQ(gestureFor(b.param), "BVE");
        EXPECT_EQ(inputEdits().size(), 3u);
        EXPECT_DOUBLE_EQ(host.parameterValue(b.param), b.after);
    }
    host.movePointer(480, 440);
    host.pump(0.2);
    snapshot("mid-solo-low-bypass");

    // Two quick presses on DELTA: off again, then on again, each a gesture of its own.
    host.clearSentEvents();
    host.movePointer(794, 31);
    host.pump(0.05);
    host.pressButton(1);
    host.releaseButton(1);
    host.pressButton(1);
    host.releaseButton(1);
    waitForGesture(kParamDelta, 6);
    EXPECT_EQ(gestureFor(kParamDelta), "BVEBVE");
    const std::vector<double> delta = valuesFor(kParamDelta);
    ASSERT_EQ(delta.size(), 2u);
    EXPECT_DOUBLE_EQ(delta[0], 0.0);
    EXPECT_DOUBLE_EQ(delta[1], 1.0);
}

TEST_F(PointerWindow, HoverLightsTheButtonUnderThePointer) {
    const Image before = host.capture();
    EXPECT_TRUE(near(before.at(570, 20), kWell, 3)) << "SAVE lit before any hover";
    host.movePointer(582, 31);
    EXPECT_TRUE(until([](const Image& i) { return near(i.at(570, 20), mix(kBgTop, kAccent, 0.14f), 8); }, 2.0))
        << "SAVE did not light under the pointer";
    host.movePointer(480, 440);
    EXPECT_TRUE(until([](const Image& i) { return near(i.at(570, 20), kWell, 3); }, 2.0));
    // Hovering sends nothing.
    EXPECT_TRUE(inputEdits().empty());
}

TEST_F(PointerWindow, PowerTogglesTheHostBypass) {
    host.click(918, 31);
    waitForGesture(kBypassParameter, 3);
    EXPECT_EQ(gestureFor(kBypassParameter), "BVE");
    EXPECT_DOUBLE_EQ(host.parameterValue(kBypassParameter), 1.0);
    host.movePointer(480, 440);
    host.pump(0.2);
    const Image bypassed = snapshot("host-bypass");
    // The caption turns to the red "BYPASSED".
    EXPECT_GT(pixelsWhere(bypassed, 880, 4, 937, 15, isRed), 10);

    host.clearSentEvents();
    host.click(918, 31);
    waitForGesture(kBypassParameter, 3);
    EXPECT_EQ(gestureFor(kBypassParameter), "BVE");
    EXPECT_DOUBLE_EQ(host.parameterValue(kBypassParameter), 0.0);
}

TEST_F(PointerWindow, ChevronsApplyTheNextAndPreviousPresets) {
    EXPECT_EQ(host.stateValue("preset"), "Init");
    host.click(539, 31);
    waitFor([&] { return inputEdits().size() >= 3u * kInputParameterCount; });
    expectPresetApplied(kFactoryPresets[1].values);
    EXPECT_EQ(host.stateValue("preset"), kFactoryPresets[1].name);
    EXPECT_NEAR(host.parameterValue(kInput), kFactoryPresets[1].values[kInput], 1e-4);

    // Back past the first entry to the last.
    host.clearSentEvents();
    host.click(333, 31);
    host.click(333, 31);
    waitFor([&] { return inputEdits().size() >= 2u * 3u * kInputParameterCount; });
    EXPECT_EQ(inputEdits().size(), 2u * 3u * kInputParameterCount);
    EXPECT_EQ(host.stateValue("preset"), kFactoryPresets[kFactoryPresetCount - 1].name);
    snapshot("last-factory");
}

TEST_F(PointerWindow, ResetSendsTheCounterAndClearsTheReadings) {
    // Limiting hard: a near full-scale sine pushed 12 dB into the ceiling, long enough for the
    // short-term reading.
    host.setParameter(kInput, 12.0);
    host.setSignal(0.9f);
    // Four seconds of audio at once, rather than at the pace of a busy machine's drawing.
    for (int block = 0; block < 4 * 48000 / 768; ++block) host.processBlock();
    const auto figure = [](const Image& i) {
        return pixelsWhere(i, 706, 300, 800, 336, [](Rgb c) { return brightness(c) > 500; }) > 40;
    };
    ASSERT_TRUE(until([&](const Image& i) { return figure(i) && isAmber(i.at(850, 368)); }, 3.0))
        << "no integrated figure and short-term bar";
    host.pump(0.3);
    snapshot("limiting");

    // Silence from here on keeps the readings at "no reading" once they are reset.
    host.setSignal(0.0f);
    host.pump(0.2);
    EXPECT_EQ(host.stateValue("meter_reset"), "0");
    host.click(899, 284);
    waitFor([&] { return host.stateValue("meter_reset") == "1"; });
    EXPECT_EQ(host.stateValue("meter_reset"), "1");
    host.movePointer(480, 440);
    EXPECT_TRUE(until([&](const Image& i) { return !figure(i); }, 1.0)) << "the integrated figure stayed";
    snapshot("reset");
    host.click(899, 284);
    waitFor([&] { return host.stateValue("meter_reset") == "2"; });
    EXPECT_EQ(host.stateValue("meter_reset"), "2");
}

TEST_F(PointerWindow, SizeCyclesTheWindowThroughTheHost) {
    struct Step {
        uint32_t width, height;
    };
    const Step steps[] = {{1200, 1025}, {1440, 1230}, {720, 615}, {960, 820}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.width);
        const float s = float(host.editorWidth()) / 960.0f;
        host.click(int(std::lround(869 * s)), int(std::lround(31 * s)));
        ASSERT_TRUE(host.pumpUntil([&] { return host.editorWidth() == step.width; }, 3.0));
        EXPECT_EQ(host.editorHeight(), step.height);
        host.movePointer(int(480 * step.width / 960), int(440 * step.width / 960));
        // The new size is drawn in full: the background reaches the bottom-right corner.
        EXPECT_TRUE(until(
            [&](const Image& i) {
                return i.width == step.width && near(i.at(int(step.width) - 3, int(step.height) - 3), {13, 14, 15}, 3);
            },
            3.0));
        if (step.width == 1440 || step.width == 720) {
            host.pump(0.2);
            snapshot(std::to_string(step.width));
        }
        if (step.width == 720) {
            // Positions map back by the width: DELTA at three quarters of its canvas place.
            host.clearSentEvents();
            host.click(int(std::lround(794 * 0.75)), int(std::lround(31 * 0.75)));
            waitForGesture(kParamDelta, 3);
            EXPECT_EQ(gestureFor(kParamDelta), "BVE");
            EXPECT_DOUBLE_EQ(host.parameterValue(kParamDelta), 1.0);
        }
    }
}

// ---- Save dialog ----

TEST_F(PointerWindow, SaveDialogWritesThePresetAndEscapeCloses) {
    host.click(582, 31);
    ASSERT_TRUE(until([](const Image& i) { return overlayAt(i) == Overlay::kDialog; }, 2.0)) << "no dialog";
    const Image proposal = snapshot("proposal");
    // "My Preset 1" is proposed and selected.
    EXPECT_TRUE(near(proposal.at(330, 311), mix(kWell, kAccent, 0.28f), 6)) << "proposal not selected";

    // The first key replaces the selection.
    typeText("Loud Mix");
    const auto typed = [](const Image& i) {
        return near(i.at(330, 311), kWell, 3) &&
               pixelsWhere(i, 316, 312, 376, 330, [](Rgb c) { return brightness(c) > 400; }) > 10;
    };
    EXPECT_TRUE(until(typed, 2.0)) << "the typed name did not replace the selected proposal";
    snapshot("typing");

    host.pressKey(XK_Return);
    waitFor([&] { return fs::exists(presetFile("Loud Mix")); });
    EXPECT_TRUE(fs::exists(presetFile("Loud Mix"))) << presetFile("Loud Mix");
    EXPECT_EQ(host.stateValue("preset"), "user:Loud Mix");
    EXPECT_TRUE(until([](const Image& i) { return overlayAt(i) == Overlay::kNone; }, 2.0)) << "dialog stayed";
    snapshot("saved");

    // Opened again on the user preset it just saved: its own name, with the replace warning.
    host.click(582, 31);
    ASSERT_TRUE(until([](const Image& i) { return overlayAt(i) == Overlay::kDialog; }, 2.0));
    const Image replace = snapshot("replace");
    EXPECT_GT(pixelsWhere(replace, 304, 347, 640, 361, isAmber), 30) << "no replace warning";

    host.pressKey(XK_Escape);
    EXPECT_TRUE(until([](const Image& i) { return overlayAt(i) == Overlay::kNone; }, 2.0)) << "Escape kept it open";
    EXPECT_EQ(host.stateValue("preset"), "user:Loud Mix");

    // While the dialog is open, presses behind it do nothing; CANCEL closes it.
    host.click(582, 31);
    ASSERT_TRUE(until([](const Image& i) { return overlayAt(i) == Overlay::kDialog; }, 2.0));
    host.clearSentEvents();
    host.click(794, 31);
    host.scroll(864, 146, 1);
    settle();
    EXPECT_TRUE(inputEdits().empty());
    host.click(511, 399);
    EXPECT_TRUE(until([](const Image& i) { return overlayAt(i) == Overlay::kNone; }, 2.0)) << "CANCEL kept it open";
}

// With the name field emptied, frame after frame draws an empty field, and nothing reaches the
// terminal: the framework complains of every empty text it is handed.
TEST_F(PointerWindow, AnEmptyNameFieldDrawsAndPrintsNothing) {
    host.click(582, 31);
    ASSERT_TRUE(until([](const Image& i) { return overlayAt(i) == Overlay::kDialog; }, 2.0)) << "no dialog";
    host.pressKey(XK_BackSpace);
    const auto emptied = [](const Image& i) {
        return pixelsWhere(i, 316, 312, 560, 330, [](Rgb c) { return brightness(c) > 400; }) == 0;
    };
    ASSERT_TRUE(until(emptied, 2.0)) << "Backspace did not empty the selected proposal";
    TerminalCapture terminal;
    ASSERT_TRUE(terminal.started());
    host.pump(1.0);
    EXPECT_EQ(terminal.finish(), "");
    snapshot("empty-name");
    host.pressKey(XK_Escape);
    EXPECT_TRUE(until([](const Image& i) { return overlayAt(i) == Overlay::kNone; }, 2.0));
}

class PointerWindowUnwritableFolder : public PointerWindow {
protected:
    // A file stands where the preset folder's first part must go, so the folder cannot be made.
    void prepareFolder() override {
        std::FILE* f = std::fopen((appData / "brenik").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
};

TEST_F(PointerWindowUnwritableFolder, FailedSaveShowsTheFailureLineAndStaysOpen) {
    host.click(582, 31);
    ASSERT_TRUE(until([](const Image& i) { return overlayAt(i) == Overlay::kDialog; }, 2.0));
    typeText("Mine");
    host.pressKey(XK_Return);
    const auto failureLine = [](const Image& i) { return pixelsWhere(i, 304, 347, 640, 361, isRed) > 30; };
    EXPECT_TRUE(until(failureLine, 2.0)) << "no failure line";
    const Image failed = snapshot("failure");
    EXPECT_EQ(overlayAt(failed), Overlay::kDialog);
    EXPECT_EQ(host.stateValue("preset"), "Init");
}

// ---- Preset browser ----

TEST_F(PointerWindow, BrowserAppliesAFactoryRowAndClosesBesideTheList) {
    host.click(436, 31);
    ASSERT_TRUE(until([](const Image& i) { return overlayAt(i) == Overlay::kBrowser; }, 2.0)) << "no browser";
    host.movePointer(400, 56 + 24 + 26 * 2 + 13);
    host.pump(0.2);
    snapshot("no-user-presets");

    // A press on the section header keeps it open; on factory row 3 it applies that preset.
    host.click(400, 56 + 12);
    host.pump(0.1);
    EXPECT_EQ(overlayAt(host.capture()), Overlay::kBrowser);
    EXPECT_TRUE(inputEdits().empty());
    host.click(400, 56 + 24 + 26 * 3 + 13);
    waitFor([&] { return inputEdits().size() >= 3u * kInputParameterCount; });
    expectPresetApplied(kFactoryPresets[3].values);
    EXPECT_EQ(host.stateValue("preset"), kFactoryPresets[3].name);
    EXPECT_TRUE(until([](const Image& i) { return overlayAt(i) == Overlay::kNone; }, 2.0));

    // Beside the list: closed, nothing applied; Escape closes it as well.
    host.click(436, 31);
    ASSERT_TRUE(until([](const Image& i) { return overlayAt(i) == Overlay::kBrowser; }, 2.0));
    host.clearSentEvents();
    host.click(800, 400);
    EXPECT_TRUE(until([](const Image& i) { return overlayAt(i) == Overlay::kNone; }, 2.0));
    EXPECT_TRUE(inputEdits().empty());
    host.click(436, 31);
    ASSERT_TRUE(until([](const Image& i) { return overlayAt(i) == Overlay::kBrowser; }, 2.0));
    host.pressKey(XK_Escape);
    EXPECT_TRUE(until([](const Image& i) { return overlayAt(i) == Overlay::kNone; }, 2.0));
}

class PointerWindowUserPresets : public PointerWindow {
protected:
    static constexpr int kUserCount = 14;

    // "User 01" .. "User 14", each with its number as the input gain.
    void prepareFolder() override {
        for (int u = 1; u <= kUserCount; ++u) {
            float values[kInputParameterCount];
            for (uint32_t k = 0; k < kInputParameterCount; ++k) values[k] = kParameterTable[k].def;
            values[kInput] = float(u);
            std::string path;
            ASSERT_TRUE(saveUserPreset(userName(u), values, path));
        }
    }

    static std::string userName(int u) { return std::string("User ") + (u < 10 ? "0" : "") + std::to_string(u); }

    // Screen y of the middle of user row u (0-based) for a scroll offset.
    static int userRowMiddle(int u, int scroll) { return 56 + 24 + 26 * 10 + 30 + 26 * u - scroll + 13; }
};

TEST_F(PointerWindowUserPresets, WheelScrollsTheListAndTwoClicksDeleteAUserPreset) {
    host.click(436, 31);
    ASSERT_TRUE(until([](const Image& i) { return overlayAt(i) == Overlay::kBrowser; }, 2.0));
    host.movePointer(400, userRowMiddle(2, 0));
    host.pump(0.2);
    snapshot("user-presets");

    // 14 user rows: 710 units of content in 628, so the list scrolls by 82 at most.
    host.scroll(450, 400, -3);
    host.movePointer(400, userRowMiddle(kUserCount - 1, 82));
    host.pump(0.4);
    snapshot("scrolled");
    host.clearSentEvents();
    host.click(400, userRowMiddle(kUserCount - 1, 82));
    waitFor([&] { return !valuesFor(kInput).empty(); });
    ASSERT_EQ(valuesFor(kInput).size(), 1u);
    EXPECT_NEAR(valuesFor(kInput)[0], double(kUserCount), 1e-4);
    EXPECT_EQ(host.stateValue("preset"), "user:" + userName(kUserCount));
    EXPECT_TRUE(until([](const Image& i) { return overlayAt(i) == Overlay::kNone; }, 2.0));

    // Opening starts at the top again. The first press on a delete mark arms it, the second
    // deletes the file; the browser stays open and nothing is applied.
    host.click(436, 31);
    ASSERT_TRUE(until([](const Image& i) { return overlayAt(i) == Overlay::kBrowser; }, 2.0));
    host.clearSentEvents();
    const fs::path first = presetFile(userName(1));
    ASSERT_TRUE(fs::exists(first));
    host.click(580, userRowMiddle(0, 0));
    const int m = userRowMiddle(0, 0);
    EXPECT_TRUE(until([&](const Image& i) { return pixelsWhere(i, 524, m - 8, 590, m + 8, isRed) > 200; }, 2.0))
        << "no DELETE? mark";
    snapshot("armed");
    EXPECT_TRUE(fs::exists(first));
    host.click(580, userRowMiddle(0, 0));
    waitFor([&] { return !fs::exists(first); });
    EXPECT_FALSE(fs::exists(first));
    EXPECT_TRUE(fs::exists(presetFile(userName(2))));
    EXPECT_EQ(overlayAt(host.capture()), Overlay::kBrowser);
    EXPECT_TRUE(inputEdits().empty());
    // Deleting sends no state: the host still has the preset applied last.
    EXPECT_EQ(host.stateValue("preset"), "user:" + userName(kUserCount));

    // The list lost a row: the row that was second is now first.
    host.click(400, userRowMiddle(0, 0));
    waitFor([&] { return !valuesFor(kInput).empty(); });
    ASSERT_EQ(valuesFor(kInput).size(), 1u);
    EXPECT_NEAR(valuesFor(kInput)[0], 2.0, 1e-4);
}

}  // namespace
