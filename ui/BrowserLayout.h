#pragma once
// The preset browser's rows, worked out from two counts whenever they are needed (drawing, hit
// test, wheel scroll), so that nothing about them can go stale after the list changes. Rows are
// in list coordinates: logical units from the top of the list, before scrolling.

#include "ui/PresetEntry.h"

#include <cstdint>
#include <vector>

enum PresetRowKind : int32_t {
    kRowSectionHeader = 0,
    kRowPreset = 1,
    kRowEmptyNote = 2,
    kRowOpenFolder = 3,
};

struct PresetRow {
    int32_t kind;   // PresetRowKind
    int32_t index;  // headers: 0 factory, 1 user; preset rows: list index; otherwise -1
    float y;
    float height;
};

// The list area never grows taller than this; longer lists scroll.
constexpr float kBrowserMaxVisibleHeight = 628.0f;

// Where the panel sits on the canvas, and where a row's top lands for a scroll offset.
constexpr float kBrowserPanelX = 318.0f;
constexpr float kBrowserPanelY = 50.0f;
constexpr float kBrowserPanelWidth = 286.0f;
constexpr float kBrowserListTop = 56.0f;
constexpr float kBrowserDeleteMarkX = 564.0f;
constexpr float kBrowserArmedDeleteX = 522.0f;

// The rows of a list of presetCount entries whose first factoryCount are factory presets. Counts
// that do not fit together (negative, or more factory rows than entries) are read as the nearest
// sensible list, so the layout is always well formed.
struct BrowserLayout {
    int32_t factoryCount;
    int32_t userCount;

    int32_t rowCount() const;
    // Row k in layout order, 0 <= k < rowCount(); any other k gives the open-folder row.
    PresetRow row(int32_t k) const;
    // The bottom of the last row.
    float contentHeight() const;
    // The part of the list the panel shows: the content, up to kBrowserMaxVisibleHeight.
    float visibleHeight() const;
    float maxScroll() const;
    // Bottom edge of the panel on the canvas.
    float panelBottom() const { return 62.0f + visibleHeight(); }
};

BrowserLayout layoutBrowserRows(int32_t factoryCount, int32_t presetCount);

// A scroll offset brought into 0 .. maxScroll; anything that is not a number gives 0.
float clampBrowserScroll(const BrowserLayout& layout, float scroll);

struct BrowserHit {
    int32_t kind = -1;  // PresetRowKind, or -1 on no row
    int32_t index = -1;
    bool onDelete = false;
};

// The row under a canvas point. The panel rectangle is the hit area, not the clipped list, so a
// point in the margin finds whatever row lies there in list coordinates. The delete mark counts
// only on user rows.
BrowserHit hitTestBrowser(const std::vector<PresetEntry>& presets, int32_t factoryCount, float scroll,
                          int32_t armedDelete, float x, float y);

// The scroll thumb at the panel's right edge; drawn as a rounded rectangle at x 598, 3 wide and
// length - 8 long.
struct BrowserScrollbar {
    bool visible;
    float top;
    float length;
};

BrowserScrollbar browserScrollbar(const BrowserLayout& layout, float scroll);
