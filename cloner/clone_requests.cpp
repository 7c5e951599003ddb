/*
 * Carries out one clone over three form posts. CloneShare first asks for the goods id of the item
 * address, then reads the member's groups to find the target magazine's name, and finally posts
 * the share form built from both. postForm converts each answer from UTF-8. The cuts pass
 * byte-exact markers through cutBetween, so a missing marker gives empty text, and that text still
 * goes into the form. Nothing is kept from one call to the next.
 */
#include "cloner/clone_requests.h"

#include "cloner/service_interface.h"
#include "toolkit/http_sync.h"
#include "toolkit/text_between.h"
#include "toolkit/url_encoding.h"

namespace tess {
namespace {

// The text between the first `left` and the next `right` behind it, bytes compared
// exactly; empty when either is missing (a missing marker never yields bytes from
// another place of the answer).
Text cutBetween(std::string_view answer, std::string_view left, std::string_view right)
{
    Text leftMarker(left);
    Text rightMarker(right);
    return TextBetween(answer, leftMarker, rightMarker, 1, true);
}

// One of the clone's posts: the answer, converted from UTF-8, as a text.
Text postForm(const CloneJob &job, std::string_view path, const Text &body)
{
    // The path is appended to the job's base URL as it stands, so the base must carry any
    // separator the path lacks.
    Text url = job.serviceBaseUrl + Text(path);
    return text::fromBytes(
        HttpRequestSync(url, HttpMethodPost, {}, nullptr, body, {}, ConvertFromUtf8));
}

} // namespace

Text CutGoodsId(std::string_view answer)
{
    const Text cut = cutBetween(answer, service::GoodsIdBefore, service::GoodsIdAfter);
    // Quotes are removed before trimming, so a cut of ` "123" ` becomes ` 123 ` and then `123`.
    return text::trim(text::replaceAll(cut, "\"", ""));
}

Text CutMagazineName(std::string_view answer, std::string_view targetMagazineId)
{
    // The magazine id is put in front of the name marker, so the name found is the one that
    // follows this magazine's id, not the first name in the answer.
    const Text marker = Text(targetMagazineId) + Text(service::GroupNameBefore);
    return cutBetween(answer, marker, service::GroupNameAfter);
}

Text EncodePictureUrl(std::string_view address)
{
    return text::replaceAll(text::replaceAll(address, ":", "%3A"), "/", "%2F");
}

Text DrawComment(const TextArray &comments)
{
    if (comments.empty()) {
        return Text();
    }
    // randomInteger is given 1..count and the result is shifted down by one to make an index; at()
    // checks it against the size.
    const int count = static_cast<int>(comments.size());
    return comments.at(static_cast<std::size_t>(randomInteger(1, count) - 1));
}

Text BuildShareForm(std::string_view goodsId, std::string_view targetMagazineId,
                    std::string_view magazineName, std::string_view comment,
                    std::string_view pictureUrl)
{
    Text form;
    // Only a capacity hint, allowing room for the two URL-encoded free-text fields to grow
    // ninefold; the form is correct whatever is reserved.
    form.reserve(512 + magazineName.size() * 9 + comment.size() * 9);
    form += service::FormType;
    form += service::FormGoodsId;
    form += goodsId;
    form += service::FormGroupId;
    form += targetMagazineId;
    form += service::FormName;
    form += UrlEncodeUtf8(magazineName, true);
    form += service::FormContent;
    form += UrlEncodeUtf8(comment, true);
    form += service::FormPictureUrl;
    form += EncodePictureUrl(pictureUrl);
    form += service::FormTitle;
    form += service::FormSyncFlags;
    return form;
}

bool CloneShare(std::string_view itemAddress, const CloneJob &job)
{
    // The fetch key is followed directly by the encoded item address, with no separator of its
    // own.
    const Text fetchBody = Text(service::TwitterFetchKey) + UrlEncodeUtf8(itemAddress, true);
    const Text goodsId = CutGoodsId(postForm(job, service::TwitterFetchPath, fetchBody));

    const Text groups = postForm(job, service::UserGroupsPath, Text());
    const Text name = UnescapeJsonUnicode(CutMagazineName(groups, job.targetMagazineId));

    const Text form = BuildShareForm(goodsId, job.targetMagazineId, name, DrawComment(job.comments),
                                     job.sampleGoodsPictureUrl);
    const Text created = postForm(job, service::TwitterCreatePath, form);
    // Success depends only on the marker in the third answer; empty cuts from the first two posts
    // are not checked before the share is posted.
    return text::contains(created, service::CreatedMarker);
}

} // namespace tess
