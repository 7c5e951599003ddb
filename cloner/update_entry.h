// How the start-up check reaches the update window and the updater check.
#pragma once

#include "platform/text.h"

#include <functional>

class QWidget;

namespace tess {

struct ClonerState;
struct Settings;

// Where the update window gets the notice record from, when the start-up check has not
// cached it: Config.ini [peizhi] caishu, and the notice read anew in the reader's order
// (NoticeUrl1 converted from UTF-8, then NoticeUrl2), as its fields (none when unread).
struct UpdateNoticeSource
{
    std::function<Text()> cachedRecord;
    std::function<TextArray()> readNotice;
};

// Loads UpdateWindow modally with `owner` as its owner and returns once it has been
// closed. An install or a failed download ends the program from inside the window; a
// download still running when the user closes it is stopped first, its partial file
// kept for the next start.
void showUpdateWindowModal(QWidget *owner, ClonerState &state, const Settings &settings,
                           const UpdateNoticeSource &notice);

enum class UpdaterStart {
    Started,
    Missing, // no "rv_update.exe" in the program directory
    Refused, // it does not carry the publisher's signature; the manual page was opened
    Failed,  // it verified but could not be started
};

// The updater check: starts "rv_update.exe" from the program directory without waiting
// for it, as a program (no shell), only when it verifies against the publisher key.
// One that fails the check is not started and `state.ManualDownloadPage`, when known, is
// opened in its place.
UpdaterStart StartVerifiedUpdater(ClonerState &state, const Settings &settings);

} // namespace tess
