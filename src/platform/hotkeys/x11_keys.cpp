/*
 * Translates the hotkey layer's keys and modifier flags into X11 keycodes and modifier masks and
 * back, working only on snapshots of the keyboard and modifier mappings. A fixed table gives each
 * key a keysym and a standard keycode. find_keycode checks that guess against the live mapping
 * through KeyboardMapping::keysym and searches the mapping when the guess fails.
 * find_modifier_masks scans the modifier mapping for the Alt, Super and Num Lock keysyms. Its
 * ModifierMasks result is then passed to to_x_modifiers, from_x_modifiers and lock_variants, so
 * masks built from an older mapping give stale results.
 */
#include "platform/hotkeys/x11_keys.hpp"

#include <algorithm>
#include <cstddef>

#include <X11/XF86keysym.h>
#include <X11/keysym.h>

namespace corvella::hotkeys::x11 {
namespace {

// One table row. binding_of matches on key alone, so if a key appeared in two rows the first would
// win; the shared XF86XK_AudioPlay keysym belongs to two different keys and causes no clash.
struct KeyRow {
    Key key;
    KeyBinding binding;
};

// Standard keycodes are the Linux input codes plus 8.
constexpr std::array<KeyRow, 117> k_bindings{{
    {Key::Backquote, {XK_grave, 49}},
    {Key::Backslash, {XK_backslash, 51}},
    {Key::BracketLeft, {XK_bracketleft, 34}},
    {Key::BracketRight, {XK_bracketright, 35}},
    {Key::Comma, {XK_comma, 59}},
    {Key::Digit0, {XK_0, 19}},
    {Key::Digit1, {XK_1, 10}},
    {Key::Digit2, {XK_2, 11}},
    {Key::Digit3, {XK_3, 12}},
    {Key::Digit4, {XK_4, 13}},
    {Key::Digit5, {XK_5, 14}},
    {Key::Digit6, {XK_6, 15}},
    {Key::Digit7, {XK_7, 16}},
    {Key::Digit8, {XK_8, 17}},
    {Key::Digit9, {XK_9, 18}},
    {Key::Equal, {XK_equal, 21}},
    {Key::KeyA, {XK_a, 38}},
    {Key::KeyB, {XK_b, 56}},
    {Key::KeyC, {XK_c, 54}},
    {Key::KeyD, {XK_d, 40}},
    {Key::KeyE, {XK_e, 26}},
    {Key::KeyF, {XK_f, 41}},
    {Key::KeyG, {XK_g, 42}},
    {Key::KeyH, {XK_h, 43}},
    {Key::KeyI, {XK_i, 31}},
    {Key::KeyJ, {XK_j, 44}},
    {Key::KeyK, {XK_k, 45}},
    {Key::KeyL, {XK_l, 46}},
    {Key::KeyM, {XK_m, 58}},
    {Key::KeyN, {XK_n, 57}},
    {Key::KeyO, {XK_o, 32}},
    {Key::KeyP, {XK_p, 33}},
    {Key::KeyQ, {XK_q, 24}},
    {Key::KeyR, {XK_r, 27}},
    {Key::KeyS, {XK_s, 39}},
    {Key::KeyT, {XK_t, 28}},
    {Key::KeyU, {XK_u, 30}},
    {Key::KeyV, {XK_v, 55}},
    {Key::KeyW, {XK_w, 25}},
    {Key::KeyX, {XK_x, 53}},
    {Key::KeyY, {XK_y, 29}},
    {Key::KeyZ, {XK_z, 52}},
    {Key::Minus, {XK_minus, 20}},
    {Key::Period, {XK_period, 60}},
    {Key::Quote, {XK_apostrophe, 48}},
    {Key::Semicolon, {XK_semicolon, 47}},
    {Key::Slash, {XK_slash, 61}},
    {Key::Backspace, {XK_BackSpace, 22}},
    {Key::CapsLock, {XK_Caps_Lock, 66}},
    {Key::Enter, {XK_Return, 36}},
    {Key::Space, {XK_space, 65}},
    {Key::Tab, {XK_Tab, 23}},
    {Key::Delete, {XK_Delete, 119}},
    {Key::End, {XK_End, 115}},
    {Key::Home, {XK_Home, 110}},
    {Key::Insert, {XK_Insert, 118}},
    {Key::PageDown, {XK_Next, 117}},
    {Key::PageUp, {XK_Prior, 112}},
    {Key::ArrowDown, {XK_Down, 116}},
    {Key::ArrowLeft, {XK_Left, 113}},
    {Key::ArrowRight, {XK_Right, 114}},
    {Key::ArrowUp, {XK_Up, 111}},
    {Key::NumLock, {XK_Num_Lock, 77}},
    {Key::Numpad0, {XK_KP_0, 90}},
    {Key::Numpad1, {XK_KP_1, 87}},
    {Key::Numpad2, {XK_KP_2, 88}},
    {Key::Numpad3, {XK_KP_3, 89}},
    {Key::Numpad4, {XK_KP_4, 83}},
    {Key::Numpad5, {XK_KP_5, 84}},
    {Key::Numpad6, {XK_KP_6, 85}},
    {Key::Numpad7, {XK_KP_7, 79}},
    {Key::Numpad8, {XK_KP_8, 80}},
    {Key::Numpad9, {XK_KP_9, 81}},
    {Key::NumpadAdd, {XK_KP_Add, 86}},
    {Key::NumpadDecimal, {XK_KP_Decimal, 91}},
    {Key::NumpadDivide, {XK_KP_Divide, 106}},
    {Key::NumpadEnter, {XK_KP_Enter, 104}},
    {Key::NumpadEqual, {XK_KP_Equal, 125}},
    {Key::NumpadMultiply, {XK_KP_Multiply, 63}},
    {Key::NumpadSubtract, {XK_KP_Subtract, 82}},
    {Key::Escape, {XK_Escape, 9}},
    {Key::PrintScreen, {XK_Print, 107}},
    {Key::ScrollLock, {XK_Scroll_Lock, 78}},
    {Key::Pause, {XK_Pause, 127}},
    {Key::MediaPlayPause, {XF86XK_AudioPlay, 172}},
    {Key::MediaStop, {XF86XK_AudioStop, 174}},
    {Key::MediaTrackNext, {XF86XK_AudioNext, 171}},
    {Key::MediaTrackPrevious, {XF86XK_AudioPrev, 173}},
    {Key::AudioVolumeDown, {XF86XK_AudioLowerVolume, 122}},
    {Key::AudioVolumeMute, {XF86XK_AudioMute, 121}},
    {Key::AudioVolumeUp, {XF86XK_AudioRaiseVolume, 123}},
    {Key::F1, {XK_F1, 67}},
    {Key::F2, {XK_F2, 68}},
    {Key::F3, {XK_F3, 69}},
    {Key::F4, {XK_F4, 70}},
    {Key::F5, {XK_F5, 71}},
    {Key::F6, {XK_F6, 72}},
    {Key::F7, {XK_F7, 73}},
    {Key::F8, {XK_F8, 74}},
    {Key::F9, {XK_F9, 75}},
    {Key::F10, {XK_F10, 76}},
    {Key::F11, {XK_F11, 95}},
    {Key::F12, {XK_F12, 96}},
    {Key::F13, {XK_F13, 191}},
    {Key::F14, {XK_F14, 192}},
    {Key::F15, {XK_F15, 193}},
    {Key::F16, {XK_F16, 194}},
    {Key::F17, {XK_F17, 195}},
    {Key::F18, {XK_F18, 196}},
    {Key::F19, {XK_F19, 197}},
    {Key::F20, {XK_F20, 198}},
    {Key::F21, {XK_F21, 199}},
    {Key::F22, {XK_F22, 200}},
    {Key::F23, {XK_F23, 201}},
    {Key::F24, {XK_F24, 202}},
    // The dedicated play and pause keys, apart from the combined play/pause key.
    {Key::MediaPause, {XF86XK_AudioPause, 209}},
    {Key::MediaPlay, {XF86XK_AudioPlay, 208}},
}};

// Shift, Lock and Control sit at fixed bits 0 to 2 of the core state. Only Mod1 to Mod5 vary by
// keyboard, which is why Alt and Super come from ModifierMasks instead.
constexpr std::uint16_t k_shift_mask = 1U << 0;
constexpr std::uint16_t k_lock_mask = 1U << 1;
constexpr std::uint16_t k_control_mask = 1U << 2;

bool is_lower_letter(Keysym keysym)
{
    return keysym >= XK_a && keysym <= XK_z;
}

bool is_upper_letter(Keysym keysym)
{
    return keysym >= XK_A && keysym <= XK_Z;
}

// Lookup goes through KeyboardMapping::keysym, so a lone letter matches both of its cases. With
// unshifted_only, only column 0 is checked. A mapping with per_keycode 0 checks no column and
// yields false.
bool produces(const KeyboardMapping& keyboard, Keycode keycode, Keysym keysym, bool unshifted_only)
{
    const std::uint8_t columns = unshifted_only ? std::min<std::uint8_t>(keyboard.per_keycode, 1)
                                                : keyboard.per_keycode;
    for (std::uint8_t column = 0; column < columns; ++column) {
        if (keyboard.keysym(keycode, column) == keysym) {
            return true;
        }
    }
    return false;
}

std::optional<Keycode> lowest_producing(const KeyboardMapping& keyboard, Keysym keysym, bool unshifted_only)
{
    // The counter is unsigned rather than Keycode: with max_keycode 255, an 8-bit counter would
    // wrap to 0 and the loop would never end.
    for (unsigned keycode = keyboard.min_keycode; keycode <= keyboard.max_keycode; ++keycode) {
        if (produces(keyboard, static_cast<Keycode>(keycode), keysym, unshifted_only)) {
            return static_cast<Keycode>(keycode);
        }
    }
    return std::nullopt;
}

// The mask of the first modifier that one of `keysyms` is bound to; 0 when none is.
std::uint16_t mask_holding(const KeyboardMapping& keyboard, const ModifierMapping& modifiers,
                           std::initializer_list<Keysym> keysyms)
{
    // Modifiers are scanned from Shift upward, so the lowest modifier holding any of the keysyms
    // wins. For example, Alt_L on Mod1 and Meta_L on Mod3 gives 1 << 3 = 8.
    for (std::size_t index = 0; index < modifiers.keycodes.size(); ++index) {
        for (const Keycode keycode : modifiers.keycodes[index]) {
            for (const Keysym keysym : keysyms) {
                // Keycode 0 fills unused slots of a modifier row and is skipped.
                if (keycode != 0 && produces(keyboard, keycode, keysym, false)) {
                    return static_cast<std::uint16_t>(1U << index);
                }
            }
        }
    }
    return 0;
}

} // namespace

std::optional<KeyBinding> binding_of(Key key)
{
    // Linear search over the 117 rows; a Key that no row names yields nullopt.
    const auto* row = std::find_if(k_bindings.begin(), k_bindings.end(), [key](const KeyRow& r) { return r.key == key; });
    if (row == k_bindings.end()) {
        return std::nullopt;
    }
    return row->binding;
}

Keysym KeyboardMapping::keysym(Keycode keycode, std::uint8_t column) const
{
    // Out-of-range keycodes and columns give 0 instead of reading outside keysyms.
    if (keycode < min_keycode || keycode > max_keycode || column >= per_keycode) {
        return 0;
    }
    // For example, keycode 38 with min_keycode 8 and per_keycode 4 starts at index (38 - 8) * 4 =
    // 120. The check below then needs at least 124 entries, which covers a keysyms vector shorter
    // than the declared keycode range.
    const std::size_t row = static_cast<std::size_t>(keycode - min_keycode) * per_keycode;
    if (row + per_keycode > keysyms.size()) {
        return 0;
    }
    const Keysym first = keysyms[row];
    const Keysym second = per_keycode > 1 ? keysyms[row + 1] : 0;
    // Only columns 0 and 1 are rewritten. With the row [XK_A, 0], column 0 gives XK_A + 0x20 =
    // XK_a and column 1 gives XK_A again; every other column is returned as stored.
    if (column < 2 && second == 0) {
        // A lone letter stands for both of its cases.
        if (is_lower_letter(first) || is_upper_letter(first)) {
            const Keysym lower = is_upper_letter(first) ? first + (XK_a - XK_A) : first;
            return column == 0 ? lower : lower - (XK_a - XK_A);
        }
    }
    return keysyms[row + column];
}

ModifierMasks find_modifier_masks(const KeyboardMapping& keyboard, const ModifierMapping& modifiers)
{
    ModifierMasks masks;
    // A zero result keeps the Mod1 and Mod4 defaults, so Alt and Super always end up with a
    // nonzero mask, while num_lock may stay 0.
    if (const auto alt = mask_holding(keyboard, modifiers, {XK_Alt_L, XK_Alt_R, XK_Meta_L}); alt != 0) {
        masks.alt = alt;
    }
    if (const auto super = mask_holding(keyboard, modifiers, {XK_Super_L, XK_Super_R}); super != 0) {
        masks.super = super;
    }
    masks.num_lock = mask_holding(keyboard, modifiers, {XK_Num_Lock});
    return masks;
}

std::optional<Keycode> find_keycode(const KeyboardMapping& keyboard, Key key)
{
    const auto binding = binding_of(key);
    if (!binding) {
        return std::nullopt;
    }
    // For example, for KeyA on a layout whose keycode 38 produces q, the lowest keycode with a in
    // column 0 is picked before any keycode that gives a only with Shift.
    if (produces(keyboard, binding->evdev_keycode, binding->keysym, false)) {
        return binding->evdev_keycode;
    }
    if (auto keycode = lowest_producing(keyboard, binding->keysym, true)) {
        return keycode;
    }
    if (auto keycode = lowest_producing(keyboard, binding->keysym, false)) {
        return keycode;
    }
    // This last fallback does not check the keysym, so the grab can land on a key that produces a
    // different symbol.
    if (binding->evdev_keycode >= keyboard.min_keycode && binding->evdev_keycode <= keyboard.max_keycode) {
        return binding->evdev_keycode;
    }
    return std::nullopt;
}

// Shift and Control use the fixed bits, Alt and Super the detected masks. With the default masks,
// shift plus alt gives 1 | 8 = 9. Any flag bits other than these four are dropped.
std::uint16_t to_x_modifiers(std::uint32_t flags, const ModifierMasks& masks)
{
    std::uint16_t state = 0;
    if ((flags & modifier::shift) != 0) {
        state |= k_shift_mask;
    }
    if ((flags & modifier::control) != 0) {
        state |= k_control_mask;
    }
    if ((flags & modifier::alt) != 0) {
        state |= masks.alt;
    }
    if ((flags & modifier::super) != 0) {
        state |= masks.super;
    }
    return state;
}

// Read with the same masks, state 9 | 2 (Caps Lock on) still gives shift plus alt, since the Lock
// bit is never tested.
std::uint32_t from_x_modifiers(std::uint16_t state, const ModifierMasks& masks)
{
    std::uint32_t flags = 0;
    if ((state & k_shift_mask) != 0) {
        flags |= modifier::shift;
    }
    if ((state & k_control_mask) != 0) {
        flags |= modifier::control;
    }
    if ((state & masks.alt) != 0) {
        flags |= modifier::alt;
    }
    if ((state & masks.super) != 0) {
        flags |= modifier::super;
    }
    return flags;
}

// With Num Lock on Mod2 (16) the result is {0, 2, 16, 18}. With no Num Lock modifier, or one that
// shares the Lock bit, the result is {0, 2}, so no state appears twice.
std::vector<std::uint16_t> lock_variants(const ModifierMasks& masks)
{
    std::vector<std::uint16_t> variants{0, k_lock_mask};
    if (masks.num_lock != 0 && masks.num_lock != k_lock_mask) {
        variants.push_back(masks.num_lock);
        variants.push_back(static_cast<std::uint16_t>(masks.num_lock | k_lock_mask));
    }
    return variants;
}

} // namespace corvella::hotkeys::x11
