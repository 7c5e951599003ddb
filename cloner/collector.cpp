#include "cloner/collector.h"

namespace tess {

Collector::Collector(const GroupContext &context, Cloning &cloning)
    : m_context(context), m_cloning(cloning)
{
}

void Collector::OnCollectButtonClick() {}

} // namespace tess
