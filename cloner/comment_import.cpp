#include "cloner/comment_import.h"

#include "cloner/state.h"
#include "platform/framework_ui.h"
#include "toolkit/qt_text.h"
#include "ui_main_window.h"

#include <QFile>
#include <QPlainTextEdit>
#include <QTextCursor>

namespace tess {

CommentImport::CommentImport(const GroupContext &context) : m_context(context) {}

void CommentImport::OnImportCommentsButtonClick()
{
    const QString fileName = m_context.units.fileDialog.open(&m_context.units.window);
    if (fileName.isEmpty()) {
        return;
    }
    // The whole file up to a 0x00 or 0x1A byte; a file that cannot be read gives nothing.
    const Text content = text::readFile(QFile::encodeName(fileName).toStdString());
    // Lines end with CR LF only; a CR LF at the very end adds no empty comment.
    const TextArray comments = text::split(content, "\r\n");
    m_context.state.Comments = comments;
    m_context.state.CommentCount = static_cast<int>(comments.size());

    // Other handlers may run between the lines, a second import among them: the box is
    // filled from this import's own list.
    QPlainTextEdit &box = *m_context.units.ui.编辑框_评论;
    for (const Text &comment : comments) {
        box.moveCursor(QTextCursor::End);
        box.insertPlainText(toQString(comment + "\r\n"));
        box.ensureCursorVisible();
        ui::processPendingEvents();
    }
}

} // namespace tess
