// The preset browser: the editor's list of factory and user presets, the overlay that shows it,
// and the hit test that pointer input asks while the overlay is open.

#include "ui/BrowserLayout.h"
#include "ui/Palette.h"
#include "ui/PresetList.h"
#include "ui/QuellorUI.h"

START_NAMESPACE_DISTRHO

void QuellorUI::rebuildPresetList() {
    // Row indexes kept elsewhere, such as currentPreset and armedDelete, are not adjusted here;
    // after a rebuild they may refer to a different row.
    buildPresetList(presets, factoryPresetCount);
}

int32_t QuellorUI::browserHitTest(float x, float y, int32_t& index, bool& onDelete) const {
    // The scroll offset and the armed row that drawing uses go in too, so the answer follows what
    // is on screen.
    const BrowserHit hit = hitTestBrowser(presets, factoryPresetCount, browserScroll, armedDelete, x, y);
    index = hit.index;
    onDelete = hit.onDelete;
    return hit.kind;
}

void QuellorUI::drawPresetBrowser() {
    const BrowserLayout layout = layoutBrowserRows(factoryPresetCount, int32_t(presets.size()));
    const float visible = layout.visibleHeight();
    const float panelHeight = visible + 12.0f;

    // Darkens the whole 960 by 820 view first, so the panel drawn next stands out from it.
    beginPath();
    rect(0.0f, 0.0f, 960.0f, 820.0f);
    fillColor(Color(0, 0, 0, 0.35f));
    fill();

    // Shadow, body, border and highlight are those of every other panel.
    drawPanelFrame(kBrowserPanelX, kBrowserPanelY, kBrowserPanelWidth, panelHeight, 8.0f);

    save();
    // The clip runs from 54 to 58 + visible, and the skip test in the loop uses the same two
    // edges. Change them together, or rows that should show partly will vanish.
    scissor(kBrowserPanelX, 54.0f, kBrowserPanelWidth, 4.0f + visible);
    const int32_t rows = layout.rowCount();
    for (int32_t k = 0; k < rows; ++k) {
        const PresetRow r = layout.row(k);
        // A larger scroll offset moves rows up: a row with y 100 at scroll 30 is drawn 70 units
        // below the list top.
        const float top = kBrowserListTop + r.y - browserScroll;
        // Rows wholly outside the clip would draw nothing.
        if (top + r.height < 54.0f || top > 58.0f + visible) continue;
        drawBrowserRow(r.kind, r.index, top, r.height);
    }
    // Lifted before the scrollbar, which is therefore not cut by the row clip.
    restore();

    const BrowserScrollbar bar = browserScrollbar(layout, browserScroll);
    if (bar.visible) {
        beginPath();
        roundedRect(598.0f, bar.top, 3.0f, bar.length - 8.0f, 1.5f);
        fillColor(kColorTextDim);
        fill();
    }
}

void QuellorUI::drawBrowserRow(int32_t kind, int32_t index, float top, float height) {
    const float middle = top + height / 2.0f;

    if (kind == kRowSectionHeader) {
        drawText(336.0f, top + height - 7.0f, labelFont, 10.0f, ALIGN_LEFT | ALIGN_BASELINE, 2.2f, kColorTextDim,
                 index == 0 ? "FACTORY" : "USER PRESETS");
        // For a header, index is the section number and not a preset. The rule starts further
        // right for the longer user title so that it doesn't run through the text.
        drawLine(index == 0 ? 402.0f : 430.0f, top + height - 10.5f, 590.0f, top + height - 10.5f, kColorLine, 1.0f);
        return;
    }
    if (kind == kRowEmptyNote) {
        drawText(350.0f, middle, valueFont, 12.0f, ALIGN_LEFT | ALIGN_MIDDLE, 0.0f, kColorTextDim,
                 "None yet \xE2\x80\x94 use SAVE to store your settings");
        return;
    }
    if (kind == kRowOpenFolder) {
        drawLine(332.0f, top + 3.5f, 590.0f, top + 3.5f, kColorLine, 1.0f);
        drawText(350.0f, middle + 2.0f, labelFont, 11.5f, ALIGN_LEFT | ALIGN_MIDDLE, 1.6f,
                 browserHoverKind == kRowOpenFolder ? kColorAccent : kColorTextMid, "OPEN USER PRESET FOLDER");
        return;
    }
    // Past this line index is a valid subscript; other kinds and indexes outside the list draw
    // nothing.
    if (kind != kRowPreset || index < 0 || size_t(index) >= presets.size()) return;

    const PresetEntry& entry = presets[size_t(index)];
    const bool hovered = browserHoverKind == kRowPreset && browserHoverIndex == index;
    const bool current = index == currentPreset;

    if (hovered) {
        beginPath();
        roundedRect(324.0f, top, 274.0f, height, 5.0f);
        fillColor(Color(255, 255, 255, 0.06f));
        fill();
    }
    if (current) {
        beginPath();
        circle(338.0f, middle, 3.0f);
        fillColor(kColorAccent);
        fill();
    }
    drawText(350.0f, middle + 0.5f, valueFont, 13.0f, ALIGN_LEFT | ALIGN_MIDDLE, 0.0f,
             current ? kColorAccent : kColorTextBright, entry.name.c_str());

    // Factory rows end here, so the delete marks below appear on user rows alone.
    if (!entry.isUser) return;
    // The armed row shows its confirmation button whether or not the pointer is over it; an
    // unarmed row shows a cross while hovered.
    if (index == armedDelete) {
        beginPath();
        roundedRect(kBrowserArmedDeleteX, top + 4.0f, 70.0f, height - 8.0f, 4.0f);
        fillColor(kColorRed);
        fill();
        drawText(557.0f, middle + 0.5f, labelFont, 11.0f, ALIGN_CENTER | ALIGN_MIDDLE, 1.4f, Color(20, 18, 15),
                 "DELETE?");
    } else if (hovered) {
        beginPath();
        // Two moveTo calls put both strokes of the cross in one path, centred on x 580.
        moveTo(576.0f, middle - 4.0f);
        lineTo(584.0f, middle + 4.0f);
        moveTo(584.0f, middle - 4.0f);
        lineTo(576.0f, middle + 4.0f);
        lineCap(ROUND);
        strokeColor(browserDeleteHover ? kColorRed : kColorTextMid);
        strokeWidth(1.6f);
        stroke();
        // The cap style would otherwise persist and round the ends of lines drawn later.
        lineCap(BUTT);
    }
}

END_NAMESPACE_DISTRHO
