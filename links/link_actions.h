// What the banner, the messenger badge, the shop label and the download buttons do.
#pragma once

#include <string_view>

namespace sb {

class Shell;

// Asks the system to open the address with its default handler; the result is not examined.
void OpenLink(Shell& shell, std::string_view address);

}  // namespace sb
