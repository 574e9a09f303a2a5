// The common settings dialog: a full-screen requester with a tabbed panel
// that edits the light group over a live preview of the effect.
#include <vlmops/dialogkit.h>
#include <vlmops/opcommon.h>

#include <vlmhost/hostgfx.h>
#include <vlmhost/hostgui.h>
#include <vlmhost/hostlist.h>
#include <vlmhost/hostmsgq.h>
#include <vlmhost/hostopcommon.h>
#include <vlmhost/hostreq.h>
#include <vlmhost/hostres.h>

#include <cmath>
#include <cstring>

namespace vlmops {

namespace {

// Element ids.
enum : uint32_t {
    // The tabs take five consecutive ids, kIdTab1 to kIdTab1 + 4, and React turns an id back into
    // a page number by subtraction, so no other element may use an id in that range.
    kIdTab1 = 0x100031,
    kIdDefault = 0x20030,
    kIdClose = 0xE011,
    kIdPreviewSlider = 116,
    kIdMode = 108,
    kIdFadeIn = 105,
    kIdFadeOut = 111,
    kIdLightX = 120,
    kIdLightY = 121,
    kIdLightZ = 122,
    // Pages 3, 4 and 5 reuse these three ids for their colour sliders; only d.page tells React
    // which colour a message belongs to.
    kIdRed = 114,
    kIdGreen = 103,
    kIdBlue = 98,
    kIdShininess = 115,
    kIdBackgroundLit = 109,
};

// Measures the translated labels in the current language, so a page's sliders line up to the right
// of its longest label. With no labels the result is the margins alone.
int LabelColumn(DialogState &d, const int *labels, int count) {
    int widest = 0;
    for (int i = 0; i < count; ++i) {
        const int w = hgTextLength(resGetString(d.strings, labels[i]));
        if (w > widest)
            widest = w;
    }
    return widest + 2 * Cw(4) + Cw(2);
}

// Fills the page area of the tab panel. The slot an element gets in d.elements is its row on the
// page, and ResetPage, ShowElementValue and React address elements by that slot, so a row that
// moves must move there too. Slots the page does not use stay null, as do all of them when there
// is no user panel.
void BuildTabPage(DialogState &d, const LightGroup &lights, uint32_t length, int page) {
    std::memset(d.elements, 0, sizeof d.elements);
    HgPanel *p = d.userPanel = hgGetTabUserPanel(d.tabPanel);
    if (!p)
        return;
    HgGadExt *ext = hgAllocGadExt();
    if (ext)
        std::memset(ext, 0, sizeof *ext);
    HgRect rect{};
    hgGetPanelRect(p, &rect);
    const int row = RowHeight();
    // With the light off the sliders and the check box are made disabled. The mode popup is made
    // without this flag, since it is the control that turns the light on again.
    const int off = lights.lightMode == 0 ? HG_ELEMENT_DISABLED : 0;
    const int sliderA = HG_SLIDER_STYLE_A | off;
    const int sliderB = HG_SLIDER_STYLE_B | off;
    auto rowY = [row](int i) { return Cw(2) + i * row; };
    auto str = [&d](int id) { return resGetString(d.strings, id); };
    int labels[5] = {};
    int count = 0;
    switch (page) {
    case 1:
        labels[0] = 506, labels[1] = 510, labels[2] = 511, count = 3;
        break;
    case 2:
        labels[0] = 512, labels[1] = 513, labels[2] = 514, count = 3;
        break;
    case 3:
        labels[0] = 515, labels[1] = 516, labels[2] = 517, labels[3] = 518, count = 4;
        break;
    default:
        labels[0] = 515, labels[1] = 516, labels[2] = 517, count = 3;
        break;
    }
    const int x = LabelColumn(d, labels, count);
    // The elements take what is left of the page's width after the label column and a margin on
    // the right.
    const int w = rect.width - x - Cw(4);
    const int h = row - 4;
    switch (page) {
    case 1: {
        HostList entries;
        hlstInit(&entries);
        // The order is that of the lightMode values 0, 1 and 2: the mode is passed as the popup's
        // selected entry, and React stores the popup's value as the mode unchanged.
        const int modeStrings[3] = {507, 508, 509};
        for (int id : modeStrings) {
            auto *entry = new HgPopupEntry{};
            entry->kind = HG_ENTRY_TEXT;
            entry->content = str(id);
            hlstAddTailData(&entries, &entry->node, 0);
        }
        d.elements[0] = hgAddPopup(p, x, rowY(0), w, h, &entries, lights.lightMode, str(506), 0, 0);
        SetId(p, d.elements[0], kIdMode);
        FreeEntryList(&entries);
        if (ext)
            ext->display = hgSliderCallbackFramesTime;
        // The fades are stored in positions but edited in frames, two positions to a frame. For a
        // length of 100 both sliders end at 25 frames, or 50 positions. Taken together, the
        // largest fade-in and the largest fade-out the sliders allow never exceed the length. An
        // odd stored value is shown rounded down (7 as 3) and changes only when the slider is
        // used.
        d.elements[1] = hgAddSlider(p, x, rowY(1), w, h, 0, int32_t(length / 4), lights.fadeIn / 2,
                                    str(510), nullptr, sliderA, ext);
        SetId(p, d.elements[1], kIdFadeIn);
        d.elements[2] = hgAddSlider(p, x, rowY(2), w, h, 0, int32_t((length - length / 2) / 2),
                                    lights.fadeOut / 2, str(511), nullptr, sliderA, ext);
        SetId(p, d.elements[2], kIdFadeOut);
        break;
    }
    case 2: {
        const uint32_t ids[3] = {kIdLightX, kIdLightY, kIdLightZ};
        for (int i = 0; i < 3; ++i) {
            // The slider works in tenths of a unit: a coordinate of 2.5 shows as 25, and the ends
            // stand for -10 and 10. The conversion cuts off further decimals for display only; the
            // stored float keeps them until the slider is used.
            d.elements[i] = hgAddSlider(p, x, rowY(i), w, h, -100, 100,
                                        int32_t(lights.lightPosition[i] * 10.0f), str(labels[i]),
                                        u"%ld", sliderB, nullptr);
            SetId(p, d.elements[i], ids[i]);
        }
        break;
    }
    default: {
        // The three colour pages differ only in the array they show; page 5 is the last
        // alternative.
        const uint8_t *colour = page == 3   ? lights.materialSpecular
                                : page == 4 ? lights.lightAmbient
                                            : lights.lightDiffuse;
        const uint32_t ids[3] = {kIdRed, kIdGreen, kIdBlue};
        for (int i = 0; i < 3; ++i) {
            d.elements[i] = hgAddSlider(p, x, rowY(i), w, h, 0, 255, colour[i], str(labels[i]),
                                        u"%ld", sliderB, nullptr);
            SetId(p, d.elements[i], ids[i]);
        }
        if (page == 3) {
            // The slider runs against the stored exponent: a shininess of 32 shows as 224, and the
            // slider's 1 to 255 stand for 255 down to 1. Higher slider values therefore mean a
            // broader highlight. React and ResetPage must use the same 256 - x.
            d.elements[3] = hgAddSlider(p, x, rowY(3), w, h, 1, 255, 256 - lights.shininess,
                                        str(518), u"%ld", sliderB, nullptr);
            SetId(p, d.elements[3], kIdShininess);
            if (ext) {
                // The extension block is cleared before its second use so that it carries nothing
                // but the check box's text.
                std::memset(ext, 0, sizeof *ext);
                ext->text = str(519);
            }
            d.elements[4] = hgAddCheckBox(p, x, rowY(4), w, h, lights.backgroundLit, off, ext);
            SetId(p, d.elements[4], kIdBackgroundLit);
        }
        break;
    }
    }
    if (ext)
        hgFreeGadExt(ext);
}

// ---------------------------------------------------------------- panel

void BuildDialogPanel(DialogState &d, const LightGroup &lights, uint32_t length) {
    // Refresh stays off while the panel is put together, so it appears in one piece. Each return
    // below has to turn it on again.
    HgMonitor *monitor = hgGetDefaultMonitor();
    hgDisableRefresh(monitor);
    // Pointers from an earlier panel are dropped before anything new is made. In compact mode, or
    // after a failure, they stay null, and the null checks in ShowElementValue and React depend on
    // that.
    d.panel = d.tabPanel = d.userPanel = nullptr;
    std::memset(d.tabs, 0, sizeof d.tabs);
    std::memset(d.elements, 0, sizeof d.elements);
    d.defaultButton = d.closeButton = d.compactButton = d.positionButton = nullptr;
    d.positionSlider = nullptr;
    const PanelFrame f = MeasurePanelFrame();
    // The compact panel has just the two layout buttons. No tabs, sliders or close button exist
    // until the user switches back.
    if (d.compact) {
        d.panel =
            AddCompactPanel(d.request.window, f, d.bottom, &d.compactButton, &d.positionButton);
        hgEnableRefresh(monitor);
        return;
    }
    // Five rows are what page 3 needs: three colours, the shininess and the check box. The other
    // pages get the same height, so the panel keeps its size when the tab changes.
    const int pageHeight = 5 * f.row + 2 * Cw(2);
    const int tabHeight = f.row;
    const int tabWidth = 10 * f.gw;
    const int tabPanelHeight = hgGetTabPanelHeightFromUserHeight(pageHeight, tabHeight);
    const int sliderWidth = 20 * f.gw;
    const int leftWidth = sliderWidth > tabWidth ? sliderWidth : tabWidth;
    // Two columns with a margin on either side and between them: the tabs and the preview slider
    // on the left, the buttons on the right.
    const int width = f.m + leftWidth + f.m + f.buttonW + f.m;
    const int height = f.m + tabPanelHeight + f.m + f.row + f.m;
    d.panel = hgCreatePanel(d.request.window, 0, f.PlaceY(d.bottom, height), width, height,
                            HG_PANEL_CENTRE_X, HG_PANEL_RAISED, 0);
    if (!d.panel) {
        VLMOPS_FAIL();
        hgEnableRefresh(monitor);
        return;
    }
    d.tabPanel = hgCreatePanel(d.panel, f.m, f.m, tabWidth, tabPanelHeight, HG_PANEL_TABS, 0, 0);
    if (d.tabPanel) {
        const HgImage *defaultImage = resGetImage(d.images, 302);
        // Without the image, the default button falls back to a square one row in size, and the
        // tab widths below are still well defined.
        const int extW = defaultImage ? defaultImage->width : f.row;
        const int extH = defaultImage ? defaultImage->height : f.row;
        HgPanel *extension = hgAddTabPanelExtension(d.tabPanel, extW, extH);
        if (extension) {
            d.defaultButton = hgAddImageButton(extension, 0, 0, extW, extH, defaultImage);
            SetId(extension, d.defaultButton, kIdDefault);
            if (d.defaultButton) {
                hgChangeElement(extension, d.defaultButton, HG_ATTR_STRING_SET,
                                reinterpret_cast<intptr_t>(d.strings), 0);
                hgChangeElement(extension, d.defaultButton, HG_ATTR_STRING_ID, 520, 0);
            }
        }
        // The tabs share what the default button and one margin leave of the width. With a
        // tabWidth of 200, an extW of 30 and a margin of 5, each tab is 33 wide and they start at
        // 0, 33, 66, 99 and 132. The division drops a remainder of at most 4.
        const int each = (tabWidth - extW - f.m) / 5;
        for (int k = 0; k < 5; ++k) {
            // Pages count from 1 and tabs from 0.
            uint32_t flags = k + 1 == d.page ? HG_TAB_SELECTED : 0;
            if (k == 4)
                flags += HG_TAB_LAST;
            d.tabs[k] = hgAddTextTab(d.tabPanel, k * each, each, tabHeight,
                                     resGetString(d.strings, 500 + k), flags, 0);
            SetId(d.tabPanel, d.tabs[k], kIdTab1 + uint32_t(k));
        }
    } else {
        // A missing tab panel is only logged. The preview slider and the buttons are still made,
        // so the dialog can be closed, and the page itself is skipped further down.
        VLMOPS_FAIL();
    }
    // The preview position: 0 .. L/2 - 1 frames (an effect shorter than two
    // frames has only frame 0).
    const int32_t last = length / 2 >= 1 ? int32_t(length / 2) - 1 : 0;
    HgGadExt *ext = hgAllocGadExt();
    if (ext) {
        std::memset(ext, 0, sizeof *ext);
        ext->display = hgSliderCallbackFramesTime;
    }
    d.positionSlider =
        hgAddSlider(d.panel, f.m, f.m + tabPanelHeight + f.m, sliderWidth, f.row - 4, 0, last,
                    int32_t(d.previewFrame), nullptr, nullptr, HG_SLIDER_STYLE_B, ext);
    SetId(d.panel, d.positionSlider, kIdPreviewSlider);
    if (ext)
        hgFreeGadExt(ext);
    const int cx = f.m + leftWidth + f.m;
    d.positionButton = hgAddImageButton(d.panel, cx, f.m, f.buttonW, f.buttonH, f.positionImage);
    SetId(d.panel, d.positionButton, kIdPositionButton);
    d.compactButton =
        hgAddImageButton(d.panel, cx, f.m + f.buttonH + f.m, f.buttonW, f.buttonH, f.compactImage);
    SetId(d.panel, d.compactButton, kIdCompactButton);
    const HgImage *closeImage = resGetImage(d.images, 303);
    d.closeButton = hgAddImageButton(d.panel, cx, f.m + 2 * (f.buttonH + f.m) + 2 * f.row,
                                     closeImage ? closeImage->width : f.buttonW,
                                     closeImage ? closeImage->height : f.buttonH, closeImage);
    SetId(d.panel, d.closeButton, kIdClose);
    // Comes after the tabs, because the page is placed in the user panel that the tab panel
    // supplies.
    if (d.tabPanel)
        BuildTabPage(d, lights, length, d.page);
    hgEnableRefresh(monitor);
}

// Removes the panel and makes it anew from the current layout flags, page, preview frame and
// lights. Those live outside the panel, so they survive the rebuild; element pointers do not, and
// none may be kept across this call.
void RebuildPanel(OpState *state, const LightGroup &lights, uint32_t length) {
    DialogState &d = state->dialog;
    if (d.panel)
        hgRemovePanel(d.panel);
    d.panel = nullptr;
    BuildDialogPanel(d, lights, length);
}

// ---------------------------------------------------------------- preview

void Rerender(OpState *state, void *settings, uint32_t length) {
    // The preview slider counts frames while the effect renders positions, hence the factor 2:
    // frame 25 is position 50. The render has to come first, since ShowPreview draws whatever
    // frame the renderer last finished.
    kEffect.preview.frame(2 * state->dialog.previewFrame, state, settings, length);
    ShowPreview(state);
}

// The background either follows the model's shininess and specular colour or gets fixed values, an
// exponent of 32 and a black specular colour. The caller checks that there is an instance.
void ApplyBackgroundForShininess(OpState *state, const LightGroup &lights) {
    const Ks3dApi &api = state->api;
    Ks3dInstance *instance = Render().instance;
    if (lights.backgroundLit == 1) {
        api.ks3dSetBackgroundMaterialShininess(instance, uint32_t(lights.shininess));
        api.ks3dSetBackgroundMaterialSpecularColor(instance, PackColour(lights.materialSpecular));
    } else {
        api.ks3dSetBackgroundMaterialShininess(instance, 32);
        api.ks3dSetBackgroundMaterialSpecularColor(instance, 0x000000FFu);
    }
}

// Decides whether closing the dialog reports a change. Fields are compared one by one, so padding
// bytes in the struct cannot make equal settings look different.
bool SameLights(const LightGroup &a, const LightGroup &b) {
    if (a.lightMode != b.lightMode || a.fadeIn != b.fadeIn || a.fadeOut != b.fadeOut)
        return false;
    for (int i = 0; i < 3; ++i)
        if (!(a.lightPosition[i] == b.lightPosition[i])) // a NaN counts as different
            return false;
    // Each colour is compared over four bytes, although the dialog edits only the first three. The
    // specular light has no control here and is compared for completeness of the group.
    return a.shininess == b.shininess && a.backgroundLit == b.backgroundLit &&
           std::memcmp(a.materialSpecular, b.materialSpecular, 4) == 0 &&
           std::memcmp(a.lightAmbient, b.lightAmbient, 4) == 0 &&
           std::memcmp(a.lightDiffuse, b.lightDiffuse, 4) == 0 &&
           std::memcmp(a.lightSpecular, b.lightSpecular, 4) == 0;
}

// Updates an element without sending a message, and does nothing if the element was never made.
// The index is a slot of the page now shown, so callers may only use it for that page.
void ShowElementValue(DialogState &d, int index, intptr_t value, int attribute = HG_ATTR_VALUE) {
    if (d.userPanel && d.elements[index])
        hgChangeElement(d.userPanel, d.elements[index], attribute, value, 0);
}

// The page's default button (only with the light on).
void ResetPage(OpState *state, void *settings, uint32_t length) {
    LightGroup &lights = Lights(settings);
    DialogState &d = state->dialog;
    const Ks3dApi &api = state->api;
    Ks3dInstance *instance = Render().instance;
    const uint32_t model = Render().litModel;
    switch (d.page) {
    // The fades return early without a new render, just as the fade sliders do in React. The light
    // mode on the same page is left as it is.
    case 1:
        lights.fadeIn = 0;
        lights.fadeOut = 0;
        ShowElementValue(d, 1, 0);
        ShowElementValue(d, 2, 0);
        return;
    case 2:
        for (int i = 0; i < 3; ++i) {
            // The position comes from the effect's own defaults, whereas the colours and the
            // shininess further down are the same for all effects.
            lights.lightPosition[i] = kEffect.defaultLightPosition[i];
            ShowElementValue(d, i, intptr_t(lights.lightPosition[i] * 10.0f));
        }
        // The settings are changed even without a render instance; only the calls into the
        // renderer are skipped. The other pages follow the same rule.
        if (instance)
            api.ks3dSetLightPos(instance, lights.lightPosition[0], lights.lightPosition[1],
                                lights.lightPosition[2]);
        break;
    case 3:
        for (int i = 0; i < 3; ++i) {
            lights.materialSpecular[i] = 127;
            ShowElementValue(d, i, 127);
        }
        lights.shininess = 32;
        lights.backgroundLit = 0;
        // Slider value 224, the mirrored form of an exponent of 32.
        ShowElementValue(d, 3, 256 - 32);
        ShowElementValue(d, 4, 0, HG_ATTR_CHECKED);
        if (instance) {
            api.ks3dSet3DModelMaterialSpecularColor(instance, model, 0x7F7F7FFFu);
            api.ks3dSet3DModelMaterialShininess(instance, model, 32);
            api.ks3dSetBackgroundMaterialSpecularColor(instance, 0);
            api.ks3dSetBackgroundMaterialShininess(instance, 32);
        }
        break;
    case 4:
        for (int i = 0; i < 3; ++i) {
            lights.lightAmbient[i] = 160;
            ShowElementValue(d, i, 160);
        }
        if (instance)
            api.ks3dSetLightAmbientColor(instance, PackColour(lights.lightAmbient));
        break;
    default:
        for (int i = 0; i < 3; ++i) {
            lights.lightDiffuse[i] = 127;
            ShowElementValue(d, i, 127);
        }
        if (instance)
            api.ks3dSetLightDiffuseColor(instance, 0x7F7F7FFFu);
        break;
    }
    Rerender(state, settings, length);
}

// Go waits for the next gadget message. CloseCompare ends the dialog and has the settings compared
// with the copy taken when it opened.
enum class Loop { Go, Close, CloseCompare };

// Handles one gadget message. Edits go straight into the caller's settings and, where there is
// one, into the live render instance, so nothing needs to be applied on closing. Ids that work on
// every page are tested first, then those that depend on d.page.
Loop React(const OpActionMsg *message, OpState *state, void *settings, uint32_t id, int32_t value) {
    LightGroup &lights = Lights(settings);
    DialogState &d = state->dialog;
    const Ks3dApi &api = state->api;
    const uint32_t length = message->length;
    // The instance and the model are read once on entry. The mode change below replaces the render
    // context, after which these two copies must not be used; that branch goes through Rerender,
    // which does not take them.
    Ks3dInstance *instance = Render().instance;
    const uint32_t model = Render().litModel;
    HgMonitor *monitor = hgGetDefaultMonitor();
    // Callers turn refresh off before changing the layout, and this turns it on again, so the old
    // panel's removal and the new panel show up together. The preview is drawn again because
    // ShowPreview had left out the pixels under the old panel; the frame itself has not changed
    // and is not rendered anew.
    auto relayout = [&] {
        RebuildPanel(state, lights, length);
        ShowPreview(state);
        hgEnableRefresh(monitor);
    };
    if (id == kIdClose)
        return Loop::CloseCompare;
    if (id == kIdCompactButton) {
        hgDisableRefresh(monitor);
        d.compact = !d.compact;
        relayout();
        return Loop::Go;
    }
    if (id == kIdPositionButton) {
        hgDisableRefresh(monitor);
        d.bottom = !d.bottom;
        relayout();
        return Loop::Go;
    }
    if (id == kIdPreviewSlider) {
        d.previewFrame = uint32_t(value < 0 ? 0 : value);
        Rerender(state, settings, length);
        return Loop::Go;
    }
    if (id >= kIdTab1 && id < kIdTab1 + 5) {
        const int k = int(id - kIdTab1) + 1;
        // Choosing the tab already shown does nothing, which spares a rebuild of the panel.
        if (k != d.page) {
            d.page = k;
            hgDisableRefresh(monitor);
            relayout();
        }
        return Loop::Go;
    }
    if (id == kIdDefault) {
        // With the light off the button has no effect, in line with the page's disabled controls.
        if (lights.lightMode != 0)
            ResetPage(state, settings, length);
        return Loop::Go;
    }
    if (d.page == 1) {
        switch (id) {
        case kIdMode:
            lights.lightMode = value;
            // Slots 1 and 2 are the two fade sliders. The other pages need no update here, because
            // BuildTabPage reads the mode again when their tab is chosen.
            for (int i = 1; i <= 2; ++i)
                if (d.userPanel && d.elements[i]) {
                    if (value == 0)
                        hgDisableElement(d.userPanel, d.elements[i]);
                    else
                        hgEnableElement(d.userPanel, d.elements[i]);
                }
            // The shadow flag is fixed when the context is made.
            kEffect.preview.cleanup(state);
            // On failure the dialog ends through the comparison, so the new mode still counts as a
            // change. OpenSettingsDialog then runs the preview's cleanup once more on its way out.
            if (kEffect.preview.setup(message, state, settings) == -1)
                return Loop::CloseCompare; // no render context to go on with
            Rerender(state, settings, length);
            return Loop::Go;
        case kIdFadeIn:
            // Frames to positions, so a fade set here is always even: 12 frames are stored as 24.
            lights.fadeIn = 2 * value;
            return Loop::Go;
        case kIdFadeOut:
            lights.fadeOut = 2 * value;
            return Loop::Go;
        default:
            return Loop::Go;
        }
    }
    if (d.page == 2 && (id == kIdLightX || id == kIdLightY || id == kIdLightZ)) {
        const int i = id == kIdLightX ? 0 : id == kIdLightY ? 1 : 2;
        lights.lightPosition[i] = float(value) / 10.0f;
        if (instance)
            api.ks3dSetLightPos(instance, lights.lightPosition[0], lights.lightPosition[1],
                                lights.lightPosition[2]);
        Rerender(state, settings, length);
        return Loop::Go;
    }
    const bool colourSlider = id == kIdRed || id == kIdGreen || id == kIdBlue;
    // For any id other than red and green this gives 2, so c is meaningful only where colourSlider
    // is true.
    const int c = id == kIdRed ? 0 : id == kIdGreen ? 1 : 2;
    if (d.page == 3) {
        if (colourSlider) {
            lights.materialSpecular[c] = uint8_t(value);
            if (instance) {
                api.ks3dSet3DModelMaterialSpecularColor(instance, model,
                                                        PackColour(lights.materialSpecular));
                // The background takes the new colour only while the check box is on; otherwise it
                // is kept at black.
                api.ks3dSetBackgroundMaterialSpecularColor(
                    instance,
                    lights.backgroundLit == 1 ? PackColour(lights.materialSpecular) : 0x000000FFu);
            }
        } else if (id == kIdShininess) {
            lights.shininess = 256 - value;
            if (instance) {
                api.ks3dSet3DModelMaterialShininess(instance, model, uint32_t(lights.shininess));
                ApplyBackgroundForShininess(state, lights);
            }
        } else if (id == kIdBackgroundLit) {
            lights.backgroundLit = value;
            if (instance)
                ApplyBackgroundForShininess(state, lights);
        } else {
            // Ids that do not belong to this page leave before the render below.
            return Loop::Go;
        }
        Rerender(state, settings, length);
        return Loop::Go;
    }
    if ((d.page == 4 || d.page == 5) && colourSlider) {
        if (d.page == 4) {
            lights.lightAmbient[c] = uint8_t(value);
            if (instance)
                api.ks3dSetLightAmbientColor(instance, PackColour(lights.lightAmbient));
        } else {
            lights.lightDiffuse[c] = uint8_t(value);
            if (instance)
                api.ks3dSetLightDiffuseColor(instance, PackColour(lights.lightDiffuse));
        }
        Rerender(state, settings, length);
    }
    return Loop::Go;
}

} // namespace

// Copies the last rendered frame to the middle of the screen, around the settings panel. It
// renders nothing itself, so it can be called again after a change of layout. The frame belongs to
// this function, which has to free it.
void ShowPreview(OpState *state) {
    RenderContext &rc = Render();
    if (!rc.instance)
        return;
    OpImage *image = state->api.ks3dGetRenderFrame(rc.instance);
    if (!image) {
        VLMOPS_FAIL();
        return;
    }
    const int iw = image->width;
    const int ih = image->height;
    auto *pixels = reinterpret_cast<uint32_t *>(image->planes[0]);
    // bytesPerRow is in bytes and the pixels are 32 bits wide, so 2880 bytes make a stride of 720
    // pixels. Without a positive value the rows are taken as packed.
    const int stride = image->bytesPerRow > 0 ? image->bytesPerRow / 4 : iw;
    HgMonitor *monitor = hgGetDefaultMonitor();
    hgDisableRefresh(monitor);
    HgRect panel{};
    const bool hasPanel = state->dialog.panel && hgGetPanelRect(state->dialog.panel, &panel) == 0;
    const int sw = hgGetScreenWidth();
    const int sh = hgGetScreenHeight();
    uint32_t *screen = hgGetVGAScreenAddress();
    // Negative when the image is larger than the screen: a 1920-pixel image on a 1024-pixel screen
    // starts at -448, and the loop below skips those first 448 columns.
    const int x0 = (sw - iw) / 2;
    const int y0 = (sh - ih) / 2;
    if (screen) {
        // Clipped to the screen; pixels under the panel are left alone.
        for (int y = 0; y < ih; ++y) {
            const int sy = y0 + y;
            if (sy < 0 || sy >= sh)
                continue;
            const uint32_t *src = pixels + std::size_t(y) * std::size_t(stride);
            for (int x = 0; x < iw; ++x) {
                const int sx = x0 + x;
                if (sx < 0 || sx >= sw)
                    continue;
                // The panel's right and bottom edges are exclusive, so the pixels directly beside
                // it are drawn.
                if (hasPanel && sx >= panel.x && sx < panel.x + panel.width && sy >= panel.y &&
                    sy < panel.y + panel.height)
                    continue;
                screen[std::size_t(sy) * std::size_t(sw) + std::size_t(sx)] =
                    hgYUV2ARGBExt(src[x], 1);
            }
        }
    }
    // The refreshed area is given by inclusive corners, limited to the screen. A 720-pixel image
    // on a 1920-pixel screen covers columns 600 to 1319.
    hgRefresh(monitor, x0 < 0 ? 0 : x0, y0 < 0 ? 0 : y0, x0 + iw - 1 >= sw ? sw - 1 : x0 + iw - 1,
              y0 + ih - 1 >= sh ? sh - 1 : y0 + ih - 1);
    opFreeImage(image);
    hgEnableRefresh(monitor);
}

// Runs the dialog from start to finish. It returns -1 if something it needs cannot be made, after
// releasing what it already holds, and 0 once the dialog has been shown. Only then can *changed be
// 1.
int OpenSettingsDialog(const OpActionMsg *message, OpState *state, void *settings, int *changed) {
    LightGroup &lights = Lights(settings);
    const LightGroup before = lights;
    *changed = 0;
    DialogState &d = state->dialog;
    d = DialogState{};
    // Starts in the middle of the effect: a length of 100 has preview frames 0 to 49, and this
    // picks 25.
    d.previewFrame = message->length / 4;
    d.page = 1;
    // Comes before any resource is loaded, so a failure here has nothing to release. Every later
    // failure must also call the preview's cleanup.
    if (kEffect.preview.setup(message, state, settings) == -1)
        return -1;
    d.strings = resLoadStrings("voluma");
    if (!d.strings) {
        VLMOPS_FAIL();
        kEffect.preview.cleanup(state);
        return -1;
    }
    d.images = resLoadImages("voluma");
    if (!d.images) {
        VLMOPS_FAIL();
        resFreeStrings(d.strings);
        kEffect.preview.cleanup(state);
        return -1;
    }
    d.queue = msgQCreate(100, 44, 0);
    if (!d.queue) {
        VLMOPS_FAIL();
        resFreeImages(d.images);
        resFreeStrings(d.strings);
        kEffect.preview.cleanup(state);
        return -1;
    }
    HgMonitor *monitor = hgGetDefaultMonitor();
    if (CreateFullScreenRequest(&d.request, d.queue) == -1) {
        msgQDelete(d.queue);
        resFreeImages(d.images);
        resFreeStrings(d.strings);
        kEffect.preview.cleanup(state);
        return -1;
    }
    // The layout flags are set before the panel is built, since BuildDialogPanel places it by
    // them.
    d.bottom = 1;
    d.compact = 0;
    BuildDialogPanel(d, lights, message->length);
    // Follows the panel, because ShowPreview needs the panel's rectangle to leave its pixels
    // alone.
    Rerender(state, settings, message->length);
    hgEnableRefresh(monitor);

    HgMessage m{};
    // The loop also ends when NextGadgetUp returns false; no comparison is made then, and *changed
    // stays 0.
    while (NextGadgetUp(&m)) {
        const Loop next = React(message, state, settings, uint32_t(m.element), m.value);
        if (next == Loop::CloseCompare) {
            if (!SameLights(lights, before))
                *changed = 1;
            break;
        }
    }
    // The request goes first, while the images, strings and queue its elements were made with
    // still exist.
    hreqDeleteRequest(&d.request);
    // ShowPreview asks for this panel's rectangle whenever the pointer is set, so it must not
    // outlive the request.
    d.panel = nullptr;
    resFreeImages(d.images);
    resFreeStrings(d.strings);
    msgQDelete(d.queue);
    d.images = nullptr;
    d.strings = nullptr;
    d.queue = nullptr;
    kEffect.preview.cleanup(state);
    return 0;
}

} // namespace vlmops
