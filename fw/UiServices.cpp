#include "fw/UiServices.h"

int AfxMessageBox(IUiServices& ui, const std::string& text, unsigned style) {
    if ((style & MB_ICONMASK) == 0) style |= MB_ICONEXCLAMATION;
    return ui.MessageBox(text, kAppTitle, style);
}
