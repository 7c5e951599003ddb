#include "cloner/comment_import.h"

namespace tess {

CommentImport::CommentImport(const GroupContext &context) : m_context(context) {}

void CommentImport::OnImportCommentsButtonClick() {}

} // namespace tess
