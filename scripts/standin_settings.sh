# Sourced by run.sh (and read by the settings test): points every address setting of
# the program at the stand-in service on BASE ("http://127.0.0.1:PORT"), keeping the
# form and path of each built-in value, so that no link leaves the machine. The program
# appends the endpoint paths, "item.htm?id=" and the mobile "i<id>.htm" itself.
standin_settings() {
  local base="$1"
  export TESSARINE_SERVICE_BASE_URL="$base"
  export TESSARINE_SERVICE_ROOT_URL="$base/"
  export TESSARINE_MARKETPLACE_ITEM_URL="$base/"
  export TESSARINE_MARKETPLACE_MOBILE_ITEM_URL="$base/"
  export TESSARINE_SAMPLE_GOODS_PICTURE_URL="$base/tessarine/sample-goods.jpg"
  export TESSARINE_NOTICE_URL1="$base/w2/blogDetail.do?hostID=1301&blogId=2013"
  export TESSARINE_NOTICE_URL2="$base/home.php?mod=space&uid=1301&do=blog&id=2013"
  export TESSARINE_MAKER_SITE_URL="$base"
  local pages=(
    "$base/forum-13-1.html"
    "$base/tools/promotion.html"
    "$base/tools/sharing.html"
    "$base/tools/collecting.html"
    "$base/tools/favourites.html"
    "$base/tessarine/help.html"
    "$base/tessarine/"
  )
  local IFS='|'
  export TESSARINE_MAKER_PAGE_URLS="${pages[*]}"
}
