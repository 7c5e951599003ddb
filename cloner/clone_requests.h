// The service side of one clone: the three form posts that re-share an item address into
// the member's magazine, and the cuts taken out of their answers. Runs on any thread; it
// touches no unit and no shared state, everything it needs is handed in.
#pragma once

#include "platform/text.h"

namespace tess {

// What a clone needs besides its item address, copied when its thread starts so that
// the user-interface thread may replace the originals meanwhile.
struct CloneJob
{
    Text targetMagazineId;
    // `Comments`; its size is `CommentCount`.
    TextArray comments;
    Text serviceBaseUrl;
    Text sampleGoodsPictureUrl;
};

// The goods id behind `goodsID":"` up to the next "}}", quotes removed and trimmed;
// empty when either marker is missing.
Text CutGoodsId(std::string_view answer);

// The name behind `targetMagazineId` + `","name":"` up to the next `","role`, still
// escaped; empty when either marker is missing.
Text CutMagazineName(std::string_view answer, std::string_view targetMagazineId);

// The address with ":" written "%3A" and "/" written "%2F", every other byte unchanged.
Text EncodePictureUrl(std::string_view address);

// A comment drawn at random from `comments` (each thread draws from its own
// clock-seeded generator); the empty text when there is none.
Text DrawComment(const TextArray &comments);

// The share form, its fields in the service's order.
Text BuildShareForm(std::string_view goodsId, std::string_view targetMagazineId,
                    std::string_view magazineName, std::string_view comment,
                    std::string_view pictureUrl);

// Asks the goods id of `itemAddress`, reads the target magazine's name and posts the
// share with a random comment. True when the service answered that the share was made.
bool CloneShare(std::string_view itemAddress, const CloneJob &job);

} // namespace tess
