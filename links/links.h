// The fixed addresses that the banner, the shop label, the messenger badge and the two
// download buttons open. ASCII texts, opened as they stand.
#pragma once

#include <string_view>

namespace sb::links {

// The shop: scheme and host only. The shop label shows it after the shop's name.
inline constexpr std::string_view kShop = "https://vornel.example";
// The messenger's own scheme, with its contact path and query.
inline constexpr std::string_view kMessenger = "vornelchat://message/?uin=20120808&Site=&Menu=yes";
// Two share pages of one cloud-disk service: the same host and user, two shares.
inline constexpr std::string_view kDownload1 =
    "https://pan.vornel.example/share/link?shareid=402317&uk=1874530962";
inline constexpr std::string_view kDownload2 =
    "https://pan.vornel.example/share/link?shareid=518806&uk=1874530962";

// The shop label's text: the shop's name, a space and the shop's address (GBK).
// Defined where the literal is compiled as GBK.
std::string_view ShopLabelText();

}  // namespace sb::links
