/*
 * Derives the preset list's rows from two counts and answers drawing, scrolling and hit questions
 * from them. The vertical order is factory header, factory rows, user header, user rows or one
 * note, then the footer. Heights, scroll limits and hits all go through row(), so a change to its
 * geometry reaches them together, but rowCount() must be kept in step with it by hand.
 */
#include "ui/BrowserLayout.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kHeaderHeight = 24.0f;
constexpr float kUserHeaderHeight = 30.0f;
constexpr float kRowHeight = 26.0f;
constexpr float kFooterHeight = 32.0f;

}  // namespace

BrowserLayout layoutBrowserRows(int32_t factoryCount, int32_t presetCount) {
    const int32_t total = std::max(presetCount, int32_t(0));
    // The total is made non-negative first because clamp needs ordered bounds. Counts of 5 factory
    // rows and 3 entries become 3 factory and 0 user rows.
    const int32_t factory = std::clamp(factoryCount, int32_t(0), total);
    return BrowserLayout{factory, total - factory};
}

int32_t BrowserLayout::rowCount() const {
    // Two headers, the footer, the factory rows, and the user rows or the empty note.
    return factoryCount + std::max(userCount, int32_t(1)) + 3;
}

PresetRow BrowserLayout::row(int32_t k) const {
    const float userTop = kHeaderHeight + kRowHeight * float(factoryCount) + kUserHeaderHeight;
    if (k == 0) return {kRowSectionHeader, 0, 0.0f, kHeaderHeight};
    if (k >= 1 && k <= factoryCount)
        return {kRowPreset, k - 1, kHeaderHeight + kRowHeight * float(k - 1), kRowHeight};
    if (k == factoryCount + 1)
        return {kRowSectionHeader, 1, kHeaderHeight + kRowHeight * float(factoryCount), kUserHeaderHeight};
    // Skips the factory rows and both headers. With 3 factory and 2 user presets, k = 5 gives u =
    // 0, which is list index 3 at y 132, and k = 7 falls through to the footer at y 184.
    const int32_t u = k - factoryCount - 2;
    if (userCount == 0 && u == 0) return {kRowEmptyNote, -1, userTop, kRowHeight};
    if (u >= 0 && u < userCount) return {kRowPreset, factoryCount + u, userTop + kRowHeight * float(u), kRowHeight};
    return {kRowOpenFolder, -1, userTop + kRowHeight * float(std::max(userCount, int32_t(1))), kFooterHeight};
}

float BrowserLayout::contentHeight() const {
    const PresetRow last = row(rowCount() - 1);
    return last.y + last.height;
}

float BrowserLayout::visibleHeight() const {
    return std::min(contentHeight(), kBrowserMaxVisibleHeight);
}

float BrowserLayout::maxScroll() const {
    const float c = contentHeight();
    return c > kBrowserMaxVisibleHeight ? c - kBrowserMaxVisibleHeight : 0.0f;
}

float clampBrowserScroll(const BrowserLayout& layout, float scroll) {
    // Without this test NaN would pass through both min and max, as their comparisons with it are
    // false.
    if (std::isnan(scroll)) return 0.0f;
    return std::max(std::min(scroll, layout.maxScroll()), 0.0f);
}

BrowserHit hitTestBrowser(const std::vector<PresetEntry>& presets, int32_t factoryCount, float scroll,
                          int32_t armedDelete, float x, float y) {
    BrowserHit hit;
    const BrowserLayout layout = layoutBrowserRows(factoryCount, int32_t(presets.size()));
    // Written as a negated whole so that a NaN coordinate counts as outside.
    if (!(x >= kBrowserPanelX && x < kBrowserPanelX + kBrowserPanelWidth && y >= kBrowserPanelY &&
          y < layout.panelBottom()))
        return hit;

    const float listY = y + scroll - kBrowserListTop;
    const int32_t rows = layout.rowCount();
    for (int32_t k = 0; k < rows; ++k) {
        const PresetRow r = layout.row(k);
        // The top edge is included and the bottom edge is not, so a point on a shared edge belongs
        // to the lower row alone.
        if (!(r.y <= listY && listY < r.y + r.height)) continue;
        hit.kind = r.kind;
        hit.index = r.index;
        // The index is in range because the layout was built from this same list's size. An armed
        // row has a wider delete area, starting further left.
        if (r.kind == kRowPreset && presets[size_t(r.index)].isUser)
            hit.onDelete = x >= (r.index == armedDelete ? kBrowserArmedDeleteX : kBrowserDeleteMarkX);
        return hit;
    }
    return hit;
}

BrowserScrollbar browserScrollbar(const BrowserLayout& layout, float scroll) {
    const float c = layout.contentHeight();
    const float p = layout.visibleHeight() + 12.0f;
    // True only when the content is taller than the visible limit, which also keeps the divisor
    // below above zero.
    if (!(c + 12.0f > p)) return {false, 0.0f, 0.0f};
    const float length = p * p / (c + 12.0f);
    // With 45 presets, some of them user ones, the content is 1256 high and the thumb about 323
    // long. At full scroll its top is about 371, so it ends at 694, the end of the 640-unit track.
    const float top = 54.0f + clampBrowserScroll(layout, scroll) / (c + 12.0f - p) * (p - length);
    return {true, top, length};
}
