/*
 * Supplies the shared defaults on top of IUiServices: the message box caption and icon, and the
 * immediate making of status counts.
 */
#include "fw/UiServices.h"

#include "fw/Text.h"

int AfxMessageBox(IUiServices& ui, const std::string& text, unsigned style) {
    // MB_OKCANCEL (0x01) has no icon bits and becomes 0x31; 0x41 stays as it is.
    if ((style & MB_ICONMASK) == 0) style |= MB_ICONEXCLAMATION;
    return ui.MessageBox(text, kAppTitle, style);
}

std::string StatusCountText(const char* utf8Format, int first, int second) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-extra-args"
    return FormatSjis(utf8Format, first, second);
#pragma GCC diagnostic pop
}

void IUiServices::SetStatusCount(const char* utf8Format, int first, int second) {
    SetStatusText(StatusCountText(utf8Format, first, second));
}
