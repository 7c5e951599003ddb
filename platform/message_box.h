// The Windows message box (MessageBoxA) over QMessageBox: the same style bits and
// return values, so callers read as they do on Windows.
#pragma once

#include <string_view>

class QString;
class QWidget;

namespace tess {

// Buttons (style & 0x0F).
inline constexpr int MB_OK = 0x0;
inline constexpr int MB_OKCANCEL = 0x1;
inline constexpr int MB_ABORTRETRYIGNORE = 0x2;
inline constexpr int MB_YESNOCANCEL = 0x3;
inline constexpr int MB_YESNO = 0x4;
inline constexpr int MB_RETRYCANCEL = 0x5;
inline constexpr int MB_CANCELTRYCONTINUE = 0x6;
// Icons (style & 0xF0).
inline constexpr int MB_ICONSTOP = 0x10;
inline constexpr int MB_ICONQUESTION = 0x20;
inline constexpr int MB_ICONEXCLAMATION = 0x30;
inline constexpr int MB_ICONINFORMATION = 0x40;
// Default button (style & 0xF00): the first unless one of these.
inline constexpr int MB_DEFBUTTON2 = 0x100;
inline constexpr int MB_DEFBUTTON3 = 0x200;

// Results.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;
inline constexpr int IDTRYAGAIN = 10;
inline constexpr int IDCONTINUE = 11;

// Shows `gbkText` (up to its first zero byte) under `gbkCaption` and blocks until the
// user closes the box, dispatching events meanwhile; returns the ID of the button
// chosen, or 0 when the box cannot be shown (no application, unknown button style).
// Window-modal to `owner` when given, else modal to the whole program. Esc and the
// close button choose Cancel where there is one, OK on a lone OK button, and nothing
// otherwise. From any other thread the box is shown by the user-interface thread and
// the caller waits.
int messageBoxA(QWidget *owner, std::string_view gbkText, std::string_view gbkCaption, int style);
// The same box for texts already in Qt's strings.
int messageBoxA(QWidget *owner, const QString &text, const QString &caption, int style);

} // namespace tess
