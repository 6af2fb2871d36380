/*
 * Translates GDK key values into the runtime's device keys and its numeric key codes. Both
 * functions are stateless lookups and independent of each other, so one key press can have an
 * answer from both: F10 gives DeviceKey::Menu and also the code 121.
 */
#include "platform/desktop/keys.h"

namespace rt::desktop {

std::optional<DeviceKey> deviceKeyOf(guint keyval) {
    switch (keyval) {
        case GDK_KEY_Escape:
        case GDK_KEY_Back:
            return DeviceKey::Back;
        case GDK_KEY_F10:
        case GDK_KEY_Menu:
            return DeviceKey::Menu;
        default:
            return std::nullopt;
    }
}

unsigned keyCodeOf(guint keyval) {
    // The subtractions below rely on GDK numbering each of these ranges without gaps. Lower and
    // upper case land on the same code, so the letter alone does not reveal Shift: both c and C
    // give 65 + 2 = 67.
    if (keyval >= GDK_KEY_a && keyval <= GDK_KEY_z) return 65 + (keyval - GDK_KEY_a);
    if (keyval >= GDK_KEY_A && keyval <= GDK_KEY_Z) return 65 + (keyval - GDK_KEY_A);
    if (keyval >= GDK_KEY_0 && keyval <= GDK_KEY_9) return 48 + (keyval - GDK_KEY_0);
    // Keypad digits keep codes of their own: keypad 5 gives 101, the 5 of the main row 53.
    if (keyval >= GDK_KEY_KP_0 && keyval <= GDK_KEY_KP_9) return 96 + (keyval - GDK_KEY_KP_0);
    if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F15) return 112 + (keyval - GDK_KEY_F1);
    switch (keyval) {
        case GDK_KEY_BackSpace:
            return 8;
        case GDK_KEY_Tab:
        // GDK reports Shift+Tab as ISO_Left_Tab, so without this case the code would be lost while
        // Shift is held.
        case GDK_KEY_ISO_Left_Tab:
            return 9;
        case GDK_KEY_Return:
        case GDK_KEY_KP_Enter:
            return 13;
        case GDK_KEY_Shift_L:
        // Left and right modifiers share one code; a caller that needs the side must look at the
        // keyval.
        case GDK_KEY_Shift_R:
            return 16;
        case GDK_KEY_Control_L:
        case GDK_KEY_Control_R:
            return 17;
        case GDK_KEY_Alt_L:
        case GDK_KEY_Alt_R:
            return 18;
        case GDK_KEY_Pause:
            return 19;
        case GDK_KEY_Caps_Lock:
            return 20;
        case GDK_KEY_space:
            return 32;
        case GDK_KEY_Page_Up:
            return 33;
        case GDK_KEY_Page_Down:
            return 34;
        case GDK_KEY_End:
            return 35;
        case GDK_KEY_Home:
            return 36;
        case GDK_KEY_Left:
            return 37;
        case GDK_KEY_Up:
            return 38;
        case GDK_KEY_Right:
            return 39;
        case GDK_KEY_Down:
            return 40;
        case GDK_KEY_Insert:
            return 45;
        case GDK_KEY_Delete:
            return 46;
        case GDK_KEY_KP_Multiply:
            return 106;
        case GDK_KEY_KP_Add:
            return 107;
        case GDK_KEY_KP_Subtract:
            return 109;
        case GDK_KEY_KP_Decimal:
            return 110;
        case GDK_KEY_KP_Divide:
            return 111;
        // From here on the codes are not character values: a semicolon is 186, not its ASCII 59.
        case GDK_KEY_semicolon:
            return 186;
        case GDK_KEY_equal:
            return 187;
        case GDK_KEY_comma:
            return 188;
        case GDK_KEY_minus:
            return 189;
        case GDK_KEY_period:
            return 190;
        case GDK_KEY_slash:
            return 191;
        case GDK_KEY_grave:
            return 192;
        case GDK_KEY_bracketleft:
            return 219;
        case GDK_KEY_backslash:
            return 220;
        case GDK_KEY_bracketright:
            return 221;
        case GDK_KEY_apostrophe:
            return 222;
        default:
            return 0;
    }
}

}  // namespace rt::desktop
