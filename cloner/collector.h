// Collecting a magazine's items into the list: the magazine's pages of shares, then each
// share through its page, its out-link and the marketplace's mobile item page to an item
// address and title. Runs on the user-interface thread; its waits dispatch events, so
// the stop button and the other handlers run nested inside it.
#pragma once

#include "cloner/group_context.h"
#include "platform/text.h"

#include <cstdint>

namespace tess {

class Cloning;

class Collector
{
public:
    Collector(const GroupContext &context, Cloning &cloning);

    void OnCollectButtonClick();

private:
    // Each returns false when the run ended early: a stop request, a newer collection, or
    // a service that gives no answer.
    bool pageThroughMagazine(const Text &sourceMagazineId, std::uint64_t run);
    bool resolveShares(std::uint64_t run);
    // One share to its item; the title is empty when the share leads to none. False when
    // a newer collection took over meanwhile.
    bool resolveShare(const Text &shareId, Text &itemId, Text &title, std::uint64_t run);
    bool stopRequested();
    bool superseded(std::uint64_t run) const;
    void giveUpUnanswered();
    void appendLog(std::string_view text);

    GroupContext m_context;
    Cloning &m_cloning;
};

} // namespace tess
